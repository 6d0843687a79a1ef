/*
 * Picks the shell that launches the agent: SHELL when it qualifies, else the first executable
 * candidate, else a fallback.
 */
#include "QueueSession/LoginShell.h"

#include "Runtime/ExecutableFile.h"

namespace ostrel::LoginShell {

std::string path(const FileLocations::Environment& environment,
                 const std::vector<std::string>& candidates) {
    const auto shell = environment.find("SHELL");
    if (shell != environment.end() &&
        (shell->second.ends_with("/zsh") || shell->second.ends_with("/bash")) &&
        isExecutableFile(shell->second)) {
        return shell->second;
    }
    for (const std::string& candidate : candidates) {
        if (isExecutableFile(candidate)) {
            return candidate;
        }
    }
    // When no candidate is executable, the last one is returned without a check. An empty list
    // gives /bin/sh.
    return candidates.empty() ? "/bin/sh" : candidates.back();
}

} // namespace ostrel::LoginShell
