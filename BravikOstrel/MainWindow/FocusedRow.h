#pragma once

#include "MainWindow/Theme.h"

#include <cstddef>
#include <span>

class QAbstractItemView;
class QKeyEvent;
class QModelIndex;
class QPainter;
class QPoint;

// What the row views that take the focus (the painted lists and the queue's table) do alike
// for the keyboard: their focused row is their current index.
namespace ostrel::FocusedRow {

// While the view has the focus: the ring round its focused row, or round it all when no row is.
void paintRing(const QAbstractItemView& view, QPainter& painter, const Theme& theme);
// After the focused row changed: keeps it in sight, also by a scroll area round the view, and
// moves the ring with it.
void follow(QAbstractItemView& view, const QModelIndex& current);
// Where the row's menu opens when the keyboard asks for it: under the row.
QPoint menuPoint(const QAbstractItemView& view, const QModelIndex& row);
// A key that asks for the focused row's menu (the Menu key, Shift+F10) reaches the view as the
// keyboard's context menu event. True when the key was one.
bool askForMenu(QAbstractItemView& view, const QKeyEvent& event);
// Return, Enter and Space choose the focused row.
bool choosesRow(const QKeyEvent& event);

// When the view lists other rows, `before` and `after` naming the items of each row: where the
// focused row `focused` of `before` goes. It stays on its item while that is listed, else on
// the place the item leaves (the first item after it still listed, else the last row), so that
// the keys go on from there; -1 for no focused row or no rows.
int keptRow(std::span<const std::size_t> before, std::span<const std::size_t> after, int focused);

} // namespace ostrel::FocusedRow
