#pragma once

#include <filesystem>
#include <string>

namespace ostrel {

// A file the user attached to a comment, as it goes into its multipart part.
struct CommentAttachment {
    std::string filename;  // the last path component, "attachment" when that is empty
    std::string mediaType; // from the file name's extension
    std::string contents;

    // Reads the whole file. Throws std::filesystem::filesystem_error (missing, no
    // permission, a folder, a read error).
    static CommentAttachment read(const std::filesystem::path& path);
};

} // namespace ostrel
