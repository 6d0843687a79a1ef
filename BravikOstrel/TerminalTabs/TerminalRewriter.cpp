#include "TerminalTabs/TerminalRewriter.h"

#include <algorithm>
#include <array>
#include <charconv>

namespace ostrel {
namespace {

// libvterm keeps the parameters of one sequence in an array of this many.
constexpr int maxSequenceParameters = 16;

// The DEC private modes that libvterm acts on.
constexpr std::array privateModes{1,    5,    6,    7,    12,   25,   69,   1000, 1002,
                                  1003, 1004, 1005, 1006, 1015, 1047, 1048, 1049, 2004};

// Whether libvterm's SGR acts on the parameter, colours aside.
bool isRendition(int value) {
    return value == 0 || value == 1 || value == 3 || value == 4 || value == 5 || value == 7 ||
           value == 9 || (value >= 10 && value <= 19) || value == 21 || value == 22 ||
           value == 23 || value == 24 || value == 25 || value == 27 || value == 29 ||
           (value >= 30 && value <= 37) || value == 39 || (value >= 40 && value <= 47) ||
           value == 49 || (value >= 90 && value <= 97) || (value >= 100 && value <= 107);
}

// One SGR instruction as written anew: up to five parameters and whether a sub-parameter
// follows each.
struct Rendition {
    std::array<int, 5> values{};
    std::array<bool, 5> subParameter{};
    int count = 0;

    void add(int value, bool followed = false) {
        values[static_cast<std::size_t>(count)] = value;
        subParameter[static_cast<std::size_t>(count)] = followed;
        ++count;
    }
};

// The index after the parameter at `last` and the sub-parameters that follow it.
int afterSubParameters(const TerminalSequence& sequence, int last) {
    while (last < sequence.count - 1 && sequence.hasSubParameter(last)) {
        ++last;
    }
    return last + 1;
}

// Whether a direct colour, whose 2 is at `palette`, names its colour space before its red, green
// and blue: written with colons, the 2 and the four values after it (ITU T.416, `38:2:Pi:r:g:b`,
// the colour space often left empty), which xterm reads and ignores. Three values after it are
// the colour alone, as some programs write it, as are those after semicolons.
bool hasColorSpace(const TerminalSequence& sequence, int palette) {
    return sequence.hasSubParameter(palette) && afterSubParameters(sequence, palette) - palette > 4;
}

// Reads the SGR instruction at `index` as libvterm does, moves `index` past it, and returns it
// written anew; none (count 0) when it would change nothing or is incomplete.
Rendition renditionAt(const TerminalSequence& sequence, int& index) {
    Rendition rendition;
    const int value = sequence.value(index, 0);
    if (value == 38 || value == 48) {
        // The palette and its colour follow, whatever separates them.
        const int palette = sequence.value(index + 1, -1);
        const int space = palette == 2 && hasColorSpace(sequence, index + 1) ? 1 : 0;
        const int needed = palette == 5 ? 3 : palette == 2 ? 5 + space : 2;
        const int last = std::min(index + needed, sequence.count) - 1;
        const bool complete = index + needed <= sequence.count;
        if (complete && palette == 5 && sequence.value(index + 2, 256) <= 255) {
            rendition.add(value);
            rendition.add(5);
            rendition.add(sequence.value(index + 2, 0));
        } else if (complete && palette == 2) {
            std::array<int, 3> components{};
            for (std::size_t c = 0; c < components.size(); ++c) {
                components[c] = sequence.value(index + 2 + space + static_cast<int>(c), 0);
            }
            if (std::all_of(components.begin(), components.end(),
                            [](int component) { return component <= 255; })) {
                rendition.add(value);
                rendition.add(2);
                for (const int component : components) {
                    rendition.add(component);
                }
            }
        }
        index = afterSubParameters(sequence, std::max(last, index));
        return rendition;
    }
    if (value == 4 && sequence.hasSubParameter(index)) {
        const int style = sequence.value(index + 1, 1);
        rendition.add(4, style <= 3);
        if (style <= 3) {
            rendition.add(style);
        }
        index = afterSubParameters(sequence, index + 1);
        return rendition;
    }
    if (isRendition(value)) {
        rendition.add(value);
    }
    index = afterSubParameters(sequence, index);
    return rendition;
}

} // namespace

const TerminalRewriter::Output& TerminalRewriter::rewrite(std::string_view chunk) {
    output_.bytes.clear();
    output_.stops.clear();
    output_.continuesText = false;
    parser_.parse(chunk, *this);
    return output_;
}

void TerminalRewriter::print(std::string_view text) {
    std::string& bytes = appendText();
    const std::size_t last = characterSets_.append(text, bytes);
    if (static_cast<unsigned char>(text.back()) < 0x80) {
        repeated_.assign(bytes, last);
    } else {
        repeated_.clear();
    }
}

std::string& TerminalRewriter::appendText() {
    if (output_.bytes.empty()) {
        output_.continuesText = endsInText_;
    }
    endsInText_ = true;
    return output_.bytes;
}

std::string& TerminalRewriter::appendSequence() {
    endsInText_ = false;
    return output_.bytes;
}

void TerminalRewriter::execute(char control) {
    // BEL, BS, HT, LF, VT, FF and CR; libvterm ignores the others.
    if (!characterSets_.control(control) && control >= 0x07 && control <= 0x0D) {
        appendSequence() += control;
    }
}

void TerminalRewriter::escape(char intermediate, char final) {
    if (characterSets_.escape(intermediate, final)) {
        return;
    }
    if (intermediate == 0) {
        switch (final) {
        case 'c': // reset
            characterSets_.reset();
            appendSequence().append({'\x1b', final});
            break;
        case '7': // save the cursor
        case '=': // keypad modes
        case '>':
        case 'D': // index, next line, tab stop, reverse index
        case 'E':
        case 'H':
        case 'M':
            appendSequence().append({'\x1b', final});
            break;
        case '8': // restore the cursor
            appendSequence().append({'\x1b', final});
            markStop(Stop::Kind::restore);
            break;
        default:
            break;
        }
        return;
    }
    if (intermediate == '#') {
        // Double-width and double-height lines hold half the columns, none on one column.
        const bool halves = final == '3' || final == '4' || final == '6';
        if (final == '5' || final == '8' || (halves && columns_ >= 2)) {
            appendSequence().append({'\x1b', '#', final});
        }
    }
}

void TerminalRewriter::controlSequence(const TerminalSequence& sequence) {
    if (sequence.intermediate == 0) {
        if (sequence.leader == 0) {
            plainSequence(sequence);
        } else {
            privateSequence(sequence);
        }
        return;
    }
    if (sequence.leader == '?' && sequence.intermediate == '$' && sequence.final == 'p') {
        if (sequence.value(0, -1) >= 0) { // a mode's state
            appendControlSequence(sequence, 1);
        }
        return;
    }
    if (sequence.leader != 0) {
        return;
    }
    const int value = sequence.value(0, 0);
    const bool cursorStyle = sequence.intermediate == ' ' && sequence.final == 'q' && value <= 6;
    const bool protection = sequence.intermediate == '"' && sequence.final == 'q' && value <= 2;
    // Columns inserted and deleted.
    const bool columns =
        sequence.intermediate == '\'' && (sequence.final == '}' || sequence.final == '~');
    if (cursorStyle || protection || columns) {
        appendControlSequence(sequence, 1);
    }
}

void TerminalRewriter::plainSequence(const TerminalSequence& sequence) {
    const int value = sequence.value(0, 0);
    switch (sequence.final) {
    case '@': // insert characters
    case 'A': // cursor movements
    case 'B':
    case 'C':
    case 'D':
    case 'E':
    case 'F':
    case 'G':
    case 'I': // tabs
    case 'L': // lines inserted and deleted, characters deleted
    case 'M':
    case 'P':
    case 'S': // scrolling
    case 'T':
    case 'X': // characters erased
    case 'Z':
    case '`':
    case 'a':
    case 'd':
    case 'e':
    case 'j':
    case 'k':
        appendControlSequence(sequence, 1);
        break;
    case 'H': // positions and margins
    case 'f':
    case 'r':
    case 's':
        appendControlSequence(sequence, 2);
        break;
    case 'J': // erasing in the display and the line
    case 'K':
        if (value <= 2) {
            appendControlSequence(sequence, 1);
        }
        break;
    case 'b':
        repeat(sequence.value(0, 1));
        break;
    case 'c': // device attributes
        if (value == 0) {
            appendControlSequence(sequence, 0);
        }
        break;
    case 'g': // tab stops cleared
        if (value == 0 || value == 3 || value == 5) {
            appendControlSequence(sequence, 1);
        }
        break;
    case 'h': // insert and new-line modes
    case 'l':
        if (value == 4 || value == 20) {
            appendControlSequence(sequence, 1);
        }
        break;
    case 'm':
        selectGraphicRendition(sequence);
        break;
    case 'n': // status and cursor position reports
        if (value == 5 || value == 6) {
            appendControlSequence(sequence, 1);
        }
        break;
    default:
        break;
    }
}

void TerminalRewriter::privateSequence(const TerminalSequence& sequence) {
    const int value = sequence.value(0, -1);
    if (sequence.leader == '>' && sequence.final == 'c') { // secondary device attributes
        appendControlSequence(sequence, 0);
        return;
    }
    if (sequence.leader != '?') {
        return;
    }
    switch (sequence.final) {
    case 'J': // selective erasing
    case 'K':
        if (value <= 2) {
            appendControlSequence(sequence, 1);
        }
        break;
    case 'h':
    case 'l':
        if (std::find(privateModes.begin(), privateModes.end(), value) != privateModes.end()) {
            appendControlSequence(sequence, 1);
            if (sequence.final == 'l' && (value == 1048 || value == 1049)) {
                markStop(Stop::Kind::restore);
            }
        }
        break;
    case 'n':
        if (value == 5 || value == 6) {
            appendControlSequence(sequence, 1);
        }
        break;
    default:
        break;
    }
}

void TerminalRewriter::deviceControl(const TerminalSequence& header, std::string_view data,
                                     bool cut) {
    // A request for a setting; libvterm answers none that has parameters.
    const bool request = header.leader == 0 && header.intermediate == '$' && header.final == 'q' &&
                         header.count == 0;
    if (!request) {
        return;
    }
    // libvterm answers these rightly: the rendition, the margins, the cursor's style and the
    // protection. Any other, of any length, it answers as invalid through a format that reads
    // the request's length as a pointer; the surface gives that answer in its place.
    if (!cut && (data == "m" || data == "r" || data == "s" || data == " q" || data == "\"q")) {
        std::string& bytes = appendSequence();
        bytes += "\x1bP$q";
        bytes += data;
        bytes += "\x1b\\";
    } else {
        // libvterm's write is cut here for the answer, which ends its text as a request handed
        // to it would.
        appendSequence();
        markStop(Stop::Kind::invalidRequest);
    }
}

void TerminalRewriter::repeat(int count) {
    if (repeated_.empty()) {
        return;
    }
    std::string& bytes = appendText();
    for (int times = std::clamp(count, 1, std::max(columns_, 1)); times > 0; --times) {
        bytes += repeated_;
    }
}

void TerminalRewriter::selectGraphicRendition(const TerminalSequence& sequence) {
    if (sequence.count == 0) {
        appendSequence() += "\x1b[m";
        return;
    }
    int inSequence = 0;
    for (int index = 0; index < sequence.count;) {
        const Rendition rendition = renditionAt(sequence, index);
        if (rendition.count == 0) {
            continue;
        }
        std::string& bytes = appendSequence();
        if (inSequence > 0 && inSequence + rendition.count > maxSequenceParameters) {
            bytes += 'm';
            inSequence = 0;
        }
        bytes += inSequence == 0 ? "\x1b[" : ";";
        for (int part = 0; part < rendition.count; ++part) {
            appendNumber(rendition.values[static_cast<std::size_t>(part)]);
            if (part + 1 < rendition.count) {
                bytes += rendition.subParameter[static_cast<std::size_t>(part)] ? ':' : ';';
            }
        }
        inSequence += rendition.count;
    }
    if (inSequence > 0) {
        output_.bytes += 'm';
    }
}

void TerminalRewriter::appendControlSequence(const TerminalSequence& sequence, int parameters) {
    std::string& bytes = appendSequence();
    bytes += "\x1b[";
    if (sequence.leader != 0) {
        bytes += sequence.leader;
    }
    int given = std::min(parameters, sequence.count);
    while (given > 0 && sequence.value(given - 1, -1) < 0) {
        --given;
    }
    for (int index = 0; index < given; ++index) {
        if (index > 0) {
            bytes += ';';
        }
        if (const int value = sequence.value(index, -1); value >= 0) {
            appendNumber(value);
        }
    }
    if (sequence.intermediate != 0) {
        bytes += sequence.intermediate;
    }
    bytes += sequence.final;
}

void TerminalRewriter::appendNumber(int value) {
    std::array<char, 12> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    output_.bytes.append(digits.data(), end);
}

} // namespace ostrel
