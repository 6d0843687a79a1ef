#pragma once

#include "MainWindow/Theme.h"
#include "TerminalTabs/TerminalSessionModel.h"

#include <QWidget>
#include <vector>

class QStackedWidget;

namespace ostrel {

class SessionInspectorView;
class TerminalTabBar;

// The open agent sessions: the tab strip over a stack of one session inspector per tab, of
// which only the focused tab's is shown. Switching tabs only changes which one shows, so every
// terminal keeps running and keeps its scroll-back; closing a tab removes its inspector.
class TerminalTabsView final : public QWidget {
    Q_OBJECT

public:
    TerminalTabsView(TerminalSessionModel& model, const Theme& theme, QWidget* parent = nullptr);

    TerminalTabBar& tabBar() { return *tabBar_; }
    // In strip order.
    const std::vector<SessionInspectorView*>& inspectors() const { return inspectors_; }
    // The one shown, if any.
    SessionInspectorView* visibleInspector() const;

private:
    void syncInspectors();

    TerminalSessionModel& model_;
    Theme theme_;
    TerminalTabBar* tabBar_;
    QStackedWidget* sessions_;
    QWidget* empty_;
    std::vector<SessionInspectorView*> inspectors_;
};

} // namespace ostrel
