#include "MainWindow/QueueSectionList.h"

#include <QAbstractListModel>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <utility>

namespace ostrel {

// The section's rows for the view; what they show comes from the list's row view.
class QueueSectionModel final : public QAbstractListModel {
public:
    QueueSectionModel(const QueueSectionList& list, QObject* parent)
        : QAbstractListModel(parent), list_(list) {}

    void reset() {
        beginResetModel();
        endResetModel();
    }
    void repaint() {
        if (rowCount() > 0) {
            emit dataChanged(index(0), index(rowCount() - 1));
        }
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : list_.rowCount();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) {
            return {};
        }
        return list_.shownRow(index.row()).row.title;
    }

private:
    const QueueSectionList& list_;
};

QueueSectionList::QueueSectionList(RowView rowView, const Theme& theme, QWidget* parent)
    : QListView(parent), rowView_(std::move(rowView)), theme_(theme),
      model_(new QueueSectionModel(*this, this)) {
    setModel(model_);
    setItemDelegate(new QueueRowDelegate([this](int row) { return shownRow(row); }, theme_, this));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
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
    const bool sameRows = itemIDs == itemIDs_ && bugIDs == bugIDs_;
    items_ = std::move(items);
    bugs_ = std::move(bugs);
    itemIDs_ = std::move(itemIDs);
    bugIDs_ = std::move(bugIDs);
    if (sameRows) {
        model_->repaint();
    } else {
        model_->reset();
    }
}

int QueueSectionList::rowCount() const {
    return static_cast<int>(items_.size() + bugs_.size());
}

QueueSectionSubject QueueSectionList::subject(int row) const {
    const auto index = static_cast<std::size_t>(row);
    if (index < items_.size()) {
        return items_[index];
    }
    return bugs_[index - items_.size()];
}

QueuePanelRow QueueSectionList::shownRow(int row) const {
    return row >= 0 && row < rowCount() ? rowView_(subject(row), row) : QueuePanelRow{};
}

QRect QueueSectionList::accessoryRect(int row) const {
    return shownRow(row).accessoryRect(visualRect(model_->index(row)), theme_);
}

void QueueSectionList::mousePressEvent(QMouseEvent* event) {
    pressedRow_ =
        event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()).row() : -1;
    event->accept();
}

void QueueSectionList::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    const int row = indexAt(position).row();
    const int pressed = std::exchange(pressedRow_, -1);
    event->accept();
    if (event->button() != Qt::LeftButton || row < 0 || row != pressed) {
        return;
    }
    const QueueSectionSubject clicked = subject(row);
    // The lock is a mark: a click on it is one on the row.
    if (shownRow(row).accessory == QueueRowAccessory::addButton &&
        accessoryRect(row).contains(position)) {
        emit addClicked(clicked);
    } else {
        emit rowClicked(clicked);
    }
}

void QueueSectionList::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

void QueueSectionList::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void QueueSectionList::contextMenuEvent(QContextMenuEvent* event) {
    const int row = indexAt(event->pos()).row();
    if (row >= 0) {
        emit menuRequested(subject(row), event->globalPos());
    }
    event->accept();
}

} // namespace ostrel
