#pragma once

#include "Agent/GitCommandResult.h"

#include <string>
#include <variant>

namespace ostrel {

struct PullRequestMergeState {
    // No answer was found; the message says why.
    struct Unknown {
        std::string message;
        bool operator==(const Unknown&) const = default;
    };
    struct Merged {
        bool operator==(const Merged&) const = default;
    };
    struct NotMerged {
        bool operator==(const NotMerged&) const = default;
    };

    std::variant<Unknown, Merged, NotMerged> value;

    bool operator==(const PullRequestMergeState&) const = default;
};

struct PullRequestConflictState {
    struct Unknown {
        std::string message;
        bool operator==(const Unknown&) const = default;
    };
    struct Clean {
        bool operator==(const Clean&) const = default;
    };
    struct Conflicts {
        bool operator==(const Conflicts&) const = default;
    };

    std::variant<Unknown, Clean, Conflicts> value;

    bool operator==(const PullRequestConflictState&) const = default;
};

// Answers, from the local clone alone, whether a pull request has been merged into the
// base branch and whether it would still merge cleanly. It finds the remote that points at
// the pull request's repository and fetches the base branch and "refs/pull/N/head" into
// remote-tracking refs.
class PullRequestMergeChecker {
public:
    // An empty runner stands for the default one.
    explicit PullRequestMergeChecker(GitRunner runGit);

    // Both block while git runs and never throw.
    PullRequestMergeState mergeState(const std::string& prURL, const std::string& repoPath,
                                     const std::string& baseBranch) const;
    PullRequestConflictState conflictState(const std::string& prURL, const std::string& repoPath,
                                           const std::string& baseBranch) const;

private:
    struct FetchedRefs;
    std::variant<std::string, FetchedRefs> fetch(const std::string& prURL,
                                                 const std::string& repoPath,
                                                 const std::string& baseBranch) const;

    GitRunner runGit_;
};

} // namespace ostrel
