#pragma once

#include "MainWindow/QueueMenus.h"
#include "MainWindow/QueuePanelLists.h"
#include "MainWindow/QueueSectionList.h"
#include "MainWindow/Theme.h"

#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <set>
#include <vector>

class QAbstractButton;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace ostrel {

class AppModel;
class EmptyState;
class QueueReorderTable;
class QueueSectionEmptyText;
class QueueSectionHeader;
class SegmentedPicker;

// The queue panel, the main window's middle column: a header with the queue-mode picker, the
// automatic queue's start or pause button and the number of queued items; under it the queue
// of the chosen mode as a drag-to-reorder table and, for the automatic queue, "Processed"
// and "In Review". It keeps no state of its own: everything is derived from the model at each
// change, and every action starts one model operation.
class QueueView final : public QWidget {
    Q_OBJECT

public:
    QueueView(AppModel& model, const Theme& theme, QWidget* parent = nullptr);
    ~QueueView() override;

    // What the panel shows now.
    const QueuePanelLists& lists() const { return *lists_; }

    QAbstractButton& modeButton(QueueMode mode) const;
    // The start or pause button; hidden in the manual queue.
    QToolButton& sessionButton() const { return *sessionButton_; }
    QLabel& countLabel() const { return *count_; }
    QueueReorderTable& table() const { return *table_; }
    EmptyState& emptyQueue() const { return *emptyQueue_; }
    bool showsEmptyQueue() const;
    QueueSectionHeader& processedHeader() const { return *processedHeader_; }
    QueueSectionEmptyText& inReviewEmpty() const { return *inReviewEmpty_; }
    // The rows under "Processed" and "In Review" (queue rows, then bugs in review).
    QueueSectionList& processedList() const { return *processedList_; }
    QueueSectionList& inReviewList() const { return *inReviewList_; }

    // The menus of the panel, built as a click would show them.
    QMenu* tableMenu(const BugQueueItem& item);
    QMenu* rowMenu(const BugQueueItem& item);
    QMenu* serverReviewMenu(const BKBugSummaryDTO& bug);
    // The menu shown last, while it is open.
    QMenu* shownMenu() const { return shownMenu_; }

    // The table's report of a drop (see QueueReorderTableInputs::onMove).
    void moveItems(const std::set<std::size_t>& sources, std::size_t destination,
                   const Uuid& draggedID);
    void selectTableItem(const BugQueueItem& item);

private:
    void reindexBugs();
    void refresh();
    void refreshHeader();
    void refreshSections();
    // The row of a queue item at the index of its list, and of a section's row.
    QueuePanelRow queueRow(const BugQueueItem& item, int index) const;
    QueuePanelRow sectionRow(const QueueSectionSubject& subject, int index) const;
    QueueSectionList* makeSection(QWidget* parent);
    void rowClicked(const QueueSectionSubject& subject);
    void rowMenuRequested(const QueueSectionSubject& subject, const QPoint& at);
    void rowAddClicked(const QueueSectionSubject& subject);
    void popup(QMenu* menu, const QPoint& at);
    void perform(QueueAction action, const BugQueueItem& item);

    AppModel& model_;
    Theme theme_;
    BugShortIDIndex bugIndex_;
    std::optional<QueuePanelLists> lists_;

    SegmentedPicker* picker_;
    QToolButton* sessionButton_;
    QLabel* count_;
    QVBoxLayout* sections_;
    QueueReorderTable* table_;
    EmptyState* emptyQueue_;
    QWidget* autoSections_;
    QueueSectionHeader* processedHeader_;
    QueueSectionEmptyText* processedEmpty_;
    QueueSectionList* processedList_;
    QueueSectionHeader* inReviewHeader_;
    QueueSectionEmptyText* inReviewEmpty_;
    QueueSectionList* inReviewList_;
    QPointer<QMenu> shownMenu_;
};

} // namespace ostrel
