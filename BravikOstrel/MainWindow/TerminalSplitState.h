#pragma once

#include <optional>

namespace ostrel {

// The heights of the workspace's split, in points.
struct TerminalSplitHeights {
    int initialTerminal = 420;
    int minTop = 140;
    int minTerminal = 160;
    int minEmpty = 40; // the bottom pane's minimum while no tab is open
};

// When the terminal pane under the bug detail gets its initial height: once each time it is
// shown, at the first layout with a positive height, and never again while it stays shown, so
// a divider the user dragged stays where it is. No widgets: the split asks it what to do.
class TerminalSplitState {
public:
    using Heights = TerminalSplitHeights;

    explicit TerminalSplitState(bool hasTerminal, Heights heights = {});

    // The terminal pane is to be shown or hidden; whether that changed anything. A change to
    // shown makes the initial height pending; a repeat of the same value changes nothing.
    bool setHasTerminal(bool hasTerminal);
    // Takes effect the next time the terminal pane is shown.
    void setInitialTerminalHeight(int height) { heights_.initialTerminal = height; }

    // At a layout of a split `height` high with a divider `dividerThickness` thick: the
    // divider's position from the top when the initial height is due now, else none. Once it
    // gave a position it gives none until the pane is hidden and shown again.
    std::optional<int> dividerPositionAtLayout(int height, int dividerThickness);

    bool isPending() const { return hasTerminal_ && !didApplyInitialHeight_; }
    // The bottom pane's minimum height: the terminal's while tabs are open, else the empty
    // placeholder's.
    int bottomMinimumHeight() const;

private:
    bool hasTerminal_;
    bool didApplyInitialHeight_ = false;
    Heights heights_;
};

} // namespace ostrel
