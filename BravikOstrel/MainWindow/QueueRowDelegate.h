#pragma once

#include "MainWindow/CompactQueueSummaryRow.h"
#include "MainWindow/QueuePanelLists.h"
#include "MainWindow/QueueRows.h"

#include <QStyledItemDelegate>
#include <functional>
#include <optional>

namespace ostrel {

// One row of the queue panel as it is painted: the summary row and what stands at its end.
struct QueuePanelRow {
    CompactQueueSummaryRow row;
    QueueRowAccessory accessory = QueueRowAccessory::none;

    // The summary row with room for the accessory, and how the accessory looks (none without).
    std::pair<CompactQueueSummaryRow, std::optional<QueueRowAccessoryLook>>
    withAccessory(const Theme& theme) const;
    // Where the accessory stands in a row painted in `rect`; empty without one.
    QRect accessoryRect(const QRect& rect, const Theme& theme) const;
};

// Paints the rows of the queue table and of the sections under it through the summary rows'
// one painter, the accessory as its mark, and shows the accessory's tool tip. Every row is one
// height, so that a view never measures its rows.
class QueueRowDelegate final : public QStyledItemDelegate {
public:
    using RowAt = std::function<QueuePanelRow(int row)>;

    QueueRowDelegate(RowAt rowAt, const Theme& theme, QObject* parent);

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

private:
    RowAt rowAt_;
    Theme theme_;
};

} // namespace ostrel
