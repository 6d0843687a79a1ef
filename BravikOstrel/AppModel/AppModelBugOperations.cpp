/*
 * Carries out the bug actions a user starts from the detail view: filing a bug, posting or
 * deleting a comment, changing status or pull request URL, and deleting a bug. Each action first
 * needs a backend from client() and, apart from filing, a shown or selected bug. It runs the
 * blocking BravikClient call on Worker::pool through Tasks::run, then reloads the bug's detail and
 * the bug list so the model matches the backend. A thrown std::exception becomes the error message
 * and the result false; success clears the message and returns true. changeStatus and
 * setPullRequestURL start their backend job first and hand it to finishShownBugChange, which
 * awaits it and then does the reloads.
 */
#include "AppModel/AppModel.h"
#include "Backend/BugID.h"
#include "Common/Unicode.h"

#include <algorithm>
#include <utility>

namespace ostrel {
// Files a bug for `app`, then selects the new bug with its detail and shows fresh apps and bug
// list. Title and description are trimmed first, so a title of only spaces or newlines counts as
// empty and is refused.
QCoro::Task<bool> AppModel::createBug(BKAppDTO app, std::string title, std::string description) {
    const std::string trimmedTitle = unicode::trimWhitespaceAndNewlines(title);
    const std::string trimmedDescription = unicode::trimWhitespaceAndNewlines(description);
    if (trimmedTitle.empty()) {
        setErrorMessage("Title required.");
        co_return false;
    }
    const auto backend = client();
    if (!backend) {
        setErrorMessage("Connect to the backend before filing a bug.");
        co_return false;
    }
    try {
        const BKCreateBugResponse created = co_await Tasks::run(
            Worker::pool,
            [](const BravikClient& client, const BKAppDTO& reportingApp, const std::string& text,
               const std::string& body) {
                return client.createBug(reportingApp, text, body, std::nullopt, std::nullopt);
            },
            *backend, app, trimmedTitle, trimmedDescription);
        // The backend's id is normalized to the short form the queue uses, so the selection and
        // detail fetch match other selections.
        const std::string id = BugID::normalized(created.id);

        // All three start now; the first failure in this order is the one reported, and the
        // results of the others are dropped.
        auto appsJob = fetchApps(*backend);
        auto bugsJob = fetchBugList(*backend);
        auto detailJob = fetchDetail(*backend, id);
        auto apps = co_await appsJob;
        auto bugs = co_await bugsJob;
        auto detail = co_await detailJob;

        // Nothing is applied until all three awaits have succeeded, so a failure in any of them
        // leaves the previous apps, bugs and selection on screen.
        setApps(std::move(apps));
        setBugs(std::move(bugs));
        setSelectedAppID(app.id);
        setSelectedBugID(id);
        // Clearing the queue item selection matters because refresh prefers a selected queue
        // item's bug over the selected bug, and would otherwise move away from the new bug.
        setSelectedQueueItemID(std::nullopt);
        setSelectedDetail(std::move(detail));
        // The lookup for the Codex session may take time; showDetailCodexSession applies its
        // answer only if the detail still shows this bug.
        co_await showDetailCodexSession();
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
        co_return false;
    }
    setErrorMessage(std::nullopt);
    co_return true;
}

// Posts a comment with optional attached files on the bug currently shown, then reloads. A body
// that is empty after trimming returns false without setting any error message.
QCoro::Task<bool> AppModel::postComment(std::string body,
                                        std::vector<std::filesystem::path> attachments) {
    const std::string trimmedBody = unicode::trimWhitespaceAndNewlines(body);
    if (trimmedBody.empty()) {
        co_return false;
    }
    const auto backend = client();
    // The bug whose detail is on screen wins over selectedBugID_; the bare selection is used only
    // when no detail is loaded.
    const std::optional<std::string> bugID =
        selectedDetail_ ? std::optional(selectedDetail_->bug.id) : selectedBugID_;
    if (!bugID || !backend) {
        setErrorMessage("Select a bug before posting a comment.");
        co_return false;
    }
    try {
        co_await Tasks::run(
            Worker::pool,
            [](const BravikClient& client, const std::string& id, const std::string& text,
               const std::vector<std::filesystem::path>& files) {
                client.createComment(id, text, std::nullopt, std::nullopt, std::nullopt, files);
            },
            *backend, *bugID, trimmedBody, attachments);
        // The user may have selected another bug meanwhile: then its detail stays.
        const bool stillShown = showsBug(*bugID);
        if (stillShown) {
            co_await reloadDetail(*backend, *bugID);
        }
        co_await reloadBugList(*backend);
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
        co_return false;
    }
    setErrorMessage(std::nullopt);
    co_return true;
}

// Needs a loaded detail, not just a selection. changeBugStatus starts the status update at once;
// finishShownBugChange then awaits it.
QCoro::Task<bool> AppModel::changeStatus(std::string status) {
    const auto backend = client();
    if (!selectedDetail_ || !backend) {
        setErrorMessage("Select a bug before changing status.");
        co_return false;
    }
    // Normalized so that the reload and the reselection after the change use the short id form.
    const std::string id = BugID::normalized(selectedDetail_->bug.id);
    co_return co_await finishShownBugChange(*backend, id,
                                            changeBugStatus(*backend, id, std::move(status)));
}

// Sends `prURL` to the backend as given, std::nullopt included, for the bug whose detail is shown.
QCoro::Task<bool> AppModel::setPullRequestURL(std::optional<std::string> prURL) {
    const auto backend = client();
    if (!selectedDetail_ || !backend) {
        setErrorMessage("Select a bug before changing its pull request.");
        co_return false;
    }
    const std::string id = BugID::normalized(selectedDetail_->bug.id);
    auto change = Tasks::run(
        Worker::pool,
        [](const BravikClient& client, const std::string& bug,
           const std::optional<std::string>& url) { client.updateBugPRURL(bug, url); },
        *backend, id, prURL);
    co_return co_await finishShownBugChange(*backend, id, std::move(change));
}

// Backend and id are taken by value so they live in the coroutine frame across every suspension.
// If `change` throws, neither the detail nor the list is reloaded.
QCoro::Task<bool> AppModel::finishShownBugChange(BravikClient backend, std::string bugID,
                                                 BackgroundJob<void> change) {
    try {
        co_await change;
        // Shown and selected even when the user picked another bug meanwhile.
        co_await reloadDetail(backend, bugID);
        setSelectedBugID(bugID);
        co_await reloadBugList(backend);
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
        co_return false;
    }
    setErrorMessage(std::nullopt);
    co_return true;
}

// Unlike changeStatus, this works with only a selected bug and no loaded detail; the id is
// normalized before the call.
QCoro::Task<bool> AppModel::deleteComment(Uuid commentID) {
    const auto backend = client();
    const std::optional<std::string> selected =
        selectedDetail_ ? std::optional(selectedDetail_->bug.id) : selectedBugID_;
    if (!selected || !backend) {
        setErrorMessage("Select a bug before deleting a comment.");
        co_return false;
    }
    const std::string id = BugID::normalized(*selected);
    try {
        co_await Tasks::run(
            Worker::pool,
            [](const BravikClient& client, const std::string& bug, const Uuid& comment) {
                client.deleteComment(bug, comment);
            },
            *backend, id, commentID);
        // Checked after the delete returns, so a bug the user picked meanwhile keeps its detail.
        if (showsBug(id)) {
            co_await reloadDetail(*backend, id);
        }
        co_await reloadBugList(*backend);
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
        co_return false;
    }
    setErrorMessage(std::nullopt);
    co_return true;
}

// Deletes the shown bug on the backend and removes it from the queue and the list. It is refused
// while a terminal tab is open for the bug, or while its first queue item has a status
// isReorderLocked accepts.
QCoro::Task<bool> AppModel::deleteBug() {
    const auto backend = client();
    if (!selectedDetail_ || !backend) {
        setErrorMessage("Select a bug before deleting it.");
        co_return false;
    }
    const std::string id = BugID::normalized(selectedDetail_->bug.id);
    if (terminalTabs_.tabForBugID(id)) {
        setErrorMessage("Stop the open Codex tab before deleting this bug.");
        co_return false;
    }
    // Only the first queue item whose bugID matches the normalized id counts. The lambda reads
    // queueItems_ each time it is called, so the second call, after the delete, sees any change
    // made during the await.
    const auto firstItemOfBug = [&]() -> std::optional<BugQueueItem> {
        const auto found = std::find_if(queueItems_.begin(), queueItems_.end(),
                                        [&](const auto& item) { return item.bugID == id; });
        return found == queueItems_.end() ? std::nullopt : std::optional(*found);
    };
    if (const auto item = firstItemOfBug(); item && isReorderLocked(item->status)) {
        setErrorMessage("Stop the running queue session before deleting this bug.");
        co_return false;
    }
    try {
        co_await Tasks::run(
            Worker::pool,
            [](const BravikClient& client, const std::string& bug) { client.deleteBug(bug); },
            *backend, id);
        // The queue item is removed on Worker::store, and only when a queue manager exists;
        // without one the queue is left unchanged.
        if (const auto item = firstItemOfBug(); item && queueManager_) {
            co_await Tasks::run(
                Worker::store,
                [](const std::shared_ptr<QueueManager>& manager, const Uuid& itemID) {
                    manager->remove(itemID);
                },
                queueManager_, item->id);
        }
        // The bug is taken out of the local list rather than refetched. With the list A, B, C and
        // A deleted while selected, A is no longer listed, so retainedOrFirstBugID gives B. An
        // empty list clears both the selection and the detail.
        dropListedBug(id);
        setSelectedQueueItemID(std::nullopt);
        const auto selection = retainedOrFirstBugID();
        setSelectedBugID(selection);
        if (selection) {
            co_await reloadDetail(*backend, *selection);
        } else {
            setSelectedDetail(std::nullopt);
        }
        co_await reloadLocalState();
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
        co_return false;
    }
    setErrorMessage(std::nullopt);
    co_return true;
}

} // namespace ostrel
