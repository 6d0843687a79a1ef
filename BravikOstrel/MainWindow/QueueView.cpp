/*
 * Builds the queue panel and keeps it in step with AppModel. Each listed model signal calls
 * refresh, which rebuilds lists_ from the model and pushes rows into the reorder table. In
 * automatic mode it also fills the Processed and In Review sections. Rows are built when they are
 * painted, by queueRow and sectionRow, which read lists_, so lists_ must match the model whenever
 * they run. Every user action (picker, session button, clicks, menus, drops, add buttons) starts
 * one model task through startModelTask; the panel itself changes nothing. A bug-list change
 * rebuilds bugIndex_ before refreshing, since lists_ points into it.
 */
#include "MainWindow/QueueView.h"

#include "AppModel/AppModel.h"
#include "AppShell/ShellWidgets.h"
#include "Backend/BugID.h"
#include "MainWindow/EmptyState.h"
#include "MainWindow/ModelTask.h"
#include "MainWindow/QueueMenuActions.h"
#include "MainWindow/QueueMove.h"
#include "MainWindow/QueueReorderTable.h"
#include "MainWindow/QueueRows.h"
#include "MainWindow/QueueSectionHeader.h"
#include "Runtime/Icons.h"
#include "TerminalTabs/UnderlinedPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace ostrel {
namespace {

constexpr int pickerWidth = 150;

// The mode's raw value serves as the picker's segment tag. modeButton, refreshHeader and the
// picker handler all find segments by it.
QString tag(QueueMode mode) {
    return QString::fromStdString(rawValue(mode));
}

} // namespace

QueueView::QueueView(AppModel& model, const Theme& theme, QWidget* parent)
    : QWidget(parent), model_(model), theme_(theme) {
    setAutoFillBackground(true);
    QPalette palette = theme.palette();
    palette.setColor(QPalette::Window, theme.fieldBackground);
    setPalette(palette);

    // Header.
    auto* header = new UnderlinedPanel(this);
    header->setColors(theme.panel, theme.border, 1);
    QFont titleFont = theme.monoCallout;
    titleFont.setWeight(QFont::DemiBold);
    auto* title = new SymbolLabel("list.number", QStringLiteral("Queue"), titleFont,
                                  theme.textPrimary, header);
    picker_ = new SegmentedPicker(
        theme,
        {{QString::fromStdString(ostrel::title(QueueMode::automatic)), tag(QueueMode::automatic)},
         {QString::fromStdString(ostrel::title(QueueMode::manual)), tag(QueueMode::manual)}},
        pickerWidth, header);
    picker_->setAccessibleName(QStringLiteral("Queue Mode"));
    // A tag that does not parse falls back to the automatic queue.
    connect(picker_, &SegmentedPicker::chosen, this, [this](const QString& chosen) {
        model_.setSelectedQueueMode(
            parseQueueMode(chosen.toStdString()).value_or(QueueMode::automatic));
    });
    sessionButton_ = new QToolButton(header);
    sessionButton_->setAutoRaise(true);
    sessionButton_->setFocusPolicy(Qt::TabFocus);
    sessionButton_->setStyleSheet(QStringLiteral("QToolButton { border: none; }"));
    // The running state is read at click time, so the same button pauses a running session or
    // starts a new one. Its icon and enabled state come from refreshHeader.
    connect(sessionButton_, &QToolButton::clicked, this, [this] {
        if (model_.isSessionRunning()) {
            startModelTask(model_, "pause queue",
                           [](AppModel& model) { return model.pauseQueue(); });
        } else {
            startModelTask(model_, "start queue session",
                           [](AppModel& model) { return model.startQueueSession(); });
        }
    });
    count_ = new QLabel(header);
    count_->setFont(theme.monoCaption);
    setTextColor(*count_, theme.textSecondary);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(14, 10, 14, 11);
    headerRow->addWidget(title);
    headerRow->addStretch(1);
    headerRow->addWidget(picker_);
    headerRow->addWidget(sessionButton_);
    headerRow->addWidget(count_);

    // Sections, in a scroll area; the table is as tall as its rows.
    auto* content = new QWidget;
    content->setAutoFillBackground(false);
    sections_ = new QVBoxLayout(content);
    sections_->setContentsMargins(0, 0, 0, 0);
    sections_->setSpacing(0);
    // The table and the empty state share one slot; refresh shows exactly one of them.
    table_ = new QueueReorderTable(theme, content);
    emptyQueue_ = new EmptyState("tray", QString(), theme, content);
    emptyQueue_->setFixedHeight(150);
    sections_->addWidget(emptyQueue_);
    sections_->addWidget(table_);

    // Both sections sit in one widget so that a single setVisible hides them in the manual queue.
    autoSections_ = new QWidget(content);
    auto* autoColumn = new QVBoxLayout(autoSections_);
    autoColumn->setContentsMargins(0, 0, 0, 0);
    autoColumn->setSpacing(0);
    processedHeader_ = new QueueSectionHeader(QStringLiteral("Processed"), theme, autoSections_);
    processedEmpty_ = new QueueSectionEmptyText(
        QStringLiteral("No canceled, failed, or investigating bugs"), theme, autoSections_);
    processedList_ = makeSection(autoSections_);
    inReviewHeader_ = new QueueSectionHeader(QStringLiteral("In Review"), theme, autoSections_);
    inReviewEmpty_ =
        new QueueSectionEmptyText(QStringLiteral("No bugs in review"), theme, autoSections_);
    inReviewList_ = makeSection(autoSections_);
    autoColumn->addWidget(processedHeader_);
    autoColumn->addWidget(processedEmpty_);
    autoColumn->addWidget(processedList_);
    autoColumn->addWidget(inReviewHeader_);
    autoColumn->addWidget(inReviewEmpty_);
    autoColumn->addWidget(inReviewList_);
    sections_->addWidget(autoSections_);
    // The stretch keeps the sections at the top when they are shorter than the scroll area.
    sections_->addStretch(1);

    auto* scroller = new QScrollArea(this);
    scroller->setWidget(content);
    // The content takes the viewport's width, and the horizontal bar is off, so only vertical
    // scrolling happens.
    scroller->setWidgetResizable(true);
    scroller->setFrameShape(QFrame::NoFrame);
    // Its lists take the focus, and it scrolls to the focused row.
    scroller->setFocusPolicy(Qt::NoFocus);
    scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroller->viewport()->setAutoFillBackground(false);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(header);
    column->addWidget(scroller, 1);

    // A bug change must rebuild the index first: lists_ points into bugIndex_, and refresh builds
    // the new lists from it.
    connect(&model, &AppModel::bugsChanged, this, [this] {
        reindexBugs();
        refresh();
    });
    // These signals only refresh; none of them changes the bugs that bugIndex_ is built from.
    for (const auto signal :
         {&AppModel::queueItemsChanged, &AppModel::selectedQueueModeChanged,
          &AppModel::selectedQueueItemIDChanged, &AppModel::selectedBugIDChanged,
          &AppModel::selectedDetailChanged, &AppModel::isSessionRunningChanged,
          &AppModel::activeSessionQueueItemIDChanged, &AppModel::activeSessionIDChanged,
          &AppModel::activeTerminalRequestChanged,
          &AppModel::conflictingPullRequestBugIDsChanged}) {
        connect(&model, signal, this, &QueueView::refresh);
    }
    // The first build, so the panel shows the model before any signal arrives.
    reindexBugs();
    refresh();
}

QueueView::~QueueView() = default;

QAbstractButton& QueueView::modeButton(QueueMode mode) const {
    // The result is dereferenced without a check; the constructor adds a segment for each mode's
    // tag.
    return *picker_->segment(tag(mode));
}

bool QueueView::showsEmptyQueue() const {
    // isHidden reflects the explicit hide set by refresh, even while the panel itself is not on
    // screen.
    return !emptyQueue_->isHidden();
}

QueueSectionList* QueueView::makeSection(QWidget* parent) {
    // Section rows are built by sectionRow as they paint, reading lists_ as it is then. Each
    // section's signals go to the same three handlers.
    auto* section = new QueueSectionList([this](const QueueSectionSubject& subject,
                                                int index) { return sectionRow(subject, index); },
                                         theme_, parent);
    connect(section, &QueueSectionList::rowClicked, this, &QueueView::rowClicked);
    connect(section, &QueueSectionList::menuRequested, this, &QueueView::rowMenuRequested);
    connect(section, &QueueSectionList::addClicked, this, &QueueView::rowAddClicked);
    return section;
}

void QueueView::reindexBugs() {
    lists_.reset(); // it points into the index
    // Always followed by refresh, which builds lists_ again against the new index.
    bugIndex_ = BugShortIDIndex(model_.bugs());
}

void QueueView::refresh() {
    lists_.reset();
    // A snapshot of the model's queue items, bugs, selection, mode, active session item and
    // conflicting bug IDs. Every row, menu and canMove callback reads it until the next refresh.
    lists_.emplace(QueuePanelState{model_.queueItems(), model_.bugs(), bugIndex_,
                                   model_.selectedDetail(), model_.selectedQueueMode(),
                                   model_.activeSessionQueueItemID(),
                                   model_.conflictingPullRequestBugIDs()});
    const bool automatic = model_.selectedQueueMode() == QueueMode::automatic;
    refreshHeader();

    const auto& visible = lists_->visibleQueueItems();
    emptyQueue_->title().setText(automatic ? QStringLiteral("No queued bugs")
                                           : QStringLiteral("No manual bugs"));
    // An empty visible list shows only the empty state, titled for the current mode; otherwise
    // only the table shows.
    emptyQueue_->setVisible(visible.empty());
    table_->setVisible(!visible.empty());
    QueueReorderTableInputs inputs;
    // The table keeps its rows: a drop is reported after the event that made it.
    inputs.items.reserve(visible.size());
    for (const BugQueueItem* item : visible) {
        inputs.items.push_back(*item);
    }
    inputs.selectedItemID = model_.selectedQueueItemID();
    inputs.rowView = [this](const BugQueueItem& item, int index) {
        return queueRow(item, index);
    };
    // canMove and the row callbacks go through lists_ when called, so they see the latest refresh,
    // not the one that set these inputs.
    inputs.canMove = [this](const BugQueueItem& item) {
        return lists_->canMove(item);
    };
    inputs.onMove = [this](const std::set<std::size_t>& sources, std::size_t destination,
                           const Uuid& draggedID) {
        moveItems(sources, destination, draggedID);
    };
    inputs.onSelect = [this](const BugQueueItem& item) {
        selectTableItem(item);
    };
    inputs.contextMenu = [this](const BugQueueItem& item) {
        return tableMenu(item);
    };
    // The table is exactly as tall as its rows (5 items make 5 row heights), so the outer scroll
    // area does the scrolling, not the table.
    table_->setFixedHeight(CompactQueueSummaryRow::rowHeight * static_cast<int>(visible.size()));
    table_->setInputs(std::move(inputs));

    // The sections are shown and filled only in the automatic queue.
    autoSections_->setVisible(automatic);
    if (automatic) {
        refreshSections();
    } else {
        // Hidden, they keep no rows that the model's next list would leave dangling.
        processedList_->setRows({}, {});
        inReviewList_->setRows({}, {});
    }
}

void QueueView::refreshSections() {
    const auto show = [](QueueSectionList& list, QueueSectionHeader& header,
                         QueueSectionEmptyText& empty, std::vector<const BugQueueItem*> items,
                         std::vector<const BKBugSummaryDTO*> bugs) {
        // For example, 2 items and 3 bugs set the header count to 5, show a list five rows tall
        // and hide the empty text. No rows show the empty text and hide the list at zero height.
        const std::size_t rows = items.size() + bugs.size();
        header.setCount(static_cast<long long>(rows));
        empty.setVisible(rows == 0);
        list.setVisible(rows > 0);
        list.setFixedHeight(CompactQueueSummaryRow::rowHeight * static_cast<int>(rows));
        // The height is fixed before the rows are set, so the list is already its final size when
        // it repaints or resets.
        list.setRows(std::move(items), std::move(bugs));
    };
    // Processed holds queue items only, so it gets no bugs.
    show(*processedList_, *processedHeader_, *processedEmpty_, lists_->processedItems(), {});
    // The bugs in review are numbered on from the queue rows.
    show(*inReviewList_, *inReviewHeader_, *inReviewEmpty_, lists_->inReviewItems(),
         lists_->serverReviewBugs());
}

void QueueView::refreshHeader() {
    const bool automatic = model_.selectedQueueMode() == QueueMode::automatic;
    // The picker is set from the model, so it also follows mode changes made elsewhere.
    picker_->setSelectedTag(tag(model_.selectedQueueMode()));
    count_->setText(QString::number(lists_->visibleQueueItems().size()));

    sessionButton_->setVisible(automatic);
    const bool running = model_.isSessionRunning();
    const std::string_view symbol = running ? "pause.fill" : "play.fill";
    // While running, the button is enabled only if there is an active queue session to pause;
    // while stopped, only if the chosen queue has visible items to start.
    const bool enabled =
        running ? model_.hasActiveQueueSession() : !lists_->visibleQueueItems().empty();
    Icons::setSymbol(*sessionButton_, symbol, enabled ? theme_.accent : theme_.textSecondary);
    sessionButton_->setToolTip(running ? QStringLiteral("Pause Queue")
                                       : QStringLiteral("Start Session"));
    sessionButton_->setEnabled(enabled);
}

QueuePanelRow QueueView::queueRow(const BugQueueItem& item, int index) const {
    const QueuePanelLists& lists = *lists_;
    // index is 0-based within the row's list; the row shows index + 1. An item is marked selected
    // when its ID equals the model's selected queue item ID.
    return QueuePanelRow{QueueRow::make(item, lists.bugSummary(item), lists.serverStatus(item),
                                        lists.hasMergeConflicts(item.bugID), index + 1,
                                        lists.canMove(item),
                                        model_.selectedQueueItemID() == item.id, theme_),
                         lists.accessory(item)};
}

QueuePanelRow QueueView::sectionRow(const QueueSectionSubject& subject, int index) const {
    if (const auto* item = std::get_if<const BugQueueItem*>(&subject)) {
        // In a section, a queue item is built exactly as a table row, numbered by its place in
        // that section.
        return queueRow(**item, index);
    }
    const BKBugSummaryDTO& bug = *std::get<const BKBugSummaryDTO*>(subject);
    // Bugs in review are selected by their bug while no queue item is.
    const auto& selectedBug = model_.selectedBugID();
    // The bug is compared with BugID::same, not plain equality. Any selected queue item takes
    // precedence, so then no bug row shows as selected.
    const bool selected =
        !model_.selectedQueueItemID() && selectedBug && BugID::same(*selectedBug, bug.id);
    // Every bug-in-review row carries the add button.
    return QueuePanelRow{
        ServerReviewRow::make(bug, index + 1, lists_->hasMergeConflicts(bug.id), selected, theme_),
        QueueRowAccessory::addButton};
}

void QueueView::rowClicked(const QueueSectionSubject& subject) {
    if (const auto* item = std::get_if<const BugQueueItem*>(&subject)) {
        selectTableItem(**item);
        return;
    }
    // The bug is copied so the task keeps its own value instead of a pointer into the section's
    // rows, which later setRows calls replace.
    const BKBugSummaryDTO bug = *std::get<const BKBugSummaryDTO*>(subject);
    startModelTask(model_, "select listed bug",
                   [bug](AppModel& model) { return model.selectInboxBug(bug); });
}

void QueueView::rowMenuRequested(const QueueSectionSubject& subject, const QPoint& at) {
    if (const auto* item = std::get_if<const BugQueueItem*>(&subject)) {
        popup(rowMenu(**item), at);
    } else {
        // A bug row's menu does not depend on the bug; the bug is used only when an action runs.
        popup(serverReviewMenu(*std::get<const BKBugSummaryDTO*>(subject)), at);
    }
}

void QueueView::rowAddClicked(const QueueSectionSubject& subject) {
    if (const auto* item = std::get_if<const BugQueueItem*>(&subject)) {
        // Add on a queue item retries it in the automatic queue; add on a bug adds the bug to the
        // automatic queue.
        perform(QueueAction::retryInAuto, **item);
    } else {
        performBugAction(model_, QueueAction::addBugToAuto,
                         *std::get<const BKBugSummaryDTO*>(subject));
    }
}

QMenu* QueueView::tableMenu(const BugQueueItem& item) {
    // The item is captured by value, so a chosen action still has it after the rows it came from
    // change.
    return queueMenu(QueueMenus::tableMenu(item, *lists_), theme_, this,
                     [this, item](QueueAction action) { perform(action, item); });
}

QMenu* QueueView::rowMenu(const BugQueueItem& item) {
    return queueMenu(QueueMenus::rowMenu(item, *lists_), theme_, this,
                     [this, item](QueueAction action) { perform(action, item); });
}

QMenu* QueueView::serverReviewMenu(const BKBugSummaryDTO& bug) {
    return queueMenu(QueueMenus::serverReviewMenu(), theme_, this,
                     [this, bug](QueueAction action) { performBugAction(model_, action, bug); });
}

void QueueView::popup(QMenu* menu, const QPoint& at) {
    // The menu deletes itself on close. shownMenu_ is a QPointer, so it turns null then, and
    // shownMenu reports only an open menu.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    shownMenu_ = menu;
    menu->popup(at);
}

void QueueView::perform(QueueAction action, const BugQueueItem& item) {
    const Uuid id = item.id;
    // Each queue-item action maps to one model call on the item's ID, captured by value.
    std::function<QCoro::Task<>(AppModel&)> operation;
    switch (action) {
    case QueueAction::queueNextInAuto:
        operation = [id](AppModel& model) {
            return model.queueNextInAuto(id);
        };
        break;
    case QueueAction::moveToAuto:
        operation = [id](AppModel& model) {
            return model.moveQueueItem(id, QueueMode::automatic);
        };
        break;
    case QueueAction::moveToManual:
        operation = [id](AppModel& model) {
            return model.moveQueueItem(id, QueueMode::manual);
        };
        break;
    case QueueAction::cancel:
        operation = [id](AppModel& model) {
            return model.cancelQueueItem(id);
        };
        break;
    case QueueAction::retryInAuto:
        operation = [id](AppModel& model) {
            return model.retryQueueItem(id, QueueMode::automatic);
        };
        break;
    case QueueAction::retryInManual:
        operation = [id](AppModel& model) {
            return model.retryQueueItem(id, QueueMode::manual);
        };
        break;
    case QueueAction::remove:
        operation = [id](AppModel& model) {
            return model.removeQueueItem(id);
        };
        break;
    case QueueAction::queueBugNext:
    case QueueAction::addBugToAuto:
    case QueueAction::addBugToManual:
        // Bug actions reach performBugAction elsewhere. Here they return before startModelTask, so
        // nothing starts.
        return; // actions on bugs, not on queue items
    }
    startModelTask(model_, "queue item action", std::move(operation));
}

void QueueView::moveItems(const std::set<std::size_t>& sources, std::size_t destination,
                          const Uuid& draggedID) {
    // The drop is resolved against the item copies the table holds, the same list its indices
    // refer to. When queueMoveForDrop finds no move, nothing starts.
    const auto move = queueMoveForDrop(table_->inputs().items, sources, destination, draggedID);
    if (!move) {
        return;
    }
    startModelTask(model_, "reorder queue", [move = *move](AppModel& model) {
        return model.moveQueueItem(move.itemID, move.follower);
    });
}

void QueueView::selectTableItem(const BugQueueItem& item) {
    const Uuid id = item.id;
    const std::string bugID = item.bugID;
    // The ID and bug ID are copied into the task. It sets the selected queue item first, then
    // selects the item's bug.
    startModelTask(model_, "select queue item", [id, bugID](AppModel& model) {
        model.setSelectedQueueItemID(id);
        return model.selectBug(bugID, true);
    });
}

} // namespace ostrel
