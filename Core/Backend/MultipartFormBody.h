#pragma once

#include <string>
#include <string_view>

namespace ostrel {

// A multipart/form-data body assembled in memory, part by part.
class MultipartFormBody {
public:
    explicit MultipartFormBody(std::string boundary) : boundary_(std::move(boundary)) {}

    // "multipart/form-data; boundary=" and the boundary.
    std::string contentType() const;

    // Makes room for this many bytes of parts in all, so that a large body grows in place
    // instead of being copied as it grows.
    void reserve(std::size_t bytes) { bytes_.reserve(bytes); }

    void addText(std::string_view name, std::string_view value);
    // `filename` is escaped for its quoted header parameter (see escapedFilename).
    void addFile(std::string_view name, std::string_view filename, std::string_view mediaType,
                 std::string_view contents);
    // Appends the closing delimiter and hands over the bytes.
    std::string finish() &&;

    // Backslashes doubled, double quotes preceded by a backslash, carriage returns and line
    // feeds removed; everything else, non-ASCII included, unchanged.
    static std::string escapedFilename(std::string_view filename);

private:
    void beginPart();

    std::string boundary_;
    std::string bytes_;
};

} // namespace ostrel
