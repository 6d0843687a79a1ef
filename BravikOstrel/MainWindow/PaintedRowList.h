#pragma once

#include "MainWindow/Theme.h"

#include <QListView>
#include <QString>

namespace ostrel {

class PaintedRowListModel;

// A list whose rows a delegate paints from the list's own data, as buttons rather than as
// selectable items: a row is clicked by a press and a release on it, a secondary click asks
// for its menu, and the selection shown is the caller's. Only the rows in sight cost anything.
// From the keyboard it is one stop of the focus chain: the arrows (and the other keys that
// move the focused row) choose the row they reach as a click does, Return and Space choose the
// focused row, the Menu key and Shift+F10 ask for its menu, and Tab leaves the list. The
// focused row shows the focus ring and is kept in view, also by a scroll area around the list.
class PaintedRowList : public QListView {
    Q_OBJECT

public:
    ~PaintedRowList() override;

protected:
    PaintedRowList(const Theme& theme, QWidget* parent);

    const Theme& theme() const { return theme_; }

    virtual int paintedRowCount() const = 0;
    // The row's text for accessibility and keyboard search.
    virtual QString paintedRowTitle(int row) const = 0;
    // The row the caller shows as selected, or -1; the keyboard starts from it.
    virtual int selectedPaintedRow() const = 0;
    // A left press and release on this row, at this point of the viewport.
    virtual void rowReleased(int row, const QPoint& position) = 0;
    // The row chosen from the keyboard: what a click on it (not on its button) does.
    virtual void rowChosen(int row) = 0;
    virtual void rowMenuRequested(int row, const QPoint& globalPosition) = 0;

    // Call when other rows are listed, with the row that keeps the focused row's place
    // (FocusedRow::keptRow), if any; when the same rows show other data, repaint them.
    void resetRows(int focusedRow = -1);
    void repaintRows();
    QModelIndex rowIndex(int row) const;

    void mousePressEvent(QMouseEvent* event) final;
    void mouseReleaseEvent(QMouseEvent* event) final;
    void mouseMoveEvent(QMouseEvent* event) final;
    void mouseDoubleClickEvent(QMouseEvent* event) final;
    void contextMenuEvent(QContextMenuEvent* event) final;
    void keyPressEvent(QKeyEvent* event) final;
    void focusInEvent(QFocusEvent* event) final;
    void paintEvent(QPaintEvent* event) final;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) final;

private:
    friend class PaintedRowListModel;

    // The focused row becomes the selected one, without choosing it.
    void followSelection();

    Theme theme_;
    PaintedRowListModel* model_;
    int pressedRow_ = -1;
};

} // namespace ostrel
