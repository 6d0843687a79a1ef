#include "MainWindow/PlainText.h"

#include <QWidget>
#include <algorithm>

namespace ostrel::PlainText {
namespace {

// Far more than two lines of the widest pane can hold.
constexpr qsizetype longestShown = 2000;

QString cleaned(std::string_view text, bool keepLineFeeds) {
    // Four bytes at most per character; a character cut here reads as U+FFFD.
    const std::size_t bytes = std::min(text.size(), static_cast<std::size_t>(4 * longestShown));
    QString shown = QString::fromUtf8(text.data(), static_cast<qsizetype>(bytes));
    shown.truncate(longestShown);
    for (QChar& c : shown) {
        const char16_t code = c.unicode();
        const bool lineBreak =
            code == u'\n' || code == QChar::LineSeparator || code == QChar::ParagraphSeparator;
        if (lineBreak && keepLineFeeds) {
            c = QChar::LineSeparator;
        } else if (lineBreak || code < 0x20 || (code >= 0x7F && code <= 0x9F)) {
            c = QChar(u' ');
        }
    }
    return shown;
}

} // namespace

QString line(std::string_view text) {
    return cleaned(text, false);
}

QString lines(std::string_view text) {
    return cleaned(text, true);
}

void setToolTip(QWidget& widget, const QString& text, Qt::WhiteSpaceMode spaces) {
    widget.setToolTip(Qt::convertFromPlainText(text, spaces));
    widget.setAccessibleDescription(text);
}

} // namespace ostrel::PlainText
