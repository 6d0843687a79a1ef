/*
 * Builds a multipart/form-data body by appending every part to one string: each part opens with
 * "--" and the boundary, carries a Content-Disposition header (plus Content-Type for files), a
 * blank line, the raw value and CRLF. Parts must all be added before finish, which writes the
 * closing delimiter and moves the bytes out.
 */
#include "Backend/MultipartFormBody.h"

namespace ostrel {

std::string MultipartFormBody::contentType() const {
    return "multipart/form-data; boundary=" + boundary_;
}

void MultipartFormBody::beginPart() {
    bytes_ += "--";
    bytes_ += boundary_;
    bytes_ += "\r\n";
}

void MultipartFormBody::addText(std::string_view name, std::string_view value) {
    beginPart();
    bytes_ += "Content-Disposition: form-data; name=\"";
    bytes_ += name;
    bytes_ += "\"\r\n\r\n";
    bytes_ += value;
    bytes_ += "\r\n";
}

void MultipartFormBody::addFile(std::string_view name, std::string_view filename,
                                std::string_view mediaType, std::string_view contents) {
    beginPart();
    bytes_ += "Content-Disposition: form-data; name=\"";
    bytes_ += name;
    bytes_ += "\"; filename=\"";
    bytes_ += escapedFilename(filename);
    bytes_ += "\"\r\nContent-Type: ";
    bytes_ += mediaType;
    bytes_ += "\r\n\r\n";
    bytes_ += contents;
    bytes_ += "\r\n";
}

// Callable only on an rvalue, as std::move(body).finish(); the object's buffer is moved from
// afterwards, so no part should be added later.
std::string MultipartFormBody::finish() && {
    bytes_ += "--";
    bytes_ += boundary_;
    bytes_ += "--\r\n";
    return std::move(bytes_);
}

// Dropping CR and LF keeps a name from ending the header line early; for example a"b, CR, LF and
// ".png" becomes a\"b.png.
std::string MultipartFormBody::escapedFilename(std::string_view filename) {
    std::string escaped;
    for (const char c : filename) {
        if (c == '\\') {
            escaped += "\\\\";
        } else if (c == '"') {
            escaped += "\\\"";
        } else if (c != '\r' && c != '\n') {
            escaped += c;
        }
    }
    return escaped;
}

} // namespace ostrel
