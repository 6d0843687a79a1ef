/*
 * Maps a file name to a MIME type by taking the text after its last dot, folding ASCII capitals to
 * lower case and looking it up in a fixed table, with "application/octet-stream" for any name the
 * table does not match.
 */
#include "Backend/MediaTypes.h"

#include <algorithm>
#include <array>
#include <utility>

namespace ostrel {

std::string mediaTypeForFilename(std::string_view filename) {
    // Registered types of what bug reports carry: screenshots, recordings, logs, archives.
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 30> table{{
        {"png", "image/png"},         {"jpg", "image/jpeg"},        {"jpeg", "image/jpeg"},
        {"gif", "image/gif"},         {"heic", "image/heic"},       {"webp", "image/webp"},
        {"tif", "image/tiff"},        {"tiff", "image/tiff"},       {"bmp", "image/bmp"},
        {"svg", "image/svg+xml"},     {"txt", "text/plain"},        {"log", "text/plain"},
        {"md", "text/markdown"},      {"csv", "text/csv"},          {"html", "text/html"},
        {"htm", "text/html"},         {"css", "text/css"},          {"xml", "application/xml"},
        {"json", "application/json"}, {"pdf", "application/pdf"},   {"zip", "application/zip"},
        {"gz", "application/gzip"},   {"tar", "application/x-tar"}, {"mov", "video/quicktime"},
        {"mp4", "video/mp4"},         {"m4v", "video/x-m4v"},       {"webm", "video/webm"},
        {"mp3", "audio/mpeg"},        {"wav", "audio/wav"},         {"m4a", "audio/mp4"},
    }};
    // The last dot is used, so "logs.tar.gz" gives "gz" and "application/gzip", not the tar type;
    // a name ending in "." yields an empty extension, which matches nothing.
    const auto dot = filename.rfind('.');
    if (dot == std::string_view::npos) {
        return "application/octet-stream";
    }
    std::string extension(filename.substr(dot + 1));
    // Only A to Z are folded; each byte is read as unsigned char, so bytes of non-ASCII names pass
    // through unchanged, and "SHOT.PNG" becomes "png", giving "image/png".
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    // A linear scan over thirty entries; the table holds each extension once, so the order of
    // entries does not change the result.
    for (const auto& [known, type] : table) {
        if (extension == known) {
            return std::string(type);
        }
    }
    return "application/octet-stream";
}

} // namespace ostrel
