/*
 * Creates, reads and writes the 16-byte identifiers. Random ones come from libuuid, text is parsed
 * by hand into bytes in text order and written back through libuuid in upper case, and the hash
 * folds the bytes in order.
 */
#include "Common/Uuid.h"

#include <uuid/uuid.h>

namespace ostrel {

Uuid Uuid::random() {
    Bytes bytes;
    uuid_generate_random(bytes.data());
    return Uuid(bytes);
}

namespace {

// Returns -1 for any character that is not a hexadecimal digit, which parse takes as a refusal.
int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

// What libuuid's uuid_parse accepts, read in place: hyphens at 8, 13, 18 and 23, hexadecimal
// digits everywhere else, the bytes in the order of the text.
std::optional<Uuid> Uuid::parse(std::string_view text) {
    // A length of 36 fixes every position: with hyphens at 8, 13, 18 and 23, digit pairs start at
    // 0, 2, 4, 6, 9 … 34, so text[at + 1] stays in range and exactly 16 bytes are filled.
    if (text.size() != 36) {
        return std::nullopt;
    }
    Bytes bytes;
    std::size_t byte = 0;
    for (std::size_t at = 0; at < text.size();) {
        if (at == 8 || at == 13 || at == 18 || at == 23) {
            if (text[at++] != '-') {
                return std::nullopt;
            }
            continue;
        }
        const int high = hexValue(text[at]);
        const int low = hexValue(text[at + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // For "3F", high is 3 and low is 15, giving 0x3F, that is 63.
        bytes[byte++] = static_cast<unsigned char>(high << 4 | low);
        at += 2;
    }
    return Uuid(bytes);
}

std::string Uuid::toString() const {
    // The 37th byte takes the terminating NUL written after the 36 characters.
    char text[37];
    uuid_unparse_upper(bytes_.data(), text);
    return std::string(text, 36);
}

} // namespace ostrel

std::size_t std::hash<ostrel::Uuid>::operator()(const ostrel::Uuid& uuid) const noexcept {
    // The bytes are read as a base-131 number that wraps modulo size_t; leading bytes 1 and 2 give
    // 133 before the next byte.
    std::size_t value = 0;
    for (unsigned char byte : uuid.bytes()) {
        value = value * 131 + byte;
    }
    return value;
}
