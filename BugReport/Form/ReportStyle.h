#pragma once

#include "Form/ReportPalette.h"

#include <QFont>
#include <QString>

// The terminal look of the report form: monospaced type at the platform's text styles, and
// the style sheet that paints the form's parts (by object name) in a palette's colours.
namespace bravik::ReportStyle {

enum class TextStyle { headline, subheadline, body, callout, caption, footnote };

// The monospaced system font at the style's size, which follows the application's font size.
QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);

QString styleSheet(const ReportPalette& palette);

} // namespace bravik::ReportStyle
