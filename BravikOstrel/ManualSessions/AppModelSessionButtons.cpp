/*
 * Derives the title, icon, help text and enabled state of the in-app session button and the
 * external-terminal button from five facts, gathered afresh by factsOf on each call.
 * codexSessionID and activeQueueItem supply the last two facts: a known session id, and a manual
 * item still waiting for its first session. The in-app button looks at an open tab first, then a
 * pending capture. The external button ignores tabs. Apart from the tab case, both act only when
 * no capture is pending, a mapping exists, and there is either a waiting item or a session to
 * resume.
 */
#include "AppModel/AppModel.h"
#include "Backend/BugID.h"

#include <algorithm>

// The two session buttons of the bug detail: what each says and whether it acts. Called on
// every render, so they read only the model's memory.
namespace ostrel {
namespace {

// What the buttons depend on, for one bug.
struct SessionButtonFacts {
    bool tab = false;     // the bug has an open tab
    bool pending = false; // its session in the external terminal is being captured
    bool mapped = false;  // its app has a repository mapping
    bool queued = false;  // a manual-queue item waits for its first session
    bool known = false;   // its agent session id is known
};

// Help text for a mapped bug with neither a waiting manual item nor a known session id; in that
// case both buttons are disabled.
const char* const captureFirst =
    "Run this bug through the queue once to capture its Codex session.";

std::string waitingForCapture(ExternalTerminalApp app) {
    return "Waiting to capture the Codex session started in " + std::string(title(app)) + ".";
}

// The pending set is searched with the normalized id; codexSessionID and activeQueueItem normalize
// the id themselves.
SessionButtonFacts factsOf(const AppModel& model, const BKBugDetailDTO& bug) {
    SessionButtonFacts facts;
    facts.tab = model.terminalTabs().tabForBugID(bug.id) != nullptr;
    facts.pending = model.pendingExternalManualSessionBugIDs().contains(BugID::normalized(bug.id));
    facts.mapped = model.mapping(bug.bundleID).has_value();
    facts.queued = model.activeQueueItem(bug.id).has_value();
    facts.known = model.codexSessionID(bug.id).has_value();
    return facts;
}

} // namespace

// Looks in three places, and the first hit wins: the bug's open tab, then the shown detail if it
// is this bug, then the queue items. A tab without a session id falls through; for example, such a
// tab plus a queue item with an id gives the item's id.
std::optional<Uuid> AppModel::codexSessionID(std::string_view bugID) const {
    const std::string id = BugID::normalized(bugID);
    if (const auto tab = terminalTabs_.tabForBugID(id); tab && tab->codexSessionID()) {
        return tab->codexSessionID();
    }
    if (detailShowsBug(id) && selectedDetailCodexSessionID_) {
        return selectedDetailCodexSessionID_;
    }
    // Only the first queue item with this bug id is consulted, whether or not it has a session id.
    const auto item = std::ranges::find(queueItems_, id, &BugQueueItem::bugID);
    return item == queueItems_.end() ? std::nullopt : item->codexSessionID;
}

// Gives an item only while no session id is known for the bug anywhere. The item must be in manual
// mode, not in a terminal status, and have no session id of its own.
std::optional<BugQueueItem> AppModel::activeQueueItem(std::string_view bugID) const {
    // A session id known from a tab or from the detail turns the button into resume, even while a
    // matching manual item is still open.
    if (codexSessionID(bugID)) {
        return std::nullopt;
    }
    const std::string id = BugID::normalized(bugID);
    const auto item = std::ranges::find_if(queueItems_, [&](const BugQueueItem& candidate) {
        return candidate.bugID == id && candidate.queueMode == QueueMode::manual &&
               !isTerminal(candidate.status) && !candidate.codexSessionID;
    });
    return item == queueItems_.end() ? std::nullopt : std::optional(*item);
}

// An open tab outranks a pending capture, which outranks the rest. An unmapped bug with no item
// still reads "Resume Session"; only the enabled state differs.
std::string AppModel::sessionButtonTitle(const BKBugDetailDTO& bug) const {
    const SessionButtonFacts facts = factsOf(*this, bug);
    if (facts.tab) {
        return "Open Session";
    }
    if (facts.pending) {
        return "Starting Session";
    }
    return facts.queued ? "Start Session" : "Resume Session";
}

// There is no pending case here, so during a capture the icon stays play or resume while the title
// says Starting.
std::string AppModel::sessionButtonIcon(const BKBugDetailDTO& bug) const {
    const SessionButtonFacts facts = factsOf(*this, bug);
    if (facts.tab) {
        return "arrow.up.right.square";
    }
    return facts.queued ? "play.fill" : "arrow.clockwise";
}

// The checks run in the order that explains a disabled button: tab, capture, mapping, then start
// or resume. For example, a queued but unmapped bug gets the mapping message.
std::string AppModel::sessionButtonHelp(const BKBugDetailDTO& bug) const {
    const SessionButtonFacts facts = factsOf(*this, bug);
    if (facts.tab) {
        return "Focus the open Codex tab for this bug.";
    }
    if (facts.pending) {
        return waitingForCapture(externalTerminalApp_);
    }
    if (!facts.mapped) {
        return "Configure a repository mapping before starting or resuming this session.";
    }
    if (facts.queued) {
        return "Start a new Codex session for this manual queue bug without sending an "
               "automatic goal.";
    }
    if (facts.known) {
        return "Resume the latest Codex session for this bug.";
    }
    return captureFirst;
}

// An open tab can always be focused, even with no mapping; otherwise the rule matches
// canOpenInExternalTerminal.
bool AppModel::canStartSessionInApp(const BKBugDetailDTO& bug) const {
    const SessionButtonFacts facts = factsOf(*this, bug);
    if (facts.tab) {
        return true;
    }
    return !facts.pending && facts.mapped && (facts.queued || facts.known);
}

// Tabs are ignored, so a bug open in the app can still be opened in the external terminal.
std::string AppModel::externalTerminalButtonTitle(const BKBugDetailDTO& bug) const {
    const SessionButtonFacts facts = factsOf(*this, bug);
    if (facts.pending) {
        return "Starting in Terminal";
    }
    return facts.queued ? "Start in Terminal" : "Open in Terminal";
}

std::string AppModel::externalTerminalButtonHelp(const BKBugDetailDTO& bug) const {
    const SessionButtonFacts facts = factsOf(*this, bug);
    const std::string app(title(externalTerminalApp_));
    if (facts.pending) {
        return waitingForCapture(externalTerminalApp_);
    }
    if (!facts.mapped) {
        return "Configure a repository mapping before opening this session in " + app + ".";
    }
    if (facts.queued) {
        return "Start a new Codex session in " + app + " without sending an automatic goal.";
    }
    if (facts.known) {
        return "Resume this Codex session in " + app + " with YOLO mode.";
    }
    return captureFirst;
}

// The same rule as canStartSessionInApp, without the open-tab case.
bool AppModel::canOpenInExternalTerminal(const BKBugDetailDTO& bug) const {
    const SessionButtonFacts facts = factsOf(*this, bug);
    return !facts.pending && facts.mapped && (facts.queued || facts.known);
}

} // namespace ostrel
