#pragma once

#include "MainWindow/Theme.h"

#include <QTabBar>

namespace ostrel {

// The settings window's tab bar. It is a stop of the Tab chain, where the arrows choose a page,
// and while it has the focus the ring goes round its current tab, which the arrows move.
class SettingsTabBar final : public QTabBar {
    Q_OBJECT

public:
    explicit SettingsTabBar(const Theme& theme, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Theme theme_;
};

} // namespace ostrel
