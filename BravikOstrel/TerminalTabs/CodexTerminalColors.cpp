/*
 * Builds the agent terminal's colours once: fixed colours for the background, caret and selection,
 * the first 16 table entries taken from the palette, and entries 16 to 255 computed.
 */
#include "TerminalTabs/CodexTerminalColors.h"

namespace ostrel {
namespace {

constexpr std::array<QRgb, 16> palette{
    0x1E1F1C, 0xFF2C6D, 0xA9FF00, 0xFD971F, 0x00D9FF, 0xB877FF, 0x00FFE0, 0xF8F8F2,
    0x6E7066, 0xFF3F80, 0xB8FF2C, 0xFFD866, 0x33E7FF, 0xC89CFF, 0x5FFFF0, 0xFFFFFF,
};

TerminalColors make() {
    TerminalColors colors;
    colors.background = QColor(30, 31, 28);
    colors.foreground = QColor(248, 248, 242);
    colors.caret = QColor(249, 38, 114);
    colors.caretText = colors.background;
    colors.selectionBackground = QColor(74, 74, 64);
    colors.boldAsBright = true;
    for (std::size_t index = 0; index < palette.size(); ++index) {
        colors.table[index] = QColor::fromRgb(palette[index]);
    }
    // xterm's 6x6x6 cube and its 24 greys.
    constexpr std::array<int, 6> levels{0, 95, 135, 175, 215, 255};
    for (int index = 16; index < 232; ++index) {
        // Each index splits into red, green and blue levels in base 6: index 196 gives cube 180,
        // so levels 5, 0 and 0, which is (255, 0, 0).
        const int cube = index - 16;
        colors.table[static_cast<std::size_t>(index)] =
            QColor(levels[static_cast<std::size_t>(cube / 36)],
                   levels[static_cast<std::size_t>(cube / 6 % 6)],
                   levels[static_cast<std::size_t>(cube % 6)]);
    }
    for (int index = 232; index < 256; ++index) {
        // The greys step by 10: index 232 gives 8 and index 255 gives 238.
        const int grey = 8 + 10 * (index - 232);
        colors.table[static_cast<std::size_t>(index)] = QColor(grey, grey, grey);
    }
    return colors;
}

} // namespace

const TerminalColors& codexTerminalColors() {
    static const TerminalColors colors = make();
    return colors;
}

} // namespace ostrel
