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
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    QTextLayout layout(laidOut, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(width);
        const qsizetype end = line.textStart() + line.textLength();
        if (lines.size() + 1 == limit && end < laidOut.size()) {
            const QString rest = laidOut.mid(line.textStart()).simplified();
            lines.append(QFontMetrics(font).elidedText(rest, Qt::ElideRight, width));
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
