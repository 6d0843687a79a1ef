#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace ostrel {

// The character sets that a program may designate into G0 to G3 (DEC line drawing, British,
// ASCII), which of them is in use, and a single shift: applied to ASCII text here, as xterm does,
// so that libvterm only ever gets UTF-8 text with its own sets left as they are. (libvterm
// decodes a run of text by the set of its first byte: which ASCII characters of a mixed run it
// mapped depended on where the run was cut.)
class TerminalCharacterSets {
public:
    // An escape sequence that designates a set ("ESC ( 0") or shifts one into use ("ESC n",
    // and the single shifts "ESC N" and "ESC O"); false for any other.
    bool escape(char intermediate, char final);
    // SO and SI, which shift G1 and G0 into use; false for any other control.
    bool control(char control);
    // As after a reset of the terminal.
    void reset() { *this = {}; }

    // Appends `text` (valid UTF-8) as shown: each ASCII character through the set in use.
    // Returns where the last character begins in `out`.
    std::size_t append(std::string_view text, std::string& out);

private:
    enum class Set : std::uint8_t { ascii, lineDrawing, british };

    // The character as the set shows it, in UTF-8; empty when it shows it as itself.
    static std::string_view shown(Set set, char character);

    std::array<Set, 4> sets_{};
    int inUse_ = 0;       // G0 to G3
    int singleShift_ = 0; // G2 or G3 for the next character; 0 for none
};

} // namespace ostrel
