/*
 * Turns a file path and a byte count into the two labels an attachment row shows: a symbol name
 * picked from the lowercased extension, and a size in decimal units whose precision grows with the
 * unit.
 */
#include "Form/AttachmentLabels.h"

#include "Form/AttachmentFiles.h"

#include <QStringList>
#include <cmath>

namespace bravik::AttachmentLabels {
namespace {

// The value with at most `decimals` digits after the point, trailing zeros dropped.
QString decimal(double value, int decimals) {
    // Fixed notation pads to exactly `decimals` digits, so the zeros are stripped afterwards:
    // decimal(52.0, 1) gives "52.0", then "52.", then "52". The dot check keeps a whole number
    // such as "100" from losing zeros that matter.
    QString text = QString::number(value, 'f', decimals);
    if (text.contains(QLatin1Char('.'))) {
        while (text.endsWith(QLatin1Char('0'))) {
            text.chop(1);
        }
        if (text.endsWith(QLatin1Char('.'))) {
            text.chop(1);
        }
    }
    return text;
}

} // namespace

QString iconName(const QString& path) {
    static const QStringList photos = {"png", "jpg", "jpeg", "gif", "heic", "webp"};
    static const QStringList videos = {"mov", "mp4", "m4v"};
    static const QStringList texts = {"txt", "log", "json"};
    // Lowercasing lets "IMG.PNG" match "png"; a name without an extension gives an empty string,
    // which no list holds, so it falls through to "doc".
    const QString extension = AttachmentFiles::pathExtension(path).toLower();
    if (photos.contains(extension)) {
        return QStringLiteral("photo");
    }
    if (videos.contains(extension)) {
        return QStringLiteral("video");
    }
    if (extension == QLatin1String("pdf")) {
        return QStringLiteral("doc.richtext");
    }
    if (texts.contains(extension)) {
        return QStringLiteral("doc.text");
    }
    return QStringLiteral("doc");
}

QString fileSizeText(qint64 bytes) {
    if (bytes == 0) {
        return QStringLiteral("Zero KB");
    }
    if (bytes == 1) {
        return QStringLiteral("1 byte");
    }
    if (bytes < 1000) {
        return QString::number(bytes) + QStringLiteral(" bytes");
    }
    const double value = static_cast<double>(bytes);
    // Each limit is where rounding would reach the next unit: 999,499 bytes rounds to "999 KB",
    // but 999,500 would round to 1000 KB, so it goes to the MB branch and prints "1 MB".
    if (value < 999'500) {
        return QString::number(std::llround(value / 1e3)) + QStringLiteral(" KB");
    }
    // Likewise 999,950,000 bytes would print as "1000 MB", so from there it is shown in GB with
    // two decimals: 1,250,000,000 gives "1.25 GB".
    if (value < 999'950'000) {
        return decimal(value / 1e6, 1) + QStringLiteral(" MB");
    }
    return decimal(value / 1e9, 2) + QStringLiteral(" GB");
}

} // namespace bravik::AttachmentLabels
