#pragma once

#include <QFont>
#include <QString>
#include <QStringList>

namespace ostrel {

// The text broken into lines at the width, at most `limit` of them; the last ends in "…"
// when more text follows. Line breaks in the text are kept.
QStringList limitedLines(const QString& text, const QFont& font, int width, int limit);

} // namespace ostrel
