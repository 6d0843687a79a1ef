/*
 * Tracks which set G0 to G3 each hold, which one is in use, and a pending single shift, and
 * rewrites text through them. escape and control update that state as sequences arrive. append
 * passes the first character through the single-shifted set if one is pending, then each ASCII
 * byte of the run through the set in use.
 */
#include "TerminalTabs/TerminalCharacterSets.h"

#include "Common/Unicode.h"

#include <algorithm>

namespace ostrel {
namespace {

// DEC's special graphics for 0x60 to 0x7E, in UTF-8, as libvterm has them.
constexpr std::array<std::string_view, 31> lineDrawing{
    "\xe2\x97\x86", "\xe2\x96\x92", "\xe2\x90\x89", "\xe2\x90\x8c", "\xe2\x90\x8d", "\xe2\x90\x8a",
    "\xc2\xb0",     "\xc2\xb1",     "\xe2\x90\xa4", "\xe2\x90\x8b", "\xe2\x94\x98", "\xe2\x94\x90",
    "\xe2\x94\x8c", "\xe2\x94\x94", "\xe2\x94\xbc", "\xe2\x8e\xba", "\xe2\x8e\xbb", "\xe2\x94\x80",
    "\xe2\x8e\xbc", "\xe2\x8e\xbd", "\xe2\x94\x9c", "\xe2\x94\xa4", "\xe2\x94\xb4", "\xe2\x94\xac",
    "\xe2\x94\x82", "\xe2\xa9\xbd", "\xe2\xa9\xbe", "\xcf\x80",     "\xe2\x89\xa0", "\xc2\xa3",
    "\xc2\xb7",
};

} // namespace

bool TerminalCharacterSets::escape(char intermediate, char final) {
    if (intermediate >= '(' && intermediate <= '+') {
        // The intermediate picks the slot, '(' for G0 up to '+' for G3; an unknown final leaves
        // that slot as it was but still counts as handled. Example: ESC ) 0 puts line drawing into
        // G1.
        const auto set = final == '0'   ? Set::lineDrawing
                         : final == 'A' ? Set::british
                         : final == 'B' ? Set::ascii
                                        : sets_[static_cast<std::size_t>(intermediate - '(')];
        sets_[static_cast<std::size_t>(intermediate - '(')] = set;
        return true;
    }
    if (intermediate != 0) {
        return false;
    }
    switch (final) {
    case 'n':
        inUse_ = 2;
        return true;
    case 'o':
        inUse_ = 3;
        return true;
    case 'N':
        singleShift_ = 2;
        return true;
    case 'O':
        singleShift_ = 3;
        return true;
    default:
        return false;
    }
}

bool TerminalCharacterSets::control(char control) {
    if (control == '\x0e' || control == '\x0f') { // SO, SI
        inUse_ = control == '\x0e' ? 1 : 0;
        return true;
    }
    return false;
}

std::size_t TerminalCharacterSets::append(std::string_view text, std::string& out) {
    std::size_t index = 0;
    std::size_t last = out.size();
    if (singleShift_ != 0) {
        // A single shift covers one character and is cleared before use, whatever that character
        // turns out to be.
        const auto set = sets_[static_cast<std::size_t>(singleShift_)];
        singleShift_ = 0;
        unicode::decodeCodePoint(text, index); // past the first character
        // Only a one-byte character can map; a multi-byte one is copied as it is.
        const std::string_view mapped = index == 1 ? shown(set, text.front()) : "";
        out += mapped.empty() ? text.substr(0, index) : mapped;
    }
    const Set set = sets_[static_cast<std::size_t>(inUse_)];
    if (set == Set::ascii) {
        out += text.substr(index);
    } else {
        // Bytes of multi-byte characters lie outside every mapped range, so they pass through one
        // at a time, intact.
        for (; index < text.size(); ++index) {
            const std::string_view mapped = shown(set, text[index]);
            if (mapped.empty()) {
                out += text[index];
            } else {
                out += mapped;
            }
        }
    }
    // Back from the end to the start of the last character.
    last = std::max(last, out.size() - 1);
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to a lead byte. Example: a three-byte
    // character appended after "ab" makes out 5 bytes long; last starts at 4, skips 4 and 3, and
    // stops at 2.
    while (last > 0 && (static_cast<unsigned char>(out[last]) & 0xC0) == 0x80) {
        --last;
    }
    return last;
}

std::string_view TerminalCharacterSets::shown(Set set, char character) {
    if (set == Set::lineDrawing && character >= 0x60 && character <= 0x7E) {
        return lineDrawing[static_cast<std::size_t>(character - 0x60)];
    }
    if (set == Set::british && character == '#') {
        return "\xc2\xa3";
    }
    return {};
}

} // namespace ostrel
