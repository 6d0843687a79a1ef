#pragma once

#include "Agent/CodexRunner.h"
#include "MainWindow/Theme.h"
#include "TerminalTabs/GoalSheet.h"
#include "TerminalTabs/TerminalSessionModel.h"
#include "TerminalTabs/TerminalTab.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QLabel;
class QToolButton;

namespace ostrel {

class CodexTerminalView;
class ElidedPathField;

// One tab's session: a header (running or not, the transcript's path, the goal and re-queue
// buttons) over the tab's live terminal.
class SessionInspectorView final : public QWidget {
    Q_OBJECT

public:
    SessionInspectorView(TerminalSessionModel& model, std::shared_ptr<TerminalTab> tab,
                         const Theme& theme, QWidget* parent = nullptr);

    const std::shared_ptr<TerminalTab>& tab() const { return tab_; }
    QLabel& titleLabel() { return *title_; }
    ElidedPathField* transcriptPath() { return transcriptPath_; }
    QToolButton& goalButton() { return *goalButton_; }
    QToolButton& requeueButton() { return *requeueButton_; }
    CodexTerminalView& terminal() { return *terminal_; }
    // The goal sheet while it is presented.
    GoalSheet* goalSheet() const { return goalSheet_; }
    bool isGoalPresented() const { return goalSheet_ != nullptr; }
    void presentGoal();

private:
    void showState();

    TerminalSessionModel& model_;
    std::shared_ptr<TerminalTab> tab_;
    Theme theme_;
    QLabel* title_ = nullptr;
    ElidedPathField* transcriptPath_ = nullptr;
    QToolButton* goalButton_;
    QToolButton* requeueButton_;
    CodexTerminalView* terminal_;
    QPointer<GoalSheet> goalSheet_;
};

} // namespace ostrel
