/*
 * Builds the application's single dark Theme, scales proportional and monospaced fonts from the
 * application font's point size, and turns the colour tokens into a QPalette. standard() builds
 * the Theme through makeStandard on its first call and keeps it in a function-local static.
 * makeStandard reads QApplication::font, so that first call must come after the QApplication
 * exists. font and monoFont share one size formula and the headline's bold default. palette and
 * setTextColor carry the tokens onto widgets.
 */
#include "MainWindow/Theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QWidget>

namespace ostrel {
namespace {

// The text styles' sizes in points where they come from, against the body's 13.
constexpr double bodyReference = 13.0;

// The trailing return only covers a value outside the enum's named cases, and gives it the body's
// size.
double referenceSize(TextStyle style) {
    switch (style) {
    case TextStyle::largeTitle:
        return 26.0;
    case TextStyle::title2:
        return 17.0;
    case TextStyle::title3:
        return 15.0;
    case TextStyle::headline:
    case TextStyle::body:
        return 13.0;
    case TextStyle::callout:
        return 12.0;
    case TextStyle::caption:
    case TextStyle::caption2:
        return 10.0;
    }
    return bodyReference;
}

// The headline is the body's size at bold weight unless asked otherwise.
QFont::Weight defaultWeight(TextStyle style, QFont::Weight weight) {
    // A headline asked for at Normal becomes Bold, because Normal is also the default argument;
    // any other weight, or any other style, keeps the weight it was given.
    return style == TextStyle::headline && weight == QFont::Normal ? QFont::Bold : weight;
}

// The platform's fixed font, unless it comes out proportional (the family it names may stand
// for a proportional face where a desktop's font settings are absent): then whatever face the
// installed fonts offer for monospaced text.
QFont fixedPitchSystemFont() {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // QFontInfo describes the face actually matched, so this tests what the family resolves to,
    // not what it is named.
    if (!QFontInfo(font).fixedPitch()) {
        // Clearing both the families list and the family leaves only the fixed-pitch flag and the
        // Monospace hint to choose the face.
        font.setFamilies({});
        font.setFamily(QString());
        font.setFixedPitch(true);
    }
    font.setStyleHint(QFont::Monospace);
    return font;
}

QColor fractions(double red, double green, double blue, double alpha = 1.0) {
    return QColor::fromRgbF(static_cast<float>(red), static_cast<float>(green),
                            static_cast<float>(blue), static_cast<float>(alpha));
}

Theme makeStandard() {
    Theme theme;
    // pointSizeF is -1 when the application font is sized in pixels; then bodyPointSize keeps its
    // default of 10.
    if (QApplication::font().pointSizeF() > 0) {
        theme.bodyPointSize = QApplication::font().pointSizeF();
    }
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
    theme.systemRed = QColor(255, 69, 58);
    theme.systemOrange = QColor(255, 159, 10);
    // The mono fonts are made only after bodyPointSize is set, so they scale from the application
    // font and not from the default.
    theme.monoBody = theme.monoFont(TextStyle::body);
    theme.monoCallout = theme.monoFont(TextStyle::callout);
    theme.monoCaption = theme.monoFont(TextStyle::caption, QFont::Medium);
    return theme;
}

} // namespace

const Theme& Theme::standard() {
    // The function-local static is initialised exactly once, on the first call, even if several
    // threads make that first call.
    static const Theme theme = makeStandard();
    return theme;
}

QFont Theme::font(TextStyle style, QFont::Weight weight) const {
    QFont font = QApplication::font();
    // Scales by ratio to the body's 13. With bodyPointSize 13, largeTitle is 13 × 26 / 13 = 26.
    // With 10, caption is 10 × 10 / 13 ≈ 7.7.
    font.setPointSizeF(bodyPointSize * referenceSize(style) / bodyReference);
    font.setWeight(defaultWeight(style, weight));
    return font;
}

QFont Theme::monoFont(TextStyle style, QFont::Weight weight) const {
    QFont font = fixedPitchSystemFont();
    font.setPointSizeF(bodyPointSize * referenceSize(style) / bodyReference);
    font.setWeight(defaultWeight(style, weight));
    return font;
}

QPalette Theme::palette() const {
    QPalette palette;
    for (const QPalette::ColorGroup group :
         {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        // In the Disabled group, window, base and button text take the secondary colour;
        // BrightText and ToolTipText stay primary in every group.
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
        // The bevel shades come from raisedPanel: lighter(140) and lighter(120) are 40 % and 20 %
        // brighter, and Dark is the background at two thirds of its brightness.
        palette.setColor(group, QPalette::Light, raisedPanel.lighter(140));
        palette.setColor(group, QPalette::Midlight, raisedPanel.lighter(120));
        palette.setColor(group, QPalette::Mid, raisedPanel);
        palette.setColor(group, QPalette::Dark, background.darker(150));
        palette.setColor(group, QPalette::Shadow, Qt::black);
    }
    return palette;
}

QColor withOpacity(QColor colour, double opacity) {
    // Multiplies rather than replaces: a colour at alpha 0.5 with opacity 0.4 ends at 0.2.
    colour.setAlphaF(static_cast<float>(colour.alphaF() * opacity));
    return colour;
}

void setTextColor(QWidget& widget, const QColor& color) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    widget.setPalette(palette);
    // The foreground role is set as well, so the widget draws its text with the WindowText colour
    // just set.
    widget.setForegroundRole(QPalette::WindowText);
}

} // namespace ostrel
