/*
 * Derives the fonts and colours the theme has no token for. Monospaced titles scale the theme's
 * monospaced body font, while callout and caption take the application's proportional font at the
 * theme's sizes.
 */
#include "AppShell/ShellStyle.h"

#include <QApplication>

namespace ostrel::ShellStyle {
namespace {

// The text styles' sizes relative to the body's (17 and 15 points against 13).
constexpr double title2Scale = 17.0 / 13.0;
constexpr double title3Scale = 15.0 / 13.0;

// Multiplies the point size, so a 13-point body gives 17 points for title 2 and 15 for title 3,
// keeping the theme's own scaling.
QFont scaled(QFont font, double scale, QFont::Weight weight) {
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setWeight(weight);
    return font;
}

QFont proportional(const QFont& size, QFont::Weight weight) {
    QFont font = QApplication::font();
    font.setPointSizeF(size.pointSizeF());
    font.setWeight(weight);
    return font;
}

} // namespace

QColor systemOrange() {
    return QColor(255, 159, 10);
}

QColor systemRed() {
    return QColor(255, 69, 58);
}

QFont monoTitle2(const Theme& theme) {
    return scaled(theme.monoBody, title2Scale, QFont::DemiBold);
}

QFont monoTitle3(const Theme& theme) {
    return scaled(theme.monoBody, title3Scale, QFont::DemiBold);
}

QFont callout(const Theme& theme, QFont::Weight weight) {
    return proportional(theme.monoCallout, weight);
}

QFont caption(const Theme& theme, QFont::Weight weight) {
    return proportional(theme.monoCaption, weight);
}

QColor withOpacity(QColor colour, double opacity) {
    // Multiplies the alpha already there rather than replacing it, so a colour at 0.5 with opacity
    // 0.4 ends at 0.2.
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

} // namespace ostrel::ShellStyle
