#pragma once

#include "MainWindow/StatusVocabulary.h"
#include "MainWindow/Theme.h"

#include <QRect>
#include <QString>
#include <vector>

class QPainter;

namespace ostrel {

// The one-line row of the queue panel, painted: position, drag handle, title, app name, up to
// three badges and the caller's accessory. The queue table's delegate and the rows outside it
// paint through this one painter; the caller draws or places its accessory in `accessory`.
struct CompactQueueSummaryRow {
    // Every queue row, in the table and outside it, so that the sections line up.
    static constexpr int rowHeight = 33;
    static constexpr int shownBadges = 3;

    QString title;
    QString appName;
    std::vector<StatusBadgeData> statusBadges;
    QString leadingText;
    bool showsDragHandle = false;
    bool isSelected = false;
    QSize accessorySize; // empty: no accessory

    struct Geometry {
        QRect leading;
        QRect handle;
        QRect title;
        QRect appName;
        std::vector<QRect> badges; // of the badges shown
        QRect accessory;
    };

    Geometry layout(const QRect& rect, const Theme& theme) const;
    // Background, content and the bottom line in `rect`, laid out as `geometry`; not the
    // accessory.
    void paint(QPainter& painter, const QRect& rect, const Geometry& geometry,
               const Theme& theme) const;
};

} // namespace ostrel
