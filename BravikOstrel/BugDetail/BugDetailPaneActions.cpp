// What the detail pane's controls do: each action that reaches the backend starts one task
// awaiting one operation of the model, guarded by the model; the pane is reached again
// through a QPointer, so a result for a pane that is gone is dropped.

#include "AppModel/AppModel.h"
#include "Backend/BugID.h"
#include "BugDetail/AttachmentDownload.h"
#include "BugDetail/BugDetailPane.h"
#include "BugDetail/CommentComposer.h"
#include "BugDetail/PullRequestSheet.h"
#include "Runtime/Dialogs.h"
#include "Runtime/Tasks.h"

#include <QFileInfo>
#include <QMessageBox>
#include <filesystem>

namespace ostrel {

// A second click while a status change is pending returns at once. The flag goes up and refresh
// shows the busy state now, before the task starts. The task later lowers the flag only if the
// pane still exists.
void BugDetailPane::changeStatus(const std::string& status) {
    if (isUpdatingStatus_) {
        return;
    }
    isUpdatingStatus_ = true;
    refresh();
    Tasks::start("change status", {&model_},
                 [pane = QPointer(this), model = &model_, status]() -> QCoro::Task<> {
                     // The result of the model's change is not inspected. Success or failure, the
                     // flag comes down and the pane redraws from whatever the model now holds.
                     co_await model->changeStatus(status);
                     if (pane) {
                         pane->isUpdatingStatus_ = false;
                         pane->refresh();
                     }
                 });
}

bool BugDetailPane::isConfirmingBugDeletion() const {
    // bugConfirmation_ is a QPointer, so it turns null once the box is destroyed. The callback
    // also nulls it as soon as the user answers.
    return !bugConfirmation_.isNull();
}

void BugDetailPane::requestBugDeletion() {
    // Dialogs::confirm returns the box and later calls back with the user's answer. The box is
    // kept so resetForNewBug can close it when another bug is shown.
    bugConfirmation_ =
        Dialogs::confirm(this, QStringLiteral("Delete this bug?"), QStringLiteral("Delete Bug"),
                         [pane = QPointer(this)](bool confirmed) {
                             if (!pane) {
                                 return;
                             }
                             // Cleared before deleteBug runs, so isConfirmingBugDeletion already
                             // reports false while the deletion is pending.
                             pane->bugConfirmation_ = nullptr;
                             if (confirmed) {
                                 pane->deleteBug();
                             }
                         });
}

void BugDetailPane::deleteBug() {
    // Guards against a second deletion task while the model's deleteBug is still awaited.
    if (isDeletingBug_) {
        return;
    }
    isDeletingBug_ = true;
    refresh();
    Tasks::start("delete bug", {&model_},
                 [pane = QPointer(this), model = &model_]() -> QCoro::Task<> {
                     // The model reports whether the bug was really deleted. Only a refusal or
                     // failure brings the button back.
                     const bool deleted = co_await model->deleteBug();
                     // After a deletion the flag stays until the pane shows another bug.
                     if (pane && !deleted) {
                         pane->isDeletingBug_ = false;
                         pane->refresh();
                     }
                 });
}

void BugDetailPane::requestCommentDeletion(const BKCommentDTO& comment) {
    // The comment is copied into the optional, so its id stays available until the user answers,
    // even if the comment list is redrawn meanwhile.
    pendingCommentDeletion_ = comment;
    commentConfirmation_ =
        Dialogs::confirm(this, QStringLiteral("Delete this comment?"),
                         QStringLiteral("Delete Comment"), [pane = QPointer(this)](bool confirmed) {
                             if (!pane) {
                                 return;
                             }
                             // Nulled first, so dropCommentConfirmation below does not try to
                             // close the box that is already answering.
                             pane->commentConfirmation_ = nullptr;
                             if (confirmed) {
                                 pane->confirmCommentDeletion();
                             }
                             // Runs for both answers. On yes, confirmCommentDeletion has already
                             // copied the id into deletingCommentIDs_, so forgetting the pending
                             // comment loses nothing.
                             pane->dropCommentConfirmation();
                         });
}

void BugDetailPane::dropCommentConfirmation() {
    pendingCommentDeletion_.reset();
    if (commentConfirmation_) {
        commentConfirmation_->close();
    }
}

void BugDetailPane::confirmCommentDeletion() {
    // Returns when no comment awaits confirmation, for example after resetForNewBug dropped it.
    if (!pendingCommentDeletion_) {
        return;
    }
    const Uuid commentID = pendingCommentDeletion_->id;
    // insert reports false when the id is already present, so confirming the same comment twice
    // starts only one task.
    if (!deletingCommentIDs_.insert(commentID).second) {
        return; // already being deleted
    }
    refresh();
    Tasks::start("delete comment", {&model_},
                 [pane = QPointer(this), model = &model_, commentID]() -> QCoro::Task<> {
                     co_await model->deleteComment(commentID);
                     if (pane) {
                         pane->finishCommentDeletion(commentID);
                     }
                 });
}

void BugDetailPane::finishCommentDeletion(const Uuid& commentID) {
    // Runs whether or not the model deleted the comment, so the card's busy mark always clears.
    deletingCommentIDs_.erase(commentID);
    // A confirmation asked meanwhile for another comment stays open.
    if (pendingCommentDeletion_ && pendingCommentDeletion_->id == commentID) {
        dropCommentConfirmation();
    }
    refresh();
}

void BugDetailPane::startSessionInApp() {
    // Both session actions copy the shown bug into the task, so the model gets the bug as it was
    // at the click. With no bug shown, nothing happens.
    if (const auto bug = shownBug()) {
        Tasks::start("start session in app", {&model_},
                     [model = &model_, bug = *bug]() -> QCoro::Task<> {
                         co_await model->startManualSessionInApp(bug);
                     });
    }
}

void BugDetailPane::openInExternalTerminal() {
    if (const auto bug = shownBug()) {
        Tasks::start("open session in external terminal", {&model_},
                     [model = &model_, bug = *bug]() -> QCoro::Task<> {
                         co_await model->openManualSessionInExternalTerminal(bug);
                     });
    }
}

void BugDetailPane::beginEditingPullRequest() {
    const auto bug = shownBug();
    if (!bug) {
        return;
    }
    // The draft is reset from the stored link each time editing begins, or to empty when there is
    // none. Text typed before a cancel is therefore discarded.
    prURLDraft_ = bug->prURL ? QString::fromStdString(*bug->prURL) : QString();
    isEditingPRURL_ = true;
    refresh();
}

void BugDetailPane::cancelPullRequestEditing() {
    isEditingPRURL_ = false;
    refresh();
}

void BugDetailPane::clearPullRequest() {
    // Sends no URL at all, bypassing whatever the draft holds.
    savePullRequestURL(std::nullopt);
}

void BugDetailPane::savePullRequestDraft() {
    // The parsed draft chooses the outcome. Clear removes the link and store saves the url the
    // parser returns. An invalid draft only reports invalidPullRequestMessage, leaving editing
    // open and the model's link unchanged.
    const PullRequestDraft draft = parsePullRequestDraft(prURLDraft_.toStdString());
    switch (draft.kind) {
    case PullRequestDraft::Kind::clear:
        savePullRequestURL(std::nullopt);
        return;
    case PullRequestDraft::Kind::store:
        savePullRequestURL(draft.url);
        return;
    case PullRequestDraft::Kind::invalid:
        model_.setErrorMessage(invalidPullRequestMessage);
        return;
    }
}

void BugDetailPane::savePullRequestURL(std::optional<std::string> url) {
    if (isUpdatingPRURL_) {
        return;
    }
    isUpdatingPRURL_ = true;
    refresh();
    Tasks::start("set pull request", {&model_},
                 [pane = QPointer(this), model = &model_, url]() -> QCoro::Task<> {
                     const bool stored = co_await model->setPullRequestURL(url);
                     if (!pane) {
                         co_return;
                     }
                     // Only a stored link replaces the draft and ends editing. After a failure the
                     // user's text stays in the draft for another try.
                     if (stored) {
                         pane->prURLDraft_ = url ? QString::fromStdString(*url) : QString();
                         pane->isEditingPRURL_ = false;
                     }
                     pane->isUpdatingPRURL_ = false;
                     pane->refresh();
                 });
}

void BugDetailPane::chooseCommentAttachments() {
    const auto chosen = Dialogs::chooseFiles(this);
    // No result means the dialog was cancelled, and nothing changes.
    if (!chosen) {
        return;
    }
    // Reading a FIFO or a device would never end, and the post with it.
    QStringList files;
    QStringList refused;
    for (const QString& path : *chosen) {
        std::error_code error;
        // This overload of is_regular_file takes an error_code instead of throwing. A path that
        // cannot be inspected yields false and is refused like a FIFO.
        if (std::filesystem::is_regular_file(path.toStdString(), error)) {
            files.append(path);
        } else {
            refused.append(QFileInfo(path).fileName());
        }
    }
    // Accepted files are added even when others were refused. Only refused files are named, by
    // file name. Example: choosing a.txt and a pipe p attaches a.txt and reports "Only regular
    // files can be attached: p."
    commentAttachmentURLs_ = withNewAttachments(commentAttachmentURLs_, files);
    if (!refused.isEmpty()) {
        model_.setErrorMessage("Only regular files can be attached: " +
                               refused.join(QStringLiteral(", ")).toStdString() + ".");
    }
    showComposerState();
}

void BugDetailPane::removePendingAttachment(const QString& path) {
    commentAttachmentURLs_.removeAll(path);
    showComposerState();
}

void BugDetailPane::postComment() {
    const auto bug = shownBug();
    // Nothing is posted when no bug is shown or when canPostComment says no.
    if (!bug || !canPostComment()) {
        return;
    }
    isPostingComment_ = true;
    showComposerState();
    std::vector<std::filesystem::path> files;
    for (const QString& path : commentAttachmentURLs_) {
        files.emplace_back(path.toStdString());
    }
    Tasks::start("post comment", {&model_},
                 [pane = QPointer(this), model = &model_, body = commentBody().toStdString(), files,
                  bugID = BugID::normalized(bug->id),
                  freshStarts = freshStarts_]() -> QCoro::Task<> {
                     const bool posted = co_await model->postComment(body, files);
                     // The composer is this bug's only while the pane has not started afresh
                     // and still shows it: otherwise it holds another bug's comment.
                     const bool sameComposer = pane && pane->freshStarts_ == freshStarts &&
                                               pane->lastShownBugID_ == bugID;
                     if (!sameComposer) {
                         co_return;
                     }
                     // A failed post keeps the text and attachments so the user can post them
                     // again. The busy flag comes down either way.
                     if (posted) {
                         pane->composer_->setText(QString());
                         pane->commentAttachmentURLs_.clear();
                     }
                     pane->isPostingComment_ = false;
                     pane->showComposerState();
                 });
}

void BugDetailPane::downloadAttachment(const BKAttachmentDTO& attachment) {
    // Only an http or https link is fetched, as the disabled button says.
    if (!canDownload(attachment)) {
        model_.setErrorMessage("Download unavailable for " + attachment.filename + ".");
        return;
    }
    // At most one download per attachment runs at a time.
    if (downloadingAttachmentIDs_.contains(attachment.id)) {
        return;
    }
    const auto destination = Dialogs::chooseSaveFile(
        this, {QStringLiteral("Download Attachment"), QStringLiteral("Download"),
               suggestedFileName(attachment.filename)});
    // A null result is a cancelled dialog, and an empty path is treated the same way.
    if (!destination || destination->isEmpty()) {
        return;
    }
    downloadingAttachmentIDs_.insert(attachment.id);
    showBusyMarks();
    // The idle limit comes from the model's timing settings.
    const HTTPSession session{model_.timing().backendIdleLimit, {}};
    Tasks::start(
        "download attachment", {&model_},
        [pane = QPointer(this), model = &model_, attachment, session,
         path = destination->toStdString(), cancelled = downloadsCancelled_]() -> QCoro::Task<> {
            std::optional<std::string> failure;
            try {
                // The blocking download runs on Worker::pool. An exception thrown there is caught
                // below and turned into a message.
                co_await Tasks::run(
                    Worker::pool,
                    [](const std::string& url, const std::string& target, const HTTPSession& http,
                       const std::shared_ptr<std::atomic<bool>>& stop) {
                        downloadToFile(url, target, http, stop.get());
                    },
                    *attachment.downloadURL, path, session, cancelled);
            } catch (const std::exception& error) {
                failure = error.what();
            }
            // The message is set even when the pane is gone. After success nullopt is passed,
            // which replaces any earlier message.
            model->setErrorMessage(failure ? std::optional("Failed to download " +
                                                           attachment.filename + ": " + *failure)
                                           : std::nullopt);
            // Only the busy mark needs the pane, so it is updated only if the pane still exists.
            if (pane) {
                pane->downloadingAttachmentIDs_.erase(attachment.id);
                pane->showBusyMarks();
            }
        });
}

void BugDetailPane::resetForNewBug() {
    // Bumping the counter makes a post still in flight skip the composer when it returns, because
    // its captured count no longer matches.
    ++freshStarts_;
    composer_->setText(QString());
    commentAttachmentURLs_.clear();
    isPostingComment_ = false;
    isUpdatingStatus_ = false;
    isDeletingBug_ = false;
    // Open confirmations are closed so no box asked about the previous bug stays on screen.
    if (bugConfirmation_) {
        bugConfirmation_->close();
    }
    dropCommentConfirmation();
    isEditingPRURL_ = false;
    prURLDraft_.clear();
    isUpdatingPRURL_ = false;
    // downloadingAttachmentIDs_ is not cleared here. Each download removes its own id when it
    // ends, whichever bug is shown.
    deletingCommentIDs_.clear();
}

} // namespace ostrel
