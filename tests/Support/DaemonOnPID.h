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
    // None when another process holds the pid (or holds it as its group or session). Placing a
    // process on a pid takes clone3 with set_tid (root, or CAP_CHECKPOINT_RESTORE): without it
    // the test fails rather than skip what it checks.
    static std::unique_ptr<DaemonOnPID> place(pid_t pid);
    ~DaemonOnPID();
    DaemonOnPID(const DaemonOnPID&) = delete;
    DaemonOnPID& operator=(const DaemonOnPID&) = delete;

    pid_t pid() const { return pid_; }
    pid_t sessionID() const { return sessionID_; }
    bool isRunning() const;

private:
    DaemonOnPID(pid_t pid, pid_t sessionID, FileDescriptor handle);

    pid_t pid_;
    pid_t sessionID_;
    FileDescriptor handle_; // holds the daemon itself, whoever reaps it
};

} // namespace ostrel::testing
