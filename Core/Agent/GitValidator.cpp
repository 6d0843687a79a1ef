/*
 * Validates a mapping with two git runs: the top level of repoPath, then whether baseBranch
 * resolves there. A failure returns git's own text.
 */
#include "Agent/GitValidator.h"

#include "Agent/GitProcess.h"

namespace ostrel::GitValidator {

GitValidationResult validate(const std::string& repoPath, const std::string& baseBranch) {
    const GitCommandResult root = runGitProcess({"-C", repoPath, "rev-parse", "--show-toplevel"});
    if (root.status != 0) {
        return {false, std::nullopt, root.output};
    }
    const GitCommandResult branch =
        runGitProcess({"-C", repoPath, "rev-parse", "--verify", "--end-of-options", baseBranch});
    if (branch.status != 0) {
        return {false, root.output, branch.output};
    }
    return {true, root.output, "Valid repository"};
}

} // namespace ostrel::GitValidator
