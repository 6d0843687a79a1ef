/*
 * Shows the model's selected bug. A stacked layout swaps between an empty-state placeholder and a
 * scrolling column holding the header, environment, worktree, attachments, comments and composer.
 * Every model change schedules a refresh through a zero-interval single-shot timer, so several
 * changes in one event-loop pass lead to a single refresh, which reads model_.selectedDetail()
 * anew and pushes it into each part. Widgets built from lists (badges, status menu, attachment
 * rows, comment cards) are rebuilt only when the data differs from the copy kept in a shown*
 * member. Busy flags such as isUpdatingStatus_ are read to disable controls and show spinners, and
 * a one-second clock redraws comment times while the pane is visible.
 */
#include "BugDetail/BugDetailPane.h"

#include "AppModel/AppModel.h"
#include "AppShell/ShellWidgets.h"
#include "AppShell/Spinner.h"
#include "Backend/BugID.h"
#include "BugDetail/AttachmentRow.h"
#include "BugDetail/CommentCard.h"
#include "BugDetail/CommentComposer.h"
#include "BugDetail/DetailButtons.h"
#include "BugDetail/DetailGrid.h"
#include "BugDetail/PullRequestSheet.h"
#include "BugDetail/RowButton.h"
#include "BugDetail/SectionTitle.h"
#include "BugDetail/WrappingRow.h"
#include "Common/URLText.h"
#include "MainWindow/EmptyState.h"
#include "MainWindow/StatusBadge.h"
#include "Runtime/Icons.h"
#include "Runtime/WebLinks.h"
#include "TerminalTabs/ElidedText.h"

#include <QHBoxLayout>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrel {
namespace {

// How often the comments' times are shown anew while the pane is on screen.
constexpr std::chrono::seconds commentClockTick(1);

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// Returns the section's box and hands back, through `body`, the layout under its title, into which
// the caller adds the section's content.
QWidget* section(const QString& title, std::string_view icon, const Theme& theme,
                 QVBoxLayout*& body) {
    auto* box = new QWidget;
    body = new QVBoxLayout(box);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);
    body->addWidget(new SectionTitle(title, icon, theme, box));
    return box;
}

// Each refresh runs on every model change; an equal text leaves the label untouched.
void setTextIfChanged(QLabel& label, const QString& value) {
    if (label.text() != value) {
        label.setText(value);
    }
}

} // namespace

BugDetailPane::BugDetailPane(AppModel& model, const Theme& theme, QWidget* parent)
    : QWidget(parent), model_(model), theme_(theme),
      downloadsCancelled_(std::make_shared<std::atomic<bool>>(false)) {
    setAutoFillBackground(true);
    setPalette(theme.palette());

    placeholder_ = new EmptyState("ladybug", QStringLiteral("No bug selected"), theme);
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(22);
    buildHeader(column);
    buildSections(column);
    column->addStretch(1);

    scroller_ = new QScrollArea;
    scroller_->setWidget(content);
    scroller_->setWidgetResizable(true);
    scroller_->setFrameShape(QFrame::NoFrame);
    scroller_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Keeping the vertical bar always on keeps the content width fixed as its height changes, so
    // wrapped text does not reflow when the content starts or stops overflowing.
    scroller_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroller_->viewport()->setAutoFillBackground(false);

    pages_ = new QStackedLayout(this);
    pages_->addWidget(placeholder_);
    // The placeholder is page 0 and the scroller page 1; refresh switches between them with
    // setCurrentWidget.
    pages_->addWidget(scroller_);

    refreshSoon_.setSingleShot(true);
    refreshSoon_.setInterval(0);
    connect(&refreshSoon_, &QTimer::timeout, this, &BugDetailPane::refresh);
    commentClock_.setInterval(commentClockTick);
    connect(&commentClock_, &QTimer::timeout, this, &BugDetailPane::refreshCommentTimes);
    // Every published change of the model, and of its tabs, may change what the pane shows.
    connect(&model, &AppModel::changed, this, &BugDetailPane::scheduleRefresh);
    // Fills the pane once before any model change arrives.
    refresh();
}

BugDetailPane::~BugDetailPane() {
    downloadsCancelled_->store(true);
}

void BugDetailPane::buildHeader(QVBoxLayout* content) {
    auto* header = new QWidget;
    auto* rows = new QVBoxLayout(header);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);

    // App name, badges, status menu, delete: rows that wrap, so that a narrow pane still
    // holds every control.
    auto* top = new WrappingRow(10);
    appName_ = plainLabel(QString(), theme_.monoCaption, theme_.link, header);
    badgeRow_ = new QWidget(header);
    // The trailing stretch stays last: showHeader inserts badges before it.
    auto* badgeLayout = row(badgeRow_, 10);
    badgeLayout->addStretch(1);
    statusButton_ = DetailButtons::bordered(theme_, "slider.horizontal.3", QString(),
                                            QStringLiteral("Change Status"), header);
    statusMenu_ = new QMenu(statusButton_);
    statusMenu_->setPalette(theme_.palette());
    statusButton_->setMenu(statusMenu_);
    // The spinner is laid over the status button, centered, and shown in place of its text and
    // icon while a status change runs.
    statusSpinner_ = new Spinner(QFontMetrics(statusButton_->font()).height(), theme_.textSecondary,
                                 statusButton_);
    auto* spinnerPlace = new QHBoxLayout(statusButton_);
    spinnerPlace->setContentsMargins(0, 0, 0, 0);
    spinnerPlace->addWidget(statusSpinner_, 0, Qt::AlignCenter);
    statusSpinner_->hide();
    deleteButton_ =
        DetailButtons::bordered(theme_, {}, QString(), QStringLiteral("Delete Bug"), header);
    Icons::setSymbol(*deleteButton_, "trash", theme_.systemRed);
    // The status menu and delete go to the next line together.
    auto* bugControls = new QWidget(header);
    auto* controlsLayout = row(bugControls, 10);
    controlsLayout->addWidget(statusButton_);
    controlsLayout->addWidget(deleteButton_);
    top->addWidget(appName_);
    top->addWidget(badgeRow_);
    top->addStretch();
    top->addWidget(bugControls);
    rows->addLayout(top);

    // Session, external terminal, web page, pull request.
    auto* actions = new WrappingRow(8);
    sessionButton_ = DetailButtons::bordered(theme_, "play.fill", QString(), QString(), header);
    externalButton_ = DetailButtons::bordered(theme_, "terminal", QString(), QString(), header);
    webButton_ =
        DetailButtons::bordered(theme_, "arrow.up.right.square", QStringLiteral("Open in Web"),
                                QStringLiteral("Open bug in web"), header);
    prButton_ = DetailButtons::bordered(theme_, "link", QString(), QString(), header);
    for (QPushButton* button : {sessionButton_, externalButton_, webButton_, prButton_}) {
        actions->addWidget(button);
    }
    rows->addLayout(actions);

    title_ = plainLabel(QString(), theme_.font(TextStyle::title2, QFont::DemiBold),
                        theme_.textPrimary, header);
    title_->setWordWrap(true);
    rows->addWidget(title_);

    // The pull request: its link, edit, clear.
    prRow_ = new QWidget(header);
    auto* prLayout = row(prRow_, 8);
    prLink_ = new RowButton(prRow_);
    prLink_->setToolTip(QStringLiteral("Open pull request"));
    auto* linkLayout = row(prLink_, 6);
    prLinkSymbol_ = new QLabel(prLink_);
    Icons::setSymbol(*prLinkSymbol_, "arrow.up.right.square", theme_.link,
                     QFontMetrics(theme_.monoCaption).height());
    prLinkText_ = new ElidedLabel(Qt::ElideMiddle, prLink_);
    prLinkText_->setFont(theme_.monoCaption);
    linkLayout->addWidget(prLinkSymbol_);
    linkLayout->addWidget(prLinkText_, 1);
    const int prSide = QFontMetrics(theme_.font(TextStyle::callout)).height();
    prEdit_ = DetailButtons::plainSymbol(theme_, "pencil", theme_.textSecondary,
                                         QStringLiteral("Edit pull request"), prSide, prRow_);
    prClear_ = DetailButtons::plainSymbol(theme_, "xmark.circle", theme_.systemRed,
                                          QStringLiteral("Clear pull request"), prSide, prRow_);
    prSpinner_ = new Spinner(prSide, theme_.textSecondary, prRow_);
    prSpinner_->hide();
    prLayout->addWidget(prLink_);
    prLayout->addWidget(prEdit_);
    prLayout->addWidget(prClear_);
    prLayout->addWidget(prSpinner_);
    prLayout->addStretch(1);
    rows->addWidget(prRow_);

    description_ = plainLabel(QString(), theme_.font(TextStyle::body),
                              withOpacity(theme_.textPrimary, 0.88), header);
    description_->setWordWrap(true);
    description_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    rows->addWidget(description_);
    content->addWidget(header);

    connect(deleteButton_, &QPushButton::clicked, this, &BugDetailPane::requestBugDeletion);
    connect(sessionButton_, &QPushButton::clicked, this, &BugDetailPane::startSessionInApp);
    connect(externalButton_, &QPushButton::clicked, this, &BugDetailPane::openInExternalTerminal);
    // The button is hidden when the model has no web URL, but the URL is looked up again at click
    // time for the bug then shown.
    connect(webButton_, &QPushButton::clicked, this, [this] {
        if (const auto bug = shownBug()) {
            if (const auto url = model_.bugWebURL(bug->id)) {
                WebLinks::open(*url);
            }
        }
    });
    connect(prButton_, &QPushButton::clicked, this, &BugDetailPane::beginEditingPullRequest);
    connect(prLink_, &RowButton::clicked, this, [this] {
        // Non-link addresses leave prLink_ disabled (see showPullRequest), so this opens only an
        // http or https link.
        if (const auto bug = shownBug(); bug && bug->prURL) {
            WebLinks::open(*bug->prURL);
        }
    });
    connect(prEdit_, &QToolButton::clicked, this, &BugDetailPane::beginEditingPullRequest);
    connect(prClear_, &QToolButton::clicked, this, &BugDetailPane::clearPullRequest);
}

void BugDetailPane::buildSections(QVBoxLayout* content) {
    // `body` is reused as the out-parameter for the environment and respond sections; attachments
    // and comments keep theirs in attachmentList_ and commentList_ for rows added later.
    QVBoxLayout* body = nullptr;
    QWidget* environment = section(QStringLiteral("Environment"), "desktopcomputer", theme_, body);
    environment_ = new DetailGrid(theme_, environment);
    body->addWidget(environment_);
    content->addWidget(environment);

    worktreeRow_ = new RowButton;
    worktreeRow_->setToolTip(QStringLiteral("Open worktree in the file manager"));
    auto* worktree = row(worktreeRow_, 8);
    QLabel* worktreeLabel = plainLabel(QStringLiteral("Worktree"), theme_.monoCaption,
                                       theme_.textSecondary, worktreeRow_);
    worktreeLabel->setFixedWidth(92);
    worktreeText_ = new ElidedLabel(Qt::ElideMiddle, worktreeRow_);
    worktreeText_->setFont(theme_.monoCallout);
    setTextColor(*worktreeText_, theme_.accent);
    worktree->addWidget(worktreeLabel);
    worktree->addWidget(worktreeText_, 1);
    content->addWidget(worktreeRow_);
    // worktreePath is empty while the row is hidden, so a click then opens nothing.
    connect(worktreeRow_, &RowButton::clicked, this, [this] {
        if (const QString path = worktreePath(); !path.isEmpty()) {
            WebLinks::openFolder(path.toStdString());
        }
    });

    attachmentsSection_ =
        section(QStringLiteral("Attachments"), "paperclip", theme_, attachmentList_);
    content->addWidget(attachmentsSection_);

    QWidget* comments = section(QStringLiteral("Comments"), "text.bubble", theme_, commentList_);
    noComments_ = plainLabel(QStringLiteral("No comments"), theme_.font(TextStyle::callout),
                             theme_.textSecondary, comments);
    // The label stays first in the list; comment cards are added after it and only toggled against
    // it.
    commentList_->addWidget(noComments_);
    content->addWidget(comments);

    QWidget* respond = section(QStringLiteral("Respond"), "arrowshape.turn.up.left", theme_, body);
    composer_ = new CommentComposer(theme_, respond);
    body->addWidget(composer_);
    content->addWidget(respond);

    connect(composer_, &CommentComposer::textChanged, this, &BugDetailPane::showComposerState);
    connect(composer_, &CommentComposer::attachRequested, this,
            &BugDetailPane::chooseCommentAttachments);
    connect(composer_, &CommentComposer::postRequested, this, &BugDetailPane::postComment);
    connect(composer_, &CommentComposer::removeRequested, this,
            &BugDetailPane::removePendingAttachment);
}

void BugDetailPane::scheduleRefresh() {
    // A pending refresh absorbs later requests: three changes in one event-loop pass give one
    // refresh.
    if (!refreshSoon_.isActive()) {
        refreshSoon_.start();
    }
}

std::optional<BKBugDetailDTO> BugDetailPane::shownBug() const {
    const auto& detail = model_.selectedDetail();
    // A copy of the bug itself, or nothing when no bug is selected.
    return detail ? std::optional(detail->bug) : std::nullopt;
}

bool BugDetailPane::showsPlaceholder() const {
    return pages_->currentWidget() == placeholder_;
}

QString BugDetailPane::commentBody() const {
    return composer_->text();
}

bool BugDetailPane::canPostComment() const {
    // Qualified, because inside the class the unqualified name would find this member instead of
    // the free function.
    return ostrel::canPostComment(commentBody(), isPostingComment_);
}

QString BugDetailPane::pullRequestText() const {
    return prLinkText_->fullText();
}

QString BugDetailPane::worktreePath() const {
    // Empty while the row is hidden, whatever text the label last held.
    return worktreeRow_->isHidden() ? QString() : worktreeText_->fullText();
}

PullRequestSheet* BugDetailPane::pullRequestSheet() const {
    return prSheet_;
}

QMessageBox* BugDetailPane::confirmation() const {
    // The bug's confirmation, when present, is returned ahead of the comment's.
    return bugConfirmation_ ? bugConfirmation_.data() : commentConfirmation_.data();
}

void BugDetailPane::followShownBug() {
    const auto& detail = model_.selectedDetail();
    if (!detail) {
        return; // the placeholder keeps the last bug in mind
    }
    // IDs are compared in normalized form, so the same bug written differently does not count as a
    // switch.
    const std::string shown = BugID::normalized(detail->bug.id);
    // The first bug shown never resets, and returning to the bug shown before the placeholder
    // keeps its state; only a different bug clears per-bug state and scrolls to the top.
    if (lastShownBugID_ && *lastShownBugID_ != shown) {
        resetForNewBug();
        scroller_->verticalScrollBar()->setValue(0);
    }
    lastShownBugID_ = shown;
}

void BugDetailPane::refresh() {
    // Stopped first, so a direct call also cancels a pending one and the same state is not shown
    // twice.
    refreshSoon_.stop();
    // Runs before anything is drawn, so state cleared for a new bug is what the show* calls below
    // read.
    followShownBug();
    const auto& detail = model_.selectedDetail();
    // The cast gives both branches of the conditional one pointer type.
    pages_->setCurrentWidget(detail ? static_cast<QWidget*>(scroller_) : placeholder_);
    if (detail) {
        showHeader(*detail);
        showEnvironment(detail->bug);
        showAttachments(detail->attachments);
        showComments(detail->comments);
    }
    // These three run even on the placeholder page, since they show the pane's own state rather
    // than the bug.
    showComposerState();
    showBusyMarks();
    showPullRequestSheet();
}

void BugDetailPane::showHeader(const BKBugDetailResponse& detail) {
    const BKBugDetailDTO& bug = detail.bug;
    setTextIfChanged(*appName_, text(bug.appName));

    // Rebuilt only when the badge data changes, so an unchanged header keeps its widgets.
    auto badges =
        statusBadges(bug, model_.queueItems(), model_.conflictingPullRequestBugIDs(), theme_);
    if (badges != shownBadges_) {
        for (StatusBadge* badge : badges_) {
            delete badge;
        }
        badges_.clear();
        // Relies on row() having installed a QHBoxLayout on badgeRow_.
        auto* layout = static_cast<QHBoxLayout*>(badgeRow_->layout());
        for (const StatusBadgeData& data : badges) {
            auto* badge = new StatusBadge(text(data.text), data.color, theme_, badgeRow_);
            badge->setProperty("badgeID", text(data.id));
            // Inserting at the count so far puts each badge after the previous one and before the
            // trailing stretch.
            layout->insertWidget(static_cast<int>(badges_.size()), badge);
            badges_.push_back(badge);
        }
        shownBadges_ = std::move(badges);
    }
    showStatusMenu(bug);

    const DeleteRule rule = deleteRule(bug, model_.queueItems(), model_.terminalTabs());
    // The rule's help is shown either way; the button is enabled only when the rule allows
    // deletion and no deletion is running.
    deleteButton_->setToolTip(text(rule.help));
    deleteButton_->setEnabled(!isDeletingBug_ && rule.allowed);

    sessionButton_->setText(text(model_.sessionButtonTitle(bug)));
    DetailButtons::setSymbol(*sessionButton_, theme_, model_.sessionButtonIcon(bug));
    sessionButton_->setEnabled(model_.canStartSessionInApp(bug));
    sessionButton_->setToolTip(text(model_.sessionButtonHelp(bug)));
    externalButton_->setText(text(model_.externalTerminalButtonTitle(bug)));
    externalButton_->setEnabled(model_.canOpenInExternalTerminal(bug));
    externalButton_->setToolTip(text(model_.externalTerminalButtonHelp(bug)));
    webButton_->setVisible(model_.bugWebURL(bug.id).has_value());

    setTextIfChanged(*title_, text(bug.title));
    showPullRequest(bug);
    // An absent or empty description hides the label.
    const bool hasDescription = bug.description && !bug.description->empty();
    description_->setVisible(hasDescription);
    setTextIfChanged(*description_, hasDescription ? text(*bug.description) : QString());
}

void BugDetailPane::showStatusMenu(const BKBugDetailDTO& bug) {
    statusButton_->setEnabled(!isUpdatingStatus_ && !isDeletingBug_);
    statusSpinner_->setVisible(isUpdatingStatus_);
    if (isUpdatingStatus_) {
        // Pins the button to its current width while text and icon are cleared, so it does not
        // shrink around the spinner; the else branch releases the pin.
        statusButton_->setMinimumWidth(statusButton_->width());
        statusButton_->setText(QString());
        statusButton_->setIcon(QIcon());
    } else {
        statusButton_->setMinimumWidth(0);
        statusButton_->setText(text(humanizedStatus(bug.status)));
        DetailButtons::setSymbol(*statusButton_, theme_, "slider.horizontal.3");
    }
    auto entries = statusMenuEntries(bug.status, isUpdatingStatus_);
    // The menu is rebuilt only when its entries change; clear drops the old actions, and each new
    // action carries its entry's ID to changeStatus.
    if (entries == shownMenu_) {
        return;
    }
    statusMenu_->clear();
    for (const StatusMenuEntry& entry : entries) {
        QAction* action = statusMenu_->addAction(Icons::icon(entry.systemImage, theme_.textPrimary),
                                                 text(entry.title));
        action->setProperty(Icons::symbolNameProperty, text(entry.systemImage));
        action->setEnabled(entry.enabled);
        connect(action, &QAction::triggered, this, [this, id = entry.id] { changeStatus(id); });
    }
    shownMenu_ = std::move(entries);
}

void BugDetailPane::showPullRequest(const BKBugDetailDTO& bug) {
    const bool hasPR = bug.prURL.has_value();
    prButton_->setText(hasPR ? QStringLiteral("Edit PR") : QStringLiteral("Set PR"));
    prButton_->setToolTip(hasPR ? QStringLiteral("Edit pull request")
                                : QStringLiteral("Set pull request"));
    prButton_->setEnabled(!isUpdatingPRURL_);
    prRow_->setVisible(hasPR);
    // Without a pull request the row is hidden and its widgets keep whatever they last showed.
    if (!hasPR) {
        return;
    }
    // Only an http or https address is a link; any other is shown as plain text.
    const bool isLink = URLText::isWebURL(*bug.prURL);
    prLinkText_->setFullText(text(*bug.prURL));
    setTextColor(*prLinkText_, isLink ? theme_.link : theme_.textPrimary);
    prLinkSymbol_->setVisible(isLink);
    prLink_->setEnabled(isLink);
    prLink_->setCursor(isLink ? Qt::PointingHandCursor : Qt::ArrowCursor);
    prLink_->setToolTip(isLink ? QStringLiteral("Open pull request") : QString());
    prEdit_->setEnabled(!isUpdatingPRURL_);
    // While the address is being saved, the clear button gives way to the spinner and editing is
    // disabled.
    prClear_->setVisible(!isUpdatingPRURL_);
    prSpinner_->setVisible(isUpdatingPRURL_);
}

void BugDetailPane::showEnvironment(const BKBugDetailDTO& bug) {
    environment_->setRows(environmentRows(bug, occurredFormat_));
    // The row appears only when a path comes back for the bug and the mapping of its bundle ID.
    const auto path = existingWorktreePath(bug, model_.mapping(bug.bundleID));
    worktreeRow_->setVisible(path.has_value());
    worktreeText_->setFullText(path ? text(*path) : QString());
}

void BugDetailPane::showAttachments(const std::vector<BKAttachmentDTO>& attachments) {
    // Section visibility follows the list on every refresh, even when the rows themselves are
    // kept.
    attachmentsSection_->setVisible(!attachments.empty());
    if (attachments == shownAttachments_) {
        return;
    }
    // Rebuilt rows start without a downloading mark; refresh's later showBusyMarks call sets it
    // again from downloadingAttachmentIDs_.
    for (AttachmentRow* row : attachmentRows_) {
        delete row;
    }
    attachmentRows_.clear();
    for (const BKAttachmentDTO& attachment : attachments) {
        auto* row = new AttachmentRow(attachment, theme_.font(TextStyle::callout), 10, theme_);
        connect(row, &AttachmentRow::downloadRequested, this, &BugDetailPane::downloadAttachment);
        attachmentList_->addWidget(row);
        attachmentRows_.push_back(row);
    }
    shownAttachments_ = attachments;
}

void BugDetailPane::showComments(const std::vector<BKCommentDTO>& comments) {
    noComments_->setVisible(comments.empty());
    if (comments == shownComments_) {
        return;
    }
    for (CommentCard* card : commentCards_) {
        delete card;
    }
    commentCards_.clear();
    for (const BKCommentDTO& comment : comments) {
        auto* card = new CommentCard(comment, theme_);
        connect(card, &CommentCard::deleteRequested, this, &BugDetailPane::requestCommentDeletion);
        // Attachments inside comments are connected to the same download handler as the bug's own.
        for (AttachmentRow* row : card->attachmentRows()) {
            connect(row, &AttachmentRow::downloadRequested, this,
                    &BugDetailPane::downloadAttachment);
        }
        commentList_->addWidget(card);
        commentCards_.push_back(card);
    }
    shownComments_ = comments;
    // Times are drawn right away, so new cards do not wait for the next clock tick.
    refreshCommentTimes();
}

void BugDetailPane::refreshCommentTimes() {
    // One time for all cards, so every card is measured against the same moment.
    const TimePoint now = model_.now();
    for (CommentCard* card : commentCards_) {
        card->showTime(relativeTime_, now);
    }
}

// Also connected to the composer's textChanged, so the post button follows typing without a full
// refresh.
void BugDetailPane::showComposerState() {
    composer_->setPendingFiles(commentAttachmentURLs_);
    composer_->setPosting(isPostingComment_);
    composer_->setCanPost(canPostComment());
}

void BugDetailPane::showBusyMarks() {
    for (CommentCard* card : commentCards_) {
        // One set of downloading IDs covers both comment attachments and the bug's own, so a
        // download shows on whichever row holds that attachment.
        card->setDeleting(deletingCommentIDs_.contains(card->comment().id));
        for (AttachmentRow* row : card->attachmentRows()) {
            row->setDownloading(downloadingAttachmentIDs_.contains(row->attachment().id));
        }
    }
    for (AttachmentRow* row : attachmentRows_) {
        row->setDownloading(downloadingAttachmentIDs_.contains(row->attachment().id));
    }
}

void BugDetailPane::showPullRequestSheet() {
    // The sheet exists only while isEditingPRURL_ is set: it is created when editing starts and
    // dropped when it ends.
    if (!isEditingPRURL_) {
        if (prSheet_) {
            prSheet_->done(QDialog::Accepted); // closed by the pane, not cancelled
            // Deleted later, so the sheet is not destroyed while one of its own signals may still
            // be on the stack.
            prSheet_->deleteLater();
            prSheet_ = nullptr;
        }
        return;
    }
    if (!prSheet_) {
        prSheet_ = new PullRequestSheet(theme_, this);
        connect(prSheet_, &PullRequestSheet::draftEdited, this,
                [this](const QString& draft) { prURLDraft_ = draft; });
        connect(prSheet_, &PullRequestSheet::cancelRequested, this,
                &BugDetailPane::cancelPullRequestEditing);
        connect(prSheet_, &PullRequestSheet::clearRequested, this,
                &BugDetailPane::clearPullRequest);
        connect(prSheet_, &PullRequestSheet::saveRequested, this,
                &BugDetailPane::savePullRequestDraft);
        prSheet_->setDraft(prURLDraft_);
        prSheet_->adjustSize();
        prSheet_->open();
    }
    prSheet_->setDraft(prURLDraft_);
    prSheet_->setUpdating(isUpdatingPRURL_);
}

void BugDetailPane::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Times are brought up to date at once on showing, then the clock takes over; hideEvent stops
    // it, so a hidden pane does no work each second.
    refreshCommentTimes();
    commentClock_.start();
}

void BugDetailPane::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    commentClock_.stop();
}

} // namespace ostrel
