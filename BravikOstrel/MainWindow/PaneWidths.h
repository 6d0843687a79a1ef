#pragma once

#include <array>

namespace ostrel {

// The widths of a pane of the main window's split, in points.
struct PaneWidths {
    int minimum;
    int ideal;
    int maximum;
};

inline constexpr PaneWidths inboxWidths{280, 340, 520};
inline constexpr PaneWidths queueWidths{420, 520, 700};
inline constexpr int workspaceMinimumWidth = 480;

// The least widths of the inbox, the queue panel and the workspace, in that order, in a split
// whose panes share `width` (the dividers left out): their own where the three fit side by
// side, else each cut by the same ratio, so that on a small screen all three stay in sight in
// their order.
std::array<int, 3> paneMinimumWidths(int width);

} // namespace ostrel
