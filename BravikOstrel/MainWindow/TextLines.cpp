/*
 * Wraps text with QTextLayout into at most `limit` trimmed lines, and ends the last kept line with
 * an ellipsis when text remains after it.
 */
#include "MainWindow/TextLines.h"

#include <QFontMetrics>
#include <QTextLayout>

namespace ostrel {

QStringList limitedLines(const QString& text, const QFont& font, int width, int limit) {
    QStringList lines;
    if (text.isEmpty() || width <= 0 || limit <= 0) {
        return lines;
    }
    QString laidOut = text;
    // QTextLayout breaks lines at LineSeparator; swapping one character for one keeps every
    // textStart offset valid in both strings.
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const qsizetype end = line.textStart() + line.textLength();
        // Only the limit-th line can get "…", and only when its end falls short of the text's end;
        // a line that ends exactly at the end stays plain.
        if (lines.size() + 1 == limit && end < laidOut.size()) {
            // More follows: the line ends in "…", after its own text when that leaves room.
            const QFontMetrics metrics(font);
            const QString own =
                laidOut.mid(line.textStart(), line.textLength()).trimmed() + QChar(0x2026);
            // When the line plus "…" is wider than `width`, elidedText instead fits all the
            // remaining text, with its whitespace collapsed, into the width.
            lines.append(metrics.horizontalAdvance(own) <= width
                             ? own
                             : metrics.elidedText(laidOut.mid(line.textStart()).simplified(),
                                                  Qt::ElideRight, width));
            break;
        }
        lines.append(laidOut.mid(line.textStart(), line.textLength()).trimmed());
        if (lines.size() == limit) {
            break;
        }
    }
    layout.endLayout();
    return lines;
}

} // namespace ostrel
