/*
 * Paints each table row by asking `rowAt_` for the row at the index and drawing it through the
 * summary row's own layout and painter, then adds the accessory's symbol in the place that layout
 * reserved. `withAccessory` is the shared step: it sizes the accessory square from `accessoryLook`
 * and returns the sized row with the look, so painting and the tool tip's hit test agree on one
 * geometry.
 */
#include "MainWindow/QueueRowDelegate.h"

#include "Runtime/Icons.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

namespace ostrel {

std::pair<CompactQueueSummaryRow, std::optional<QueueRowAccessoryLook>>
QueuePanelRow::withAccessory(const Theme& theme) const {
    auto look = accessoryLook(accessory, theme);
    CompactQueueSummaryRow shown = row;
    // An empty size when there is no accessory, so the layout reserves no room for one.
    shown.accessorySize = look ? QSize(look->size, look->size) : QSize();
    return {std::move(shown), std::move(look)};
}

QRect QueuePanelRow::accessoryRect(const QRect& rect, const Theme& theme) const {
    const auto [shown, look] = withAccessory(theme);
    // The layout is taken from the row with the accessory's size set, so this rect is where
    // `paint` draws the symbol.
    return look ? shown.layout(rect, theme).accessory : QRect();
}

QueueRowDelegate::QueueRowDelegate(RowAt rowAt, const Theme& theme, QObject* parent)
    : QStyledItemDelegate(parent), rowAt_(std::move(rowAt)), theme_(theme) {}

void QueueRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    const auto [row, look] = rowAt_(index.row()).withAccessory(theme_);
    const auto geometry = row.layout(option.rect, theme_);
    row.paint(*painter, option.rect, geometry, theme_);
    if (look) {
        // The pixmap is made for the paint device's pixel ratio, not at one.
        painter->drawPixmap(geometry.accessory,
                            Icons::pixmap(look->symbolName, look->tint, look->size,
                                          painter->device()->devicePixelRatioF()));
    }
}

QSize QueueRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    // Width follows the option's rect and height is the fixed row height; the index and the
    // model's data play no part.
    return {option.rect.width(), CompactQueueSummaryRow::rowHeight};
}

bool QueueRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                 const QStyleOptionViewItem& option, const QModelIndex& index) {
    const QueuePanelRow row = rowAt_(index.row());
    // A tip shows only for a tool tip event over the accessory; the look can be dereferenced
    // because a non-empty accessory rect comes only with a look.
    if (event->type() == QEvent::ToolTip &&
        row.accessoryRect(option.rect, theme_).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), accessoryLook(row.accessory, theme_)->toolTip, view);
        return true;
    }
    // Any other help event, or a tip elsewhere in the row, hides an open tip and still counts as
    // handled, so the base delegate's own handling never runs.
    QToolTip::hideText();
    return true;
}

} // namespace ostrel
