#pragma once

#include "TerminalTabs/TerminalInputGuard.h"

#include <QObject>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct VTerm;
struct VTermScreen;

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

// The terminal's state, without a widget: libvterm's parser and screen and a bounded
// scroll-back. Bytes from the program go in through `feed`; the bytes that the terminal makes
// for keys, mouse events, pastes and its answers to the program's queries go out, one chunk per
// call, through the writer given at creation. GUI thread only.
class TerminalSurface final : public QObject {
    Q_OBJECT

public:
    using Writer = std::function<void(std::string_view)>;

    // Sizes are held to 1..maxDimension each, and a screen never holds more than maxCells
    // cells (a very wide screen loses rows instead).
    static constexpr int maxDimension = 65535;
    static constexpr std::size_t maxCells = 1'000'000;
    // The scroll-back keeps at most this many lines and cells; the oldest go first.
    static constexpr std::size_t scrollbackLineLimit = 10'000;
    static constexpr std::size_t scrollbackCellLimit = 2'000'000;

    TerminalSurface(int columns, int rows, Writer writer);
    ~TerminalSurface() override;
    TerminalSurface(const TerminalSurface&) = delete;
    TerminalSurface& operator=(const TerminalSurface&) = delete;

    // Bold text in colours 0-7 takes colours 8-15 (on at first).
    void setBoldAsBright(bool enabled);

    // Parses the program's output; any bytes, any split.
    void feed(std::string_view bytes);
    void resize(int columns, int rows);

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    int scrollbackCount() const { return static_cast<int>(scrollback_.size()); }
    // A screen row (0 .. rows-1) or a scroll-back line (-1 the newest .. -scrollbackCount).
    TerminalLine line(int row) const;

    struct Cursor {
        int row = 0;
        int column = 0;
        bool visible = true;
    };
    Cursor cursor() const { return cursor_; }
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

    void flushEvents();
    void flushOutput();
    void damage(int firstRow, int lastRow);
    void pushScrollback(TerminalLine line);

    std::unique_ptr<::VTerm, VTermDeleter> terminal_;
    ::VTermScreen* screen_ = nullptr;
    Writer writer_;
    TerminalInputGuard inputGuard_;
    int columns_ = 1;
    int rows_ = 1;
    std::deque<TerminalLine> scrollback_;
    std::size_t scrollbackCells_ = 0;
    Cursor cursor_;
    int mouseMode_ = 0;
    bool alternateScreen_ = false;
    // Collected while libvterm runs, handed on after it returns.
    std::string output_;
    int damageFirst_ = -1;
    int damageLast_ = -1;
    int pushedLines_ = 0;
    int bells_ = 0;
};

} // namespace ostrel
