/*
 * Scales the three least widths by the same ratio when they do not fit. For example, width 590
 * against their sum of 1180 gives 140, 210 and 240.
 */
#include "MainWindow/PaneWidths.h"

#include <algorithm>

namespace ostrel {

std::array<int, 3> paneMinimumWidths(int width) {
    std::array<int, 3> widths{inboxWidths.minimum, queueWidths.minimum, workspaceMinimumWidth};
    const int own = widths[0] + widths[1] + widths[2];
    if (width >= own) {
        return widths;
    }
    for (int& pane : widths) {
        pane = std::max(0, pane * width / own);
    }
    return widths;
}

} // namespace ostrel
