#include "MainWindow/Theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QWidget>

namespace ostrel {
namespace {

// The text styles' sizes relative to the body's (13, 12 and 10 points where they come from).
constexpr double calloutScale = 12.0 / 13.0;
constexpr double captionScale = 10.0 / 13.0;

QColor fractions(double red, double green, double blue, double alpha = 1.0) {
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green),
                            static_cast<float>(blue), static_cast<float>(alpha));
}

QFont monospaced(double pointSize, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setStyleHint(QFont::Monospace);
    font.setPointSizeF(pointSize);
    font.setWeight(weight);
    return font;
}

Theme makeStandard() {
    const double body =
        QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 10.0;
    Theme theme;
    theme.background = fractions(0.08, 0.09, 0.06);
    theme.panel = fractions(0.09, 0.10, 0.08);
    theme.fieldBackground = fractions(0.12, 0.13, 0.10);
    theme.raisedPanel = QColor(30, 31, 28);
    theme.accent = fractions(0.65, 0.88, 0.18);
    theme.accentTint = fractions(0.65, 0.88, 0.18, 0.14);
    theme.link = fractions(0.40, 0.85, 0.94);
    theme.attachmentTint = fractions(0.68, 0.51, 1.0);
    theme.textPrimary = fractions(0.97, 0.97, 0.94);
    theme.textSecondary = fractions(0.61, 0.61, 0.54);
    theme.border = fractions(1.0, 1.0, 1.0, 0.1);
    theme.monoBody = monospaced(body, QFont::Normal);
    theme.monoCallout = monospaced(body * calloutScale, QFont::Normal);
    theme.monoCaption = monospaced(body * captionScale, QFont::Medium);
    return theme;
}

} // namespace

const Theme& Theme::standard() {
    static const Theme theme = makeStandard();
    return theme;
}

QPalette Theme::palette() const {
    QPalette palette;
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        const bool disabled = group == QPalette::Disabled;
        const QColor& text = disabled ? textSecondary : textPrimary;
        palette.setColor(group, QPalette::Window, background);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, fieldBackground);
        palette.setColor(group, QPalette::AlternateBase, panel);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::PlaceholderText, textSecondary);
        palette.setColor(group, QPalette::Button, panel);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::BrightText, textPrimary);
        palette.setColor(group, QPalette::Highlight, accent);
        palette.setColor(group, QPalette::HighlightedText, background);
        palette.setColor(group, QPalette::Link, link);
        palette.setColor(group, QPalette::LinkVisited, link);
        palette.setColor(group, QPalette::ToolTipBase, panel);
        palette.setColor(group, QPalette::ToolTipText, textPrimary);
        palette.setColor(group, QPalette::Light, raisedPanel.lighter(140));
        palette.setColor(group, QPalette::Midlight, raisedPanel.lighter(120));
        palette.setColor(group, QPalette::Mid, raisedPanel);
        palette.setColor(group, QPalette::Dark, background.darker(150));
        palette.setColor(group, QPalette::Shadow, Qt::black);
    }
    return palette;
}

void setTextColor(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    widget.setPalette(palette);
    widget.setForegroundRole(QPalette::WindowText);
}

} // namespace ostrel
