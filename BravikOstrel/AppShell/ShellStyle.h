#pragma once

#include "MainWindow/Theme.h"

#include <QColor>
#include <QFont>

// What the shell's views paint with besides the theme's tokens: the platform colours the
// views name, and the text styles the theme has no token for.
namespace ostrel::ShellStyle {

QColor systemOrange();
QColor systemRed();

// The monospaced title fonts (title 2 and title 3), semibold, scaled like the theme's fonts.
QFont monoTitle2(const Theme& theme);
QFont monoTitle3(const Theme& theme);
// The proportional system font at the callout and caption sizes.
QFont callout(const Theme& theme, QFont::Weight weight = QFont::Normal);
QFont caption(const Theme& theme, QFont::Weight weight = QFont::Normal);

// The colour at the opacity.
QColor withOpacity(QColor colour, double opacity);

} // namespace ostrel::ShellStyle
