#pragma once

#include <QListView>
#include <QString>

namespace ostrel {

class PaintedRowListModel;

// A list whose rows a delegate paints from the list's own data, as buttons rather than as
// selectable items: a row is clicked by a press and a release on it, a secondary click asks
// for its menu, and the selection shown is the caller's. Only the rows in sight cost anything.
class PaintedRowList : public QListView {
    Q_OBJECT

public:
    ~PaintedRowList() override;

protected:
    explicit PaintedRowList(QWidget* parent);

    virtual int paintedRowCount() const = 0;
    // The row's text for accessibility and keyboard search.
    virtual QString paintedRowTitle(int row) const = 0;
    // A left press and release on this row, at this point of the viewport.
    virtual void rowReleased(int row, const QPoint& position) = 0;
    virtual void rowMenuRequested(int row, const QPoint& globalPosition) = 0;

    // Call when other rows are listed; when the same rows show other data, repaint them.
    void resetRows();
    void repaintRows();
    QModelIndex rowIndex(int row) const;

    void mousePressEvent(QMouseEvent* event) final;
    void mouseReleaseEvent(QMouseEvent* event) final;
    void mouseMoveEvent(QMouseEvent* event) final;
    void mouseDoubleClickEvent(QMouseEvent* event) final;
    void contextMenuEvent(QContextMenuEvent* event) final;

private:
    friend class PaintedRowListModel;

    PaintedRowListModel* model_;
    int pressedRow_ = -1;
};

} // namespace ostrel
