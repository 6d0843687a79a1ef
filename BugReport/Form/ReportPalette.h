#pragma once

#include <QColor>
#include <QPalette>

namespace bravik {

// The report form's own colours, one set for a dark desktop and one for a light one. All
// opaque sRGB.
struct ReportPalette {
    QColor window; // the whole form
    QColor bar;    // header and footer bars
    QColor field;  // summary field, description box, logs box
    QColor row;    // attachment rows
    QColor rule;   // bar rules, box outlines, neutral button outlines
    QColor text;   // primary text
    QColor muted;  // subtitle, placeholders, hints, icons and sizes, disabled send text
    QColor prompt; // ">", "$", "●", "[+]", the enabled send button
    QColor error;  // the error line and the remove glyph

    static ReportPalette dark();
    static ReportPalette light();
    // Dark when the palette's window colour has a lightness below one half.
    static bool isDark(const QPalette& palette);
    static ReportPalette matching(const QPalette& palette);
};

} // namespace bravik
