/*
 * Gets a manual-queue bug a git worktree to work in. manualQueueWorkspacePath first checks that
 * the bug id can name a folder. It then reuses a folder that already holds a worktree, or else
 * calls prepareManualQueueWorktree. That method looks up the app's repository mapping, runs the
 * git preparation through the worker pool, records the outcome as a queue event when a queue
 * repository is set, and throws on failure. markInvestigateForManualQueue is separate: it sets the
 * bug's status on the backend, then refreshes the list and, if the bug is still shown, its detail.
 */
#include "Agent/GitWorktreePreparer.h"
#include "Agent/WorktreeNaming.h"
#include "AppModel/AppModel.h"
#include "Backend/BugID.h"
#include "Common/PathComponent.h"

#include <filesystem>
#include <variant>

namespace ostrel {
namespace {

// Folder where this item's worktree is looked for, built from the mapping's resolved worktree
// root, the app name and the bug id; the existence check and the final error message both use it.
std::string worktreePathOf(const BugQueueItem& item, const AppMapping& mapping) {
    return WorktreeNaming::worktreePath(mapping.resolvedWorktreeRootPath(), item.appName,
                                        item.bugID);
}

} // namespace

void AppModel::requireSafeWorktreeBugID(const BugQueueItem& item) {
    // Runs before any path is built or git is started, so an id that isSafePathComponent rejects
    // in normalized form ends the start with an error naming the raw id.
    if (!isSafePathComponent(BugID::normalized(item.bugID))) {
        throw ManualQueueWorktreeError::failed("the bug id \"" + item.bugID +
                                               "\" cannot name a worktree folder.");
    }
}

// Throws before any change when there is no backend client. The status change comes before the
// list reload so the reloaded list shows it; the bug is selected and its detail reloaded only if
// the refreshed list still shows it.
QCoro::Task<> AppModel::markInvestigateForManualQueue(std::string bugID) {
    const auto backend = client();
    if (!backend) {
        throw AppStatusUpdateError::missingBackendClient(
            "mark the bug as investigate for the manual queue");
    }
    // Normalized once, so the status change, the showsBug check and the selection all use the same
    // form of the id.
    const std::string id = BugID::normalized(bugID);
    co_await changeBugStatus(*backend, id, "investigate");
    co_await reloadBugList(*backend);
    if (showsBug(id)) {
        setSelectedBugID(id);
        co_await reloadDetail(*backend, id);
    }
}

QCoro::Task<> AppModel::prepareManualQueueWorktree(BugQueueItem item) {
    // Without a mapping for the bundle, the user is prompted to add one and the start stops with
    // missingMapping before git runs.
    const auto found = mapping(item.bundleID);
    if (!found) {
        raiseMappingPrompt(item.bundleID);
        throw ManualQueueWorktreeError::missingMapping(item.appName);
    }
    requireSafeWorktreeBugID(item);
    // The git preparation is handed to Worker::pool with the mapping and item as arguments, and
    // the lambda builds its own preparer there.
    const GitWorktreePrepareResult result = co_await Tasks::run(
        Worker::pool,
        [](const AppMapping& mapping, const BugQueueItem& queued) {
            return GitWorktreePreparer({}).prepareBugWorktree(
                mapping.repoPath, mapping.resolvedWorktreeRootPath(), queued.appName, queued.bugID,
                mapping.baseBranch);
        },
        *found, item);

    // Each result case yields a kind and a message. Created and AlreadyExists are both successes;
    // any other case is read as Failed and carries the preparer's message.
    std::string kind;
    std::string message;
    if (const auto* created = std::get_if<GitWorktreePrepareResult::Created>(&result.value)) {
        kind = "manualWorktreeCreated";
        message = "Created manual queue worktree " + created->worktreePath + " on branch " +
                  created->branchName + ".";
    } else if (const auto* existing =
                   std::get_if<GitWorktreePrepareResult::AlreadyExists>(&result.value)) {
        kind = "manualWorktreeReady";
        message = "Manual queue worktree already exists at " + existing->worktreePath +
                  " on branch " + existing->branchName + ".";
    } else {
        kind = "manualWorktreeFailed";
        message = std::get<GitWorktreePrepareResult::Failed>(result.value).message;
    }
    // The event is stored only when a queue repository is set; if none is set, the outcome is not
    // recorded at all.
    if (queueRepository_) {
        // The record of the preparation is a courtesy: its failure changes nothing.
        try {
            co_await storeQueueEvent(item.id, kind, message, std::nullopt);
        } catch (const std::exception&) {
        }
    }
    // Thrown after the event is stored, so a failure is recorded before the caller sees it.
    if (kind == "manualWorktreeFailed") {
        throw ManualQueueWorktreeError::failed(message);
    }
}

// A folder counts only if it is a directory holding a .git entry of any kind. symlink_status does
// not follow links, so a .git file or link counts too. Filesystem errors go to the error_code and
// read as absence rather than being thrown.
std::optional<std::string> AppModel::existingManualQueueWorktreePath(const BugQueueItem& item,
                                                                     const AppMapping& mapping) {
    const std::string path = worktreePathOf(item, mapping);
    std::error_code error;
    if (std::filesystem::is_directory(path, error) &&
        std::filesystem::exists(std::filesystem::symlink_status(path + "/.git", error))) {
        return path;
    }
    return std::nullopt;
}

// Takes item and mapping by value, so the coroutine's frame keeps them across its suspensions.
QCoro::Task<std::string> AppModel::manualQueueWorkspacePath(BugQueueItem item, AppMapping mapping) {
    requireSafeWorktreeBugID(item);
    // An existing worktree is reused without running git at all.
    if (auto existing = existingManualQueueWorktreePath(item, mapping)) {
        co_return *existing;
    }
    co_await prepareManualQueueWorktree(item);
    if (auto prepared = existingManualQueueWorktreePath(item, mapping)) {
        co_return *prepared;
    }
    // Git may still list a worktree whose folder was deleted: a session started there would
    // fail in a missing folder, so the start stops here and says where.
    throw ManualQueueWorktreeError::failed("no worktree is at " + worktreePathOf(item, mapping) +
                                           ".");
}

} // namespace ostrel
