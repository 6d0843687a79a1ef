/*
 * Builds the tab strip: a sideways scroll area around a horizontal row of TerminalTabCell widgets.
 * The row follows the model's tab store. A change in the tab list throws away every cell and
 * builds new ones. A change of focus only restyles the existing cells.
 */
#include "TerminalTabs/TerminalTabBar.h"

#include "MainWindow/SidewaysScrollArea.h"
#include "TerminalTabs/TerminalTabCell.h"

#include <QHBoxLayout>

namespace ostrel {

TerminalTabBar::TerminalTabBar(TerminalSessionModel& model, const Theme& theme, QWidget* parent)
    : UnderlinedPanel(parent), model_(model), theme_(theme) {
    setColors(theme.panel, theme.border, 1);
    auto* scroll = new SidewaysScrollArea(this);
    scroll->setFocusPolicy(Qt::NoFocus); // its tabs take the focus
    auto* strip = new QWidget(scroll);
    strip->setAutoFillBackground(false);
    row_ = new QHBoxLayout(strip);
    row_->setSpacing(0);
    row_->setContentsMargins(0, 0, 0, 0);
    // The stretch stays last. Cells are inserted at index cells_.size(), in front of it, so they
    // pack to the left; with two cells the third goes in at 2 and the stretch moves to 3.
    row_->addStretch(1);
    scroll->setWidget(strip);

    auto* layout = new QHBoxLayout(this);
    // The bottom margin of 1 keeps the panel's underline clear, which is why the fixed height adds
    // 1 to the cell height.
    layout->setContentsMargins(0, 0, 0, 1);
    layout->addWidget(scroll);
    setFixedHeight(TerminalTabCell::preferredHeight(theme) + 1);

    const TerminalTabStore& tabs = model.terminalTabs();
    connect(&tabs, &TerminalTabStore::tabsChanged, this, &TerminalTabBar::rebuild);
    connect(&tabs, &TerminalTabStore::focusedTabIDChanged, this, &TerminalTabBar::showFocus);
    // The signals report only later changes, so the tabs already open are built here.
    rebuild();
}

void TerminalTabBar::rebuild() {
    // Later: the click that closed a tab may still be running in its cell.
    for (TerminalTabCell* cell : cells_) {
        row_->removeWidget(cell);
        // Hidden now so the old cell vanishes at once, even though its deletion waits.
        cell->hide();
        cell->deleteLater();
    }
    cells_.clear();
    const auto& focused = model_.terminalTabs().focusedTabID();
    for (const auto& tab : model_.terminalTabs().tabs()) {
        auto* cell = new TerminalTabCell(model_, tab, focused == tab->id(), theme_);
        row_->insertWidget(static_cast<int>(cells_.size()), cell);
        cells_.push_back(cell);
    }
}

void TerminalTabBar::showFocus() {
    const auto& focused = model_.terminalTabs().focusedTabID();
    for (TerminalTabCell* cell : cells_) {
        // Every cell is checked, so the one that lost focus is turned off and the new one is
        // turned on.
        cell->setFocused(focused == cell->tab()->id());
    }
}

} // namespace ostrel
