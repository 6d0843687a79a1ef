/*
 * Backs PaintedRowList with a thin list model and turns Qt's item-view input into the subclass's
 * row callbacks. The model stores nothing: it asks the list for its row count and titles each
 * time. A left press is remembered, and only a left release on the same row reports rowReleased.
 * Keys either ask for the menu, choose the focused row, or let QListView move the current index
 * and then choose the row it reached. The current index is always set with NoUpdate, so the view
 * never keeps a selection of its own and the subclass's selectedPaintedRow stays the one shown.
 */
#include "MainWindow/PaintedRowList.h"

#include "MainWindow/FocusRing.h"
#include "MainWindow/FocusedRow.h"

#include <QAbstractListModel>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <utility>

namespace ostrel {

// The list's rows for the view; what they show comes from the list.
class PaintedRowListModel final : public QAbstractListModel {
public:
    // The list creates this model as its own child, so the reference to the list lasts as long as
    // the model does.
    PaintedRowListModel(const PaintedRowList& list, QObject* parent)
        : QAbstractListModel(parent), list_(list) {}

    void reset() {
        // Nothing changes between begin and end because the rows are read live from the list; the
        // reset only makes the views ask for the count again and drop their old indexes.
        beginResetModel();
        endResetModel();
    }
    void repaint() {
        // With no rows, index(0) would be invalid, so no change is announced.
        if (rowCount() > 0) {
            emit dataChanged(index(0), index(rowCount() - 1));
        }
    }

    int rowCount(const QModelIndex& parent = {}) const override {
        // The list is flat: a valid parent has no children.
        return parent.isValid() ? 0 : list_.paintedRowCount();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        // An index left over from before a reset gives an empty value instead of asking the list
        // for a row it may no longer have.
        if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) {
            return {};
        }
        return list_.paintedRowTitle(index.row());
    }

private:
    const PaintedRowList& list_;
};

PaintedRowList::PaintedRowList(const Theme& theme, QWidget* parent)
    : QListView(parent), theme_(theme), model_(new PaintedRowListModel(*this, this)) {
    setModel(model_);
    // The current index only marks the focused row; the highlighted row comes from the subclass.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::StrongFocus);
    setTabKeyNavigation(false);
    FocusRing::drawsOwnRing(*this);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

PaintedRowList::~PaintedRowList() = default;

// A model reset loses the current index. A focusedRow in range gets it back; otherwise a focused
// list falls back to the caller's selected row. For example, with 5 rows and focusedRow 7, the
// focus goes to selectedPaintedRow if the list has focus.
void PaintedRowList::resetRows(int focusedRow) {
    model_->reset();
    if (focusedRow >= 0 && focusedRow < paintedRowCount()) {
        selectionModel()->setCurrentIndex(rowIndex(focusedRow), QItemSelectionModel::NoUpdate);
    } else if (hasFocus()) {
        followSelection();
    }
}

void PaintedRowList::repaintRows() {
    model_->repaint();
}

QModelIndex PaintedRowList::rowIndex(int row) const {
    return model_->index(row);
}

void PaintedRowList::followSelection() {
    // -1 means the caller shows nothing as selected, so the current index is left as it is.
    const int row = selectedPaintedRow();
    if (row >= 0) {
        selectionModel()->setCurrentIndex(rowIndex(row), QItemSelectionModel::NoUpdate);
    }
}

void PaintedRowList::mousePressEvent(QMouseEvent* event) {
    // Only a left press is recorded; any other button stores -1, which no release can match. A
    // press on empty space also gives -1, because the invalid index reports row -1.
    pressedRow_ =
        event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()).row() : -1;
    // QListView's handling is skipped, so a press neither selects nor starts a drag.
    event->accept();
}

void PaintedRowList::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    const int row = indexAt(position).row();
    // The exchange clears the pressed row, so a later release without its own press cannot reuse
    // it.
    const int pressed = std::exchange(pressedRow_, -1);
    event->accept();
    // For example, pressing row 2 and releasing over row 3 reports nothing.
    if (event->button() == Qt::LeftButton && row >= 0 && row == pressed) {
        selectionModel()->setCurrentIndex(rowIndex(row), QItemSelectionModel::NoUpdate);
        rowReleased(row, position);
    }
}

void PaintedRowList::mouseMoveEvent(QMouseEvent* event) {
    // Moves are swallowed so the view neither selects nor drags while a button is held.
    event->accept();
}

void PaintedRowList::mouseDoubleClickEvent(QMouseEvent* event) {
    // A double click counts as a new press, so its release reports the row again and two quick
    // clicks give two rowReleased calls.
    mousePressEvent(event);
}

void PaintedRowList::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
    // A keyboard request opens the menu of the current row at FocusedRow::menuPoint. A mouse
    // request opens the menu of the row under the pointer at the pointer itself; on empty space it
    // opens nothing.
    if (event->reason() == QContextMenuEvent::Keyboard) {
        const QModelIndex current = currentIndex();
        if (current.isValid()) {
            rowMenuRequested(current.row(), FocusedRow::menuPoint(*this, current));
        }
        return;
    }
    const int row = indexAt(event->pos()).row();
    if (row >= 0) {
        rowMenuRequested(row, event->globalPos());
    }
}

void PaintedRowList::keyPressEvent(QKeyEvent* event) {
    // FocusedRow::askForMenu returns true once it has handled the key as a menu request.
    if (FocusedRow::askForMenu(*this, *event)) {
        return;
    }
    // The current index is taken before QListView handles the key, so a move can be detected
    // afterwards.
    const QModelIndex current = currentIndex();
    if (FocusedRow::choosesRow(*event)) {
        event->accept();
        if (current.isValid()) {
            rowChosen(current.row());
        }
        return;
    }
    QListView::keyPressEvent(event);
    const QModelIndex reached = currentIndex();
    // Only a key that moves the current index to another valid row chooses it; an arrow at the end
    // of the list chooses nothing.
    if (reached.isValid() && reached != current) {
        rowChosen(reached.row());
    }
}

void PaintedRowList::focusInEvent(QFocusEvent* event) {
    // The current index is placed on the caller's selected row before focus arrives, so the ring
    // starts there.
    followSelection();
    QListView::focusInEvent(event);
}

void PaintedRowList::paintEvent(QPaintEvent* event) {
    // The ring is painted after the rows so it lies on top of them.
    QListView::paintEvent(event);
    QPainter painter(viewport());
    FocusedRow::paintRing(*this, painter, theme_);
}

void PaintedRowList::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QListView::currentChanged(current, previous);
    // Every change of the current index reaches FocusedRow::follow, whether it came from a click,
    // a key or a reset.
    FocusedRow::follow(*this, current);
}

} // namespace ostrel
