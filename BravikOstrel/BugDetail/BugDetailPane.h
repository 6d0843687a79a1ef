#pragma once

#include "Backend/WireRecords.h"
#include "BugDetail/BugDetailRules.h"
#include "BugDetail/RelativeTime.h"
#include "Common/Uuid.h"
#include "MainWindow/MediumDate.h"
#include "MainWindow/Theme.h"

#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class QLabel;
class QMenu;
class QMessageBox;
class QPushButton;
class QScrollArea;
class QStackedLayout;
class QToolButton;
class QVBoxLayout;

namespace ostrel {

class AppModel;
class AttachmentRow;
class CommentCard;
class CommentComposer;
class DetailGrid;
class ElidedLabel;
class EmptyState;
class PullRequestSheet;
class RowButton;
class SectionTitle;
class Spinner;
class StatusBadge;

// The selected bug, where the user acts on it: its status and deletion, its agent session, its
// web page and pull request, its environment and worktree, its attachments and comments, and
// the composer of the next comment. "No bug selected" while the model shows no detail.
//
// It reads the model and acts only through the model's operations, each started as a task
// that comes back to the pane through a QPointer. Its own state is view state: busy flags, the
// composer, the pull-request draft and the two confirmations. That state belongs to the bug
// shown: whenever the pane comes to show another bug than the last one it showed (directly,
// or after "No bug selected" in between), it starts afresh.
class BugDetailPane final : public QWidget {
    Q_OBJECT

public:
    BugDetailPane(AppModel& model, const Theme& theme, QWidget* parent = nullptr);
    ~BugDetailPane() override;

    // ---- The pane's state
    QString commentBody() const;
    const QStringList& commentAttachmentURLs() const { return commentAttachmentURLs_; }
    bool isPostingComment() const { return isPostingComment_; }
    bool isUpdatingStatus() const { return isUpdatingStatus_; }
    bool isDeletingBug() const { return isDeletingBug_; }
    bool isConfirmingBugDeletion() const;
    const std::optional<BKCommentDTO>& pendingCommentDeletion() const {
        return pendingCommentDeletion_;
    }
    bool isEditingPRURL() const { return isEditingPRURL_; }
    const QString& prURLDraft() const { return prURLDraft_; }
    bool isUpdatingPRURL() const { return isUpdatingPRURL_; }
    const std::set<Uuid>& downloadingAttachmentIDs() const { return downloadingAttachmentIDs_; }
    const std::set<Uuid>& deletingCommentIDs() const { return deletingCommentIDs_; }
    bool canPostComment() const;

    // ---- What the controls do
    void changeStatus(const std::string& status);
    // The delete button: asks "Delete this bug?".
    void requestBugDeletion();
    void deleteBug();
    void requestCommentDeletion(const BKCommentDTO& comment);
    void confirmCommentDeletion();
    void startSessionInApp();
    void openInExternalTerminal();
    void beginEditingPullRequest();
    void cancelPullRequestEditing();
    void clearPullRequest();
    void savePullRequestDraft();
    void chooseCommentAttachments();
    void removePendingAttachment(const QString& path);
    void postComment();
    void downloadAttachment(const BKAttachmentDTO& attachment);
    void resetForNewBug();
    // Shows the model's state now rather than at the next turn of the event loop.
    void refresh();
    // Shows how long ago each comment was written, from the model's clock.
    void refreshCommentTimes();

    // ---- What it shows, for tests
    bool showsPlaceholder() const;
    EmptyState& placeholder() const { return *placeholder_; }
    QLabel& appName() const { return *appName_; }
    const std::vector<StatusBadge*>& badges() const { return badges_; }
    QPushButton& statusButton() const { return *statusButton_; }
    QMenu& statusMenu() const { return *statusMenu_; }
    QPushButton& deleteButton() const { return *deleteButton_; }
    QPushButton& sessionButton() const { return *sessionButton_; }
    QPushButton& externalTerminalButton() const { return *externalButton_; }
    QPushButton& webButton() const { return *webButton_; }
    QPushButton& pullRequestButton() const { return *prButton_; }
    QLabel& title() const { return *title_; }
    QLabel& description() const { return *description_; }
    QWidget& pullRequestRow() const { return *prRow_; }
    RowButton& pullRequestLink() const { return *prLink_; }
    QString pullRequestText() const;
    QToolButton& pullRequestEditButton() const { return *prEdit_; }
    QToolButton& pullRequestClearButton() const { return *prClear_; }
    DetailGrid& environment() const { return *environment_; }
    RowButton& worktreeRow() const { return *worktreeRow_; }
    QString worktreePath() const;
    QWidget& attachmentsSection() const { return *attachmentsSection_; }
    const std::vector<AttachmentRow*>& attachmentRows() const { return attachmentRows_; }
    QLabel& noComments() const { return *noComments_; }
    const std::vector<CommentCard*>& commentCards() const { return commentCards_; }
    CommentComposer& composer() const { return *composer_; }
    PullRequestSheet* pullRequestSheet() const;
    QMessageBox* confirmation() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void buildHeader(QVBoxLayout* content);
    void buildSections(QVBoxLayout* content);
    void scheduleRefresh();
    void followShownBug();
    void showHeader(const BKBugDetailResponse& detail);
    void showStatusMenu(const BKBugDetailDTO& bug);
    void showPullRequest(const BKBugDetailDTO& bug);
    void showEnvironment(const BKBugDetailDTO& bug);
    void showAttachments(const std::vector<BKAttachmentDTO>& attachments);
    void showComments(const std::vector<BKCommentDTO>& comments);
    void showComposerState();
    void showBusyMarks();
    void showPullRequestSheet();
    void savePullRequestURL(std::optional<std::string> url);
    void finishCommentDeletion(const Uuid& commentID);
    // Forgets the comment awaiting confirmation and closes its box.
    void dropCommentConfirmation();
    std::optional<BKBugDetailDTO> shownBug() const;

    AppModel& model_;
    Theme theme_;
    MediumDate occurredFormat_ = MediumDate::withTime();
    RelativeTime relativeTime_;
    QTimer refreshSoon_;
    QTimer commentClock_;
    // Set when the pane is destroyed: running downloads stop.
    std::shared_ptr<std::atomic<bool>> downloadsCancelled_;

    // ---- State
    QStringList commentAttachmentURLs_;
    bool isPostingComment_ = false;
    bool isUpdatingStatus_ = false;
    bool isDeletingBug_ = false;
    std::optional<BKCommentDTO> pendingCommentDeletion_;
    bool isEditingPRURL_ = false;
    QString prURLDraft_;
    bool isUpdatingPRURL_ = false;
    std::set<Uuid> downloadingAttachmentIDs_;
    std::set<Uuid> deletingCommentIDs_;
    // The short id of the last bug shown, and how many times the pane started afresh: a task
    // that began before a fresh start leaves the new bug's composer alone.
    std::optional<std::string> lastShownBugID_;
    int freshStarts_ = 0;

    // ---- Widgets
    QStackedLayout* pages_;
    EmptyState* placeholder_;
    QScrollArea* scroller_;
    QLabel* appName_;
    QWidget* badgeRow_;
    std::vector<StatusBadge*> badges_;
    std::vector<StatusBadgeData> shownBadges_;
    QPushButton* statusButton_;
    Spinner* statusSpinner_;
    QMenu* statusMenu_;
    std::vector<StatusMenuEntry> shownMenu_;
    QPushButton* deleteButton_;
    QPushButton* sessionButton_;
    QPushButton* externalButton_;
    QPushButton* webButton_;
    QPushButton* prButton_;
    QLabel* title_;
    QWidget* prRow_;
    RowButton* prLink_;
    QLabel* prLinkSymbol_;
    ElidedLabel* prLinkText_;
    QToolButton* prEdit_;
    QToolButton* prClear_;
    Spinner* prSpinner_;
    QLabel* description_;
    DetailGrid* environment_;
    RowButton* worktreeRow_;
    ElidedLabel* worktreeText_;
    QWidget* attachmentsSection_;
    QVBoxLayout* attachmentList_;
    std::vector<AttachmentRow*> attachmentRows_;
    std::vector<BKAttachmentDTO> shownAttachments_;
    QVBoxLayout* commentList_;
    QLabel* noComments_;
    std::vector<CommentCard*> commentCards_;
    std::vector<BKCommentDTO> shownComments_;
    CommentComposer* composer_;
    QPointer<PullRequestSheet> prSheet_;
    QPointer<QMessageBox> bugConfirmation_;
    QPointer<QMessageBox> commentConfirmation_;
};

} // namespace ostrel
