/*
 * Keeps a terminal screen by running libvterm's state layer over cells held in a TerminalGrid and
 * a TerminalScrollback. feed passes each chunk through TerminalRewriter, writes the result to
 * libvterm in pieces split at the rewriter's stops, and acts at each stop. libvterm calls back
 * through Callbacks, which update the grid, cursor and pen and gather a damaged row range, a count
 * of scrolled-off lines and a bell count. Keys, pastes and mouse events go through libvterm's
 * encoders into output_, which flushOutput hands to the writer. flushEvents then emits the
 * gathered signals once per call.
 */
#include "TerminalTabs/TerminalSurface.h"

#include "Common/Unicode.h"
#include "TerminalTabs/CombiningMark.h"
#include "TerminalTabs/PasteText.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>
#include <vterm.h>

namespace ostrel {
namespace {

// libvterm's answer to a request for a setting that it does not know.
constexpr std::string_view invalidRequestAnswer = "\x1bP0$r\x1b\\";

// A default colour becomes a TerminalColor built with no arguments; an indexed one keeps its
// index, and any other carries its red, green and blue.
TerminalColor colorOf(const VTermColor& color, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&color) : VTERM_COLOR_IS_DEFAULT_BG(&color)) {
        return {};
    }
    if (VTERM_COLOR_IS_INDEXED(&color)) {
        return {TerminalColor::Kind::indexed, color.indexed.idx};
    }
    return {TerminalColor::Kind::rgb, 0, color.rgb.red, color.rgb.green, color.rgb.blue};
}

// Sets or clears the attribute's bit; the cast brings the int that the bit operators yield back to
// the byte.
void setAttribute(TerminalCell& pen, TerminalCell::Attribute attribute, bool on) {
    pen.attributes =
        static_cast<std::uint8_t>(on ? pen.attributes | attribute : pen.attributes & ~attribute);
}

// libvterm's rectangle reordered as rows, then columns; each end is one past the last row or
// column.
TerminalRect rectOf(const VTermRect& rect) {
    return {rect.start_row, rect.end_row, rect.start_col, rect.end_col};
}

// pageDown breaks out to the return after the switch, so any value outside the listed cases also
// maps to page down.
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

// Drops any modifier bits outside libvterm's mask.
VTermModifier vtermModifiersOf(unsigned modifiers) {
    return static_cast<VTermModifier>(modifiers & VTERM_ALL_MODS_MASK);
}

} // namespace

// Each side 1..maxDimension, and no more than maxCells cells.
std::pair<int, int> TerminalSurface::heldSize(int columns, int rows) {
    // Columns are clamped first; the row limit is maxCells divided by those columns, rounded down
    // and at least 1, so a very wide screen can be held with fewer rows than asked for.
    const int heldColumns = std::clamp(columns, 1, maxDimension);
    const int rowLimit = static_cast<int>(
        std::max<std::size_t>(1, maxCells / static_cast<std::size_t>(heldColumns)));
    return {heldColumns, std::clamp(rows, 1, std::min(maxDimension, rowLimit))};
}

// libvterm's state layer parses and keeps the cursor, modes and pen; the cells are ours.
struct TerminalSurface::Callbacks {
    // The surface is registered as the user pointer of every callback, and this cast recovers it.
    static TerminalSurface& surface(void* user) { return *static_cast<TerminalSurface*>(user); }

    // A glyph of one character and width 1 goes to writeNarrow. When that declines, or the glyph
    // is wide, combined or empty, putAnyGlyph copies its characters. lastGlyph_ records the
    // glyph's place and width so that joinMarks can attach marks that arrive in a later chunk.
    static int putGlyph(VTermGlyphInfo* glyph, VTermPos position, void* user) {
        TerminalSurface& self = surface(user);
        const bool guarded = glyph->protected_cell != 0;
        const bool narrow = glyph->width == 1 && glyph->chars[0] != 0 && glyph->chars[1] == 0;
        self.lastGlyph_ = {position.row, position.col, glyph->width, true};
        if (!narrow ||
            !self.grid_.writeNarrow(position.row, position.col, glyph->chars[0], guarded)) {
            putAnyGlyph(*glyph, position, self);
        }
        self.damageRow(position.row);
        return 1;
    }

    // Copies characters up to the first zero or maxCharactersPerCell, whichever comes first;
    // characters past that bound are dropped.
    static void putAnyGlyph(const VTermGlyphInfo& glyph, VTermPos position, TerminalSurface& self) {
        std::array<char32_t, TerminalGrid::maxCharactersPerCell> characters{};
        std::size_t count = 0;
        while (count < characters.size() && glyph.chars[count] != 0) {
            characters[count] = glyph.chars[count];
            ++count;
        }
        self.grid_.write(position.row, position.col, {characters.data(), count}, glyph.width,
                         glyph.protected_cell != 0);
    }

    // Both the row left and the row entered are damaged, so the old and the new cursor are
    // repainted; on a move within one row the second call widens nothing.
    static int moveCursor(VTermPos position, VTermPos old, int visible, void* user) {
        TerminalSurface& self = surface(user);
        self.cursor_ = {position.row, position.col, visible != 0};
        self.damage(old.row, old.row + 1);
        self.damage(position.row, position.row + 1);
        return 1;
    }

    // grid_.scroll returns how many lines it pushed to the scrollback. These are summed until
    // flushEvents emits them as one signal.
    static int scrollRect(VTermRect rect, int downward, int rightward, void* user) {
        TerminalSurface& self = surface(user);
        self.pushedLines_ += self.grid_.scroll(rectOf(rect), downward, rightward);
        self.damage(rect.start_row, rect.end_row);
        return 1;
    }

    // A selective erase spares protected cells; the grid is told which kind this is.
    static int erase(VTermRect rect, int selective, void* user) {
        TerminalSurface& self = surface(user);
        self.grid_.erase(rectOf(rect), selective != 0);
        self.damage(rect.start_row, rect.end_row);
        return 1;
    }

    // libvterm asks for this when it resets its pen; the grid's pen becomes a default cell.
    static int initPen(void* user) {
        surface(user).grid_.pen() = {};
        return 1;
    }

    // Only bold, underline, italic, reverse and strike are kept, as bits. libvterm gives underline
    // as a number, its style, so any nonzero style sets the one bit.
    static int setPenAttribute(VTermAttr attribute, VTermValue* value, void* user) {
        TerminalCell& pen = surface(user).grid_.pen();
        switch (attribute) {
        case VTERM_ATTR_BOLD:
            setAttribute(pen, TerminalCell::bold, value->boolean != 0);
            break;
        case VTERM_ATTR_UNDERLINE:
            setAttribute(pen, TerminalCell::underline, value->number != 0);
            break;
        case VTERM_ATTR_ITALIC:
            setAttribute(pen, TerminalCell::italic, value->boolean != 0);
            break;
        case VTERM_ATTR_REVERSE:
            setAttribute(pen, TerminalCell::reverse, value->boolean != 0);
            break;
        case VTERM_ATTR_STRIKE:
            setAttribute(pen, TerminalCell::strike, value->boolean != 0);
            break;
        case VTERM_ATTR_FOREGROUND:
            pen.foreground = colorOf(value->color, true);
            break;
        case VTERM_ATTR_BACKGROUND:
            pen.background = colorOf(value->color, false);
            break;
        default: // blinking and alternative fonts: not shown
            break;
        }
        return 1;
    }

    // Switching the alternate screen or reverse video changes every row, so the whole screen is
    // damaged. The mouse mode is only stored in mouseMode_.
    static int setProperty(VTermProp property, VTermValue* value, void* user) {
        TerminalSurface& self = surface(user);
        switch (property) {
        case VTERM_PROP_CURSORVISIBLE:
            self.cursor_.visible = value->boolean != 0;
            self.damage(self.cursor_.row, self.cursor_.row + 1);
            break;
        case VTERM_PROP_ALTSCREEN:
            self.grid_.setAlternate(value->boolean != 0);
            self.damage(0, self.rows());
            break;
        case VTERM_PROP_REVERSE:
            self.grid_.setReversed(value->boolean != 0);
            self.damage(0, self.rows());
            break;
        case VTERM_PROP_MOUSE:
            self.mouseMode_ = value->number;
            break;
        default: // titles, blinking, shapes: not shown
            break;
        }
        return 1;
    }

    // Bells are counted, and flushEvents emits one signal however many rang in a chunk.
    static int bell(void* user) {
        ++surface(user).bells_;
        return 1;
    }

    // libvterm calls this while changing its size. The grid resizes around the cursor's row, and
    // the row shift it returns is added to delta->row, which libvterm applies to its cursor.
    static int resize(int rows, int columns, VTermPos* delta, void* user) {
        TerminalSurface& self = surface(user);
        VTermPos cursor{};
        vterm_state_get_cursorpos(vterm_obtain_state(self.terminal_.get()), &cursor);
        delta->row += self.grid_.resize(columns, rows, cursor.row);
        return 1;
    }

    static int setLineInfo(int row, const VTermLineInfo* now, const VTermLineInfo* before,
                           void* user) {
        // A change in any other line information needs nothing here.
        if (now->doublewidth == before->doublewidth && now->doubleheight == before->doubleheight) {
            return 1;
        }
        // The cells are not drawn double, but a double-width line holds half the columns.
        TerminalSurface& self = surface(user);
        if (now->doublewidth) {
            // A line turning double-width loses its right half, whatever the cells' protection.
            // With 7 columns, 7 / 2 = 3, so columns 3 to 6 are erased.
            self.grid_.erase({row, row + 1, self.columns() / 2, self.columns()}, false);
        }
        self.damage(row, row + 1);
        return 1;
    }

    // Every byte libvterm would send to the program, answers and key encodings alike, gathers in
    // output_ until flushOutput.
    static void output(const char* bytes, std::size_t length, void* user) {
        surface(user).output_.append(bytes, length);
    }

    // Whole-screen scrolls come as scrollRect, so there are no rectangles to move.
    static constexpr VTermStateCallbacks state{
        putGlyph,        moveCursor,  scrollRect, nullptr, erase,       initPen,
        setPenAttribute, setProperty, bell,       resize,  setLineInfo,
    };
};

void TerminalSurface::VTermDeleter::operator()(::VTerm* terminal) const {
    vterm_free(terminal);
}

TerminalSurface::TerminalSurface(int columns, int rows, Writer writer)
    : TerminalSurface(heldSize(columns, rows), std::move(writer)) {}

TerminalSurface::TerminalSurface(std::pair<int, int> size, Writer writer)
    : terminal_(vterm_new(size.second, size.first)), writer_(std::move(writer)),
      rewriter_(size.first), grid_(size.first, size.second, scrollback_) {
    vterm_set_utf8(terminal_.get(), 1);
    // The surface is the user pointer both here and for the state callbacks.
    vterm_output_set_callback(terminal_.get(), &Callbacks::output, this);
    VTermState* state = vterm_obtain_state(terminal_.get());
    vterm_state_set_callbacks(state, &Callbacks::state, this);
    vterm_state_reset(state, 1);
    setBoldAsBright(true);
    // The reset above ran the callbacks, which recorded damage; clearing it here leaves no damage
    // pending before the first feed.
    damageFirst_ = -1;
}

TerminalSurface::~TerminalSurface() = default;

void TerminalSurface::setBoldAsBright(bool enabled) {
    vterm_state_set_bold_highbright(vterm_obtain_state(terminal_.get()), enabled ? 1 : 0);
}

void TerminalSurface::feed(std::string_view bytes) {
    const TerminalRewriter::Output& output = rewriter_.rewrite(bytes);
    const std::string_view stream = output.bytes;
    // When the chunk continues the last chunk's text, its leading combining marks are joined by
    // hand, and writing starts past their bytes.
    std::size_t from = output.continuesText ? joinMarks(stream) : 0;
    // Each piece ends at a stop, so the surface acts exactly between the bytes before and after
    // it. A restore brings the cursor back onto the screen. An invalid request puts libvterm's
    // invalid answer into output_ at that point among libvterm's own answers.
    for (const TerminalRewriter::Stop& stop : output.stops) {
        write(stream.substr(from, stop.at - from));
        from = stop.at;
        if (stop.kind == TerminalRewriter::Stop::Kind::restore) {
            holdCursorOnScreen();
        } else {
            output_ += invalidRequestAnswer;
        }
    }
    write(stream.substr(from));
    // Output and events are flushed once, after the whole chunk.
    flushOutput();
    flushEvents();
}

void TerminalSurface::write(std::string_view bytes) {
    // An empty piece, as between two stops at one place, is not written.
    if (!bytes.empty()) {
        vterm_input_write(terminal_.get(), bytes.data(), bytes.size());
    }
}

std::size_t TerminalSurface::joinMarks(std::string_view bytes) {
    // libvterm joins combining characters that come in a later write to the glyph before only
    // while the cursor stands right after that glyph: not at the end of a row, where it puts
    // them on the next row instead.
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(terminal_.get()), &cursor);
    // Nothing is taken when no glyph is open or the cursor still stands right after it, since
    // libvterm then joins the marks itself.
    if (!lastGlyph_.open ||
        (cursor.row == lastGlyph_.row && cursor.col == lastGlyph_.column + lastGlyph_.width)) {
        return 0;
    }
    std::u32string marks;
    std::size_t taken = 0;
    // Takes leading non-ASCII code points while isCombiningMark accepts each one; the first other
    // one stops the loop. The returned byte count is skipped by feed. For example, a two-byte mark
    // after an 'e' in the last column goes onto the 'e' cell, and 2 is returned.
    while (taken < bytes.size() && static_cast<unsigned char>(bytes[taken]) >= 0x80) {
        std::size_t next = taken;
        const char32_t character = unicode::decodeCodePoint(bytes, next);
        if (!isCombiningMark(bytes.substr(taken, next - taken))) {
            break;
        }
        marks += character;
        taken = next;
    }
    if (!marks.empty()) {
        grid_.addMarks(lastGlyph_.row, lastGlyph_.column, marks);
        damageRow(lastGlyph_.row);
    }
    return taken;
}

void TerminalSurface::holdCursorOnScreen() {
    VTermState* state = vterm_obtain_state(terminal_.get());
    VTermPos cursor{};
    vterm_state_get_cursorpos(state, &cursor);
    if (cursor.row >= rows() || cursor.col >= columns()) {
        // A status report that asks for nothing: after it, as after any control sequence,
        // libvterm holds the cursor to the screen.
        write("\x1b[0n");
        vterm_state_get_cursorpos(state, &cursor);
    }
    // After a restore by a control sequence libvterm holds the cursor to the screen itself, but
    // tells of the move only when it ends elsewhere than where the sequence began.
    if (cursor.row != cursor_.row || cursor.col != cursor_.column) {
        // The row cursor_ last stood on and the row it stands on now are both damaged, because
        // libvterm may not report this move.
        damage(cursor_.row, cursor_.row + 1);
        cursor_.row = cursor.row;
        cursor_.column = cursor.col;
        damage(cursor.row, cursor.row + 1);
    }
}

void TerminalSurface::resize(int columns, int rows) {
    const auto [heldColumns, heldRows] = heldSize(columns, rows);
    // A size that clamps to the current one does nothing: no margins are reset and no damage is
    // recorded.
    if (heldColumns == grid_.columns() && heldRows == grid_.rows()) {
        return;
    }
    const bool shrinks = heldRows < grid_.rows() || heldColumns < grid_.columns();
    // Double-width lines are undone before libvterm sees a one-column width.
    if (heldColumns < 2) {
        clearDoubleWidthLines();
    }
    vterm_set_size(terminal_.get(), heldRows, heldColumns);
    rewriter_.setColumns(heldColumns);
    // Margins are reset only when a side shrinks, as only then can a region lie beyond the screen.
    if (shrinks) {
        resetMargins();
    }
    // Closing lastGlyph_ keeps joinMarks from attaching later marks to a cell that the resize may
    // have moved.
    lastGlyph_.open = false;
    // grid_.rows() is the new height here: libvterm's resize callback has already resized the
    // grid.
    damage(0, grid_.rows());
    flushOutput();
    flushEvents();
}

void TerminalSurface::clearDoubleWidthLines() {
    // A double-width line on one column is 0 columns wide, and libvterm then puts the cursor
    // left of the first column, where a tab stop set writes before its array. Turning the left
    // and right margin mode on clears every line's double width; it was off, as no line can be
    // made double-width while it is on.
    const VTermState* state = vterm_obtain_state(terminal_.get());
    // One pair of mode switches clears every line, so the loop stops at the first double-width
    // line; with none, nothing is written.
    for (int row = 0; row < rows(); ++row) {
        if (vterm_state_get_lineinfo(state, row)->doublewidth) {
            write("\x1b[?69h\x1b[?69l");
            return;
        }
    }
}

void TerminalSurface::resetMargins() {
    // libvterm 0.1.4 keeps a scroll region's top and left margin where they were, so that the
    // region may now lie beyond the last row or column, and its next scroll moves line
    // information by a negative size (heap corruption). As xterm does on a resize, the margins
    // are reset and the origin mode left; the cursor stays where it is.
    VTermPos cursor{};
    vterm_state_get_cursorpos(vterm_obtain_state(terminal_.get()), &cursor);
    // For example, with the cursor at row 4, column 9 (zero-based), this writes origin mode off,
    // CSI r and CSI s with no parameters for the full margins, then CSI 5;10 H to put the cursor
    // back, one-based.
    write("\x1b[?6l\x1b[r\x1b[s\x1b[" + std::to_string(cursor.row + 1) + ";" +
          std::to_string(cursor.col + 1) + "H");
}

TerminalLine TerminalSurface::line(int row) const {
    // Rows on the screen come from the grid. Negative rows count back into the scrollback, and
    // rows past the screen give a blank line.
    if (row >= 0 && row < rows()) {
        return grid_.line(row);
    }
    TerminalLine result;
    if (row < 0) {
        result = scrollback_.line(scrollback_.extent().end + row).value_or(TerminalLine{});
    }
    // Each result is padded with default cells to at least the screen's width and never cut, so a
    // longer scrollback line keeps its extra cells.
    result.cells.resize(std::max(result.cells.size(), static_cast<std::size_t>(columns())));
    return result;
}

void TerminalSurface::sendKey(TerminalKey key, unsigned modifiers) {
    vterm_keyboard_key(terminal_.get(), vtermKeyOf(key), vtermModifiersOf(modifiers));
    flushOutput();
}

void TerminalSurface::sendFunctionKey(int number, unsigned modifiers) {
    // The function number is clamped to 1..255 before VTERM_KEY_FUNCTION builds the key code.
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
    // libvterm adds the bracketed-paste markers to output_ only when the program turned that mode
    // on. The text between them is appended straight to output_, in order between the markers, and
    // is not encoded as keys.
    output_ += cleanedPasteText(text);
    vterm_keyboard_end_paste(terminal_.get());
    flushOutput();
}

void TerminalSurface::mouseMove(int row, int column, unsigned modifiers) {
    // libvterm reports the mouse whether or not the program asked for it.
    if (!reportsMouse()) {
        return;
    }
    // Positions are clamped into the screen, so a pointer outside it reports the nearest edge
    // cell.
    vterm_mouse_move(terminal_.get(), std::clamp(row, 0, rows() - 1),
                     std::clamp(column, 0, columns() - 1), vtermModifiersOf(modifiers));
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
    // output_ is emptied before the writer runs; with no writer, the bytes are dropped.
    const std::string chunk = std::exchange(output_, {});
    if (writer_) {
        writer_(chunk);
    }
}

void TerminalSurface::flushEvents() {
    // Each pending value is reset as it is read, so a second flush with nothing new emits nothing.
    if (const int pushed = std::exchange(pushedLines_, 0); pushed > 0) {
        emit linesScrolledBack(pushed);
    }
    if (damageFirst_ >= 0) {
        const int first = std::exchange(damageFirst_, -1);
        const int last = std::exchange(damageLast_, -1);
        // The range is half-open, [first, last), and covers every row damaged since the last
        // flush.
        emit damaged(first, last);
    }
    if (std::exchange(bells_, 0) > 0) {
        emit bell();
    }
}

void TerminalSurface::damage(int firstRow, int lastRow) {
    // Rows are clamped to the screen, and an empty range is ignored. The pending range grows to
    // span all damage: damage(2, 3) then damage(7, 8) is emitted as 2 to 8, rows between included.
    firstRow = std::clamp(firstRow, 0, rows());
    lastRow = std::clamp(lastRow, 0, rows());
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
