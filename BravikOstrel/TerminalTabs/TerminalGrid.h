#pragma once

#include "TerminalTabs/TerminalLine.h"
#include "TerminalTabs/TerminalScrollback.h"

#include <string_view>
#include <vector>

namespace ostrel {

// Cells in rows [firstRow, lastRow) and columns [firstColumn, lastColumn).
struct TerminalRect {
    int firstRow = 0;
    int lastRow = 0;
    int firstColumn = 0;
    int lastColumn = 0;
};

// The screen's cells as the program draws them, and the lines that scroll off its top.
// - Rows are reached through a table of row numbers: a scroll of whole rows moves numbers, never
//   cells, and a line scrolled off is copied once, without its trailing blanks, into the
//   scroll-back.
// - Written and erased cells take the pen, one cell that holds the current attributes and
//   colours, by assignment.
// - A character's cell is 2 wide exactly when the cell after it is a continuation (width 0), so
//   a wide character whose right half is overwritten leaves one cell wide; one whose left half
//   is overwritten or erased leaves a blank.
// - The alternate screen is a second set of rows that never feeds the scroll-back.
// One thread at a time.
class TerminalGrid {
public:
    // Characters written into one cell at most: the base and the combining ones after it.
    static constexpr std::size_t maxCharactersPerCell = 6;

    TerminalGrid(int columns, int rows, TerminalScrollback& scrollback);

    int columns() const { return columns_; }
    int rows() const { return rows_; }

    // The attributes and colours of written and erased cells (its codepoint and width unused).
    TerminalCell& pen() { return pen_; }

    // Writes one character: its base first, then its combining characters. A wide character that
    // does not fit before the right edge is written narrow.
    void write(int row, int column, std::u32string_view characters, int width, bool guarded);
    // Most characters: writes one narrow character, with no combining ones, over a narrow one
    // on a row without combining characters, where no neighbour's width can change. False,
    // writing nothing, elsewhere.
    bool writeNarrow(int row, int column, char32_t character, bool guarded) {
        if (row < 0 || row >= rows_ || column < 0 || column >= columns_) {
            return false;
        }
        TerminalLine& line = at(row);
        TerminalCell& cell = line.cells[static_cast<std::size_t>(column)];
        if (cell.width != 1 || !line.combining.empty()) {
            return false;
        }
        cell = pen_;
        cell.codepoint = character;
        if (guarded) {
            cell.attributes |= TerminalCell::guarded;
        }
        return true;
    }
    // Adds combining characters after those the cell's character has, up to the cell's limit.
    void addMarks(int row, int column, std::u32string_view marks);
    // Blanks cells with the pen; a selective erase spares guarded cells.
    void erase(TerminalRect rect, bool selective);
    // Moves the rectangle's cells `downward` rows up and `rightward` columns left (down and right
    // when negative) and blanks what they leave. Whole rows that leave the top of the main
    // screen go to the scroll-back. Returns the number of lines pushed there.
    int scroll(TerminalRect rect, int downward, int rightward);
    // Resizes both screens without reflowing their lines. On the main screen, rows below the
    // new bottom that hold text or the cursor scroll into the scroll-back, and new rows take
    // lines back from it. Returns how many rows the content moved down (up when negative).
    int resize(int columns, int rows, int cursorRow);

    void setAlternate(bool alternate);
    // Every cell shown with its reverse attribute inverted (the whole screen reversed).
    void setReversed(bool reversed) { reversed_ = reversed; }

    // A copy of the row as shown, of `columns` cells.
    TerminalLine line(int row) const;

private:
    struct Rows {
        std::vector<TerminalLine> lines;
        std::vector<std::size_t> order; // order[row]: the index in `lines` of that screen row
    };

    TerminalLine& at(int row) {
        return active_->lines[active_->order[static_cast<std::size_t>(row)]];
    }
    const TerminalLine& at(int row) const {
        return active_->lines[active_->order[static_cast<std::size_t>(row)]];
    }
    TerminalCell blank() const;
    void blankRow(TerminalLine& line) const;
    TerminalRect clamped(TerminalRect rect) const;
    void push(const TerminalLine& line);
    // The columns up to the last that shows something.
    int textEnd(const TerminalLine& line) const;
    void resizeRows(Rows& rows, int columns, int rowCount) const;
    void moveRows(TerminalRect rect, int downward);
    void moveColumns(TerminalRect rect, int rightward);
    void takeBack(TerminalLine line);

    TerminalScrollback& scrollback_;
    int columns_;
    int rows_;
    TerminalCell pen_;
    Rows main_;
    Rows alternate_; // empty until the program first asks for it
    Rows* active_ = &main_;
    bool reversed_ = false;
    TerminalLine spare_; // storage for the next line scrolled off
};

} // namespace ostrel
