/*
 * Shows label-and-value rows in a two-column grid whose label widgets stay in place across calls.
 * setRows compares the incoming labels, position by position, with the labels it already shows. If
 * the count or any label differs, it deletes every cell pair and builds new ones; either way it
 * then writes the values in place. rows reads labels and values back in the same top-to-bottom
 * order.
 */
#include "BugDetail/DetailGrid.h"

#include "AppShell/ShellWidgets.h"

#include <QGridLayout>

namespace ostrel {

DetailGrid::DetailGrid(const Theme& theme, QWidget* parent)
    : QWidget(parent), theme_(theme), grid_(new QGridLayout(this)) {
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(18);
    grid_->setVerticalSpacing(8);
    // Only the value column takes spare width, so the labels keep their natural width.
    grid_->setColumnStretch(1, 1);
}

void DetailGrid::setRows(const std::vector<std::pair<QString, QString>>& rows) {
    // The cells stay while the labels do; only the values change.
    bool sameLabels = rows.size() == cells_.size();
    for (std::size_t index = 0; sameLabels && index < rows.size(); ++index) {
        sameLabels = cells_[index].first->text() == rows[index].first;
    }
    if (!sameLabels) {
        for (auto& [label, value] : cells_) {
            delete label;
            delete value;
        }
        cells_.clear();
        for (const auto& [label, value] : rows) {
            // The row index is the number of cells built so far, so row n goes into grid line n.
            const int line = static_cast<int>(cells_.size());
            QLabel* name = plainLabel(label, theme_.monoCaption, theme_.textSecondary, this);
            QLabel* shown = plainLabel(QString(), theme_.monoCallout, theme_.textPrimary, this);
            shown->setTextInteractionFlags(Qt::TextSelectableByMouse);
            shown->setWordWrap(true);
            grid_->addWidget(name, line, 0, Qt::AlignLeft | Qt::AlignTop);
            grid_->addWidget(shown, line, 1, Qt::AlignTop);
            cells_.emplace_back(name, shown);
        }
    }
    for (std::size_t index = 0; index < rows.size(); ++index) {
        // This runs in both branches, and new value labels are created empty, so every value gets
        // its text here.
        cells_[index].second->setText(rows[index].second);
    }
}

std::vector<std::pair<QString, QString>> DetailGrid::rows() const {
    std::vector<std::pair<QString, QString>> shown;
    for (const auto& [label, value] : cells_) {
        shown.emplace_back(label->text(), value->text());
    }
    return shown;
}

} // namespace ostrel
