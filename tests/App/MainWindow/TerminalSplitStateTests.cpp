/*
 * Tests TerminalSplitState, which decides where the split divider goes at each layout.
 * dividerPositionAtLayout returns a position only when an initial terminal height is due and a
 * nonzero height is known; otherwise it returns nullopt and the view keeps its divider.
 * setHasTerminal arms that placement again on each change from hidden to shown, and returns
 * whether visibility changed. bottomMinimumHeight follows visibility.
 */
#include "MainWindow/TerminalSplitState.h"

#include <gtest/gtest.h>

using namespace ostrel;

TEST(TerminalSplitState, TheInitialHeightIsAppliedOnceAtTheFirstLayoutWithAHeight) {
    const struct {
        int height;
        std::optional<int> divider;
    } cases[] = {
        {1000, 579}, // 1000 - 420 - 1
        {500, 140},  // 500 - 420 - 1 is below the top pane's minimum
        {561, 140},
        {562, 141},
    };
    // 561 - 420 - 1 is exactly 140, the top pane's floor, and 562 gives 141, so these two cases
    // sit on either side of the clamp.
    for (const auto& each : cases) {
        TerminalSplitState state(true);
        // A zero height does not use up the pending placement: the state stays pending until a
        // real height arrives.
        EXPECT_EQ(state.dividerPositionAtLayout(0, 1), std::nullopt) << each.height;
        EXPECT_TRUE(state.isPending());
        EXPECT_EQ(state.dividerPositionAtLayout(each.height, 1), each.divider) << each.height;
        // Later layouts leave a divider the user may have dragged where it is.
        EXPECT_EQ(state.dividerPositionAtLayout(each.height, 1), std::nullopt) << each.height;
    }
}

TEST(TerminalSplitState, HidingAndShowingAgainMakesTheInitialHeightDueAgain) {
    TerminalSplitState state(false);
    // Built without a terminal, nothing is due, and a second false is no change, so it returns
    // false.
    EXPECT_EQ(state.dividerPositionAtLayout(1000, 1), std::nullopt);
    EXPECT_EQ(state.bottomMinimumHeight(), 40);
    EXPECT_FALSE(state.setHasTerminal(false));

    EXPECT_TRUE(state.setHasTerminal(true));
    EXPECT_EQ(state.bottomMinimumHeight(), 160);
    // Showing the terminal arms the initial height again: 1000 - 420 - 1 = 579, as for a fresh
    // state.
    EXPECT_EQ(state.dividerPositionAtLayout(1000, 1), 579);
    EXPECT_FALSE(state.setHasTerminal(true)); // another tab: nothing moves
    EXPECT_EQ(state.dividerPositionAtLayout(1000, 1), std::nullopt);

    // A new initial height waits for the next showing.
    state.setInitialTerminalHeight(300);
    EXPECT_EQ(state.dividerPositionAtLayout(1000, 1), std::nullopt);
    EXPECT_TRUE(state.setHasTerminal(false));
    EXPECT_EQ(state.dividerPositionAtLayout(1000, 1), std::nullopt);
    EXPECT_TRUE(state.setHasTerminal(true));
    // 1000 - 300 - 1 = 699, so the new height took effect only at this showing.
    EXPECT_EQ(state.dividerPositionAtLayout(1000, 1), 699);
}
