/*
 * Writes batches of terminal output to two transcripts: the raw bytes and their plain text.
 * `append` turns every chunk into the reused `text_` buffer while holding the mutex. It opens each
 * file on first use through `openForAppending`, then hands each file to `writeAll` as gathered
 * vectors built by `vectorsOf`: the raw chunks go out first, then the single plain-text string.
 * The vectors point into the caller's chunks and into `text_`, so neither may change until
 * `writeAll` returns; the lock and the const reference keep them unchanged for the whole call.
 */
#include "Agent/ANSITranscriptWriter.h"

#include "Agent/ANSIPlainTextConverter.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <filesystem>
#include <span>
#include <sys/uio.h>
#include <system_error>

namespace ostrel {
namespace {

// Creates the missing parent folders first so that a path in a new folder opens; a bare file name
// has an empty parent and skips this. `O_APPEND` puts every write at the file's current end, and
// mode 0600 applies only when the file is created.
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

// The pieces as one gathered write takes them, the empty ones left out.
std::vector<iovec> vectorsOf(std::span<const std::string> pieces) {
    std::vector<iovec> vectors;
    vectors.reserve(pieces.size());
    for (const std::string& piece : pieces) {
        if (!piece.empty()) {
            // The `iovec` base is a non-const pointer, but `writev` only reads through it.
            vectors.push_back({const_cast<char*>(piece.data()), piece.size()});
        }
    }
    return vectors;
}

// Writes the pieces in order with as few calls as the system allows, without copying them
// into one block: a flood's batch of a megabyte, copied, cost a fresh mapping each time.
void writeAll(const FileDescriptor& file, std::vector<iovec> vectors, const std::string& path) {
    std::size_t next = 0;
    while (next < vectors.size()) {
        // One `writev` accepts at most `IOV_MAX` entries, so a longer batch goes out over several
        // calls.
        const auto count = static_cast<int>(std::min<std::size_t>(vectors.size() - next, IOV_MAX));
        const ssize_t written = ::writev(file.get(), &vectors[next], count);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw std::system_error(errno, std::generic_category(), path);
        }
        // Skips the entries written in full and trims the one cut short. Example: entries of 3 and
        // 5 bytes with 4 written: the first entry is consumed, `left` is 1, and the second entry
        // is advanced by 1 byte to 4 bytes, so the next call resumes there.
        auto left = static_cast<std::size_t>(written);
        while (next < vectors.size() && left >= vectors[next].iov_len) {
            left -= vectors[next].iov_len;
            ++next;
        }
        if (left > 0) {
            vectors[next].iov_base = static_cast<char*>(vectors[next].iov_base) + left;
            vectors[next].iov_len -= left;
        }
    }
}

} // namespace

ANSITranscriptWriter::ANSITranscriptWriter(std::string ansiPath, std::string textPath)
    : ansiPath_(std::move(ansiPath)), textPath_(std::move(textPath)) {}

void ANSITranscriptWriter::append(const std::vector<std::string>& chunks) {
    std::lock_guard lock(mutex_);
    // Clearing keeps the buffer's capacity for the next batch.
    text_.clear();
    for (const std::string& chunk : chunks) {
        ANSIPlainTextConverter::appendPlainText(chunk, text_);
    }
    if (!ansiFile_.isOpen()) {
        ansiFile_ = openForAppending(ansiPath_);
    }
    if (!textFile_.isOpen()) {
        textFile_ = openForAppending(textPath_);
    }
    // The raw file is written before the plain one, so a failure here leaves the plain transcript
    // untouched for this batch.
    writeAll(ansiFile_, vectorsOf(chunks), ansiPath_);
    writeAll(textFile_, vectorsOf({&text_, 1}), textPath_);
}

} // namespace ostrel
