/*
 * Builds a comment attachment from a file on disk. `read` takes the last path component as the
 * name, falling back to "attachment", and asks `mediaTypeForFilename` for the type. It then loads
 * every byte through `readWholeFile`, which turns any failure to open or read into
 * std::filesystem::filesystem_error carrying the errno value.
 */
#include "Backend/CommentAttachment.h"

#include "Backend/MediaTypes.h"
#include "Common/FileDescriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <system_error>
#include <unistd.h>

namespace ostrel {
namespace {

[[noreturn]] void throwReadError(const std::filesystem::path& path, int error) {
    throw std::filesystem::filesystem_error("Cannot read the attachment", path,
                                            std::error_code(error, std::generic_category()));
}

std::string readWholeFile(const std::filesystem::path& path) {
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) {
        throwReadError(path, errno);
    }
    std::string contents;
    char buffer[64 * 1024];
    while (true) {
        const ssize_t count = ::read(file.get(), buffer, sizeof buffer);
        // A read interrupted by a signal is tried again rather than reported as a failure.
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            throwReadError(path, errno);
        }
        // Zero bytes means end of file, so an empty file gives an empty string.
        if (count == 0) {
            return contents;
        }
        contents.append(buffer, static_cast<std::size_t>(count));
    }
}

} // namespace

CommentAttachment CommentAttachment::read(const std::filesystem::path& path) {
    CommentAttachment attachment;
    attachment.filename = path.filename().string();
    if (attachment.filename.empty()) {
        attachment.filename = "attachment";
    }
    attachment.mediaType = mediaTypeForFilename(path.filename().string());
    attachment.contents = readWholeFile(path);
    return attachment;
}

} // namespace ostrel
