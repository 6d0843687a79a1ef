/*
 * Shows one queue section as a painted list of equal-height rows: the queue items first, then the
 * bugs, each row built only when it is painted by asking the caller's RowView. setRows keeps the
 * pointers for painting and the IDs they name, so the next call can tell whether the rows changed.
 * If the same rows come back it only repaints; otherwise it resets the list. Releases, choices and
 * menu requests on a row become signals that carry that row's subject.
 */
#include "MainWindow/QueueSectionList.h"

#include <utility>

namespace ostrel {

QueueSectionList::QueueSectionList(RowView rowView, const Theme& theme, QWidget* parent)
    : PaintedRowList(theme, parent), rowView_(std::move(rowView)) {
    // The delegate asks this list for each row while painting, so rowView_ runs only for rows in
    // sight.
    setItemDelegate(new QueueRowDelegate([this](int row) { return shownRow(row); }, theme, this));
    // Every row is one height, so the view never measures rows one by one.
    setUniformItemSizes(true);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The rows paint their own ground.
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

QueueSectionList::~QueueSectionList() = default;

void QueueSectionList::setRows(std::vector<const BugQueueItem*> items,
                               std::vector<const BKBugSummaryDTO*> bugs) {
    std::vector<Uuid> itemIDs;
    itemIDs.reserve(items.size());
    for (const BugQueueItem* item : items) {
        itemIDs.push_back(item->id);
    }
    std::vector<std::string> bugIDs;
    bugIDs.reserve(bugs.size());
    for (const BKBugSummaryDTO* bug : bugs) {
        bugIDs.push_back(bug->id);
    }
    // IDs are compared rather than pointers, because the old pointers may be stale by now. The
    // same IDs in the same order repaint in place; one bug added, removed or moved resets.
    const bool sameRows = itemIDs == itemIDs_ && bugIDs == bugIDs_;
    items_ = std::move(items);
    bugs_ = std::move(bugs);
    itemIDs_ = std::move(itemIDs);
    bugIDs_ = std::move(bugIDs);
    if (sameRows) {
        repaintRows();
    } else {
        resetRows();
    }
}

int QueueSectionList::rowCount() const {
    return static_cast<int>(items_.size() + bugs_.size());
}

QueueSectionSubject QueueSectionList::subject(int row) const {
    const auto index = static_cast<std::size_t>(row);
    // Items come before bugs. With 3 items and 2 bugs, row 4 is bugs_[1]. Nothing is
    // bounds-checked here, so row must lie in 0..rowCount()-1.
    if (index < items_.size()) {
        return items_[index];
    }
    return bugs_[index - items_.size()];
}

QueuePanelRow QueueSectionList::shownRow(int row) const {
    // A row outside the list gives an empty QueuePanelRow instead of reaching subject, which has
    // no bounds check.
    return row >= 0 && row < rowCount() ? rowView_(subject(row), row) : QueuePanelRow{};
}

QRect QueueSectionList::accessoryRect(int row) const {
    return shownRow(row).accessoryRect(visualRect(rowIndex(row)), theme());
}

void QueueSectionList::rowReleased(int row, const QPoint& position) {
    const QueueSectionSubject clicked = subject(row);
    // The lock is a mark: a click on it is one on the row.
    if (shownRow(row).accessory == QueueRowAccessory::addButton &&
        accessoryRect(row).contains(position)) {
        // Only a release inside the add button's rect adds. Any other accessory, or a point
        // outside the button, chooses the row.
        emit addClicked(clicked);
    } else {
        rowChosen(row);
    }
}

void QueueSectionList::rowChosen(int row) {
    emit rowClicked(subject(row));
}

int QueueSectionList::selectedPaintedRow() const {
    // Returns the first row whose built row is marked selected, or -1 when none is. Each row is
    // built again through rowView_ on every call.
    for (int row = 0; row < rowCount(); ++row) {
        if (shownRow(row).row.isSelected) {
            return row;
        }
    }
    return -1;
}

void QueueSectionList::rowMenuRequested(int row, const QPoint& globalPosition) {
    emit menuRequested(subject(row), globalPosition);
}

} // namespace ostrel
