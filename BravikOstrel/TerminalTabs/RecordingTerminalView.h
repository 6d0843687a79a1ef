#pragma once

#include "Common/Uuid.h"
#include "TerminalTabs/TerminalView.h"

#include <optional>

namespace ostrel {

// The terminal view of one tab; remembers which runner session it shows.
class RecordingTerminalView final : public TerminalView {
public:
    using TerminalView::TerminalView;

    std::optional<Uuid> sessionID;
};

} // namespace ostrel
