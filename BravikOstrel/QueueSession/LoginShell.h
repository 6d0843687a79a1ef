#pragma once

#include "Store/FileLocations.h"

#include <string>
#include <vector>

namespace ostrel {

// The shell that starts the agent as an interactive login shell. Debian has no zsh by default,
// so bash serves as well: SHELL when it names an executable zsh or bash, else the first
// executable of the candidates, else the last candidate.
namespace LoginShell {

inline const std::vector<std::string> standardCandidates{"/bin/zsh", "/bin/bash", "/bin/sh"};

std::string path(const FileLocations::Environment& environment,
                 const std::vector<std::string>& candidates = standardCandidates);

} // namespace LoginShell
} // namespace ostrel
