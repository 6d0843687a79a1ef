#pragma once

#include <QColor>
#include <QPixmap>
#include <QString>

// The report library's own drawings of the symbols its form shows ("photo", "video",
// "doc.richtext", "doc.text", "doc"), so that it needs no icon theme of the application.
namespace bravik::ReportIcons {

// A widget that shows a symbol keeps its name in this property, so tests can check it.
inline constexpr const char* symbolNameProperty = "symbolName";

bool has(const QString& symbolName);

// The symbol in one colour, `size` points square at the device pixel ratio; an empty pixmap
// for a symbol the library does not draw.
QPixmap pixmap(const QString& symbolName, const QColor& color, int size,
               qreal devicePixelRatio = 1.0);

} // namespace bravik::ReportIcons
