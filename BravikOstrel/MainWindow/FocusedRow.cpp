/*
 * Small free functions shared by the row views. They keep no state, so each view calls them from
 * its own paint, current-change and key handlers.
 */
#include "MainWindow/FocusedRow.h"

#include "MainWindow/FocusRing.h"
#include "MainWindow/KeepInView.h"
#include "Runtime/Shortcuts.h"

#include <QAbstractItemView>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <algorithm>

namespace ostrel::FocusedRow {

void paintRing(const QAbstractItemView& view, QPainter& painter, const Theme& theme) {
    if (!view.hasFocus()) {
        return;
    }
    const QModelIndex current = view.currentIndex();
    // visualRect is in viewport coordinates, so the painter is expected to draw on the viewport.
    FocusRing::paint(painter,
                     current.isValid() ? view.visualRect(current) : view.viewport()->rect(), theme);
}

void follow(QAbstractItemView& view, const QModelIndex& current) {
    if (current.isValid()) {
        keepInView(*view.viewport(), view.visualRect(current));
    }
    view.viewport()->update();
}

QPoint menuPoint(const QAbstractItemView& view, const QModelIndex& row) {
    return view.viewport()->mapToGlobal(view.visualRect(row).bottomLeft());
}

bool askForMenu(QAbstractItemView& view, const QKeyEvent& event) {
    if (!Shortcuts::opensContextMenu(event.keyCombination())) {
        return false;
    }
    // The event carries zero positions, so the receiving handler cannot use them to place the
    // menu.
    QContextMenuEvent menu(QContextMenuEvent::Keyboard, QPoint(), QPoint(), event.modifiers());
    QCoreApplication::sendEvent(&view, &menu);
    return true;
}

bool choosesRow(const QKeyEvent& event) {
    return event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter ||
           event.key() == Qt::Key_Space;
}

// Example: before {7, 3, 9}, focused 1 (item 3), after {7, 9}. Item 3 is gone and 9 is found at 1,
// so row 1 stays focused. Both searches are linear.
int keptRow(std::span<const std::size_t> before, std::span<const std::size_t> after, int focused) {
    if (focused < 0 || static_cast<std::size_t>(focused) >= before.size() || after.empty()) {
        return -1;
    }
    for (auto item = before.begin() + focused; item != before.end(); ++item) {
        const auto found = std::ranges::find(after, *item);
        if (found != after.end()) {
            return static_cast<int>(found - after.begin());
        }
    }
    // Neither the focused item nor any later one is still listed.
    return static_cast<int>(after.size()) - 1;
}

} // namespace ostrel::FocusedRow
