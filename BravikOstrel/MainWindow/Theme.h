#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>

class QWidget;

namespace ostrel {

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

    // Made once, on first use, after the QApplication.
    static const Theme& standard();

    // Window and base colours, text, buttons, selection, links and tool tips from the tokens;
    // disabled text in the secondary colour.
    QPalette palette() const;
};

// Text of the widget (a label, say) in the colour, whatever its parent's role.
void setTextColor(QWidget& widget, const QColor& color);

} // namespace ostrel
