/*
 * Checks paneMinimumWidths for several window widths: from 1180 up, the three panes keep 280, 420
 * and 480; below that, each is scaled down in proportion and rounded down. For example, 796 gives
 * 280×796/1180 = 188.9 → 188, then 283 and 323.
 */
#include "MainWindow/PaneWidths.h"

#include <gtest/gtest.h>

using namespace ostrel;

TEST(PaneWidths, ThePanesKeepTheirMinimumsWhereTheyFitElseShareTheWidthAlike) {
    const struct {
        int width;
        std::array<int, 3> expected;
    } cases[] = {
        {1478, {280, 420, 480}},                         // the window's default
        {1180, {280, 420, 480}},                         // just enough
        {1179, {279, 419, 479}}, {796, {188, 283, 323}}, // 800 points at scale 2
        {0, {0, 0, 0}},
    };
    for (const auto& c : cases) {
        const auto widths = paneMinimumWidths(c.width);
        EXPECT_EQ(widths, c.expected) << c.width;
        // Below 1180 the bound is 1180 itself, so it only checks that the panes never add up to
        // more than their full minimums.
        EXPECT_LE(widths[0] + widths[1] + widths[2], std::max(c.width, 1180)) << c.width;
    }
}
