/*
 * Classifies and reads files by path. inspect reports a path's kind and size, and readRegularFile
 * returns a whole regular file's bytes or nothing. The last two functions split out a path's name
 * and its extension.
 */
#include "Form/AttachmentFiles.h"

#include "Common/FileDescriptor.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bravik::AttachmentFiles {

Facts inspect(const QString& path) {
    struct stat status {};
    // stat follows symlinks, so a link to a regular file counts as regular. Any failure reports
    // unreadable with size 0.
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        return {Kind::unreadable, 0};
    }
    if (!S_ISREG(status.st_mode)) {
        return {Kind::other, 0};
    }
    return {Kind::regular, static_cast<qint64>(status.st_size)};
}

std::optional<QByteArray> readRegularFile(const QString& path) {
    // Opened without waiting, so that a FIFO put at the path meanwhile cannot block the open;
    // the check below refuses it before any read.
    const ostrel::FileDescriptor file(
        ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) {
        return std::nullopt;
    }
    QByteArray bytes;
    // The size only sizes the buffer; reading continues until end of file, whatever the file holds
    // by then.
    bytes.reserve(static_cast<qsizetype>(status.st_size));
    char chunk[64 * 1024];
    while (true) {
        const ssize_t count = ::read(file.get(), chunk, sizeof chunk);
        if (count == 0) {
            return bytes;
        }
        // An interrupted read is retried, while any other error discards what was read.
        if (count < 0 && errno != EINTR) {
            return std::nullopt;
        }
        if (count > 0) {
            bytes.append(chunk, count);
        }
    }
}

QString fileName(const QString& path) {
    // Without a slash, lastIndexOf gives -1, so the whole path is the name.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

QString pathExtension(const QString& path) {
    const QString name = fileName(path);
    const auto dot = name.lastIndexOf(QLatin1Char('.'));
    // The last dot wins: "a.tar.gz" gives "gz", ".bashrc" gives "bashrc", and "a" gives an empty
    // string.
    return dot < 0 ? QString() : name.mid(dot + 1);
}

} // namespace bravik::AttachmentFiles
