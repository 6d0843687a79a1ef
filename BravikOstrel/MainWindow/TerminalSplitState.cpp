/*
 * Keeps the initial terminal height to once per showing with two flags: setHasTerminal arms it
 * again on each change to shown, and dividerPositionAtLayout uses it up at the first layout with a
 * positive height.
 */
#include "MainWindow/TerminalSplitState.h"

#include <algorithm>

namespace ostrel {

TerminalSplitState::TerminalSplitState(bool hasTerminal, Heights heights)
    : hasTerminal_(hasTerminal), heights_(heights) {}

bool TerminalSplitState::setHasTerminal(bool hasTerminal) {
    if (hasTerminal == hasTerminal_) {
        return false;
    }
    hasTerminal_ = hasTerminal;
    // While hidden nothing is to be applied; shown again, the initial height is due.
    didApplyInitialHeight_ = !hasTerminal;
    return true;
}

std::optional<int> TerminalSplitState::dividerPositionAtLayout(int height, int dividerThickness) {
    if (!isPending() || height <= 0) {
        return std::nullopt;
    }
    didApplyInitialHeight_ = true;
    // With a 900-point split, a 1-point divider and the default 420, the divider goes at 479; a
    // 500-point split gives 79, which is raised to minTop, 140.
    return std::max(height - heights_.initialTerminal - dividerThickness, heights_.minTop);
}

int TerminalSplitState::bottomMinimumHeight() const {
    return hasTerminal_ ? heights_.minTerminal : heights_.minEmpty;
}

} // namespace ostrel
