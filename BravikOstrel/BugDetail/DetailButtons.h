#pragma once

#include "MainWindow/Theme.h"

#include <QColor>
#include <QString>
#include <string_view>

class QPushButton;
class QToolButton;
class QWidget;

// The two kinds of buttons of the detail pane and its sheets.
namespace ostrel::DetailButtons {

// A bordered button of small size: the symbol (when given) and the title, in the callout
// font; the tooltip is the help text.
QPushButton* bordered(const Theme& theme, std::string_view symbol, const QString& title,
                      const QString& help, QWidget* parent = nullptr);

// A plain button without a bezel that shows only the symbol, `side` points square, tinted.
QToolButton* plainSymbol(const Theme& theme, std::string_view symbol, const QColor& tint,
                         const QString& help, int side, QWidget* parent = nullptr);

// Shows another symbol on a button made above, in the text colour of bordered buttons.
void setSymbol(QPushButton& button, const Theme& theme, std::string_view symbol);

} // namespace ostrel::DetailButtons
