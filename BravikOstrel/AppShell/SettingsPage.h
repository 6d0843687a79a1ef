#pragma once

#include "MainWindow/Theme.h"

#include <QWidget>
#include <string_view>

class QBoxLayout;

namespace ostrel {

// The frame of the settings window's simple pages: the header bar with the page's title and
// symbol, then the page's rows, 18 apart, in the top-left corner.
class SettingsPage : public QWidget {
    Q_OBJECT

public:
    SettingsPage(const Theme& theme, std::string_view symbolName, const QString& title,
                 QWidget* parent = nullptr);

protected:
    // At the left, at its natural width; a row whose height follows its width (wrapped text)
    // spans the page.
    void addRow(QWidget* row);
    const Theme& theme() const { return theme_; }

private:
    const Theme& theme_;
    QBoxLayout* rows_;
};

} // namespace ostrel
