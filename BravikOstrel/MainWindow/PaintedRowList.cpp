#include "MainWindow/PaintedRowList.h"

#include <QAbstractListModel>
#include <QContextMenuEvent>
#include <QMouseEvent>
#include <utility>

namespace ostrel {

// The list's rows for the view; what they show comes from the list.
class PaintedRowListModel final : public QAbstractListModel {
public:
    PaintedRowListModel(const PaintedRowList& list, QObject* parent)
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
        return parent.isValid() ? 0 : list_.paintedRowCount();
    }
    QVariant data(const QModelIndex& index, int role) const override {
        if (!index.isValid() || index.row() >= rowCount() || role != Qt::DisplayRole) {
            return {};
        }
        return list_.paintedRowTitle(index.row());
    }

private:
    const PaintedRowList& list_;
};

PaintedRowList::PaintedRowList(QWidget* parent)
    : QListView(parent), model_(new PaintedRowListModel(*this, this)) {
    setModel(model_);
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

PaintedRowList::~PaintedRowList() = default;

void PaintedRowList::resetRows() {
    model_->reset();
}

void PaintedRowList::repaintRows() {
    model_->repaint();
}

QModelIndex PaintedRowList::rowIndex(int row) const {
    return model_->index(row);
}

void PaintedRowList::mousePressEvent(QMouseEvent* event) {
    pressedRow_ =
        event->button() == Qt::LeftButton ? indexAt(event->position().toPoint()).row() : -1;
    event->accept();
}

void PaintedRowList::mouseReleaseEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    const int row = indexAt(position).row();
    const int pressed = std::exchange(pressedRow_, -1);
    event->accept();
    if (event->button() == Qt::LeftButton && row >= 0 && row == pressed) {
        rowReleased(row, position);
    }
}

void PaintedRowList::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
}

void PaintedRowList::mouseDoubleClickEvent(QMouseEvent* event) {
    mousePressEvent(event);
}

void PaintedRowList::contextMenuEvent(QContextMenuEvent* event) {
    const int row = indexAt(event->pos()).row();
    if (row >= 0) {
        rowMenuRequested(row, event->globalPos());
    }
    event->accept();
}

} // namespace ostrel
