#pragma once

#include "Common/FileDescriptor.h"

#include <memory>
#include <sys/types.h>

namespace ostrel::testing {

// A daemon started the classic way, from a process on a pid of the test's choosing: that
// process calls setsid(), forks the daemon and exits, so that the daemon carries as its session
// id a pid that no process holds. Killed when released.
class DaemonOnPID {
public:
    // Waits until no process holds the pid (as its pid, group or session), for a while, and
    // places the daemon's starter on it; none, with the test failed, when it stays held or the
    // pid cannot be taken. Placing a process on a pid takes clone3 with set_tid (root, or
    // CAP_CHECKPOINT_RESTORE): without it the test fails rather than skip what it checks.
    static std::unique_ptr<DaemonOnPID> place(pid_t pid);
    ~DaemonOnPID();
    DaemonOnPID(const DaemonOnPID&) = delete;
    DaemonOnPID& operator=(const DaemonOnPID&) = delete;

    bool isRunning() const;

private:
    explicit DaemonOnPID(FileDescriptor handle);

    // One try: none when the pid is held, or, with `failed` set, when it cannot be taken.
    static std::unique_ptr<DaemonOnPID> tryPlacing(pid_t pid, bool& failed);

    FileDescriptor handle_; // holds the daemon itself, whoever reaps it
};

} // namespace ostrel::testing
