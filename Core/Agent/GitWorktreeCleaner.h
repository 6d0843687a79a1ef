#pragma once

#include "Agent/GitCommandResult.h"

#include <string>
#include <variant>

namespace ostrel {

struct GitWorktreeCleanupResult {
    // The worktree is gone; its path.
    struct Removed {
        std::string path;
        bool operator==(const Removed&) const = default;
    };
    // Nothing exists at the path.
    struct NotFound {
        std::string path;
        bool operator==(const NotFound&) const = default;
    };
    // Something that is not a worktree is at the path and was left alone.
    struct Skipped {
        std::string message;
        bool operator==(const Skipped&) const = default;
    };
    struct Failed {
        std::string message;
        bool operator==(const Failed&) const = default;
    };

    std::variant<Removed, NotFound, Skipped, Failed> value;

    bool operator==(const GitWorktreeCleanupResult&) const = default;
};

// Removes exactly the worktree that the naming rules give for a bug, only inside the
// configured worktree root: through git when git knows it, else by deleting a folder that
// looks like a worktree.
class GitWorktreeCleaner {
public:
    // An empty runner stands for the default one.
    explicit GitWorktreeCleaner(GitRunner runGit);

    // Blocks while git runs; never throws.
    GitWorktreeCleanupResult cleanupImplementedBugWorktree(const std::string& repoPath,
                                                           const std::string& worktreeRootPath,
                                                           const std::string& appName,
                                                           const std::string& bugID) const;

private:
    GitRunner runGit_;
};

} // namespace ostrel
