/*
 * Removes the worktree at the path the naming rules give for an app and bug. Paths outside the
 * root and bug ids that are not safe folder names are refused first. If the path is not a link and
 * git lists it as a worktree, the injected runner removes it with git. Otherwise the code inspects
 * the filesystem itself and deletes only a directory holding a .git entry, reporting NotFound or
 * Skipped for anything else.
 */
#include "Agent/GitWorktreeCleaner.h"

#include "Agent/GitProcess.h"
#include "Agent/WorktreeLocation.h"
#include "Agent/WorktreeNaming.h"
#include "Backend/BugID.h"
#include "Common/PathComponent.h"

#include <filesystem>

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using Result = GitWorktreeCleanupResult;

} // namespace

GitWorktreeCleaner::GitWorktreeCleaner(GitRunner runGit)
    : runGit_(gitRunnerOrDefault(std::move(runGit))) {}

GitWorktreeCleanupResult GitWorktreeCleaner::cleanupImplementedBugWorktree(
    const std::string& repoPath, const std::string& worktreeRootPath, const std::string& appName,
    const std::string& bugID) const {
    const std::string path = WorktreeNaming::worktreePath(worktreeRootPath, appName, bugID);
    if (!WorktreeLocation::liesInside(path, worktreeRootPath)) {
        return {Result::Failed{"Refusing to clean worktree outside configured root: " + path}};
    }
    if (!isSafePathComponent(BugID::normalized(bugID))) {
        return {Result::Failed{
            "Refusing to clean worktree for a bug id that is not a safe folder name: " + path}};
    }

    // Git would remove whatever worktree a link at the path leads to: a link is never
    // handed to it.
    std::error_code error;
    if (!fs::is_symlink(fs::symlink_status(path, error))) {
        const GitCommandResult list = runGit_({"-C", repoPath, "worktree", "list", "--porcelain"});
        // A failed list, or a path git does not list, falls through to the filesystem checks below
        // instead of failing.
        if (list.status == 0 && WorktreeLocation::isRegistered(list.output, path)) {
            const GitCommandResult remove =
                runGit_({"-C", repoPath, "worktree", "remove", "--force", path});
            if (remove.status != 0) {
                // When git printed nothing, a message naming the path is used instead.
                return {Result::Failed{remove.output.empty()
                                           ? "Failed to remove worktree " + path + "."
                                           : remove.output}};
            }
            return {Result::Removed{path}};
        }
    }

    // Judged through a symbolic link, as preparation judges it; deleting a link removes
    // only the link.
    const fs::file_status status = fs::status(path, error);
    if (!fs::exists(status)) {
        return {Result::NotFound{path}};
    }
    if (!fs::is_directory(status)) {
        return {Result::Skipped{"Configured worktree path is not a directory: " + path}};
    }
    // A .git entry of any kind, file or folder, is taken as the sign of a worktree.
    if (!fs::exists(fs::status(fs::path(path) / ".git", error))) {
        return {
            Result::Skipped{"Configured worktree path does not look like a git worktree: " + path}};
    }
    // Errors come back through error rather than as exceptions, which keeps the method from
    // throwing.
    fs::remove_all(path, error);
    if (error) {
        return {Result::Failed{error.message()}};
    }
    return {Result::Removed{path}};
}

} // namespace ostrel
