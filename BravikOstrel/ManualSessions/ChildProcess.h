#pragma once

#include "Common/FileDescriptor.h"
#include "Store/FileLocations.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ostrel {

// A program started without a shell, whose standard error is read while it runs, so that a
// child writing much never blocks on a full pipe. POSIX (a pidfd tells of the exit).
class ChildProcess {
public:
    struct Launch {
        // The program first; a name without "/" is looked up in this process's PATH.
        std::vector<std::string> arguments;
        FileLocations::Environment environment;
        // A session of its own, standard input and output on /dev/null: nothing ties it to
        // the application.
        bool detached = false;
    };

    // Starts it with descriptors 0 to 2 only and default signal handling. Throws
    // std::system_error with the program's name and errno when it cannot start.
    explicit ChildProcess(const Launch& launch);
    // A child still running, or not yet reaped, is handed to a thread of its own that reads
    // and drops the rest of its error output and reaps it: it never becomes a zombie, and
    // never blocks on a pipe nobody reads.
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    // Waits until it exits, or until the deadline passes (never, without one), reading its
    // error output meanwhile. Gives the exit status (128 + the signal for a signal), or none
    // when it still runs.
    std::optional<int> waitForExit(std::optional<std::chrono::steady_clock::time_point> deadline);
    // Everything it wrote to standard error so far.
    const std::string& standardError() const { return standardError_; }

private:
    pid_t pid_ = -1;
    bool reaped_ = false;
    FileDescriptor exitNotice_; // readable once the child has exited
    FileDescriptor errorOutput_;
    std::string standardError_;
};

} // namespace ostrel
