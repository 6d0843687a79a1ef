#pragma once

#include <QString>
#include <string_view>

// Text from the backend as the rows paint it: plain text (never markup), with control
// characters shown as blanks, invalid UTF-8 replaced, and cut to a length no row can show.
namespace ostrel::PlainText {

// One line: line breaks become blanks too.
QString line(std::string_view text);
// Several lines: a line feed stays a line break.
QString lines(std::string_view text);
// A tool tip that shows the text as it stands: a tool tip would otherwise read it as markup.
QString toolTip(const QString& text);

} // namespace ostrel::PlainText
