#pragma once

#include "MainWindow/StatusVocabulary.h"
#include "MainWindow/Theme.h"

#include <QRect>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

class QPainter;

namespace ostrel {

// The common bug row, painted: a lime dot and the title (two lines at most), the app name,
// then the date and the status badges on one line, or the badges under the date when one
// line is too narrow for them. The caller draws its accessory (a button, say) at `accessory`.
struct BugSummaryRow {
    QString title;
    QString appName;
    QString date;
    std::vector<StatusBadgeData> statusBadges;
    std::optional<QString> leadingText; // a 22-wide column, right-aligned
    bool isSelected = false;
    QSize accessorySize; // empty: no accessory

    struct Geometry {
        int width = 0;
        int height = 0;
        QRect leading;
        QRect dot;
        QStringList titleLines; // as shown, the last cut with "…" when the title is longer
        QRect title;
        int titleLineHeight = 0;
        QRect appName;
        QRect date;
        std::vector<QRect> badges;
        bool badgesOnOneLine = true;
        QRect accessory;
    };

    // The row laid out at the width, its top-left corner at the origin.
    Geometry layout(int width, const Theme& theme) const;
    // Background, content and the bottom line at `origin`, laid out as `geometry`.
    void paint(QPainter& painter, const QPoint& origin, const Geometry& geometry,
               const Theme& theme) const;
};

} // namespace ostrel
