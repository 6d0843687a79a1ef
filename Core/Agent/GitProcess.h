#pragma once

#include "Agent/GitCommandResult.h"

#include <chrono>
#include <string>
#include <vector>

namespace ostrel {

struct GitProcessOptions {
    std::string executable = "/usr/bin/git";
    // A command still running after this long (a stalled fetch, a remote that never
    // answers) is stopped and reported as failed.
    std::chrono::milliseconds timeLimit = std::chrono::minutes(5);
    // How long a stopped command may take to clean up its lock files before it is killed.
    std::chrono::milliseconds stopGrace = std::chrono::seconds(2);
};

// Runs git without a shell, in a session of its own without a terminal, with standard
// input empty, prompts switched off and ssh in batch mode (unless the user chose an ssh
// command), standard output and standard error in one pipe.
GitCommandResult runGitProcess(const std::vector<std::string>& arguments,
                               const GitProcessOptions& options = {});

GitRunner makeGitRunner(GitProcessOptions options = {});

// The given runner, or the default one when it is empty.
GitRunner gitRunnerOrDefault(GitRunner runner);

} // namespace ostrel
