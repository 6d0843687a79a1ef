#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Unicode text rules over UTF-8 strings, backed by ICU. Invalid UTF-8 reads as U+FFFD.
namespace ostrel::unicode {

// Whether the bytes are well-formed UTF-8 throughout (no overlong forms, surrogates or code
// points above U+10FFFF).
bool isValidUtf8(std::string_view text);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string replacingInvalidUtf8(std::string_view text);

// Removes separators (Zs, Zl, Zp), tab and the line breaks U+000A..U+000D and U+0085
// from both ends.
std::string trimWhitespaceAndNewlines(std::string_view text);

// Full Unicode lower-casing, independent of the user's locale.
std::string lowercased(std::string_view text);

// The first `count` user-perceived characters (extended grapheme clusters).
std::string prefixGraphemes(std::string_view text, std::size_t count);

// The last `count` user-perceived characters (extended grapheme clusters).
std::string suffixGraphemes(std::string_view text, std::size_t count);

// Whether the two texts are canonically equivalent (equal after NFD normalisation).
bool canonicallyEqual(std::string_view a, std::string_view b);

// Whether the code point is a letter, a mark or a number (general categories L, M, N).
bool isAlphanumeric(char32_t codePoint);

// Calls `visit(codePoint, utf8Bytes)` for every code point of the text.
template <typename Visitor> void forEachCodePoint(std::string_view text, Visitor&& visit);

char32_t decodeCodePoint(std::string_view text, std::size_t& offset);

template <typename Visitor> void forEachCodePoint(std::string_view text, Visitor&& visit) {
    std::size_t offset = 0;
    while (offset < text.size()) {
        const std::size_t start = offset;
        const char32_t codePoint = decodeCodePoint(text, offset);
        visit(codePoint, text.substr(start, offset - start));
    }
}

} // namespace ostrel::unicode
