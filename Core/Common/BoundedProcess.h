#pragma once

#include "Common/Spawn.h" // exitStatus

#include <chrono>
#include <string>
#include <vector>

namespace ostrel {

// One run of a short-lived program whose output is wanted, never longer than a time limit.
struct BoundedProcessOptions {
    std::string executable;               // a path; also the program's argv[0]
    std::vector<std::string> arguments;   // after argv[0]
    std::vector<std::string> environment; // "KEY=VALUE" texts, exactly the child's
    // The limit covers the run and the reading of its output together.
    std::chrono::milliseconds timeLimit = std::chrono::seconds(2);
    // After the limit the process group is asked to stop (SIGTERM); what is left of it after
    // this long is killed. Zero kills at once.
    std::chrono::milliseconds stopGrace{0};
    // Whether what the program started may outlive its exit, as helpers that serve later runs
    // do (git's credential cache, ssh's connection masters). Otherwise, and on every other
    // ending, the process group is killed.
    bool keepGroupAfterExit = false;
};

struct BoundedProcessResult {
    enum class Ending {
        exited,     // `waitStatus` holds the child's wait status
        timedOut,   // stopped at the limit; `waitStatus` is the stopped child's
        notStarted, // `startError` holds the errno of the failed start
    };

    Ending ending = Ending::notStarted;
    int waitStatus = 0;
    int startError = 0;
    // Standard output and standard error together, as the child wrote them (one pipe).
    std::string output;
};

// Runs the program without a shell in a session and process group of its own, without a
// terminal, with standard input empty and the signal mask and dispositions reset. Output is
// read while it runs. Once the child has exited the run ends: a process it left behind that
// keeps the pipe open cannot hold it. However the run ends (the child's exit, the limit, a
// failed read, an exception) the child's whole process group is killed, unless the options
// keep it after an exit, and the child is reaped, so nothing of the run is left running or as
// a zombie. Throws nothing but std::bad_alloc.
BoundedProcessResult runBoundedProcess(const BoundedProcessOptions& options);

} // namespace ostrel
