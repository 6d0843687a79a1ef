#pragma once

#include "TerminalTabs/TerminalGrid.h"
#include "TerminalTabs/TerminalLine.h"
#include "TerminalTabs/TerminalRewriter.h"
#include "TerminalTabs/TerminalScrollback.h"

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

struct VTerm;

namespace ostrel {

// Modifier keys, as flags.
enum TerminalModifier : unsigned {
    noModifier = 0,
    shiftModifier = 1,
    altModifier = 2,
    controlModifier = 4,
};

enum class TerminalKey {
    enter,
    tab,
    backspace,
    escape,
    up,
    down,
    left,
    right,
    insert,
    deleteKey,
    home,
    end,
    pageUp,
    pageDown,
};

// The terminal's state, without a widget: libvterm's state (cursor, modes, pen), the screen's
// cells (TerminalGrid) and a bounded scroll-back. Bytes from the program go in through `feed`,
// where they are parsed and written anew (TerminalRewriter) before libvterm sees them; the bytes
// that the terminal makes for keys, mouse events, pastes and its answers to the program's queries
// go out, one chunk per call, through the writer given at creation. One thread at a time; the
// scroll-back may be read from any.
class TerminalSurface final : public QObject {
    Q_OBJECT

public:
    using Writer = std::function<void(std::string_view)>;

    // Sizes are held to 1..maxDimension each, and a screen never holds more than maxCells
    // cells (a very wide screen loses rows instead).
    static constexpr int maxDimension = 65535;
    static constexpr std::size_t maxCells = 1'000'000;
    static constexpr std::size_t scrollbackLineLimit = TerminalScrollback::lineLimit;

    // The size a surface asked for this size has: {columns, rows}.
    static std::pair<int, int> heldSize(int columns, int rows);

    TerminalSurface(int columns, int rows, Writer writer);
    ~TerminalSurface() override;
    TerminalSurface(const TerminalSurface&) = delete;
    TerminalSurface& operator=(const TerminalSurface&) = delete;

    // Bold text in colours 0-7 takes colours 8-15 (on at first).
    void setBoldAsBright(bool enabled);

    // Parses the program's output; any bytes, any split.
    void feed(std::string_view bytes);
    void resize(int columns, int rows);

    int columns() const { return grid_.columns(); }
    int rows() const { return grid_.rows(); }
    int scrollbackCount() const { return scrollback_.extent().count(); }
    // A screen row (0 .. rows-1) or a scroll-back line (-1 the newest .. -scrollbackCount).
    TerminalLine line(int row) const;

    TerminalCursor cursor() const { return cursor_; }
    const TerminalScrollback& scrollback() const { return scrollback_; }
    // Whether the program asked for mouse events (clicks at least).
    bool reportsMouse() const { return mouseMode_ != 0; }

    // Input: each call writes its bytes as one chunk.
    void sendKey(TerminalKey key, unsigned modifiers);
    void sendFunctionKey(int number, unsigned modifiers);
    void sendCharacter(char32_t character, unsigned modifiers);
    // The text framed as a bracketed paste when the program asked for that, cleaned first.
    void paste(std::string_view text);
    // Screen cells; `button` 1 left, 2 middle, 3 right, 4 and 5 the wheel.
    void mouseMove(int row, int column, unsigned modifiers);
    void mouseButton(int button, bool pressed, unsigned modifiers);

signals:
    // Screen rows [firstRow, lastRow) changed; sent once at the end of a feed or an input.
    void damaged(int firstRow, int lastRow);
    // Lines moved from the screen into the scroll-back by the last feed.
    void linesScrolledBack(int count);
    void bell();

private:
    struct Callbacks;
    struct VTermDeleter {
        void operator()(::VTerm* terminal) const;
    };

    TerminalSurface(std::pair<int, int> size, Writer writer);

    // What libvterm last wrote as text.
    struct LastGlyph {
        int row = 0;
        int column = 0;
        int width = 0; // none written yet
        // Nothing has moved the screen since: combining characters may still be joined to it.
        bool open = false;
    };

    void write(std::string_view bytes);
    // Joins the combining characters at the front of `bytes` to the last glyph when libvterm
    // would not; returns how many bytes it took.
    std::size_t joinMarks(std::string_view bytes);
    // After a cursor restore: a cursor saved before the screen shrank may lie off it.
    void holdCursorOnScreen();
    void clearDoubleWidthLines();
    void resetMargins();
    void flushEvents();
    void flushOutput();
    void damage(int firstRow, int lastRow);
    // Once a flood has damaged the whole screen, each character's row already is.
    void damageRow(int row) {
        if (row < damageFirst_ || row >= damageLast_) {
            damage(row, row + 1);
        }
    }

    std::unique_ptr<::VTerm, VTermDeleter> terminal_;
    Writer writer_;
    TerminalRewriter rewriter_;
    TerminalScrollback scrollback_;
    TerminalGrid grid_;
    TerminalCursor cursor_;
    LastGlyph lastGlyph_;
    int mouseMode_ = 0;
    // Collected while libvterm runs, handed on after it returns.
    std::string output_;
    int damageFirst_ = -1;
    int damageLast_ = -1;
    int pushedLines_ = 0;
    int bells_ = 0;
};

} // namespace ostrel
