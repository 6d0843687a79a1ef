/*
 * Checks each code point of a name meant for one folder entry.
 */
#include "Common/PathComponent.h"

#include "Common/Unicode.h"

namespace ostrel {

bool isSafePathComponent(std::string_view text) {
    if (text.empty() || text == "." || text == "..") {
        return false;
    }
    bool safe = true;
    unicode::forEachCodePoint(text, [&](char32_t codePoint, std::string_view) {
        // C0 controls, DEL, and the C1 range 0x80 to 0x9F.
        const bool control = codePoint < 0x20 || (codePoint >= 0x7F && codePoint <= 0x9F);
        if (control || codePoint == U'/' || codePoint == U'\\') {
            safe = false;
        }
    });
    return safe;
}

} // namespace ostrel
