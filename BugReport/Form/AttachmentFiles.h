#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

// The files a report form attaches: what they are, and their bytes. Only regular files are
// read: a FIFO or a device could block a reader for good.
namespace bravik::AttachmentFiles {

enum class Kind {
    regular,
    other,      // a FIFO, a device, a folder, a socket
    unreadable, // gone, or not ours to look at
};

struct Facts {
    Kind kind = Kind::unreadable;
    qint64 size = 0; // for a regular file
};

// What the path names, links followed.
Facts inspect(const QString& path);

// The whole file, as long as it is now; nothing when it cannot be read or is no regular file.
std::optional<QByteArray> readRegularFile(const QString& path);

// The last component of the path.
QString fileName(const QString& path);
// The text after the last "." of the file name; empty when it has none.
QString pathExtension(const QString& path);

} // namespace bravik::AttachmentFiles
