/*
 * Keeps the open terminal tabs in strip order, which one has the focus, and a history of earlier
 * focus, and ends the tabs' sessions on the runner. Adding a tab appends it and focuses it. Each
 * focus assignment moves the id to the end of recentlyFocusedTabIDs_, and closeTab walks that
 * history backwards to pick the next focus, falling back to the last tab. Lookups by bug search
 * from the end, so the newest tab of a bug wins; lookups by session or queue item search from the
 * front. Ending a session runs in a task of its own that asks first and kills after
 * killAfterTermination_.
 */
#include "TerminalTabs/TerminalTabStore.h"

#include "Backend/BugID.h"
#include "Common/ProcessArguments.h"
#include "QueueSession/AgentLaunch.h"
#include "Runtime/Publish.h"

#include <algorithm>

namespace ostrel {
namespace {

// How the end of a session began.
enum class Ending { none, killed, asked };

// Whether the session's process still runs its launch command: the login shell reading its
// start-up files, before it replaces itself with the agent. A command that names the agent
// itself runs the agent all along.
bool stillLaunching(CodexRunner& sessions, const Uuid& sessionID,
                    const std::vector<std::string>& launchCommand) {
    // Only a launch through a login shell has a phase in which the process is not yet the agent;
    // any other launch counts as already running the agent.
    if (!AgentLaunch::startsThroughLoginShell(launchCommand)) {
        return false;
    }
    // Finds the session among the runner's live sessions and compares its process's current
    // arguments with the launch command; once the shell has replaced itself with the agent they
    // differ. A session that is no longer listed counts as not launching.
    const auto running = sessions.activeSessions();
    const auto found = std::ranges::find_if(
        running, [&](const auto& session) { return session.sessionID == sessionID; });
    return found != running.end() && processArguments(found->pid) == launchCommand;
}

// An interactive shell ignores SIGTERM: asked to terminate while it still reads its start-up
// files, it would go on to start the agent after the stop. Before that there is no agent to
// end cleanly, so the session is killed at once; an agent is asked to terminate.
Ending beginEnding(const std::shared_ptr<CodexRunner>& sessions, const Uuid& sessionID,
                   const std::vector<std::string>& launchCommand) {
    // An exception from the lookup or from terminate becomes Ending::none, and endSession then
    // stops without polling or killing.
    try {
        if (stillLaunching(*sessions, sessionID, launchCommand)) {
            sessions->terminate(sessionID, TerminationMode::kill);
            return Ending::killed;
        }
        sessions->terminate(sessionID, TerminationMode::terminate);
        return Ending::asked;
    } catch (const std::exception&) {
        return Ending::none; // gone already, or never started
    }
}

} // namespace

TerminalTabStore::TerminalTabStore(std::shared_ptr<CodexRunner> runner,
                                   std::chrono::milliseconds killAfterTermination)
    : runner_(std::move(runner)), killAfterTermination_(killAfterTermination) {}

// The returned flag tells whether the stored id changed, but the history is updated either way, so
// focusing the same tab again still moves it to the newest place. forget drops any earlier entry,
// so each id appears once. An id of no open tab, or nullopt, is stored but not recorded.
void TerminalTabStore::setFocusedTabID(std::optional<Uuid> id) {
    const bool changedFocus =
        publish(*this, focusedTabID_, std::move(id), &TerminalTabStore::focusedTabIDChanged);
    if (focusedTabID_ && hasTab(*focusedTabID_)) {
        forget(*focusedTabID_);
        recentlyFocusedTabIDs_.push_back(*focusedTabID_);
    }
    // changed is emitted only when the id differs; a repeated assignment of the same id touches
    // only the history.
    if (changedFocus) {
        emit changed();
    }
}

std::shared_ptr<TerminalTab> TerminalTabStore::tabForSessionID(const Uuid& sessionID) const {
    const auto found = std::find_if(tabs_.begin(), tabs_.end(),
                                    [&](const auto& tab) { return tab->sessionID() == sessionID; });
    return found == tabs_.end() ? nullptr : *found;
}

// Both sides are compared in normalized form, so any spelling of the bug id matches. Searching in
// reverse returns the tab of that bug added most recently.
std::shared_ptr<TerminalTab> TerminalTabStore::tabForBugID(std::string_view bugID) const {
    const std::string shortID = BugID::normalized(bugID);
    const auto found = std::find_if(tabs_.rbegin(), tabs_.rend(),
                                    [&](const auto& tab) { return tab->bugID() == shortID; });
    return found == tabs_.rend() ? nullptr : *found;
}

std::shared_ptr<TerminalTab> TerminalTabStore::tabForQueueItemID(const Uuid& queueItemID) const {
    const auto found = std::find_if(tabs_.begin(), tabs_.end(), [&](const auto& tab) {
        return tab->queueItemID() == queueItemID;
    });
    return found == tabs_.end() ? nullptr : *found;
}

bool TerminalTabStore::focusTab(std::string_view bugID, bool resumeOnly) {
    const std::string shortID = BugID::normalized(bugID);
    const auto found = std::find_if(tabs_.rbegin(), tabs_.rend(), [&](const auto& tab) {
        return tab->bugID() == shortID && (!resumeOnly || tab->kind() == TerminalTab::Kind::resume);
    });
    if (found == tabs_.rend()) {
        return false;
    }
    // Compared before the assignment: true when the focus was elsewhere or unset, and false when
    // this tab already had it, though its history entry still moves to the end.
    const bool moves = focusedTabID_ != (*found)->id();
    setFocusedTabID((*found)->id());
    return moves;
}

void TerminalTabStore::focus(const TerminalTab& tab) {
    setFocusedTabID(tab.id());
}

std::shared_ptr<TerminalTab> TerminalTabStore::closeTab(const Uuid& id, bool terminateProcess,
                                                        bool cancelTasks) {
    const auto found =
        std::find_if(tabs_.begin(), tabs_.end(), [&](const auto& tab) { return tab->id() == id; });
    if (found == tabs_.end()) {
        return nullptr;
    }
    // The copy keeps the tab alive after the erase, so it can still be cancelled, ended and
    // returned.
    const std::shared_ptr<TerminalTab> tab = *found;
    // The strip is updated and announced before the tab's tasks are cancelled and its session is
    // ended.
    tabs_.erase(found);
    emit tabsChanged();
    emit changed();
    if (cancelTasks) {
        tab->cancelBackgroundTasks();
    }
    tab->setIsRunning(false);
    // Removing its id from the history means the refocus below can never pick the closed tab.
    forget(id);
    if (terminateProcess) {
        endSession(tab->request());
    }
    // Pops the history from the newest entry until one names an open tab; entries popped on the
    // way are dropped. Example: history [A, B, C] and C closes, so C was already forgotten; B is
    // popped and focused, and setFocusedTabID appends it again, giving [A, B]. With no usable
    // entry the last tab takes the focus; with no tabs the focus becomes nullopt.
    if (focusedTabID_ == id) {
        std::optional<Uuid> next;
        while (!next && !recentlyFocusedTabIDs_.empty()) {
            const Uuid candidate = recentlyFocusedTabIDs_.back();
            recentlyFocusedTabIDs_.pop_back();
            if (hasTab(candidate)) {
                next = candidate;
            }
        }
        if (!next && !tabs_.empty()) {
            next = tabs_.back()->id();
        }
        setFocusedTabID(next);
    }
    return tab;
}

// Only the first queue tab found is closed, with its session ended and its tasks cancelled, before
// the new tab is appended and focused.
std::shared_ptr<TerminalTab> TerminalTabStore::openQueueTab(std::shared_ptr<TerminalTab> tab) {
    const auto open = std::find_if(tabs_.begin(), tabs_.end(), [](const auto& candidate) {
        return candidate->kind() == TerminalTab::Kind::queue;
    });
    if (open != tabs_.end()) {
        closeTab((*open)->id(), true, true);
    }
    return addTab(std::move(tab));
}

std::shared_ptr<TerminalTab> TerminalTabStore::addTab(std::shared_ptr<TerminalTab> tab) {
    // Appending keeps strip order equal to opening order; focusing through setFocusedTabID also
    // records the tab in the history.
    tabs_.push_back(tab);
    emit tabsChanged();
    emit changed();
    setFocusedTabID(tab->id());
    return tab;
}

void TerminalTabStore::endSession(const StartSessionRequest& request) {
    // Owned by the store, not the tab: the agent of a closed tab must still end.
    Tasks::start("end session", {this},
                 [runner = runner_, request, limit = killAfterTermination_]() -> QCoro::Task<> {
                     const Uuid sessionID = request.sessionID;
                     // The checks and terminate calls run on the worker pool. Only a polite
                     // request (Ending::asked) needs a follow-up; a kill or a failure ends the
                     // task here.
                     const Ending ending = co_await Tasks::run(Worker::pool, beginEnding, runner,
                                                               sessionID, request.launchCommand);
                     if (ending != Ending::asked) {
                         co_return;
                     }
                     // An agent may ignore the request: look now and then, kill at the end.
                     const auto step = std::max(limit / 10, std::chrono::milliseconds(1));
                     // Polls about ten times across the limit, with a step of at least 1 ms so
                     // that a zero limit cannot spin. Example: limit 3000 ms gives a 300 ms step
                     // and checks at 0, 300, …, 3000 ms. The check at 3000 comes before the limit
                     // test, so the agent gets one last look before the kill.
                     for (auto waited = std::chrono::milliseconds(0);; waited += step) {
                         const bool running = co_await Tasks::run(
                             Worker::pool,
                             [](const std::shared_ptr<CodexRunner>& sessions, const Uuid& id) {
                                 return std::ranges::any_of(
                                     sessions->activeSessions(),
                                     [&](const auto& session) { return session.sessionID == id; });
                             },
                             runner, sessionID);
                         if (!running) {
                             co_return;
                         }
                         if (waited >= limit) {
                             break;
                         }
                         co_await Tasks::sleep(step);
                     }
                     // The kill is handed to the pool without being awaited, so the task ends at
                     // once.
                     Tasks::detach(
                         Worker::pool,
                         [](const std::shared_ptr<CodexRunner>& sessions, const Uuid& id) {
                             sessions->terminate(id, TerminationMode::kill);
                         },
                         runner, sessionID);
                 });
}

bool TerminalTabStore::hasTab(const Uuid& id) const {
    return std::any_of(tabs_.begin(), tabs_.end(),
                       [&](const auto& tab) { return tab->id() == id; });
}

// Erases every occurrence of the id, keeping at most one entry per id; an id that is absent leaves
// the history unchanged.
void TerminalTabStore::forget(const Uuid& id) {
    recentlyFocusedTabIDs_.erase(
        std::remove(recentlyFocusedTabIDs_.begin(), recentlyFocusedTabIDs_.end(), id),
        recentlyFocusedTabIDs_.end());
}

} // namespace ostrel
