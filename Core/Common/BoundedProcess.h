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
// keeps the pipe open cannot hold it. At the limit the child's whole process group is
// stopped and the child reaped, so nothing of the run is left as a zombie. Never throws.
BoundedProcessResult runBoundedProcess(const BoundedProcessOptions& options);

} // namespace ostrel
