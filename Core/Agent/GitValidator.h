#pragma once

#include <optional>
#include <string>

namespace ostrel {

struct GitValidationResult {
    bool isValid = false;
    // The repository's top-level folder as git prints it.
    std::optional<std::string> repositoryRoot;
    // Shown to the user: git's own text when the check failed.
    std::string message;

    bool operator==(const GitValidationResult&) const = default;
};

// Checks a repository mapping before it is saved: the path lies in a git repository and
// the base branch resolves there. Both texts go to git unchanged.
namespace GitValidator {

GitValidationResult validate(const std::string& repoPath, const std::string& baseBranch);

} // namespace GitValidator
} // namespace ostrel
