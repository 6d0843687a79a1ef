/*
 * Shows the chosen queue's items as a one-column table whose rows a QueueRowDelegate paints from
 * the caller's rowView. It turns selection, clicks, keys, context menus and drag-and-drop into the
 * callbacks in QueueReorderTableInputs. setInputs replaces the inputs as a whole, resets or
 * repaints the model, and puts the selection back on selectedItemID; isSyncingSelection_ keeps
 * those programmatic changes from being reported as the user's. Drops are clamped below the
 * leading reorder-locked rows and reported to onMove one event later. The view never reorders rows
 * itself: the new order arrives with the next setInputs.
 */
#include "MainWindow/QueueReorderTable.h"

#include "MainWindow/FocusRing.h"
#include "MainWindow/FocusedRow.h"
#include "MainWindow/QueueMove.h"
#include "MainWindow/QueueRowDelegate.h"

#include <QAbstractTableModel>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <utility>

namespace ostrel {

// The items as rows of one column. Rows of movable items can be dragged; the drag carries the
// item's id. Nothing is ever removed here: after a move drop the source view asks to remove
// the dragged rows, and the new order comes with the next update instead.
class QueueReorderModel final : public QAbstractTableModel {
public:
    // The model reads the table's inputs_ live, so the reset or repaint in itemsChanged already
    // sees the items that setInputs assigned.
    explicit QueueReorderModel(const QueueReorderTableInputs& inputs, QObject* parent)
        : QAbstractTableModel(parent), inputs_(inputs) {}

    // Tells the views that the items changed: a new set of rows, or the same rows repainted.
    void itemsChanged(bool sameRows) {
        // When the ids are the same and in the same order, dataChanged keeps the current index and
        // the selection. A reset drops both, and syncSelection restores them afterwards.
        if (sameRows) {
            if (rowCount() > 0) {
                emit dataChanged(index(0, 0), index(rowCount() - 1, 0));
            }
            return;
        }
        beginResetModel();
        endResetModel();
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : static_cast<int>(inputs_.items.size());
    }
    int columnCount(const QModelIndex& parent = {}) const override {
        return parent.isValid() ? 0 : 1;
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!contains(index) || role != Qt::DisplayRole) {
            return {};
        }
        return QString::fromStdString(inputs_.items[static_cast<std::size_t>(index.row())].title);
    }
    Qt::ItemFlags flags(const QModelIndex& index) const override {
        if (!index.isValid()) {
            return Qt::ItemIsDropEnabled;
        }
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // Only rows whose items canMove accepts can be dragged.
        if (contains(index) && movable(static_cast<std::size_t>(index.row()))) {
            flags |= Qt::ItemIsDragEnabled;
        }
        return flags;
    }
    QStringList mimeTypes() const override { return {QString::fromLatin1(queueRowMimeType)}; }
    QMimeData* mimeData(const QModelIndexList& indexes) const override {
        // Single selection of one column means only the first index counts.
        if (indexes.isEmpty() || !contains(indexes.first())) {
            return nullptr;
        }
        const auto row = static_cast<std::size_t>(indexes.first().row());
        if (!movable(row)) {
            return nullptr;
        }
        auto* data = new QMimeData;
        // The drag carries the item's id as text; draggedRow later finds it again among the
        // current items.
        data->setData(QString::fromLatin1(queueRowMimeType),
                      QByteArray::fromStdString(inputs_.items[row].id.toString()));
        return data;
    }
    Qt::DropActions supportedDragActions() const override { return Qt::MoveAction; }
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    // Refusing the removal keeps the source row after a move drop, until the next update brings
    // the new order.
    bool removeRows(int, int, const QModelIndex&) override { return false; }

private:
    bool contains(const QModelIndex& index) const {
        return index.isValid() && index.row() >= 0 && index.row() < rowCount();
    }
    bool movable(std::size_t row) const {
        // Without a canMove callback, no row can be dragged.
        return inputs_.canMove && inputs_.canMove(inputs_.items[row]);
    }

    const QueueReorderTableInputs& inputs_;
};

namespace {

std::optional<Uuid> draggedID(const QMimeData* data) {
    // A drag without data, or with data in another format, carries no queue item.
    if (!data || !data->hasFormat(QString::fromLatin1(queueRowMimeType))) {
        return std::nullopt;
    }
    return Uuid::parse(data->data(QString::fromLatin1(queueRowMimeType)).toStdString());
}

} // namespace

QueueReorderTable::QueueReorderTable(const Theme& theme, QWidget* parent)
    : QTableView(parent), theme_(theme), model_(new QueueReorderModel(inputs_, this)) {
    setModel(model_);
    // The delegate asks for each row by its index through shownRow, so it always paints from the
    // current inputs.
    setItemDelegate(new QueueRowDelegate(
        [this](int row) { return shownRow(static_cast<std::size_t>(row)); }, theme_, this));
    horizontalHeader()->hide();
    verticalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // A minimum section size of 1 keeps a small rowHeight from being raised to the header's larger
    // minimum.
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setDefaultSectionSize(inputs_.rowHeight);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFrameShape(QFrame::NoFrame);
    setShowGrid(false);
    setWordWrap(false);
    setMouseTracking(true);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    // Tab goes on to the next control, never to the next row.
    setTabKeyNavigation(false);
    FocusRing::drawsOwnRing(*this);
    // Dragging is the model's (its rows and MIME data); dropping is this view's own, so that
    // it can keep the indicator below the locked rows.
    setDragEnabled(true);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    // Qt's own drop indicator is off; paintEvent draws a line at indicatorRow_ instead.
    setDropIndicatorShown(false);
    setDefaultDropAction(Qt::MoveAction);
    // The rows show the selection themselves; the table paints no highlight and no ground.
    QPalette palette = this->palette();
    for (const QPalette::ColorRole role :
         {QPalette::Highlight, QPalette::Base, QPalette::AlternateBase, QPalette::Window}) {
        palette.setColor(role, Qt::transparent);
    }
    setPalette(palette);
    setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
    // selectionMoved reports selections made by the user, and rowClicked reports clicks on a row
    // that was already selected.
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QueueReorderTable::selectionMoved);
    connect(this, &QAbstractItemView::clicked, this, &QueueReorderTable::rowClicked);
}

QueueReorderTable::~QueueReorderTable() = default;

void QueueReorderTable::setInputs(QueueReorderTableInputs inputs) {
    // Items are compared by id in order before being replaced. For example, the same ids with new
    // titles only repaint, while an item added anywhere resets the model.
    const bool sameRows = std::ranges::equal(
        inputs.items, inputs_.items, [](const auto& a, const auto& b) { return a.id == b.id; });
    inputs_ = std::move(inputs);
    verticalHeader()->setDefaultSectionSize(inputs_.rowHeight);
    // A model reset changes the selection, and the flag keeps that change from being reported as
    // the user's.
    isSyncingSelection_ = true;
    model_->itemsChanged(sameRows);
    isSyncingSelection_ = false;
    syncSelection();
    viewport()->update();
}

QueuePanelRow QueueReorderTable::shownRow(std::size_t row) const {
    // An index past the items, or a missing rowView, gives an empty row instead of reading past
    // the vector.
    if (row >= inputs_.items.size() || !inputs_.rowView) {
        return {};
    }
    return inputs_.rowView(inputs_.items[row], static_cast<int>(row));
}

void QueueReorderTable::syncSelection() {
    isSyncingSelection_ = true;
    const auto found = std::ranges::find_if(inputs_.items, [&](const BugQueueItem& item) {
        return inputs_.selectedItemID && item.id == *inputs_.selectedItemID;
    });
    if (found != inputs_.items.end()) {
        const int row = static_cast<int>(found - inputs_.items.begin());
        const QModelIndex index = model_->index(row, 0);
        // The selection is rewritten only when the row is not already the sole selected row, so a
        // repeated update does not emit another selection change.
        if (!selectionModel()->isRowSelected(row, {}) ||
            selectionModel()->selectedRows().size() != 1) {
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                         QItemSelectionModel::Rows);
        }
    } else if (selectionModel()->hasSelection()) {
        selectionModel()->clearSelection();
    }
    isSyncingSelection_ = false;
}

void QueueReorderTable::selectionMoved() {
    if (isSyncingSelection_) {
        return;
    }
    const auto rows = selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        return; // the caller's selection stays; the next update selects its row again
    }
    // Single selection means at most one row is selected; its item goes to onSelect.
    const int row = rows.first().row();
    if (row >= 0 && static_cast<std::size_t>(row) < inputs_.items.size() && inputs_.onSelect) {
        inputs_.onSelect(inputs_.items[static_cast<std::size_t>(row)]);
    }
}

void QueueReorderTable::mousePressEvent(QMouseEvent* event) {
    pressPoint_ = event->position().toPoint();
    const QModelIndex pressed = indexAt(pressPoint_);
    // Whether the row was already selected is read before QTableView handles the press, which may
    // select it. The press point later becomes the drag's hot spot.
    pressedSelectedRow_ = pressed.isValid() && selectionModel()->isRowSelected(pressed.row(), {})
                              ? pressed.row()
                              : -1;
    QTableView::mousePressEvent(event);
}

// A click that selected its row was reported as a selection; one on the selected row is
// reported too, so that its caller can show that row's bug again.
void QueueReorderTable::rowClicked(const QModelIndex& index) {
    // For example, a first click on row 3 selects it and selectionMoved reports that; a second
    // click finds row 3 already selected and chooses it here. The exchange makes each press report
    // at most once.
    const int row = std::exchange(pressedSelectedRow_, -1);
    if (row < 0 || row != index.row() || !selectionModel()->isRowSelected(row, {})) {
        return;
    }
    chooseRow(row);
}

void QueueReorderTable::chooseRow(int row) {
    if (row < 0 || static_cast<std::size_t>(row) >= inputs_.items.size() || !inputs_.onSelect) {
        return;
    }
    inputs_.onSelect(inputs_.items[static_cast<std::size_t>(row)]);
}

void QueueReorderTable::keyPressEvent(QKeyEvent* event) {
    if (FocusedRow::askForMenu(*this, *event)) {
        return;
    }
    if (!FocusedRow::choosesRow(*event)) {
        QTableView::keyPressEvent(event);
        return;
    }
    event->accept();
    const int row = currentIndex().row();
    if (row < 0) {
        return;
    }
    // Return or Space on the selected row chooses it again. On a current row that is not selected,
    // the key selects it instead, and selectionMoved reports that.
    if (selectionModel()->isRowSelected(row, {})) {
        chooseRow(row);
    } else {
        selectionModel()->setCurrentIndex(currentIndex(), QItemSelectionModel::ClearAndSelect |
                                                              QItemSelectionModel::Rows);
    }
}

QModelIndex QueueReorderTable::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    if (action == MoveHome || action == MoveEnd) {
        // In a table, Home and End without Control move to the first or last column, which does
        // nothing in a single column; adding Control makes them move to the first or last row.
        modifiers |= Qt::ControlModifier;
    }
    return QTableView::moveCursor(action, modifiers);
}

void QueueReorderTable::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTableView::currentChanged(current, previous);
    FocusedRow::follow(*this, current);
}

QPixmap QueueReorderTable::dragPixmap(std::size_t row) const {
    const QModelIndex index = model_->index(static_cast<int>(row), 0);
    QStyleOptionViewItem option;
    initViewItemOption(&option);
    // The row is painted at the origin of its own pixmap, which is created at the screen's pixel
    // ratio so the picture stays sharp.
    option.rect = QRect(0, 0, columnWidth(0), rowHeight(index.row()));
    const qreal scale = devicePixelRatioF();
    QPixmap pixmap(option.rect.size() * scale);
    pixmap.setDevicePixelRatio(scale);
    // An opaque field-colored ground keeps a selected row's tint from showing through.
    pixmap.fill(theme_.fieldBackground);
    QPainter painter(&pixmap);
    itemDelegate()->paint(&painter, option, index);
    return pixmap;
}

// Qt's own drag picture paints the row on nothing, which a selected row's tint lets show
// through: on screen a pale bar under light text.
void QueueReorderTable::startDrag(Qt::DropActions supportedActions) {
    const QModelIndexList rows = selectionModel()->selectedRows();
    if (rows.isEmpty()) {
        return;
    }
    // The model returns no data for an unmovable row, and then no drag starts.
    QMimeData* data = model_->mimeData(rows);
    if (!data) {
        return;
    }
    const auto row = static_cast<std::size_t>(rows.first().row());
    auto* drag = new QDrag(this);
    drag->setMimeData(data);
    drag->setPixmap(dragPixmap(row));
    // The hot spot keeps the pointer at the same place in the picture as it had on the pressed
    // row.
    drag->setHotSpot(pressPoint_ - visualRect(rows.first()).topLeft());
    drag->exec(supportedActions, Qt::MoveAction);
}

std::optional<std::size_t> QueueReorderTable::draggedRow(const QMimeData* data) const {
    // A drag from elsewhere, or one whose item is no longer listed, has no row here.
    const auto id = draggedID(data);
    if (!id) {
        return std::nullopt;
    }
    const auto found = std::ranges::find(inputs_.items, *id, &BugQueueItem::id);
    if (found == inputs_.items.end()) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(found - inputs_.items.begin());
}

std::size_t QueueReorderTable::proposedRow(const QPoint& position) const {
    const int row = rowAt(position.y());
    if (row < 0) {
        // Above the rows the drop means the top gap; below the last row it means the end.
        return position.y() < 0 ? 0 : inputs_.items.size();
    }
    // Over a row's lower quarter the gap below it is meant; anywhere else on the row, the gap
    // above it (a drop onto a row lands just above it).
    const int top = rowViewportPosition(row);
    const int height = rowHeight(row);
    // For example, a row 40 high whose top is at 80: y 112 is 32 below the top, which reaches 30,
    // so it gives gap 3; y 100 gives gap 2.
    return static_cast<std::size_t>(position.y() - top >= height * 3 / 4 ? row + 1 : row);
}

std::size_t QueueReorderTable::clampedRow(std::size_t proposed) const {
    // For example, with 5 items, 2 of them locked at the front, a proposed 0 becomes 2 and a
    // proposed 9 becomes 5.
    return std::max(std::min(proposed, inputs_.items.size()), lockedLeadingCount(inputs_.items));
}

std::optional<std::size_t> QueueReorderTable::validateDrop(const QMimeData* data,
                                                           std::size_t proposed) const {
    // Whether the item may move is checked only at the drop itself.
    if (!draggedRow(data)) {
        return std::nullopt;
    }
    return clampedRow(proposed);
}

void QueueReorderTable::dragEnterEvent(QDragEnterEvent* event) {
    // An entering drag is treated as a move, so the indicator shows at once and the event is
    // accepted or refused the same way.
    dragMoveEvent(event);
}

void QueueReorderTable::dragMoveEvent(QDragMoveEvent* event) {
    const auto row = validateDrop(event->mimeData(), proposedRow(event->position().toPoint()));
    // The viewport is repainted only when the indicator changes its gap.
    if (row != indicatorRow_) {
        indicatorRow_ = row;
        viewport()->update();
    }
    if (!row) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void QueueReorderTable::dragLeaveEvent(QDragLeaveEvent* event) {
    indicatorRow_.reset();
    viewport()->update();
    event->accept();
}

void QueueReorderTable::dropEvent(QDropEvent* event) {
    indicatorRow_.reset();
    viewport()->update();
    const auto source = draggedRow(event->mimeData());
    // The movability check is repeated against the current inputs, which may have changed since
    // the drag began.
    if (!source || !inputs_.canMove || !inputs_.canMove(inputs_.items[*source])) {
        event->ignore();
        return;
    }
    // The destination is a gap between rows, from 0 to the item count, which is the form
    // queueMoveForDrop expects.
    const std::size_t destination = clampedRow(proposedRow(event->position().toPoint()));
    // The id goes with the report so that queueMoveForDrop can recognise a source row that has
    // moved in the meantime.
    const Uuid id = inputs_.items[*source].id;
    // Reported after the drop has ended, so the caller's update of the rows comes after it.
    QMetaObject::invokeMethod(
        this,
        [this, from = *source, destination, id] {
            if (inputs_.onMove) {
                inputs_.onMove({from}, destination, id);
            }
        },
        Qt::QueuedConnection);
    // The drop is accepted as a move; because the model refuses removeRows, the source row still
    // does not disappear.
    event->setDropAction(Qt::MoveAction);
    event->accept();
}

void QueueReorderTable::paintEvent(QPaintEvent* event) {
    QTableView::paintEvent(event);
    QPainter painter(viewport());
    FocusedRow::paintRing(*this, painter, theme_);
    if (!indicatorRow_) {
        return;
    }
    const int rows = static_cast<int>(inputs_.items.size());
    const int row = static_cast<int>(*indicatorRow_);
    // The gap is drawn at the top of its row, at the bottom of the last row for the end gap, or at
    // 0 when the table is empty.
    const int y = row < rows ? rowViewportPosition(row)
                             : (rows > 0 ? rowViewportPosition(rows - 1) + rowHeight(rows - 1) : 0);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(theme_.accent, 2));
    painter.setBrush(theme_.background);
    // Clamping keeps the 2-point line inside the viewport; for example, the top gap at y 0 is
    // drawn at 2.
    const int lineY = std::clamp(y, 2, std::max(2, viewport()->height() - 2));
    painter.drawLine(QPoint(10, lineY), QPoint(viewport()->width() - 4, lineY));
    painter.drawEllipse(QPoint(7, lineY), 3, 3);
}

void QueueReorderTable::contextMenuEvent(QContextMenuEvent* event) {
    // From the keyboard: the focused row's menu, under it.
    const bool fromKeyboard = event->reason() == QContextMenuEvent::Keyboard;
    // From the keyboard the current row is used, from the mouse the row under the pointer; any
    // other spot goes to QTableView's handling.
    const int row = fromKeyboard ? currentIndex().row() : rowAt(event->pos().y());
    if (row < 0 || static_cast<std::size_t>(row) >= inputs_.items.size()) {
        QTableView::contextMenuEvent(event);
        return;
    }
    // Selected first (reported as a click would be), then the row's menu; the selection may
    // update the rows, so the item is taken before.
    const BugQueueItem item = inputs_.items[static_cast<std::size_t>(row)];
    if (!selectionModel()->isRowSelected(row, {})) {
        selectionModel()->setCurrentIndex(
            model_->index(row, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    if (!inputs_.contextMenu) {
        return;
    }
    QMenu* menu = inputs_.contextMenu(item);
    if (!menu) {
        return;
    }
    // Reparenting keeps the menu's window flags, so it still opens as a popup, ties it to the
    // table, and lets it delete itself once it closes.
    menu->setParent(this, menu->windowFlags());
    menu->setAttribute(Qt::WA_DeleteOnClose);
    shownMenu_ = menu;
    menu->popup(fromKeyboard ? FocusedRow::menuPoint(*this, model_->index(row, 0))
                             : event->globalPos());
    event->accept();
}

} // namespace ostrel
