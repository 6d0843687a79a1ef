/*
 * Creates a bug's worktree and branch in a fixed order. It derives the root, path and branch from
 * the naming rules, refuses unsafe locations, and returns AlreadyExists when git lists the path or
 * a folder with .git sits there. Only then does it create the root, choose a start point and run
 * git worktree add. The start point is the base branch freshly fetched into a remote-tracking ref
 * when the repository has a remote, else the local base branch. Every git call goes through git(),
 * which prefixes -C repoPath.
 */
#include "Agent/GitWorktreePreparer.h"

#include "Agent/GitProcess.h"
#include "Agent/WorktreeLocation.h"
#include "Agent/WorktreeNaming.h"
#include "Backend/BugID.h"
#include "Common/PathComponent.h"

#include <filesystem>
#include <optional>
#include <sstream>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using Result = GitWorktreePrepareResult;

Result failed(std::string message) {
    return {Result::Failed{std::move(message)}};
}

std::string orFallback(const std::string& output, std::string fallback) {
    // The fallback is used only when git printed nothing.
    return output.empty() ? fallback : output;
}

// "origin" when it is among the remotes, else the first one listed.
std::optional<std::string> preferredRemote(const GitCommandResult& remotes) {
    // A failed "git remote" counts as having no remote, so preparation then starts from the local
    // base branch.
    if (remotes.status != 0) {
        return std::nullopt;
    }
    std::optional<std::string> first;
    std::istringstream lines(remotes.output);
    std::string line;
    // Example: lines "upstream", "origin" give "origin"; "upstream", "fork" give "upstream"; blank
    // lines are never chosen.
    while (std::getline(lines, line)) {
        if (line == "origin") {
            return line;
        }
        if (!line.empty() && !first) {
            first = line;
        }
    }
    return first;
}

} // namespace

GitWorktreePreparer::GitWorktreePreparer(GitRunner runGit)
    : runGit_(gitRunnerOrDefault(std::move(runGit))) {}

GitCommandResult GitWorktreePreparer::git(const std::string& repoPath,
                                          std::vector<std::string> arguments) const {
    // Put ahead of the caller's arguments, so git reads -C as its own option before the command
    // word.
    arguments.insert(arguments.begin(), {"-C", repoPath});
    return runGit_(arguments);
}

GitWorktreePrepareResult GitWorktreePreparer::prepareBugWorktree(
    const std::string& repoPath, const std::string& worktreeRootPath, const std::string& appName,
    const std::string& bugID, const std::string& baseBranch) const {
    const std::string root = WorktreeNaming::standardizedPath(worktreeRootPath);
    const std::string path = WorktreeNaming::worktreePath(root, appName, bugID);
    const std::string branch = WorktreeNaming::branchName(appName, bugID);

    if (!WorktreeLocation::liesInside(path, root)) {
        return failed("Refusing to create worktree outside configured root: " + path);
    }
    if (!isSafePathComponent(BugID::normalized(bugID))) {
        return failed("Refusing to create worktree for a bug id that is not a safe folder "
                      "name: " +
                      path);
    }

    // Nothing repository-wide: no prune, which would also drop the registration of a
    // worktree outside the root whose folder is away for a moment.
    const GitCommandResult list = git(repoPath, {"worktree", "list", "--porcelain"});
    // A failed list is not fatal: the filesystem checks below still catch an existing folder.
    if (list.status == 0 && WorktreeLocation::isRegistered(list.output, path)) {
        return {Result::AlreadyExists{path, branch}};
    }

    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::is_directory(status)) {
        // A .git entry of any kind, even a link that leads nowhere, marks the folder as an
        // existing worktree.
        if (fs::exists(fs::symlink_status(fs::path(path) / ".git", error))) {
            return {Result::AlreadyExists{path, branch}};
        }
        return failed("Configured worktree path already exists but is not a git worktree: " + path);
    }
    // Reached only when the path is not a directory, even through links; anything at all there,
    // including a dangling link, is refused.
    if (fs::exists(fs::symlink_status(path, error))) {
        return failed("Configured worktree path is not a directory: " + path);
    }

    // Missing parents are created too; an existing root is not an error.
    fs::create_directories(root, error);
    if (error) {
        return failed("Unable to create worktree root " + root + ": " + error.message());
    }

    std::string startPoint;
    if (const auto remote = preferredRemote(git(repoPath, {"remote"}))) {
        // Example: remote "origin" and base "main" give refs/remotes/origin/main. The leading + in
        // the refspec lets the fetch update that ref even when the remote branch was rewritten.
        const std::string trackingRef = "refs/remotes/" + *remote + "/" + baseBranch;
        const GitCommandResult fetch =
            git(repoPath,
                {"fetch", "--quiet", *remote, "+refs/heads/" + baseBranch + ":" + trackingRef});
        if (fetch.status != 0) {
            return failed(orFallback(fetch.output, "Unable to fetch latest " + baseBranch +
                                                       " from " + *remote + "."));
        }
        // The fetched ref is used, not the local base branch, so a new branch starts from the
        // remote's latest commit.
        startPoint = trackingRef;
    } else {
        const GitCommandResult verify =
            git(repoPath, {"rev-parse", "--verify", "--end-of-options", baseBranch});
        if (verify.status != 0) {
            return failed(orFallback(verify.output, "Unable to resolve local " + baseBranch + "."));
        }
        startPoint = baseBranch;
    }

    // An existing bug branch is checked out as it is and the start point goes unused; only a new
    // branch is created from it with -b.
    const bool branchExists =
        git(repoPath, {"show-ref", "--verify", "--quiet", "refs/heads/" + branch}).status == 0;
    const GitCommandResult add =
        branchExists ? git(repoPath, {"worktree", "add", path, branch})
                     : git(repoPath, {"worktree", "add", "-b", branch, path, startPoint});
    if (add.status != 0) {
        return failed(orFallback(add.output, "Unable to create worktree " + path + "."));
    }
    return {Result::Created{path, branch}};
}

} // namespace ostrel
