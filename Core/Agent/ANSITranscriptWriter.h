#pragma once

#include "Common/FileDescriptor.h"

#include <mutex>
#include <string>
#include <string_view>

namespace ostrel {

// Appends each chunk of one session's terminal output to its two transcripts: raw, byte
// for byte, and as plain text. Files are opened on the first append, created (readable by
// the user alone) with their folders when missing, and continued at their end, never
// truncated. Thread-safe: both files receive the chunks in the same order.
class ANSITranscriptWriter {
public:
    ANSITranscriptWriter(std::string ansiPath, std::string textPath);

    // Returns the chunk's plain text. Throws std::system_error or
    // std::filesystem::filesystem_error; a file opened before the failure stays open, and
    // when the plain transcript cannot be opened the chunk is written to neither file.
    std::string append(std::string_view chunk);

private:
    const std::string ansiPath_;
    const std::string textPath_;
    std::mutex mutex_;
    FileDescriptor ansiFile_;
    FileDescriptor textFile_;
};

} // namespace ostrel
