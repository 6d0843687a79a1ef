/*
 * Copies the text byte by byte, keeping tab, line feed, carriage return and every byte from 0x20
 * up. That range includes 0x7F and every byte of multi-byte UTF-8.
 */
#include "TerminalTabs/PasteText.h"

namespace ostrel {

std::string cleanedPasteText(std::string_view text) {
    std::string cleaned;
    // The result is never longer than the input, so one allocation is enough.
    cleaned.reserve(text.size());
    for (const char character : text) {
        const auto byte = static_cast<unsigned char>(character);
        if (byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r') {
            cleaned += character;
        }
    }
    return cleaned;
}

} // namespace ostrel
