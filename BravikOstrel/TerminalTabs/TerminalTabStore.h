#pragma once

#include "Agent/CodexRunner.h"
#include "TerminalTabs/TerminalTab.h"

#include <QObject>
#include <chrono>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace ostrel {

// The strip of open terminal tabs, the focused tab and the focus history, and the runner that
// the tabs' sessions run on. GUI thread only; nothing here waits.
class TerminalTabStore final : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::vector<std::shared_ptr<ostrel::TerminalTab>> tabs READ tabs NOTIFY tabsChanged)
    Q_PROPERTY(std::optional<ostrel::Uuid> focusedTabID READ focusedTabID WRITE setFocusedTabID
                   NOTIFY focusedTabIDChanged)

public:
    // An agent that is still running `killAfterTermination` after its tab asked it to
    // terminate is killed.
    explicit TerminalTabStore(
        std::shared_ptr<CodexRunner> runner,
        std::chrono::milliseconds killAfterTermination = std::chrono::seconds(3));

    // In strip order; new tabs go at the end.
    const std::vector<std::shared_ptr<TerminalTab>>& tabs() const { return tabs_; }
    const std::optional<Uuid>& focusedTabID() const { return focusedTabID_; }
    // Every assignment, also of the same id, moves the id (when it names an open tab) to the
    // end of the focus history.
    void setFocusedTabID(std::optional<Uuid> id);
    const std::shared_ptr<CodexRunner>& runner() const { return runner_; }
    // Oldest first; only ids of open tabs that were focused, each once.
    const std::vector<Uuid>& recentlyFocusedTabIDs() const { return recentlyFocusedTabIDs_; }

    // The first tab, in strip order, of the session.
    std::shared_ptr<TerminalTab> tabForSessionID(const Uuid& sessionID) const;
    // The last tab, in strip order, of the bug (any form of its id).
    std::shared_ptr<TerminalTab> tabForBugID(std::string_view bugID) const;
    // The first tab, in strip order, of the queue item.
    std::shared_ptr<TerminalTab> tabForQueueItemID(const Uuid& queueItemID) const;

    // Focuses the bug's last tab (its last resume tab when `resumeOnly`); whether the focus
    // moved to another tab.
    bool focusTab(std::string_view bugID, bool resumeOnly);
    void focus(const TerminalTab& tab);
    // Removes the tab (cancelling its tasks when asked), marks it not running, forgets it in
    // the history and refocuses the most recently focused open tab when it had the focus.
    // With `terminateProcess` its session is then ended (endSession): the close does not wait
    // for that, and a failure of it is dropped. None when no tab has the id.
    std::shared_ptr<TerminalTab> closeTab(const Uuid& id, bool terminateProcess, bool cancelTasks);
    // Closes the open queue tab (terminating it, its tasks cancelled), then adds this one.
    std::shared_ptr<TerminalTab> openQueueTab(std::shared_ptr<TerminalTab> tab);
    // Appends the tab and focuses it.
    std::shared_ptr<TerminalTab> addTab(std::shared_ptr<TerminalTab> tab);
    // The one way a tab's agent is ended: asked to terminate, then killed when it is still
    // running `killAfterTermination` later; a session whose process still runs the request's
    // launch command (the login shell has not started the agent yet) is killed at once. Runs
    // in a task of its own; returns at once.
    void endSession(const StartSessionRequest& request);

signals:
    void tabsChanged();
    void focusedTabIDChanged();
    // Any published change of the store.
    void changed();

private:
    bool hasTab(const Uuid& id) const;
    void forget(const Uuid& id);

    std::vector<std::shared_ptr<TerminalTab>> tabs_;
    std::optional<Uuid> focusedTabID_;
    const std::shared_ptr<CodexRunner> runner_;
    const std::chrono::milliseconds killAfterTermination_;
    std::vector<Uuid> recentlyFocusedTabIDs_;
};

} // namespace ostrel
