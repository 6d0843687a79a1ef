#pragma once

#include <QString>
#include <QTextDocument>
#include <string_view>

class QWidget;

// Text from the backend as the rows paint it: plain text (never markup), with control
// characters shown as blanks, invalid UTF-8 replaced, and cut to a length no row can show.
namespace ostrel::PlainText {

// One line: line breaks become blanks too.
QString line(std::string_view text);
// Several lines: a line feed stays a line break.
QString lines(std::string_view text);
// Gives the widget a tool tip that shows the text as it stands (a tool tip would otherwise
// read it as markup), and the text itself as what screen readers read, not the markup that
// keeps it plain.
void setToolTip(QWidget& widget, const QString& text,
                Qt::WhiteSpaceMode spaces = Qt::WhiteSpaceNormal);

} // namespace ostrel::PlainText
