#pragma once

#include "MainWindow/QueueRowDelegate.h"
#include "Store/QueueRecords.h"

#include <QMenu>
#include <QPointer>
#include <QTableView>
#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <vector>

namespace ostrel {

class QueueReorderModel;

// The private MIME type under which a dragged queue row carries its item's id.
inline constexpr const char* queueRowMimeType = "application/x-com.bravik.ostrel.queue-row";

// What the table shows and whom it tells; replaced whole at every update.
struct QueueReorderTableInputs {
    std::vector<BugQueueItem> items;
    std::optional<Uuid> selectedItemID;
    int rowHeight = CompactQueueSummaryRow::rowHeight;
    // The row of an item and its index in `items`; called while rows are painted.
    std::function<QueuePanelRow(const BugQueueItem&, int)> rowView;
    std::function<bool(const BugQueueItem&)> canMove;
    // A completed drop, one event after it: the source rows and the destination row of
    // `items` as they stood, and the dragged item's id. The row is to end up just before the
    // row now at the destination (last when it equals the number of items).
    std::function<void(const std::set<std::size_t>&, std::size_t, const Uuid&)> onMove;
    // A selection the user made in the table (click, arrow keys, secondary click), and a
    // click on the row that is selected already.
    std::function<void(const BugQueueItem&)> onSelect;
    // The menu of a row; the table takes it and shows it.
    std::function<QMenu*(const BugQueueItem&)> contextMenu;
};

// The queue items as a one-column table whose rows the user reorders by dragging. It never
// changes the items itself: a drop is reported through `onMove` and the new order arrives
// with the next update. The drop indicator never goes above the leading run of
// reorder-locked rows. The table has no header and no scroll bars: its caller makes it as
// tall as its rows and scrolls it. From the keyboard it is one stop of the focus chain: the
// arrows select as a click does, Return and Space choose the focused row again, the Menu key
// and Shift+F10 show its menu, and Tab leaves the table.
class QueueReorderTable final : public QTableView {
    Q_OBJECT

public:
    explicit QueueReorderTable(const Theme& theme, QWidget* parent = nullptr);
    ~QueueReorderTable() override;

    void setInputs(QueueReorderTableInputs inputs);
    const QueueReorderTableInputs& inputs() const { return inputs_; }
    // The row the drop indicator stands above (the number of rows: below the last); none
    // while no drag is over the table.
    std::optional<std::size_t> dropIndicatorRow() const { return indicatorRow_; }
    // The menu shown last, while it is open.
    QMenu* shownMenu() const { return shownMenu_; }
    // The row as it is painted.
    QueuePanelRow shownRow(std::size_t row) const;
    // What a drag of the row shows under the pointer: the row as the table paints it, on the
    // panel's ground (a selected row's tint is translucent).
    QPixmap dragPixmap(std::size_t row) const;

    // The drop of a drag carrying this MIME data over the row proposed at `proposed`: the
    // destination after clamping, or none when the data names no item of this table.
    std::optional<std::size_t> validateDrop(const QMimeData* data, std::size_t proposed) const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    // Home and End go to the first and last row, as in a list.
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void startDrag(Qt::DropActions supportedActions) override;

private:
    std::optional<std::size_t> draggedRow(const QMimeData* data) const;
    std::size_t proposedRow(const QPoint& position) const;
    std::size_t clampedRow(std::size_t proposed) const;
    void syncSelection();
    void selectionMoved();
    void rowClicked(const QModelIndex& index);
    // The row chosen again: reported as a click on it.
    void chooseRow(int row);

    Theme theme_;
    QueueReorderModel* model_;
    QueueReorderTableInputs inputs_;
    bool isSyncingSelection_ = false;
    // The row pressed last when it was the selected row already: its click selects it again.
    int pressedSelectedRow_ = -1;
    // Where the last press was, in the viewport: the drag holds the row at that point.
    QPoint pressPoint_;
    std::optional<std::size_t> indicatorRow_;
    QPointer<QMenu> shownMenu_;
};

} // namespace ostrel
