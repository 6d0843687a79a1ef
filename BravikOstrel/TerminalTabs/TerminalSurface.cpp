#include "TerminalTabs/TerminalSurface.h"

#include "TerminalTabs/PasteText.h"

#include <algorithm>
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

void appendCell(TerminalLine& line, const VTermScreenCell& cell) {
    TerminalCell converted;
    const int column = static_cast<int>(line.cells.size());
    if (cell.chars[0] == continuationMark) {
        converted.width = 0;
    } else {
        converted.codepoint = cell.chars[0];
        converted.width = static_cast<std::uint8_t>(std::clamp<int>(cell.width, 1, 2));
        std::u32string extra;
        for (int index = 1; index < VTERM_MAX_CHARS_PER_CELL && cell.chars[index] != 0; ++index) {
            extra.push_back(cell.chars[index]);
        }
        if (!extra.empty() && converted.codepoint != 0) {
            line.combining.emplace_back(column, std::move(extra));
        }
    }
    converted.attributes =
        static_cast<std::uint8_t>((cell.attrs.bold ? TerminalCell::bold : 0) |
                                  (cell.attrs.italic ? TerminalCell::italic : 0) |
                                  (cell.attrs.underline ? TerminalCell::underline : 0) |
                                  (cell.attrs.reverse ? TerminalCell::reverse : 0) |
                                  (cell.attrs.strike ? TerminalCell::strike : 0));
    converted.foreground = colorOf(cell.fg, true);
    converted.background = colorOf(cell.bg, false);
    line.cells.push_back(converted);
}

// A cell that shows nothing: kept out of the scroll-back at the end of a line.
bool isBlank(const VTermScreenCell& cell) {
    return (cell.chars[0] == 0 || (cell.chars[0] == U' ' && cell.chars[1] == 0)) &&
           cell.width == 1 && !cell.attrs.reverse && !cell.attrs.underline && !cell.attrs.strike &&
           VTERM_COLOR_IS_DEFAULT_BG(&cell.bg);
}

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

std::string TerminalLine::text(int from, int to) const {
    std::string result;
    const int end = std::min(to, static_cast<int>(cells.size()));
    auto extra = combining.begin();
    for (int column = std::max(0, from); column < end; ++column) {
        const TerminalCell& cell = cells[static_cast<std::size_t>(column)];
        if (cell.width == 0) {
            continue;
        }
        appendUtf8(result, cell.codepoint == 0 ? U' ' : cell.codepoint);
        while (extra != combining.end() && extra->first < column) {
            ++extra;
        }
        if (extra != combining.end() && extra->first == column) {
            for (const char32_t mark : extra->second) {
                appendUtf8(result, mark);
            }
        }
    }
    result.erase(result.find_last_not_of(' ') + 1);
    return result;
}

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
        line.cells.reserve(static_cast<std::size_t>(columns));
        for (int column = 0; column < columns; ++column) {
            appendCell(line, cells[column]);
        }
        surface(user).pushScrollback(std::move(line));
        return 1;
    }

    static int popLine(int columns, VTermScreenCell* cells, void* user) {
        TerminalSurface& self = surface(user);
        if (self.scrollback_.empty()) {
            return 0;
        }
        const TerminalLine line = std::move(self.scrollback_.back());
        self.scrollback_.pop_back();
        self.scrollbackCells_ -= line.cells.size();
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
        result.cells.reserve(static_cast<std::size_t>(columns_));
        VTermScreenCell cell;
        for (int column = 0; column < columns_; ++column) {
            vterm_screen_get_cell(screen_, VTermPos{row, column}, &cell);
            appendCell(result, cell);
        }
        return result;
    }
    if (row < 0 && -row <= scrollbackCount()) {
        result = scrollback_[scrollback_.size() - static_cast<std::size_t>(-row)];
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

void TerminalSurface::pushScrollback(TerminalLine line) {
    scrollbackCells_ += line.cells.size();
    scrollback_.push_back(std::move(line));
    ++pushedLines_;
    while (scrollback_.size() > scrollbackLineLimit || scrollbackCells_ > scrollbackCellLimit) {
        scrollbackCells_ -= scrollback_.front().cells.size();
        scrollback_.pop_front();
    }
}

} // namespace ostrel
