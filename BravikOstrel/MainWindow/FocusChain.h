#pragma once

#include <vector>

class QWidget;

// The order in which Tab and Shift+Tab go through the controls of a window's content: its
// widget tree read depth first, each widget's children in the order its splitter or layout
// shows them. So the controls of each pane follow one another in the pane's own order, also
// those a pane makes later (chips, comment cards, terminal tabs), which Qt's own chain would
// append at its end.
namespace ostrel::FocusChain {

// The controls under `root` that Tab can reach now (shown, enabled, taking the focus by Tab),
// in order; not those of other windows (menus, dialogs).
std::vector<QWidget*> of(QWidget& root);

// Moves the focus from the control that has it to the next (or previous) one of the chain of
// `root`, going round at its ends, and scrolls it into view; whether it did.
bool move(QWidget& root, bool forwards);

} // namespace ostrel::FocusChain
