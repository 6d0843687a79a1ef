/*
 * Turns a row of cells back into UTF-8 text. `text` walks the clamped columns in order and skips
 * the zero-width right halves of wide characters. It writes each base character, or a blank for an
 * unwritten cell, then the combining characters recorded for that column. One forward-only
 * iterator scans `combining`, so its entries must be sorted by column.
 */
#include "TerminalTabs/TerminalLine.h"

#include <algorithm>

namespace ostrel {
namespace {

// Encodes in one to four bytes by range; for example U+00E9 gives 0xC0|3 = 0xC3, then 0x80|0x29 =
// 0xA9.
void appendUtf8(std::string& text, char32_t codepoint) {
    if (codepoint < 0x80) {
        text += static_cast<char>(codepoint);
    } else if (codepoint < 0x800) {
        text += static_cast<char>(0xC0 | (codepoint >> 6));
        text += static_cast<char>(0x80 | (codepoint & 0x3F));
    } else if (codepoint < 0x10000) {
        text += static_cast<char>(0xE0 | (codepoint >> 12));
        text += static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codepoint & 0x3F));
    } else {
        text += static_cast<char>(0xF0 | (codepoint >> 18));
        text += static_cast<char>(0x80 | ((codepoint >> 12) & 0x3F));
        text += static_cast<char>(0x80 | ((codepoint >> 6) & 0x3F));
        text += static_cast<char>(0x80 | (codepoint & 0x3F));
    }
}

} // namespace

std::string TerminalLine::text(int from, int to) const {
    std::string result;
    // When `from` is at or past `end`, the loop never runs and the result is empty.
    const int end = std::min(to, static_cast<int>(cells.size()));
    auto extra = combining.begin();
    for (int column = std::max(0, from); column < end; ++column) {
        const TerminalCell& cell = cells[static_cast<std::size_t>(column)];
        if (cell.width == 0) {
            continue;
        }
        appendUtf8(result, cell.codepoint == 0 ? U' ' : cell.codepoint);
        // Skips entries of earlier columns, including those of zero-width or out-of-range columns.
        while (extra != combining.end() && extra->first < column) {
            ++extra;
        }
        if (extra != combining.end() && extra->first == column) {
            for (const char32_t mark : extra->second) {
                appendUtf8(result, mark);
            }
        }
    }
    // When every character is a blank, find_last_not_of gives npos, and npos + 1 wraps to 0, which
    // empties the string.
    result.erase(result.find_last_not_of(' ') + 1);
    return result;
}

} // namespace ostrel
