#pragma once

#include "Common/FileDescriptor.h"

#include <mutex>
#include <string>
#include <vector>

namespace ostrel {

// Appends the chunks of one session's terminal output to its two transcripts: raw, byte
// for byte, and as plain text. Files are opened on the first append, created (readable by
// the user alone) with their folders when missing, and continued at their end, never
// truncated. Thread-safe: both files receive the chunks in the same order.
class ANSITranscriptWriter {
public:
    ANSITranscriptWriter(std::string ansiPath, std::string textPath);

    // Puts the chunks, in order, into each file in one write, since a slow disk costs by the
    // write; each chunk's plain text is taken alone, as if appended by itself. Throws
    // std::system_error or std::filesystem::filesystem_error; a file opened before the failure
    // stays open, and when the plain transcript cannot be opened the chunks are written to neither
    // file.
    void append(const std::vector<std::string>& chunks);

private:
    const std::string ansiPath_;
    const std::string textPath_;
    std::mutex mutex_;
    FileDescriptor ansiFile_;
    FileDescriptor textFile_;
    // The plain text of the chunks being appended. It keeps its room from one append to the
    // next: a fresh string for each chunk of a batch made the allocator give back the batch's
    // memory at each end and fault it in again at the next.
    std::string text_;
};

} // namespace ostrel
