#include "Agent/ANSIPlainTextConverter.h"

#include "Common/Unicode.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ostrel {
namespace {

constexpr char escape = '\x1B';
constexpr char bell = '\a';
constexpr std::string_view replacementCharacter = "\xEF\xBF\xBD";
constexpr std::string_view lineFeed = "\n";

bool isEscapeOrReturn(char byte) {
    return byte == escape || byte == '\r';
}

// The offset of the next escape or carriage return at or after `from`, or the size.
std::size_t nextEscapeOrReturn(std::string_view bytes, std::size_t from) {
#if defined(__SSE2__)
    const __m128i escapes = _mm_set1_epi8(escape);
    const __m128i returns = _mm_set1_epi8('\r');
    for (; from + 16 <= bytes.size(); from += 16) {
        const __m128i block =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + from));
        const int found = _mm_movemask_epi8(
            _mm_or_si128(_mm_cmpeq_epi8(block, escapes), _mm_cmpeq_epi8(block, returns)));
        if (found != 0) {
            return from + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(found)));
        }
    }
#endif
    while (from < bytes.size() && !isEscapeOrReturn(bytes[from])) {
        ++from;
    }
    return from;
}

// The code point that starts at `offset` (U+FFFD for an ill-formed part), moving past it.
std::string_view codePointAt(std::string_view bytes, std::size_t& offset) {
    const std::size_t start = offset;
    if (unicode::decodeCodePoint(bytes, offset) == 0xFFFD) {
        return replacementCharacter;
    }
    return bytes.substr(start, offset - start);
}

// Past a control sequence whose "[" is at `from - 1`: up to and including its final byte
// (0x40 to 0x7E), or the end. Bytes of other characters never fall in that range.
std::size_t skipControlSequence(std::string_view bytes, std::size_t from) {
#if defined(__SSE2__)
    // Bytes are compared as signed: those of other characters (0x80 and up) are negative.
    const __m128i belowFinal = _mm_set1_epi8(0x3F);
    const __m128i aboveFinal = _mm_set1_epi8(0x7F);
    for (; from + 16 <= bytes.size(); from += 16) {
        const __m128i block =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes.data() + from));
        const int found = _mm_movemask_epi8(
            _mm_and_si128(_mm_cmpgt_epi8(block, belowFinal), _mm_cmplt_epi8(block, aboveFinal)));
        if (found != 0) {
            return from + static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(found))) + 1;
        }
    }
#endif
    while (from < bytes.size()) {
        const auto byte = static_cast<unsigned char>(bytes[from++]);
        if (byte >= 0x40 && byte <= 0x7E) {
            return from;
        }
    }
    return from;
}

// Past an operating-system command whose "]" is at `from - 1`: up to and including a bell
// or an escape followed by "\" (an escape followed by a bell ends it too), or the end. An
// escape followed by anything else is dropped with the command.
std::size_t skipSystemCommand(std::string_view bytes, std::size_t from) {
    while (from < bytes.size()) {
        const char byte = bytes[from++];
        if (byte == bell) {
            return from;
        }
        if (byte != escape) {
            continue;
        }
        while (from < bytes.size() && bytes[from] == escape) {
            ++from;
        }
        if (from < bytes.size() && (bytes[from] == '\\' || bytes[from] == bell)) {
            return from + 1;
        }
    }
    return from;
}

// What an escape at `offset` leaves of itself and what follows it: further escapes each start
// anew; a control sequence or system command goes whole; any other character stays (a
// carriage return as a line feed).
struct AfterEscape {
    std::size_t next;
    std::string_view kept;
};

inline AfterEscape afterEscape(std::string_view bytes, std::size_t offset) {
    while (offset < bytes.size() && bytes[offset] == escape) {
        ++offset;
    }
    if (offset == bytes.size()) {
        return {offset, {}};
    }
    const char next = bytes[offset];
    if (next == '[') {
        return {skipControlSequence(bytes, offset + 1), {}};
    }
    if (next == ']') {
        return {skipSystemCommand(bytes, offset + 1), {}};
    }
    if (static_cast<unsigned char>(next) >= 0x80) {
        const auto kept = codePointAt(bytes, offset);
        return {offset, kept};
    }
    return {offset + 1, next == '\r' ? lineFeed : bytes.substr(offset, 1)};
}

// Output with ill-formed UTF-8 somewhere: runs between escapes and carriage returns are
// copied whole when well-formed, else code point by code point with each ill-formed part
// replaced.
void convertRepairing(std::string_view bytes, std::string& out) {
    out.reserve(out.size() + bytes.size());
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        const std::size_t special = nextEscapeOrReturn(bytes, offset);
        const auto run = bytes.substr(offset, special - offset);
        if (unicode::isValidUtf8(run)) {
            out += run;
        } else {
            for (std::size_t at = 0; at < run.size();) {
                if (static_cast<unsigned char>(run[at]) < 0x80) {
                    out.push_back(run[at++]);
                } else {
                    out += codePointAt(run, at);
                }
            }
        }
        offset = special;
        if (offset == bytes.size()) {
            break;
        }
        if (bytes[offset] == '\r') {
            out += lineFeed;
            ++offset;
            continue;
        }
        const auto after = afterEscape(bytes, offset);
        out += after.kept;
        offset = after.next;
    }
}

// The bytes of a chunk that may be parts of characters cut off by the chunk's edges: the
// continuation bytes it starts with, and a lead byte near its end whose character the chunk
// does not hold whole (with what follows it).
struct CutEdges {
    std::size_t head = 0;
    std::size_t tail = 0; // where the cut character at the end begins; the size when none
};

std::size_t sequenceLength(unsigned char lead) {
    return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
}

CutEdges cutEdges(std::string_view bytes) {
    CutEdges edges{0, bytes.size()};
    while (edges.head < bytes.size() && edges.head < 3 &&
           (static_cast<unsigned char>(bytes[edges.head]) & 0xC0) == 0x80) {
        ++edges.head;
    }
    for (std::size_t back = 1; back <= 3 && back <= bytes.size() - edges.head; ++back) {
        const auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if (byte >= 0xC0) {
            if (sequenceLength(byte) > back) {
                edges.tail = bytes.size() - back;
            }
            break;
        }
        if (byte < 0x80) {
            break;
        }
    }
    return edges;
}

// Output that is well-formed UTF-8 between its cut edges, the common case. Its plain text is
// at most a few replacement characters longer than the input, so it is written straight
// into place, sixteen bytes at a time up to the next escape, carriage returns turned into
// line feeds on the way.
void convertWellFormed(std::string_view bytes, CutEdges edges, std::string& out) {
    constexpr std::size_t slack = 16; // the cut edges may grow into replacement characters
    const std::size_t start = out.size();
    out.resize(start + bytes.size() + slack);
    char* written = out.data() + start;
    const char* source = bytes.data();
    const auto repair = [&](std::size_t from, std::size_t to) {
        while (from < to) {
            const auto kept = codePointAt(bytes, from);
            std::memcpy(written, kept.data(), kept.size());
            written += kept.size();
        }
    };
    repair(0, edges.head);
    std::size_t offset = edges.head;
    while (offset < bytes.size()) {
#if defined(__SSE2__)
        const __m128i escapes = _mm_set1_epi8(escape);
        const __m128i returns = _mm_set1_epi8('\r');
        const __m128i returnToLineFeed = _mm_set1_epi8('\r' ^ '\n');
        while (offset + 16 <= edges.tail) {
            const __m128i block =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + offset));
            const __m128i lineFeeds = _mm_xor_si128(
                block, _mm_and_si128(_mm_cmpeq_epi8(block, returns), returnToLineFeed));
            // Within the buffer: the output so far is at most a few replacement characters
            // longer than the input read, and the buffer has room for them and a block.
            _mm_storeu_si128(reinterpret_cast<__m128i*>(written), lineFeeds);
            const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(block, escapes));
            if (found != 0) {
                const auto plain =
                    static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(found)));
                written += plain;
                offset += plain;
                if (offset + 1 == bytes.size() || source[offset + 1] != '[') {
                    break;
                }
                // A control sequence, the most common by far, is passed over right here.
                offset = skipControlSequence(bytes, offset + 2);
                continue;
            }
            written += 16;
            offset += 16;
        }
#endif
        const std::size_t clean = std::max(offset, edges.tail);
        while (offset < clean && source[offset] != escape) {
            *written++ = source[offset] == '\r' ? '\n' : source[offset];
            ++offset;
        }
        if (offset == clean) {
            repair(clean, bytes.size()); // a cut character holds no escape
            break;
        }
        if (offset + 1 < bytes.size() && source[offset + 1] == '[') {
            offset = skipControlSequence(bytes, offset + 2); // the most common by far
            continue;
        }
        const auto after = afterEscape(bytes, offset);
        if (!after.kept.empty()) {
            std::memcpy(written, after.kept.data(), after.kept.size());
            written += after.kept.size();
        }
        offset = after.next;
    }
    out.resize(static_cast<std::size_t>(written - out.data()));
}

} // namespace

// Escapes and carriage returns are ASCII, so in well-formed output every run between them is
// well-formed too: one check of the chunk, but for the characters cut off at its edges,
// decides which way it is converted.
void ANSIPlainTextConverter::appendPlainText(std::string_view bytes, std::string& text) {
    const auto edges = cutEdges(bytes);
    if (unicode::isValidUtf8(bytes.substr(edges.head, edges.tail - edges.head))) {
        convertWellFormed(bytes, edges, text);
    } else {
        convertRepairing(bytes, text);
    }
}

std::string ANSIPlainTextConverter::plainText(std::string_view bytes) {
    std::string text;
    appendPlainText(bytes, text);
    return text;
}

} // namespace ostrel
