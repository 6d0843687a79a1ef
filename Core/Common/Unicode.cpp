/*
 * Text helpers over UTF-8 strings. Each first tries a cheap route: the text is already valid, pure
 * ASCII, or byte-identical. Only when that fails does it convert to ICU's UTF-16 strings. Grapheme
 * counts use ICU's root-locale character break iterator; when ICU gives none, they count UTF-16
 * units instead.
 */
#include "Common/Unicode.h"

#include <algorithm>
#include <memory>
#include <simdjson.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

namespace ostrel::unicode {
namespace {

bool isTrimmed(UChar32 c) {
    // Tab, line feed through carriage return, and next line are controls in Unicode, so they are
    // listed by hand. Space, line and paragraph separators come from the general category.
    if (c == 0x09 || (c >= 0x0A && c <= 0x0D) || c == 0x85) {
        return true;
    }
    const auto mask = U_GET_GC_MASK(c);
    return (mask & (U_GC_ZS_MASK | U_GC_ZL_MASK | U_GC_ZP_MASK)) != 0;
}

icu::UnicodeString fromUtf8(std::string_view text) {
    return icu::UnicodeString::fromUTF8(
        icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// Grapheme-cluster boundaries over the text, or nothing when ICU has no break rules.
std::unique_ptr<icu::BreakIterator> characterBreaks(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> breaks(
        icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    if (U_FAILURE(status) || !breaks) {
        return nullptr;
    }
    breaks->setText(text);
    return breaks;
}

bool isAscii(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string toUtf8(const icu::UnicodeString& text) {
    std::string out;
    text.toUTF8String(out);
    return out;
}

} // namespace

char32_t decodeCodePoint(std::string_view text, std::size_t& offset) {
    UChar32 c = 0;
    int32_t index = static_cast<int32_t>(offset);
    // An ill-formed sequence yields U+FFFD and offset still moves past it, so a loop that calls
    // this until the end always finishes.
    U8_NEXT_OR_FFFD(reinterpret_cast<const uint8_t*>(text.data()), index,
                    static_cast<int32_t>(text.size()), c);
    offset = static_cast<std::size_t>(index);
    return static_cast<char32_t>(c);
}

bool isValidUtf8(std::string_view text) {
    return simdjson::validate_utf8(text.data(), text.size());
}

std::string replacingInvalidUtf8(std::string_view text) {
    if (isValidUtf8(text)) {
        return std::string(text);
    }
    std::string out;
    out.reserve(text.size());
    forEachCodePoint(text, [&](char32_t codePoint, std::string_view bytes) {
        // A real U+FFFD arrives as its own three bytes and is kept; any other bytes that decode to
        // U+FFFD are replaced by those three bytes.
        if (codePoint == 0xFFFD && bytes != "\xEF\xBF\xBD") {
            out += "\xEF\xBF\xBD";
        } else {
            out += bytes;
        }
    });
    return out;
}

std::string trimWhitespaceAndNewlines(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    std::size_t offset = 0;
    bool seenKept = false;
    while (offset < text.size()) {
        const std::size_t start = offset;
        const char32_t c = decodeCodePoint(text, offset);
        // begin is fixed at the first kept code point, and end moves to just after each later one:
        // "  a b \n" gives "a b", keeping the inner blank.
        if (!isTrimmed(static_cast<UChar32>(c))) {
            if (!seenKept) {
                begin = start;
            }
            seenKept = true;
            end = offset;
        }
    }
    // An empty text, or one made only of trimmed code points, gives an empty string.
    if (!seenKept) {
        return {};
    }
    return std::string(text.substr(begin, end - begin));
}

std::string lowercased(std::string_view text) {
    if (isAscii(text)) {
        // The root locale lower-cases ASCII letter by letter and nothing else.
        std::string out(text);
        for (char& c : out) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        return out;
    }
    auto unicode = fromUtf8(text);
    unicode.toLower(icu::Locale::getRoot());
    return toUtf8(unicode);
}

std::string prefixGraphemes(std::string_view text, std::size_t count) {
    if (isAscii(text)) {
        // In ASCII only a carriage return and the line feed after it form one character.
        std::size_t end = 0;
        for (std::size_t taken = 0; taken < count && end < text.size(); ++taken) {
            end += text.substr(end).starts_with("\r\n") ? 2 : 1;
        }
        return std::string(text.substr(0, end));
    }
    const auto unicode = fromUtf8(text);
    const auto breaks = characterBreaks(unicode);
    if (!breaks) {
        // Without break rules, count is taken in UTF-16 units, which can split a character.
        return toUtf8(unicode.tempSubString(0, static_cast<int32_t>(count)));
    }
    int32_t boundary = breaks->first();
    for (std::size_t i = 0; i < count; ++i) {
        const int32_t next = breaks->next();
        // DONE means the text has fewer than count characters, so all of it is returned.
        if (next == icu::BreakIterator::DONE) {
            return toUtf8(unicode);
        }
        boundary = next;
    }
    return toUtf8(unicode.tempSubString(0, boundary));
}

std::string suffixGraphemes(std::string_view text, std::size_t count) {
    if (text.size() <= count) {
        return std::string(text); // every character takes at least one byte
    }
    if (isValidUtf8(text)) {
        // Walked back from the end in place: only the characters kept are looked at.
        UErrorCode status = U_ZERO_ERROR;
        // The UText reads the UTF-8 bytes directly, so the iterator's boundaries are byte offsets
        // into text and can be cut with substr.
        const std::unique_ptr<UText, decltype(&utext_close)> utf8(
            utext_openUTF8(nullptr, text.data(), static_cast<int64_t>(text.size()), &status),
            utext_close);
        std::unique_ptr<icu::BreakIterator> breaks(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        // status is shared, so a failed open turns each later step into nothing and the UTF-16
        // route below is taken.
        if (U_SUCCESS(status) && breaks) {
            breaks->setText(utf8.get(), status);
        }
        if (U_SUCCESS(status) && breaks) {
            int32_t boundary = breaks->last();
            // Stops at offset 0 so previous is never asked for a boundary before the start;
            // std::max below still keeps the offset from going negative.
            for (std::size_t i = 0; i < count && boundary > 0; ++i) {
                boundary = breaks->previous();
            }
            return std::string(text.substr(static_cast<std::size_t>(std::max(0, boundary))));
        }
    }
    const auto unicode = fromUtf8(text);
    const auto breaks = characterBreaks(unicode);
    if (!breaks) {
        const auto length = static_cast<int32_t>(count);
        return toUtf8(unicode.tempSubString(std::max(0, unicode.length() - length)));
    }
    int32_t boundary = breaks->last();
    for (std::size_t i = 0; i < count; ++i) {
        const int32_t previous = breaks->previous();
        if (previous == icu::BreakIterator::DONE) {
            return toUtf8(unicode);
        }
        boundary = previous;
    }
    return toUtf8(unicode.tempSubString(boundary));
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
    if (a == b) {
        return true;
    }
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
    if (U_FAILURE(status)) {
        return false;
    }
    // status carries over both calls, so a failure in either one makes the texts unequal.
    // Decomposing both sides lets a precomposed é equal e followed by a combining acute accent.
    const auto left = nfd->normalize(fromUtf8(a), status);
    const auto right = nfd->normalize(fromUtf8(b), status);
    return U_SUCCESS(status) && left == right;
}

bool isAlphanumeric(char32_t codePoint) {
    const auto mask = U_GET_GC_MASK(static_cast<UChar32>(codePoint));
    // Letters, marks and numbers of any script, so combining marks also count as alphanumeric.
    return (mask & (U_GC_L_MASK | U_GC_M_MASK | U_GC_N_MASK)) != 0;
}

} // namespace ostrel::unicode
