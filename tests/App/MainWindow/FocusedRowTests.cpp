/*
 * Table-driven check of FocusedRow::keptRow. It maps a focused row of an old listing of ids to a
 * row of the new listing. The row follows its item while the item stays. Otherwise it keeps its
 * place, clamped to the last row, as when focused row 3 over {10, 11, 12} gives 2. It gives -1
 * when no row was focused, the row lay past the old listing, or nothing is listed.
 */
#include "MainWindow/FocusedRow.h"

#include <gtest/gtest.h>
#include <vector>

using namespace ostrel;

TEST(FocusedRow, TheFocusedRowKeepsItsItemElseItsPlaceWhenTheListingChanges) {
    const std::vector<std::size_t> listed{10, 11, 12, 13};
    const struct {
        const char* name;
        std::vector<std::size_t> after;
        int focused;
        int expected;
    } cases[] = {
        {"its item left: the next one takes its place", {10, 12, 13}, 1, 1},
        {"the last item left", {10, 11, 12}, 3, 2},
        {"its item and the next left", {10, 13}, 1, 1},
        {"every item from it on left", {10, 11}, 2, 1},
        {"a row above it left", {11, 12, 13}, 2, 1},
        {"its item stays, rows added above", {9, 10, 11, 12, 13}, 2, 3},
        {"no focused row", {10, 12, 13}, -1, -1},
        {"a row past the old listing", {10, 12, 13}, 4, -1},
        {"nothing listed any more", {}, 1, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FocusedRow::keptRow(listed, c.after, c.focused), c.expected) << c.name;
    }
}
