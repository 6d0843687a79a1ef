#include "TerminalTabs/TerminalSurface.h"

#include "TerminalTabs/PasteText.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vterm.h>

namespace ostrel {
namespace {

// libvterm marks the right half of a wide character so.
constexpr std::uint32_t continuationMark = 0xFFFFFFFF;

TerminalColor colorOf(const VTermColor& color, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) {
        return {};
    }
    if (VTERM_COLOR_IS_INDEXED(&color)) {
        return {TerminalColor::Kind::indexed, color.indexed.idx};
    }
    return {TerminalColor::Kind::rgb, 0, color.rgb.red, color.rgb.green, color.rgb.blue};
}

VTermColor vtermColorOf(const TerminalColor& color, const VTermColor& standard) {
    VTermColor result = standard;
    switch (color.kind) {
    case TerminalColor::Kind::standard:
        break;
    case TerminalColor::Kind::indexed:
        vterm_color_indexed(&result, color.index);
        break;
    case TerminalColor::Kind::rgb:
        vterm_color_rgb(&result, color.red, color.green, color.blue);
        break;
    }
    return result;
}

// Converts the cells of a row in order. A cell drawn with the pen of the cell before it takes
// that cell's converted colours and attributes: a run of one style is converted once.
class RowConverter {
public:
    RowConverter(TerminalLine& line, std::size_t columns) : line_(line) {
        line_.cells.reserve(columns);
    }

    void append(const VTermScreenCell& cell) {
        TerminalCell converted = samePenAsPrevious(cell) ? style_ : styleOf(cell);
        if (cell.chars[0] == continuationMark) {
            converted.width = 0;
        } else {
            converted.codepoint = cell.chars[0];
            converted.width = static_cast<std::uint8_t>(std::clamp<int>(cell.width, 1, 2));
            if (cell.chars[1] != 0 && converted.codepoint != 0) {
                appendCombining(cell);
            }
        }
        line_.cells.push_back(converted);
        previous_ = &cell;
    }

private:
    // The pen is the cell's attributes and both colours, laid out after its characters.
    static constexpr std::size_t penOffset = offsetof(VTermScreenCell, attrs);
    static constexpr std::size_t penSize = sizeof(VTermScreenCell) - penOffset;

    bool samePenAsPrevious(const VTermScreenCell& cell) const {
        return previous_ != nullptr &&
               std::memcmp(reinterpret_cast<const char*>(&cell) + penOffset,
                           reinterpret_cast<const char*>(previous_) + penOffset, penSize) == 0;
    }

    TerminalCell styleOf(const VTermScreenCell& cell) {
        style_ = {};
        style_.attributes =
            static_cast<std::uint8_t>((cell.attrs.bold ? TerminalCell::bold : 0) |
                                      (cell.attrs.italic ? TerminalCell::italic : 0) |
                                      (cell.attrs.underline ? TerminalCell::underline : 0) |
                                      (cell.attrs.reverse ? TerminalCell::reverse : 0) |
                                      (cell.attrs.strike ? TerminalCell::strike : 0));
        style_.foreground = colorOf(cell.fg, true);
        style_.background = colorOf(cell.bg, false);
        return style_;
    }

    void appendCombining(const VTermScreenCell& cell) {
        std::u32string marks;
        for (int index = 1; index < VTERM_MAX_CHARS_PER_CELL && cell.chars[index] != 0; ++index) {
            marks.push_back(cell.chars[index]);
        }
        line_.combining.emplace_back(static_cast<int>(line_.cells.size()), std::move(marks));
    }

    TerminalLine& line_;
    const VTermScreenCell* previous_ = nullptr;
    TerminalCell style_;
};

// A cell that shows nothing: kept out of the scroll-back at the end of a line.
bool isBlank(const VTermScreenCell& cell) {
    return (cell.chars[0] == 0 || (cell.chars[0] == U' ' && cell.chars[1] == 0)) &&
           cell.width == 1 && !cell.attrs.reverse && !cell.attrs.underline && !cell.attrs.strike &&
           VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
}

VTermKey vtermKeyOf(TerminalKey key) {
    switch (key) {
    case TerminalKey::enter:
        return VTERM_KEY_ENTER;
    case TerminalKey::tab:
        return VTERM_KEY_TAB;
    case TerminalKey::backspace:
        return VTERM_KEY_BACKSPACE;
    case TerminalKey::escape:
        return VTERM_KEY_ESCAPE;
    case TerminalKey::up:
        return VTERM_KEY_UP;
    case TerminalKey::down:
        return VTERM_KEY_DOWN;
    case TerminalKey::left:
        return VTERM_KEY_LEFT;
    case TerminalKey::right:
        return VTERM_KEY_RIGHT;
    case TerminalKey::insert:
        return VTERM_KEY_INS;
    case TerminalKey::deleteKey:
        return VTERM_KEY_DEL;
    case TerminalKey::home:
        return VTERM_KEY_HOME;
    case TerminalKey::end:
        return VTERM_KEY_END;
    case TerminalKey::pageUp:
        return VTERM_KEY_PAGEUP;
    case TerminalKey::pageDown:
        break;
    }
    return VTERM_KEY_PAGEDOWN;
}

VTermModifier vtermModifiersOf(unsigned modifiers) {
    return static_cast<VTermModifier>(modifiers & VTERM_ALL_MODS_MASK);
}

// The size held to the limits: each side 1..maxDimension, and no more than maxCells cells.
std::pair<int, int> heldSize(int columns, int rows) {
    const int heldColumns = std::clamp(columns, 1, TerminalSurface::maxDimension);
    const int rowLimit = static_cast<int>(std::max<std::size_t>(
        1, TerminalSurface::maxCells / static_cast<std::size_t>(heldColumns)));
    return {heldColumns, std::clamp(rows, 1, std::min(TerminalSurface::maxDimension, rowLimit))};
}

} // namespace

struct TerminalSurface::Callbacks {
    static TerminalSurface& surface(void* user) { return *static_cast<TerminalSurface*>(user); }

    static int damage(VTermRect rect, void* user) {
        surface(user).damage(rect.start_row, rect.end_row);
        return 1;
    }

    static int moveCursor(VTermPos position, VTermPos old, int visible, void* user) {
        TerminalSurface& self = surface(user);
        self.cursor_ = {position.row, position.col, visible != 0};
        self.damage(old.row, old.row + 1);
        self.damage(position.row, position.row + 1);
        return 1;
    }

    static int setProperty(VTermProp property, VTermValue* value, void* user) {
        TerminalSurface& self = surface(user);
        switch (property) {
        case VTERM_PROP_CURSORVISIBLE:
            self.cursor_.visible = value->boolean != 0;
            self.damage(self.cursor_.row, self.cursor_.row + 1);
            break;
        case VTERM_PROP_ALTSCREEN:
            self.alternateScreen_ = value->boolean != 0;
            break;
        case VTERM_PROP_MOUSE:
            self.mouseMode_ = value->number;
            break;
        default: // titles, blinking, shapes: not shown
            break;
        }
        return 1;
    }

    static int bell(void* user) {
        ++surface(user).bells_;
        return 1;
    }

    static int pushLine(int columns, const VTermScreenCell* cells, void* user) {
        while (columns > 0 && isBlank(cells[columns - 1])) {
            --columns;
        }
        TerminalLine line;
        RowConverter converter(line, static_cast<std::size_t>(columns));
        for (int column = 0; column < columns; ++column) {
            converter.append(cells[column]);
        }
        TerminalSurface& self = surface(user);
        self.scrollback_.push(std::move(line));
        ++self.pushedLines_;
        return 1;
    }

    static int popLine(int columns, VTermScreenCell* cells, void* user) {
        TerminalSurface& self = surface(user);
        const std::optional<TerminalLine> taken = self.scrollback_.takeNewest();
        if (!taken) {
            return 0;
        }
        const TerminalLine& line = *taken;
        VTermColor foreground;
        VTermColor background;
        vterm_state_get_default_colors(vterm_obtain_state(self.terminal_.get()), &foreground,
                                       &background);
        for (int column = 0; column < columns; ++column) {
            VTermScreenCell& cell = cells[column];
            cell = VTermScreenCell{};
            cell.width = 1;
            cell.fg = foreground;
            cell.bg = background;
            if (column >= static_cast<int>(line.cells.size())) {
                continue;
            }
            const TerminalCell& stored = line.cells[static_cast<std::size_t>(column)];
            cell.chars[0] = stored.width == 0 ? continuationMark : stored.codepoint;
            cell.width = static_cast<char>(std::max<int>(stored.width, 1));
            cell.attrs.bold = (stored.attributes & TerminalCell::bold) != 0;
            cell.attrs.italic = (stored.attributes & TerminalCell::italic) != 0;
            cell.attrs.underline = (stored.attributes & TerminalCell::underline) != 0 ? 1 : 0;
            cell.attrs.reverse = (stored.attributes & TerminalCell::reverse) != 0;
            cell.attrs.strike = (stored.attributes & TerminalCell::strike) != 0;
            cell.fg = vtermColorOf(stored.foreground, foreground);
            cell.bg = vtermColorOf(stored.background, background);
        }
        for (const auto& [column, marks] : line.combining) {
            if (column < columns) {
                for (std::size_t index = 0;
                     index < marks.size() && index + 1 < VTERM_MAX_CHARS_PER_CELL; ++index) {
                    cells[column].chars[index + 1] = marks[index];
                }
            }
        }
        return 1;
    }

    static void output(const char* bytes, std::size_t length, void* user) {
        surface(user).output_.append(bytes, length);
    }

    static constexpr VTermScreenCallbacks screen{
        damage, nullptr, moveCursor, setProperty, bell, nullptr, pushLine, popLine,
    };
};

void TerminalSurface::VTermDeleter::operator()(::VTerm* terminal) const {
    vterm_free(terminal);
}

TerminalSurface::TerminalSurface(int columns, int rows, Writer writer)
    : writer_(std::move(writer)) {
    std::tie(columns_, rows_) = heldSize(columns, rows);
    terminal_.reset(vterm_new(rows_, columns_));
    vterm_set_utf8(terminal_.get(), 1);
    vterm_output_set_callback(terminal_.get(), &Callbacks::output, this);
    screen_ = vterm_obtain_screen(terminal_.get());
    vterm_screen_set_callbacks(screen_, &Callbacks::screen, this);
    vterm_screen_set_damage_merge(screen_, VTERM_DAMAGE_SCREEN);
    vterm_screen_enable_altscreen(screen_, 1);
    vterm_screen_reset(screen_, 1);
    setBoldAsBright(true);
    damageFirst_ = -1;
}

TerminalSurface::~TerminalSurface() = default;

void TerminalSurface::setBoldAsBright(bool enabled) {
    vterm_state_set_bold_highbright(vterm_obtain_state(terminal_.get()), enabled ? 1 : 0);
}

void TerminalSurface::feed(std::string_view bytes) {
    if (const std::string_view guarded = inputGuard_.pass(bytes); !guarded.empty()) {
        vterm_input_write(terminal_.get(), guarded.data(), guarded.size());
    }
    vterm_screen_flush_damage(screen_);
    flushOutput();
    flushEvents();
}

void TerminalSurface::resize(int columns, int rows) {
    const auto [heldColumns, heldRows] = heldSize(columns, rows);
    if (heldColumns == columns_ && heldRows == rows_) {
        return;
    }
    columns_ = heldColumns;
    rows_ = heldRows;
    vterm_set_size(terminal_.get(), rows_, columns_);
    vterm_screen_flush_damage(screen_);
    damage(0, rows_);
    flushOutput();
    flushEvents();
}

TerminalLine TerminalSurface::line(int row) const {
    TerminalLine result;
    if (row >= 0 && row < rows_) {
        std::vector<VTermScreenCell> cells(static_cast<std::size_t>(columns_));
        RowConverter converter(result, cells.size());
        for (int column = 0; column < columns_; ++column) {
            VTermScreenCell& cell = cells[static_cast<std::size_t>(column)];
            vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
            converter.append(cell);
        }
        return result;
    }
    if (row < 0) {
        result = scrollback_.line(scrollback_.extent().end + row).value_or(TerminalLine{});
    }
    result.cells.resize(std::max(result.cells.size(), static_cast<std::size_t>(columns_)));
    return result;
}

void TerminalSurface::sendKey(TerminalKey key, unsigned modifiers) {
    vterm_keyboard_key(terminal_.get(), vtermKeyOf(key), vtermModifiersOf(modifiers));
    flushOutput();
}

void TerminalSurface::sendFunctionKey(int number, unsigned modifiers) {
    vterm_keyboard_key(terminal_.get(),
                       static_cast<VTermKey>(VTERM_KEY_FUNCTION(std::clamp(number, 1, 255))),
                       vtermModifiersOf(modifiers));
    flushOutput();
}

void TerminalSurface::sendCharacter(char32_t character, unsigned modifiers) {
    vterm_keyboard_unichar(terminal_.get(), character, vtermModifiersOf(modifiers));
    flushOutput();
}

void TerminalSurface::paste(std::string_view text) {
    vterm_keyboard_start_paste(terminal_.get());
    output_ += cleanedPasteText(text);
    vterm_keyboard_end_paste(terminal_.get());
    flushOutput();
}

void TerminalSurface::mouseMove(int row, int column, unsigned modifiers) {
    // libvterm reports the mouse whether or not the program asked for it.
    if (!reportsMouse()) {
        return;
    }
    vterm_mouse_move(terminal_.get(), std::clamp(row, 0, rows_ - 1),
                     std::clamp(column, 0, columns_ - 1), vtermModifiersOf(modifiers));
    flushOutput();
}

void TerminalSurface::mouseButton(int button, bool pressed, unsigned modifiers) {
    if (!reportsMouse()) {
        return;
    }
    vterm_mouse_button(terminal_.get(), button, pressed, vtermModifiersOf(modifiers));
    flushOutput();
}

void TerminalSurface::flushOutput() {
    if (output_.empty()) {
        return;
    }
    const std::string chunk = std::exchange(output_, {});
    if (writer_) {
        writer_(chunk);
    }
}

void TerminalSurface::flushEvents() {
    if (const int pushed = std::exchange(pushedLines_, 0); pushed > 0) {
        emit linesScrolledBack(pushed);
    }
    if (damageFirst_ >= 0) {
        const int first = std::exchange(damageFirst_, -1);
        const int last = std::exchange(damageLast_, -1);
        emit damaged(first, last);
    }
    if (std::exchange(bells_, 0) > 0) {
        emit bell();
    }
}

void TerminalSurface::damage(int firstRow, int lastRow) {
    firstRow = std::clamp(firstRow, 0, rows_);
    lastRow = std::clamp(lastRow, 0, rows_);
    if (firstRow >= lastRow) {
        return;
    }
    if (damageFirst_ < 0) {
        damageFirst_ = firstRow;
        damageLast_ = lastRow;
    } else {
        damageFirst_ = std::min(damageFirst_, firstRow);
        damageLast_ = std::max(damageLast_, lastRow);
    }
}

} // namespace ostrel
