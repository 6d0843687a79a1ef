#pragma once

#include "MainWindow/Theme.h"
#include "TerminalTabs/TerminalSessionModel.h"
#include "TerminalTabs/UnderlinedPanel.h"

#include <vector>

class QHBoxLayout;

namespace ostrel {

class TerminalTabCell;

// The strip of terminal tabs: one cell per open tab, in strip order, scrolling sideways
// without scroll bars, by the wheel too. Shown also when no tab is open.
class TerminalTabBar final : public UnderlinedPanel {
    Q_OBJECT

public:
    TerminalTabBar(TerminalSessionModel& model, const Theme& theme, QWidget* parent = nullptr);

    const std::vector<TerminalTabCell*>& cells() const { return cells_; }

private:
    void rebuild();
    void showFocus();

    TerminalSessionModel& model_;
    Theme theme_;
    QHBoxLayout* row_;
    std::vector<TerminalTabCell*> cells_;
};

} // namespace ostrel
