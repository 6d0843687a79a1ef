#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

// A colour as the program in the terminal chose it; the view resolves it against its palette.
struct TerminalColor {
    enum class Kind : std::uint8_t { standard, indexed, rgb };

    Kind kind = Kind::standard; // the view's foreground or background
    std::uint8_t index = 0;
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;

    bool operator==(const TerminalColor&) const = default;
};

// One character cell. A wide character fills its cell and the next, whose `width` is 0.
struct TerminalCell {
    enum Attribute : std::uint8_t {
        bold = 1 << 0,
        italic = 1 << 1,
        underline = 1 << 2,
        reverse = 1 << 3,
        strike = 1 << 4,
        guarded = 1 << 5, // kept from a selective erase
    };

    char32_t codepoint = 0; // 0: nothing written here (shown as a blank)
    std::uint8_t width = 1;
    std::uint8_t attributes = 0;
    TerminalColor foreground;
    TerminalColor background;

    bool operator==(const TerminalCell&) const = default;
};

// One row of cells, with the combining characters that follow a cell's base character.
struct TerminalLine {
    std::vector<TerminalCell> cells;
    std::vector<std::pair<int, std::u32string>> combining; // column, the characters after its base

    // The characters of the columns [from, to) as UTF-8, blanks for empty cells, trailing
    // blanks removed.
    std::string text(int from, int to) const;
    bool operator==(const TerminalLine&) const = default;
};

// Where the program's cursor is on the screen, and whether it shows.
struct TerminalCursor {
    int row = 0;
    int column = 0;
    bool visible = true;

    bool operator==(const TerminalCursor&) const = default;
};

} // namespace ostrel
