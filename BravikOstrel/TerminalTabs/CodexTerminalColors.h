#pragma once

#include "TerminalTabs/TerminalView.h"

namespace ostrel {

// The agent terminal's colours: a dark background, a pink caret, a bright 16-colour palette and
// the standard xterm table for colours 16 to 255. Made once, shared by every terminal.
const TerminalColors& codexTerminalColors();

} // namespace ostrel
