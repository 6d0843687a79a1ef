/*
 * Converts between bytes and standard padded base64. Both directions work on 24-bit groups, made
 * of three bytes or four characters, and use one alphabet that maps each six-bit value to a
 * character and back.
 */
#include "test_backend/Base64.h"

#include <algorithm>
#include <cstdint>

namespace ostrel::testing {
namespace {

constexpr std::string_view alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

} // namespace

std::string base64Encoded(std::string_view bytes) {
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t count = std::min<std::size_t>(3, bytes.size() - at);
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            // In the last group, missing bytes are shifted in as zeros, so the group is always 24
            // bits wide.
            group = group << 8 | (i < count ? static_cast<unsigned char>(bytes[at + i]) : 0u);
        }
        for (std::size_t i = 0; i < 4; ++i) {
            // Of the four characters, count + 1 carry bits. One byte fills 8 of the 24 bits and
            // needs two characters, then "=="; two bytes need three characters, then "=".
            text += i <= count ? alphabet[group >> (18 - 6 * i) & 0x3F] : '=';
        }
    }
    return text;
}

std::optional<std::string> base64Decoded(std::string_view text) {
    if (text.size() % 4 != 0) {
        return std::nullopt;
    }
    std::string bytes;
    for (std::size_t at = 0; at < text.size(); at += 4) {
        std::uint32_t group = 0;
        std::size_t padding = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const char c = text[at + i];
            const bool last = at + 4 == text.size();
            // "=" is padding only in the final group, at its third or fourth place, and at the
            // third only when the fourth is "=" too. A real character after padding is refused
            // below.
            if (c == '=' && last && i >= 2 && (i == 3 || text[at + 3] == '=')) {
                ++padding;
                group <<= 6;
                continue;
            }
            const auto value = alphabet.find(c);
            if (value == std::string_view::npos || padding > 0) {
                return std::nullopt;
            }
            group = group << 6 | static_cast<std::uint32_t>(value);
        }
        // Padded places were shifted in as zeros, so the real bytes sit at the top of the group:
        // two "=" give one byte, one "=" gives two, and empty text gives no bytes.
        for (std::size_t i = 0; i < 3 - padding; ++i) {
            bytes += static_cast<char>(group >> (16 - 8 * i) & 0xFF);
        }
    }
    return bytes;
}

} // namespace ostrel::testing
