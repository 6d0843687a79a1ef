#include "Agent/ANSITranscriptWriter.h"

#include "Agent/ANSIPlainTextConverter.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <system_error>

namespace ostrel {
namespace {

FileDescriptor openForAppending(const std::string& path) {
    const auto folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) {
        std::filesystem::create_directories(folder);
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) {
        throw std::system_error(errno, std::generic_category(), path);
    }
    return FileDescriptor(fd);
}

void writeAll(const FileDescriptor& file, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(file.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), path);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
}

} // namespace

ANSITranscriptWriter::ANSITranscriptWriter(std::string ansiPath, std::string textPath)
    : ansiPath_(std::move(ansiPath)), textPath_(std::move(textPath)) {}

std::string ANSITranscriptWriter::append(const std::vector<std::string>& chunks) {
    std::size_t size = 0;
    for (const std::string& chunk : chunks) {
        size += chunk.size();
    }
    std::string raw;
    std::string text;
    raw.reserve(size);
    text.reserve(size);
    for (const std::string& chunk : chunks) {
        raw += chunk;
        text += ANSIPlainTextConverter::plainText(chunk);
    }
    std::lock_guard lock(mutex_);
    if (!ansiFile_.isOpen()) {
        ansiFile_ = openForAppending(ansiPath_);
    }
    if (!textFile_.isOpen()) {
        textFile_ = openForAppending(textPath_);
    }
    writeAll(ansiFile_, raw, ansiPath_);
    writeAll(textFile_, text, textPath_);
    return text;
}

} // namespace ostrel
