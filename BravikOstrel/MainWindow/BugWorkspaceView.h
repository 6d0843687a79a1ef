#pragma once

#include "MainWindow/TerminalSplitState.h"
#include "MainWindow/Theme.h"

#include <QSplitter>
#include <QWidget>

class QStackedWidget;

namespace ostrel {

class AppModel;
class BugDetailPane;
class TerminalTabsView;

// A vertical split whose lower pane shows only while the workspace has terminal tabs; each
// time it appears it gets its initial height once (TerminalSplitState), and after that the
// divider stays where the user puts it. Panes are never rebuilt or re-parented.
class PersistentTerminalSplit final : public QSplitter {
    Q_OBJECT

public:
    PersistentTerminalSplit(QWidget* top, QWidget* bottom, bool hasTerminal,
                            TerminalSplitState::Heights heights, QWidget* parent = nullptr);

    void setHasTerminal(bool hasTerminal);
    const TerminalSplitState& state() const { return state_; }
    // The bottom pane is shown.
    bool isTerminalShown() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyInitialHeightIfNeeded();

    QWidget* top_;
    QWidget* bottom_;
    TerminalSplitState state_;
};

// The right column of the main window: the bug detail pane over the terminal tabs. The tabs'
// pane shows exactly while a tab is open, at 420 high each time it appears.
class BugWorkspaceView final : public QWidget {
    Q_OBJECT

public:
    BugWorkspaceView(AppModel& model, const Theme& theme, QWidget* parent = nullptr);

    PersistentTerminalSplit& split() const { return *split_; }
    BugDetailPane& detailPane() const { return *detail_; }
    QStackedWidget& terminalPane() const { return *terminalPane_; }
    TerminalTabsView& terminalTabs() const { return *tabs_; }

private:
    AppModel& model_;
    BugDetailPane* detail_;
    QStackedWidget* terminalPane_;
    TerminalTabsView* tabs_;
    QWidget* noTerminal_;
    PersistentTerminalSplit* split_;
};

} // namespace ostrel
