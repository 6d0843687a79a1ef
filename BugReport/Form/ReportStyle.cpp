#include "Form/ReportStyle.h"

#include <QApplication>
#include <QFontDatabase>

namespace bravik::ReportStyle {
namespace {

// The sizes of the text styles against the body's, as the platform sets them (13 points).
double scale(TextStyle style) {
    switch (style) {
    case TextStyle::headline:
    case TextStyle::body:
        return 1.0;
    case TextStyle::callout:
        return 12.0 / 13.0;
    case TextStyle::subheadline:
        return 11.0 / 13.0;
    case TextStyle::caption:
    case TextStyle::footnote:
        return 10.0 / 13.0;
    }
    return 1.0;
}

QString css(const QColor& color) {
    return color.name(QColor::HexRgb);
}

} // namespace

QFont font(TextStyle style, QFont::Weight weight) {
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    const double body =
        QApplication::font().pointSizeF() > 0 ? QApplication::font().pointSizeF() : 10.0;
    font.setPointSizeF(body * scale(style));
    font.setWeight(style == TextStyle::headline && weight == QFont::Normal ? QFont::DemiBold
                                                                           : weight);
    return font;
}

QString styleSheet(const ReportPalette& palette) {
    return QStringLiteral(R"(
        #reportForm { background: %1; }
        #reportBar { background: %2; }
        #reportRule { background: %5; border: none; }
        #reportScroll, #reportScrollContent, #attachmentList, #attachmentListContent {
            background: transparent; border: none;
        }
        QLabel { color: %6; background: transparent; }
        QLabel#mutedText { color: %7; }
        QLabel#promptGlyph { color: %8; }
        QLabel#errorText { color: %9; }
        QLabel#attachmentIcon { color: %7; }
        #summaryField {
            background: %3; color: %6; border: 1px solid %5; border-radius: 6px;
            padding: 9px 11px; selection-background-color: %5;
        }
        #descriptionBox {
            background: %3; color: %6; border: 1px solid %5; border-radius: 6px; padding: 7px;
            selection-background-color: %5;
        }
        #logsBox { background: %3; border: 1px solid %5; border-radius: 6px; }
        #attachmentRow { background: %4; border: 1px solid %5; border-radius: 4px; }
        #addFileButton {
            background: transparent; border: 1px solid %5; border-radius: 6px;
            padding: 7px 11px; color: %6; text-align: left;
        }
        #removeButton { background: transparent; border: none; color: %9; }
        #cancelButton {
            background: transparent; color: %6; border: 1px solid %5; border-radius: 6px;
            padding: 7px 13px;
        }
        #sendButton {
            background: transparent; color: %8; border: 1px solid %8; border-radius: 6px;
            padding: 7px 13px;
        }
        #sendButton:disabled { color: %7; border-color: %5; }
        QScrollBar:vertical { background: transparent; width: 8px; margin: 2px; }
        QScrollBar::handle:vertical { background: %5; border-radius: 2px; min-height: 24px; }
        QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }
        QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }
    )")
        .arg(css(palette.window), css(palette.bar), css(palette.field), css(palette.row),
             css(palette.rule), css(palette.text), css(palette.muted), css(palette.prompt),
             css(palette.error));
}

} // namespace bravik::ReportStyle
