#include "Form/ReportPalette.h"

namespace bravik {
namespace {

QColor rgb(double red, double green, double blue) {
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green),
                            static_cast<float>(blue));
}

QColor white(double value) {
    return rgb(value, value, value);
}

// The desktop's red for errors, as the platform's own alerts show it.
const QColor systemRed = QColor::fromRgb(255, 59, 48);

} // namespace

ReportPalette ReportPalette::dark() {
    return {rgb(0.06, 0.06, 0.07), rgb(0.09, 0.09, 0.10), rgb(0.10, 0.10, 0.11),
            rgb(0.12, 0.12, 0.13), white(0.22),           white(0.92),
            white(0.55),           rgb(0.45, 0.95, 0.55), systemRed};
}

ReportPalette ReportPalette::light() {
    return {white(1.0),  white(0.97), white(0.985),          white(0.97), white(0.85),
            white(0.10), white(0.45), rgb(0.10, 0.55, 0.20), systemRed};
}

bool ReportPalette::isDark(const QPalette& palette) {
    return palette.color(QPalette::Window).lightnessF() < 0.5;
}

ReportPalette ReportPalette::matching(const QPalette& palette) {
    return isDark(palette) ? dark() : light();
}

} // namespace bravik
