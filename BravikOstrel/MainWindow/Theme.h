#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace ostrel {

// The platform's text styles, by their sizes relative to the body's.
enum class TextStyle { largeTitle, title2, title3, headline, body, callout, caption, caption2 };

// The application's one fixed dark palette, slightly green-tinted with a lime accent, and its
// monospaced type. Views take the Theme they are given and paint with its tokens; windows and
// sheets that paint with it take their QPalette from `palette()`. QApplication's own palette
// stays the desktop's.
struct Theme {
    QColor background;
    QColor panel;
    QColor fieldBackground;
    QColor raisedPanel;
    QColor accent;
    QColor accentTint; // the accent at opacity 0.14
    QColor link;
    QColor attachmentTint;
    QColor textPrimary;
    QColor textSecondary;
    QColor border; // white at opacity 0.1
    // The monospaced system font at the sizes of the body, callout and caption text styles,
    // scaled from the application's font; the caption at medium weight.
    QFont monoBody;
    QFont monoCallout;
    QFont monoCaption;
    // The two platform colours the views name beside the tokens (their dark-appearance
    // values).
    QColor systemRed;
    QColor systemOrange;
    // The application font's size, which stands for the body text style.
    double bodyPointSize = 10.0;

    // Made once, on first use, after the QApplication.
    static const Theme& standard();

    // Window and base colours, text, buttons, selection, links and tool tips from the tokens;
    // disabled text in the secondary colour.
    QPalette palette() const;

    // The system font of the text style, proportional or monospaced, scaled from the body.
    QFont font(TextStyle style, QFont::Weight weight = QFont::Normal) const;
    QFont monoFont(TextStyle style, QFont::Weight weight = QFont::Normal) const;
};

// The colour with its opacity multiplied by `opacity`.
QColor withOpacity(QColor colour, double opacity);

// Text of the widget (a label, say) in the colour, whatever its parent's role.
void setTextColor(QWidget& widget, const QColor& color);

} // namespace ostrel
