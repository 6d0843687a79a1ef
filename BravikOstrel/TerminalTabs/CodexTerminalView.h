#pragma once

#include "Agent/CodexRunner.h"
#include "TerminalTabs/CodexTerminalCoordinator.h"
#include "TerminalTabs/RecordingTerminalView.h"
#include "TerminalTabs/TerminalSessionModel.h"
#include "TerminalTabs/TerminalTab.h"

#include <QFont>
#include <QWidget>
#include <memory>

namespace ostrel {

// The terminal host of one tab: a terminal view in the agent terminal's font and colours,
// bound by its coordinator to the tab's session on the runner. It runs its update step when it
// is made and at every change of the tab or the model: start the tab's session once, deliver a
// new input request, act on a new termination request. Destroying it (the tab closed) leaves
// the session to whoever closed the tab.
class CodexTerminalView final : public QWidget {
    Q_OBJECT

public:
    using Coordinator = CodexTerminalCoordinator;

    CodexTerminalView(std::shared_ptr<TerminalTab> tab, TerminalSessionModel& model,
                      std::shared_ptr<CodexRunner> runner, QWidget* parent = nullptr);

    // The colours of the agent's terminal, on any terminal view.
    static void applyTheme(TerminalView& view);
    // The agent's terminal's font: the desktop's fixed-width font at a size of its own.
    static QFont terminalFont();

    RecordingTerminalView& terminal() { return *terminal_; }
    Coordinator& coordinator() { return *coordinator_; }
    // The update step.
    void refresh();

private:
    std::shared_ptr<TerminalTab> tab_;
    RecordingTerminalView* terminal_;
    Coordinator* coordinator_;
};

} // namespace ostrel
