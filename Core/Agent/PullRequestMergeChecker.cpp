/*
 * Decides from the local clone alone whether a pull request is merged into a base branch and
 * whether it still merges cleanly, running each git command through the injected runner. Both
 * public queries first call `fetch`, which parses the pull request URL, finds the remote that
 * names the same repository, and force-fetches the base branch and the pull request head into
 * remote-tracking refs. Any failure there comes back as a message and becomes an Unknown state.
 * `mergeState` then tests ancestry and falls back to searching the base history for the number,
 * while `conflictState` runs a trial merge.
 */
#include "Agent/PullRequestMergeChecker.h"

#include "Agent/GitProcess.h"
#include "Agent/PullRequestReference.h"

#include <algorithm>

namespace ostrel {

// Full ref names under the remote's namespace, for example remote "origin", base "main" and pull
// request 42 give "refs/remotes/origin/main" and "refs/remotes/origin/pull/42/head", with `number`
// kept as the decimal text "42".
struct PullRequestMergeChecker::FetchedRefs {
    std::string number;
    std::string baseRef;
    std::string pullRequestRef;
};

namespace {

// Used for every Unknown message, so that git failing without output still leaves a message that
// is not empty.
std::string orFallback(const std::string& output, std::string fallback) {
    return output.empty() ? fallback : output;
}

} // namespace

PullRequestMergeChecker::PullRequestMergeChecker(GitRunner runGit)
    : runGit_(gitRunnerOrDefault(std::move(runGit))) {}

// Returns either the error message or the fetched refs; the callers turn the message into an
// Unknown state unchanged.
std::variant<std::string, PullRequestMergeChecker::FetchedRefs>
PullRequestMergeChecker::fetch(const std::string& prURL, const std::string& repoPath,
                               const std::string& baseBranch) const {
    const auto pullRequest = PullRequestReferences::parsePullRequestURL(prURL);
    if (!pullRequest) {
        return "Unsupported pull request URL: " + prURL;
    }
    const GitCommandResult listing = runGit_({"-C", repoPath, "remote", "-v"});
    // A failing `git remote -v` counts as an empty list, so it is reported as "No git remote ...
    // matches" rather than with git's own text.
    const std::vector<RemoteRef> remotes =
        listing.status == 0 ? PullRequestReferences::parseRemoteList(listing.output)
                            : std::vector<RemoteRef>();
    // Compares the normalized references, so an SSH and an HTTPS URL of the same repository match;
    // the first matching remote in listing order is used.
    const auto remote = std::ranges::find(remotes, pullRequest->repository, &RemoteRef::reference);
    if (remote == remotes.end()) {
        const RepositoryReference& wanted = pullRequest->repository;
        return "No git remote in " + repoPath + " matches " + wanted.host + "/" + wanted.owner +
               "/" + wanted.repo + ".";
    }

    const std::string number = std::to_string(pullRequest->number);
    FetchedRefs refs{number, "refs/remotes/" + remote->name + "/" + baseBranch,
                     "refs/remotes/" + remote->name + "/pull/" + number + "/head"};
    // The leading "+" in each refspec forces the update, so a force-pushed pull request head or a
    // rewritten base still replaces the stored ref.
    const GitCommandResult fetched =
        runGit_({"-C", repoPath, "fetch", "--quiet", remote->name,
                 "+refs/heads/" + baseBranch + ":" + refs.baseRef,
                 "+refs/pull/" + number + "/head:" + refs.pullRequestRef});
    if (fetched.status != 0) {
        return orFallback(fetched.output, "Unable to fetch PR " + number + ".");
    }
    return refs;
}

PullRequestMergeState PullRequestMergeChecker::mergeState(const std::string& prURL,
                                                          const std::string& repoPath,
                                                          const std::string& baseBranch) const {
    using State = PullRequestMergeState;
    const auto fetched = fetch(prURL, repoPath, baseBranch);
    if (const auto* message = std::get_if<std::string>(&fetched)) {
        return {State::Unknown{*message}};
    }
    const auto& refs = std::get<FetchedRefs>(fetched);

    const GitCommandResult ancestor =
        runGit_({"-C", repoPath, "merge-base", "--is-ancestor", refs.pullRequestRef, refs.baseRef});
    // Status 0 means the head is reachable from the base, as after a merge commit or a
    // fast-forward.
    if (ancestor.status == 0) {
        return {State::Merged{}};
    }
    // `--is-ancestor` uses 1 for "not an ancestor"; any other status is a failure of git itself.
    if (ancestor.status != 1) {
        return {State::Unknown{orFallback(ancestor.output, "Unable to compare PR " + refs.number +
                                                               " with " + baseBranch + ".")}};
    }

    // A squashed or rebased pull request leaves its number in the base history. The
    // pattern syntax is given explicitly so that the user's grep settings change nothing,
    // and the number must end where the pattern ends: #12 never matches #123.
    const GitCommandResult history =
        runGit_({"-C", repoPath, "log", "--max-count=250", "--extended-regexp",
                 "--regexp-ignore-case", "--format=%s%n%b", "--grep=\\(#" + refs.number + "\\)",
                 "--grep=pull request #" + refs.number + "([^0-9]|$)", refs.baseRef});
    if (history.status != 0) {
        return {
            State::Unknown{orFallback(history.output, "Unable to inspect " + baseBranch +
                                                          " history for PR " + refs.number + ".")}};
    }
    // The two patterns count as a match when either one matches; with no matching commit among the
    // last 250 on the base, git prints nothing and the pull request reads as not merged.
    return history.output.empty() ? State{State::NotMerged{}} : State{State::Merged{}};
}

PullRequestConflictState
PullRequestMergeChecker::conflictState(const std::string& prURL, const std::string& repoPath,
                                       const std::string& baseBranch) const {
    using State = PullRequestConflictState;
    const auto fetched = fetch(prURL, repoPath, baseBranch);
    if (const auto* message = std::get_if<std::string>(&fetched)) {
        return {State::Unknown{*message}};
    }
    const auto& refs = std::get<FetchedRefs>(fetched);

    // Exit status 0 is a clean merge, 1 a merge with conflicts; the merged tree that git
    // writes is not used.
    const GitCommandResult merge =
        runGit_({"-C", repoPath, "merge-tree", "--write-tree", refs.baseRef, refs.pullRequestRef});
    if (merge.status == 0) {
        return {State::Clean{}};
    }
    if (merge.status == 1) {
        return {State::Conflicts{}};
    }
    // Any other exit status means git could not perform the trial merge.
    return {State::Unknown{
        orFallback(merge.output, "Unable to check PR " + refs.number + " for conflicts.")}};
}

} // namespace ostrel
