/*
 * Runs the model's background loops: a poll that refreshes from the backend at a fixed interval,
 * and a monitor that repeatedly looks for in-review bugs whose pull requests were merged. A pass
 * fetches the in_review and implemented bugs. For each in-review bug with a pull request and a
 * mapped repository, it asks on the pool whether the request merged, moves merged bugs to
 * implemented, and records the bugs with conflicts. Every implemented or newly merged bug then
 * loses its queue item and, unless a tab or a locked queue item still uses it, its worktree; last,
 * the merged bugs leave the bug list and the selection.
 */
#include "Agent/GitWorktreeCleaner.h"
#include "Agent/PullRequestMergeChecker.h"
#include "AppModel/AppModel.h"
#include "Backend/BugID.h"

#include <QPointer>
#include <algorithm>
#include <map>

namespace ostrel {
namespace {

// Passed as the limit of each status fetch, so a status with more bugs than this is seen only in
// part.
constexpr int reviewListLimit = 500;

BackgroundJob<std::vector<BKBugSummaryDTO>> fetchBugsOfStatus(const BravikClient& backend,
                                                              std::string status) {
    return Tasks::run(
        Worker::pool,
        [](const BravikClient& bravik, const std::string& wanted) {
            return bravik.fetchBugs({wanted}, reviewListLimit);
        },
        backend, std::move(status));
}

BackgroundJob<void> removeImplementedItem(const std::shared_ptr<QueueManager>& manager,
                                          const std::string& bugID) {
    return Tasks::run(
        Worker::store,
        [](const std::shared_ptr<QueueManager>& queue, const std::string& id) {
            queue->removeImplementedReviewItem(id);
        },
        manager, bugID);
}

} // namespace

QCoro::Task<> AppModel::runBackendPollLoop() {
    for (;;) {
        // Sleeps first, so the first refresh comes one interval after the loop starts.
        co_await Tasks::sleep(timing_.backendPollInterval);
        co_await refresh();
    }
}

void AppModel::startInReviewMonitor() {
    inReviewMonitorTask_ = startTask("in-review monitor", [this]() -> QCoro::Task<> {
        for (;;) {
            // Checks first, so the first pass runs as soon as the monitor starts.
            co_await checkMergedInReviewBugs();
            co_await Tasks::sleep(timing_.inReviewMonitorInterval);
        }
    });
}

QCoro::Task<> AppModel::checkMergedInReviewBugs() {
    // Returns at once while a pass is running, so that passes never overlap, and also while
    // credentials are required.
    if (credentialsRequired_ || isCheckingMergedInReviewBugs_) {
        co_return;
    }
    const auto backend = client();
    if (!backend) {
        co_return;
    }
    // Lowered however the pass ends; not by a pass of an earlier sign-in, whose flag the
    // sign-out lowered already and a newer pass may hold now.
    isCheckingMergedInReviewBugs_ = true;
    // A QPointer turns null when its object is destroyed, so the flag is lowered only while both
    // the model and the sign-in scope of this pass still exist.
    struct PassFlag {
        QPointer<AppModel> model;
        QPointer<QObject> signIn;
        ~PassFlag() {
            if (model && signIn) {
                model->isCheckingMergedInReviewBugs_ = false;
            }
        }
    } const passFlag{this, signInScope_};

    try {
        co_await openDatabaseIfNeeded(false);
        co_await reloadLocalState();
        const auto inReview = co_await fetchBugsOfStatus(*backend, "in_review");
        const auto implemented = co_await fetchBugsOfStatus(*backend, "implemented");

        // Keyed by bug id: the implemented bugs come first, and a newly merged in-review bug
        // replaces any entry with the same id.
        std::map<std::string, BKBugSummaryDTO> merged;
        for (const BKBugSummaryDTO& bug : implemented) {
            merged.emplace(bug.id, bug);
        }
        std::set<std::string> conflicts;
        const PullRequestMergeChecker checker(nullptr);
        for (const BKBugSummaryDTO& bug : inReview) {
            const auto found = mapping(bug.bundleID);
            // Bugs without a pull request or without a mapping for their bundle are neither
            // checked nor counted as merged or conflicting.
            if (!bug.prURL || !found) {
                continue;
            }
            const auto state = co_await Tasks::run(
                Worker::pool,
                [](const PullRequestMergeChecker& merges, const std::string& url,
                   const std::string& repo,
                   const std::string& base) { return merges.mergeState(url, repo, base); },
                checker, *bug.prURL, found->repoPath, found->baseBranch);
            // A merged bug's status is changed on the backend before its queue item is removed,
            // and the bug skips the conflict check.
            if (std::holds_alternative<PullRequestMergeState::Merged>(state.value)) {
                co_await changeBugStatus(*backend, bug.id, "implemented");
                if (queueManager_) {
                    co_await removeImplementedItem(queueManager_, bug.id);
                }
                merged.insert_or_assign(bug.id, bug);
                continue;
            }
            const auto conflict = co_await Tasks::run(
                Worker::pool,
                [](const PullRequestMergeChecker& merges, const std::string& url,
                   const std::string& repo,
                   const std::string& base) { return merges.conflictState(url, repo, base); },
                checker, *bug.prURL, found->repoPath, found->baseBranch);
            if (std::holds_alternative<PullRequestConflictState::Conflicts>(conflict.value)) {
                conflicts.insert(bug.id);
            }
        }
        // Replaces the whole set, so a bug whose conflict was resolved drops out; an exception
        // thrown before this line leaves the old set in place.
        setConflictingPullRequestBugIDs(std::move(conflicts));

        for (const auto& [id, bug] : merged) {
            if (queueManager_) {
                co_await removeImplementedItem(queueManager_, bug.id);
            }
            const auto found = mapping(bug.bundleID);
            if (!found) {
                continue;
            }
            // A session that works in the worktree keeps it (its work is not committed yet);
            // a later pass cleans it.
            if (terminalTabs_.tabForBugID(bug.id)) {
                continue;
            }
            // The queue item is looked up by the normalized id.
            const auto item = co_await Tasks::run(
                Worker::store,
                [](QueueRepository& repository, const std::string& bugID) {
                    return repository.item(bugID);
                },
                *queueRepository_, BugID::normalized(bug.id));
            // A session starting, running or finishing works in the bug's worktree.
            if (item && isReorderLocked(item->status)) {
                continue;
            }
            const auto cleaned = co_await Tasks::run(
                Worker::pool,
                [](const std::string& repo, const std::string& root, const std::string& appName,
                   const std::string& bugID) {
                    return GitWorktreeCleaner(nullptr).cleanupImplementedBugWorktree(
                        repo, root, appName, bugID);
                },
                found->repoPath, found->resolvedWorktreeRootPath(), bug.appName, bug.id);
            // A failed cleanup is shown as an error, but the loop goes on to clean the other bugs.
            if (const auto* failed =
                    std::get_if<GitWorktreeCleanupResult::Failed>(&cleaned.value)) {
                setErrorMessage("Failed to clean implemented bug worktree for " + bug.title + ": " +
                                failed->message);
            }
        }
        // Without merged bugs, the list, the selection and the local state stay as they are.
        if (merged.empty()) {
            co_return;
        }
        // A copy of the list without the merged bugs replaces it.
        auto remaining = bugs_;
        std::erase_if(remaining,
                      [&](const BKBugSummaryDTO& bug) { return merged.contains(bug.id); });
        setBugs(std::move(remaining));
        if (selectedDetail_ && merged.contains(selectedDetail_->bug.id)) {
            setSelectedDetail(std::nullopt);
        }
        // A selection made in the queue holds the short id.
        const bool selectionMerged =
            selectedBugID_ && std::ranges::any_of(merged, [&](const auto& entry) {
                return BugID::same(entry.first, *selectedBugID_);
            });
        if (selectionMerged) {
            moveSelection(retainedOrFirstBugID());
        }
        co_await reloadLocalState();
    } catch (const std::exception& error) {
        // Any failure of the pass becomes the error message; PassFlag still lowers the flag when
        // the coroutine ends.
        setErrorMessage(error.what());
    }
}

} // namespace ostrel
