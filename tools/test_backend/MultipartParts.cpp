/*
 * Splits multipart/form-data bodies into named parts, keeping each part's content bytes unchanged,
 * and gives nothing as soon as the body strays from the exact layout it expects. multipartBoundary
 * takes the boundary from a content type. parseMultipart walks from one delimiter to the next,
 * cutting each part into a header block and its content. parsePart reads the header block, using
 * dispositionParameter and readQuoted for the quoted name and filename. Header names are matched
 * without regard to case, through strncasecmp.
 */
#include "test_backend/MultipartParts.h"

#include <strings.h>

namespace ostrel::testing {
namespace {

// Reads the quoted string that begins at `pos` (just after its opening quote), undoing
// backslash escapes.
std::optional<std::string> readQuoted(std::string_view text, std::size_t pos) {
    // A backslash makes the next character literal, so `a\"b"` gives `a"b`; a backslash that is
    // the last character is kept as it is. Text that ends with no closing quote gives nothing.
    std::string value;
    for (; pos < text.size(); ++pos) {
        if (text[pos] == '"') {
            return value;
        }
        if (text[pos] == '\\' && pos + 1 < text.size()) {
            ++pos;
        }
        value += text[pos];
    }
    return std::nullopt;
}

std::optional<std::string> dispositionParameter(std::string_view line, std::string_view name) {
    // The leading "; " keeps the search for "name" from matching inside "; filename=\"". The
    // parameter must have exactly this spacing and be quoted, or it is not found.
    const std::string key = "; " + std::string(name) + "=\"";
    const auto at = line.find(key);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    return readQuoted(line, at + key.size());
}

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() &&
           strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

// Header lines are split on CRLF, and the last line may have no CRLF after it. A part needs a
// form-data Content-Disposition line with a name, or the whole body is rejected; a later such line
// overwrites an earlier one.
std::optional<MultipartPart> parsePart(std::string_view headers, std::string_view content) {
    MultipartPart part;
    part.content = std::string(content);
    bool named = false;
    while (!headers.empty()) {
        const auto end = headers.find("\r\n");
        const std::string_view line = headers.substr(0, end);
        headers = end == std::string_view::npos ? std::string_view() : headers.substr(end + 2);
        if (startsWithIgnoringCase(line, "Content-Disposition: form-data")) {
            const auto name = dispositionParameter(line, "name");
            if (!name) {
                return std::nullopt;
            }
            part.name = *name;
            part.filename = dispositionParameter(line, "filename");
            named = true;
        } else if (startsWithIgnoringCase(line, "Content-Type: ")) {
            // 14 is the length of "Content-Type: ", so the part's content type is the rest of the
            // line.
            part.contentType = std::string(line.substr(14));
        }
    }
    if (!named) {
        return std::nullopt;
    }
    return part;
}

} // namespace

std::optional<std::string> multipartBoundary(std::string_view contentType) {
    constexpr std::string_view prefix = "multipart/form-data; boundary=";
    // The prefix is matched without regard to case, and everything after "boundary=" is taken as
    // the boundary, so "multipart/form-data; boundary=XYZ" gives "XYZ". An empty boundary gives
    // nothing.
    if (!startsWithIgnoringCase(contentType, prefix) || contentType.size() == prefix.size()) {
        return std::nullopt;
    }
    return std::string(contentType.substr(prefix.size()));
}

std::optional<std::vector<MultipartPart>> parseMultipart(std::string_view body,
                                                         std::string_view boundary) {
    const std::string delimiter = "--" + std::string(boundary);
    // The body must open with the delimiter itself; any text before the first delimiter makes it
    // malformed.
    if (body.substr(0, delimiter.size()) != delimiter) {
        return std::nullopt;
    }
    std::vector<MultipartPart> parts;
    std::size_t pos = delimiter.size();
    while (true) {
        // The closing "--" and CRLF must end the body exactly; any text after them fails the CRLF
        // check below.
        if (body.substr(pos, 4) == "--\r\n" && pos + 4 == body.size()) {
            return parts;
        }
        if (body.substr(pos, 2) != "\r\n") {
            return std::nullopt;
        }
        pos += 2;
        const auto headersEnd = body.find("\r\n\r\n", pos);
        if (headersEnd == std::string_view::npos) {
            return std::nullopt;
        }
        const auto contentStart = headersEnd + 4;
        // The CRLF in front of the next delimiter belongs to that delimiter, not to the content,
        // so the content ends before it.
        const auto contentEnd = body.find("\r\n" + delimiter, contentStart);
        if (contentEnd == std::string_view::npos) {
            return std::nullopt;
        }
        auto part = parsePart(body.substr(pos, headersEnd - pos),
                              body.substr(contentStart, contentEnd - contentStart));
        if (!part) {
            return std::nullopt;
        }
        parts.push_back(std::move(*part));
        // Moves past that CRLF and the delimiter to the CRLF of the next part or the closing "--".
        // With boundary "b", a content "X" starting at 10 ends at 11, and pos becomes 11 + 2 + 3 =
        // 16.
        pos = contentEnd + 2 + delimiter.size();
    }
}

} // namespace ostrel::testing
