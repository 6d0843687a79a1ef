/*
 * Holds the screen's cells in one or two sets of rows and carries out a terminal's edits: writing
 * characters and combining marks, erasing and scrolling rectangles, resizing and switching
 * screens. Each edit that can split a wide character ends with settleWidths over the columns it
 * touched, which restores the rule that a cell is 2 wide exactly when the next is a continuation.
 * Each line's combining marks are (column, marks) pairs kept in column order, moved or dropped
 * with their cells. Scrolling the main screen's top and shrinking it push lines into the
 * scroll-back, growing takes them back, and an evicted line's storage is reused for the next push.
 */
#include "TerminalTabs/TerminalGrid.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <utility>

namespace ostrel {
namespace {

std::size_t index(int value) {
    return static_cast<std::size_t>(value);
}

// Removes the combining characters of the columns [from, to) that `dropped` accepts.
template <typename Dropped> void dropMarks(TerminalLine& line, int from, int to, Dropped dropped) {
    if (line.combining.empty()) {
        return;
    }
    std::erase_if(line.combining, [&](const auto& marks) {
        return marks.first >= from && marks.first < to && dropped(marks.first);
    });
}

void dropMarks(TerminalLine& line, int from, int to) {
    dropMarks(line, from, to, [](int) { return true; });
}

// Inserts where the line's marks stay sorted by column. It adds an entry without looking for one
// at that column, so each caller drops or checks that column first.
void setMarks(TerminalLine& line, int column, std::u32string_view marks) {
    const auto place = std::lower_bound(
        line.combining.begin(), line.combining.end(), column,
        [](const std::pair<int, std::u32string>& entry, int at) { return entry.first < at; });
    line.combining.emplace(place, column, std::u32string(marks));
}

// Gives each character of the columns [from, to) the width that the cell after it implies. A
// continuation in [from, to] whose character was written over or erased, which the width of 2
// of the cell before it no longer claims, is blank first, as xterm leaves it.
void settleWidths(TerminalLine& line, int from, int to) {
    const int columns = static_cast<int>(line.cells.size());
    // First pass over [from, to], including to: a continuation whose left neighbour is no longer 2
    // wide becomes a narrow blank. Example: wide character at 4, continuation at 5; a narrow write
    // at 4 leaves cell 5 orphaned, and it is blanked here.
    for (int column = std::max(0, from); column <= std::min(to, columns - 1); ++column) {
        TerminalCell& cell = line.cells[index(column)];
        if (cell.width == 0 && (column == 0 || line.cells[index(column - 1)].width != 2)) {
            cell.codepoint = 0;
            cell.width = 1;
        }
    }
    // Second pass over [from, to): width follows the next cell, so a wide character whose
    // continuation was overwritten becomes 1 wide and keeps its codepoint.
    for (int column = std::max(0, from); column < std::min(to, columns); ++column) {
        TerminalCell& cell = line.cells[index(column)];
        if (cell.width != 0) {
            cell.width = column + 1 < columns && line.cells[index(column + 1)].width == 0 ? 2 : 1;
        }
    }
}

// Cuts or pads the row to `columns`, new cells taking `fill`.
void fitRow(TerminalLine& line, int columns, const TerminalCell& fill) {
    const int before = static_cast<int>(line.cells.size());
    line.cells.resize(index(columns), fill);
    // Cutting the row can leave a wide character in the new last column without its continuation;
    // settling that column narrows it.
    if (columns < before) {
        dropMarks(line, columns, before);
        settleWidths(line, columns - 1, columns);
    }
}

// The cells as a whole-screen reverse shows them: each with its reverse attribute inverted.
void invertReverse(std::vector<TerminalCell>& cells) {
    for (TerminalCell& cell : cells) {
        cell.attributes ^= TerminalCell::reverse;
    }
}

bool isEmpty(const TerminalLine& line) {
    return std::all_of(line.cells.begin(), line.cells.end(), [](const TerminalCell& cell) {
        // Attributes and marks are not considered: a blank on a colour counts as empty here.
        return cell.codepoint == 0 && cell.width != 0;
    });
}

} // namespace

TerminalGrid::TerminalGrid(int columns, int rows, TerminalScrollback& scrollback)
    : scrollback_(scrollback), columns_(columns), rows_(rows) {
    resizeRows(main_, columns_, rows_);
}

TerminalCell TerminalGrid::blank() const {
    TerminalCell cell = pen_;
    cell.codepoint = 0;
    cell.width = 1;
    return cell;
}

void TerminalGrid::blankRow(TerminalLine& line) const {
    std::fill(line.cells.begin(), line.cells.end(), blank());
    line.combining.clear();
}

TerminalRect TerminalGrid::clamped(TerminalRect rect) const {
    // Clamped to the screen, each last bound no lower than its first, so loops over a rect never
    // run backwards. Example: {-3, 50, 5, 2} on 80 by 24 becomes {0, 24, 5, 5}, which covers no
    // column.
    rect.firstRow = std::clamp(rect.firstRow, 0, rows_);
    rect.lastRow = std::clamp(rect.lastRow, rect.firstRow, rows_);
    rect.firstColumn = std::clamp(rect.firstColumn, 0, columns_);
    rect.lastColumn = std::clamp(rect.lastColumn, rect.firstColumn, columns_);
    return rect;
}

void TerminalGrid::write(int row, int column, std::u32string_view characters, int width,
                         bool guarded) {
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_ || characters.empty()) {
        return;
    }
    // A wide character in the last column is written narrow: on 80 columns, width 2 at column 79
    // gives 1.
    const int cellWidth = width == 2 && column + 1 < columns_ ? 2 : 1;
    TerminalLine& line = at(row);
    TerminalCell cell = pen_;
    if (cellWidth == 2) {
        cell.width = 0;
        line.cells[index(column + 1)] = cell;
    }
    cell.codepoint = characters.front();
    cell.width = static_cast<std::uint8_t>(cellWidth);
    if (guarded) {
        cell.attributes |= TerminalCell::guarded;
    }
    line.cells[index(column)] = cell;
    dropMarks(line, column, column + cellWidth);
    if (characters.size() > 1) {
        setMarks(line, column, characters.substr(1, maxCharactersPerCell - 1));
    }
    // Starts one column left, for a wide character whose continuation this cell replaced, and
    // reaches column + cellWidth, for a continuation this write orphaned.
    settleWidths(line, column - 1, column + cellWidth);
}

void TerminalGrid::addMarks(int row, int column, std::u32string_view marks) {
    if (row < 0 || row >= rows_ || column < 0 || column >= columns_) {
        return;
    }
    TerminalLine& line = at(row);
    const auto kept = std::find_if(line.combining.begin(), line.combining.end(),
                                   [&](const auto& entry) { return entry.first == column; });
    // Marks past the cell's limit are dropped silently. Example: with 4 stored and 3 more added,
    // only the first of the 3 is appended.
    if (kept == line.combining.end()) {
        setMarks(line, column, marks.substr(0, maxCharactersPerCell - 1));
    } else if (kept->second.size() < maxCharactersPerCell - 1) {
        kept->second.append(marks.substr(0, maxCharactersPerCell - 1 - kept->second.size()));
    }
}

void TerminalGrid::erase(TerminalRect rect, bool selective) {
    rect = clamped(rect);
    const TerminalCell cleared = blank();
    for (int row = rect.firstRow; row < rect.lastRow; ++row) {
        TerminalLine& line = at(row);
        const auto first = line.cells.begin() + rect.firstColumn;
        const auto last = line.cells.begin() + rect.lastColumn;
        if (selective) {
            std::replace_if(
                first, last,
                [](const TerminalCell& cell) {
                    return (cell.attributes & TerminalCell::guarded) == 0;
                },
                cleared);
            // Guarded and cleared cells can alternate anywhere in the range, so every column is
            // settled.
            settleWidths(line, rect.firstColumn - 1, rect.lastColumn);
        } else {
            std::fill(first, last, cleared);
            // Blanks next to blanks stay narrow: only the edges can change.
            settleWidths(line, rect.firstColumn - 1, rect.firstColumn);
            settleWidths(line, rect.lastColumn - 1, rect.lastColumn);
        }
        // Marks go with cleared cells only; guarded cells keep theirs.
        dropMarks(line, rect.firstColumn, rect.lastColumn, [&](int column) {
            return (line.cells[index(column)].attributes & TerminalCell::guarded) == 0;
        });
    }
}

int TerminalGrid::scroll(TerminalRect rect, int downward, int rightward) {
    rect = clamped(rect);
    const int height = rect.lastRow - rect.firstRow;
    const int width = rect.lastColumn - rect.firstColumn;
    if (height == 0 || width == 0 || (downward == 0 && rightward == 0)) {
        return 0;
    }
    // A shift as large as the rectangle moves every cell out, so it is just erased and nothing
    // reaches the scroll-back.
    if (std::abs(downward) >= height || std::abs(rightward) >= width) {
        erase(rect, false);
        return 0;
    }
    int pushed = 0;
    // Lines go to the scroll-back only on a pure upward scroll of full-width rows from the top of
    // the main screen, pushed top first, before moveRows recycles them. Example: {0, 24, 0, 80} by
    // 2 pushes rows 0 and 1 and returns 2.
    if (downward > 0 && rightward == 0 && rect.firstRow == 0 && rect.firstColumn == 0 &&
        rect.lastColumn == columns_ && active_ == &main_) {
        for (; pushed < downward; ++pushed) {
            push(at(pushed));
        }
    }
    if (downward != 0) {
        moveRows(rect, downward);
    }
    if (rightward != 0) {
        moveColumns(rect, rightward);
    }
    return pushed;
}

void TerminalGrid::moveRows(TerminalRect rect, int downward) {
    if (rect.firstColumn == 0 && rect.lastColumn == columns_) {
        const auto first = active_->order.begin() + rect.firstRow;
        const auto last = active_->order.begin() + rect.lastRow;
        // Full-width rows move by rotating their numbers. Example: rows [0, 24) up by 2 turns
        // order 0..23 into 2..23, 0, 1, and rows 22 and 23, now holding the old rows 0 and 1, are
        // blanked.
        std::rotate(first, downward > 0 ? first + downward : last + downward, last);
        const int blankFirst = downward > 0 ? rect.lastRow - downward : rect.firstRow;
        for (int row = blankFirst; row < blankFirst + std::abs(downward); ++row) {
            blankRow(at(row));
        }
        return;
    }
    // Part of each row: the cells are copied, in the order that reads each source before it
    // is written over.
    const auto copyRow = [&](int from, int to) {
        const TerminalLine& source = at(from);
        TerminalLine& target = at(to);
        std::copy(source.cells.begin() + rect.firstColumn, source.cells.begin() + rect.lastColumn,
                  target.cells.begin() + rect.firstColumn);
        dropMarks(target, rect.firstColumn, rect.lastColumn);
        for (const auto& [column, marks] : source.combining) {
            if (column >= rect.firstColumn && column < rect.lastColumn) {
                setMarks(target, column, marks);
            }
        }
        // Settles one column past each edge, where a copied half can meet a cell outside the
        // rectangle.
        settleWidths(target, rect.firstColumn - 1, rect.lastColumn);
    };
    // Moving up, targets run top to bottom, each from the row downward below; moving down, bottom
    // to top; then the rows left behind are erased.
    if (downward > 0) {
        for (int row = rect.firstRow; row < rect.lastRow - downward; ++row) {
            copyRow(row + downward, row);
        }
        erase({rect.lastRow - downward, rect.lastRow, rect.firstColumn, rect.lastColumn}, false);
    } else {
        for (int row = rect.lastRow - 1; row >= rect.firstRow - downward; --row) {
            copyRow(row + downward, row);
        }
        erase({rect.firstRow, rect.firstRow - downward, rect.firstColumn, rect.lastColumn}, false);
    }
}

void TerminalGrid::moveColumns(TerminalRect rect, int rightward) {
    for (int row = rect.firstRow; row < rect.lastRow; ++row) {
        TerminalLine& line = at(row);
        const auto first = line.cells.begin() + rect.firstColumn;
        const auto last = line.cells.begin() + rect.lastColumn;
        if (rightward > 0) {
            std::copy(first + rightward, last, first);
        } else {
            std::copy_backward(first, last + rightward, last);
        }
        // Drops the marks whose cells leave the rectangle; the rest shift by the same amount as
        // their cells, so the list stays in column order.
        dropMarks(line, rect.firstColumn, rect.lastColumn, [&](int column) {
            return column - rightward < rect.firstColumn || column - rightward >= rect.lastColumn;
        });
        for (auto& [column, marks] : line.combining) {
            if (column >= rect.firstColumn && column < rect.lastColumn) {
                column -= rightward;
            }
        }
    }
    if (rightward > 0) {
        erase({rect.firstRow, rect.lastRow, rect.lastColumn - rightward, rect.lastColumn}, false);
    } else {
        erase({rect.firstRow, rect.lastRow, rect.firstColumn, rect.firstColumn - rightward}, false);
    }
    for (int row = rect.firstRow; row < rect.lastRow; ++row) {
        settleWidths(at(row), rect.firstColumn - 1, rect.lastColumn + 1);
    }
}

int TerminalGrid::textEnd(const TerminalLine& line) const {
    // A blank shows nothing unless it is shown reversed, underlined, struck or on a colour.
    constexpr std::uint8_t shown =
        TerminalCell::reverse | TerminalCell::underline | TerminalCell::strike;
    // Under a whole-screen reverse, a blank with the reverse bit set is shown plain, and one
    // without it is shown reversed.
    const std::uint8_t unshown = reversed_ ? TerminalCell::reverse : 0;
    const auto hasMarks = [&](int column) {
        return std::any_of(line.combining.begin(), line.combining.end(),
                           [&](const auto& marks) { return marks.first == column; });
    };
    // Most trailing cells are as erased with the default pen: compared whole, at once.
    const TerminalCell plain;
    int end = columns_;
    for (; end > 0; --end) {
        const TerminalCell& cell = line.cells[index(end - 1)];
        if (!reversed_ && std::memcmp(&cell, &plain, sizeof cell) == 0) {
            continue;
        }
        // A cell shows something when it holds a character other than 0 or a space, is wide or a
        // continuation, carries a shown attribute, has a non-standard background, or is a space
        // with marks. Example: "ab" followed by 78 default cells gives 2.
        if ((cell.codepoint != 0 && cell.codepoint != U' ') || cell.width != 1 ||
            (cell.attributes & shown) != unshown ||
            cell.background.kind != TerminalColor::Kind::standard ||
            (cell.codepoint == U' ' && !line.combining.empty() && hasMarks(end - 1))) {
            break;
        }
    }
    return end;
}

void TerminalGrid::push(const TerminalLine& line) {
    const int end = textEnd(line);
    // The storage of a line the scroll-back let go, unless it is much larger than needed: the
    // scroll-back's bound counts cells, not storage.
    TerminalLine pushed = std::exchange(spare_, {});
    // Reuses the evicted line's storage unless its capacity exceeds end + end/4 + 8. Example: for
    // end 40 the bound is 58, so a spare of capacity 80 is freed and one of 50 is kept.
    if (pushed.cells.capacity() > index(end) + index(end) / 4 + 8) {
        pushed.cells = {};
    }
    pushed.combining.clear();
    pushed.cells.assign(line.cells.begin(), line.cells.begin() + end);
    if (reversed_) {
        invertReverse(pushed.cells);
    }
    for (const auto& marks : line.combining) {
        if (marks.first < end) {
            pushed.combining.push_back(marks);
        }
    }
    // A line the scroll-back evicts becomes the spare for the next push.
    if (std::optional<TerminalLine> dropped = scrollback_.push(std::move(pushed))) {
        spare_ = std::move(*dropped);
    }
}

void TerminalGrid::resizeRows(Rows& rows, int columns, int rowCount) const {
    std::vector<TerminalLine> lines(index(rowCount));
    for (int row = 0; row < rowCount; ++row) {
        TerminalLine& line = lines[index(row)];
        if (index(row) < rows.order.size()) {
            // Old lines are moved in screen order, so the new table can start as identity; rows
            // past rowCount are discarded.
            line = std::move(rows.lines[rows.order[index(row)]]);
        }
        fitRow(line, columns, blank());
    }
    rows.lines = std::move(lines);
    rows.order.resize(index(rowCount));
    std::iota(rows.order.begin(), rows.order.end(), 0);
}

int TerminalGrid::resize(int columns, int rows, int cursorRow) {
    int moved = 0;
    const bool onMain = active_ == &main_;
    if (onMain && rows < rows_) {
        // The rows that would fall off the bottom scroll off the top instead, up to the last one
        // that holds text or the cursor.
        int last = rows_ - 1;
        // Steps up from the old bottom over empty rows, stopping at the cursor's row, at a row
        // with text, or at the new last row.
        while (last >= rows && last != cursorRow && isEmpty(at(last))) {
            --last;
        }
        if (last + 1 > rows) {
            scroll({0, rows_, 0, columns_}, last + 1 - rows, 0);
            // Example: 24 rows to 20, cursor on row 22, row 23 empty: last is 22, 3 rows scroll
            // off the top, and moved is -3.
            moved = rows - (last + 1);
        }
    }
    const int oldRows = rows_;
    resizeRows(main_, columns, rows);
    if (!alternate_.lines.empty()) {
        resizeRows(alternate_, columns, rows);
    }
    columns_ = columns;
    rows_ = rows;
    // Growing the main screen takes the newest lines back, one per new row, while the scroll-back
    // has any. Example: 20 rows to 24 with 10 stored lines takes 4 and adds 4 to moved.
    for (int row = oldRows; onMain && row < rows; ++row) {
        std::optional<TerminalLine> line = scrollback_.takeNewest();
        if (!line) {
            break;
        }
        takeBack(std::move(*line));
        ++moved;
    }
    return moved;
}

void TerminalGrid::takeBack(TerminalLine line) {
    // The bottom row comes round to the top and is blanked; as resize calls this at most once per
    // new row, only the blank rows it added fall off the bottom.
    moveRows({0, rows_, 0, columns_}, -1);
    // Cells padded onto a line narrower than the screen take the default cell, not the pen.
    fitRow(line, columns_, TerminalCell{});
    at(0) = std::move(line);
}

void TerminalGrid::setAlternate(bool alternate) {
    // Created on first use at the current size; later switches keep its contents.
    if (alternate && alternate_.lines.empty()) {
        resizeRows(alternate_, columns_, rows_);
    }
    active_ = alternate ? &alternate_ : &main_;
}

TerminalLine TerminalGrid::line(int row) const {
    TerminalLine copy = at(row);
    if (reversed_) {
        invertReverse(copy.cells);
    }
    return copy;
}

} // namespace ostrel
