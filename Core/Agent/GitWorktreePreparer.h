#pragma once

#include "Agent/GitCommandResult.h"

#include <string>
#include <variant>

namespace ostrel {

struct GitWorktreePrepareResult {
    struct Created {
        std::string worktreePath;
        std::string branchName;
        bool operator==(const Created&) const = default;
    };
    struct AlreadyExists {
        std::string worktreePath;
        std::string branchName;
        bool operator==(const AlreadyExists&) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };

    std::variant<Created, AlreadyExists, Failed> value;

    bool operator==(const GitWorktreePrepareResult&) const = default;
};

// Gives a bug its own worktree on its own branch, made from the freshly fetched base
// branch, and never touches anything outside the configured worktree root.
class GitWorktreePreparer {
public:
    // An empty runner stands for the default one.
    explicit GitWorktreePreparer(GitRunner runGit);

    // Blocks while git runs; never throws.
    GitWorktreePrepareResult prepareBugWorktree(const std::string& repoPath,
                                                const std::string& worktreeRootPath,
                                                const std::string& appName,
                                                const std::string& bugID,
                                                const std::string& baseBranch) const;

private:
    GitCommandResult git(const std::string& repoPath, std::vector<std::string> arguments) const;

    GitRunner runGit_;
};

} // namespace ostrel
