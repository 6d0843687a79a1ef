/*
 * Paints the stock tab bar and, while the bar has the focus and holds at least one tab
 * (currentIndex is -1 without one), draws the theme's focus ring round the current tab's
 * rectangle.
 */
#include "AppShell/SettingsTabBar.h"

#include "MainWindow/FocusRing.h"

#include <QPainter>

namespace ostrel {

SettingsTabBar::SettingsTabBar(const Theme& theme, QWidget* parent)
    : QTabBar(parent), theme_(theme) {
    FocusRing::drawsOwnRing(*this);
}

void SettingsTabBar::paintEvent(QPaintEvent* event) {
    QTabBar::paintEvent(event);
    if (hasFocus() && currentIndex() >= 0) {
        QPainter painter(this);
        FocusRing::paint(painter, tabRect(currentIndex()), theme_);
    }
}

} // namespace ostrel
