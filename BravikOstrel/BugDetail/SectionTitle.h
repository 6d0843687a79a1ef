#pragma once

#include "AppShell/ShellWidgets.h"
#include "MainWindow/Theme.h"

#include <string_view>

namespace ostrel {

// The heading of a section of the detail pane: the symbol in the accent colour, then the
// title in the semibold monospaced callout font.
class SectionTitle final : public QWidget {
public:
    SectionTitle(const QString& title, std::string_view icon, const Theme& theme,
                 QWidget* parent = nullptr);

    QString title() const;

private:
    QLabel* symbol_;
    QLabel* title_;
};

} // namespace ostrel
