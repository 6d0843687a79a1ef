/*
 * Tests the two session buttons of a bug's detail: the in-app one and the external terminal one.
 * Their title, icon, help and enabled state depend on an open terminal tab, a pending external
 * start, a mapping, the bug's queue items and the session shown with the detail. The case table is
 * rebuilt on a fresh model for every external terminal app. Help text is compared after putting
 * that app's title in place of "APP". The fixture bug carries the full id while items and tabs use
 * the short one, so every lookup also checks that both forms match.
 */
#include "App/Support/AppHarness.h"

#include <QSignalSpy>
#include <functional>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Short form of olderBugID. Queue items, tabs and pending starts are keyed by it.
const std::string shortID = "3f2a9c1e";

class SessionButtonsTest : public ModelTest {
protected:
    void SetUp() override {
        makeModel();
        bug.id = olderBugID; // the backend's full id
        bug.title = "Crash";
        bug.bundleID = "com.example.notes";
        bug.appName = "Notes";
    }

    // Only the presence of a Notes mapping matters to these tests.
    void map() {
        model->setMappings({AppMapping{"com.example.notes", std::nullopt, "Notes", "/src/notes",
                                       std::nullopt, "main", "default"}});
    }

    // Every item carries shortID; no app fields are set.
    static BugQueueItem item(QueueMode mode, QueueItemStatus status,
                             std::optional<Uuid> codexSessionID = std::nullopt) {
        BugQueueItem queued;
        queued.id = Uuid::random();
        queued.bugID = shortID;
        queued.queueMode = mode;
        queued.status = status;
        queued.codexSessionID = codexSessionID;
        return queued;
    }

    // Shows this bug's detail together with a session id, which is the source of a resume when no
    // tab supplies one.
    void showDetail(std::optional<Uuid> sessionID) {
        BKBugDetailResponse detail;
        detail.bug = bug;
        model->setSelectedDetail(detail);
        model->setSelectedDetailCodexSessionID(sessionID);
    }

    BKBugDetailDTO bug;
};

// What both buttons show; "APP" stands for the chosen terminal's name.
struct Buttons {
    std::string title;
    std::string icon;
    std::string help;
    // Expected value of canStartSessionInApp.
    bool enabled;
    std::string externalTitle;
    std::string externalHelp;
    // Expected value of canOpenInExternalTerminal.
    bool externalEnabled;
};

// Replaces only the first "APP"; each help text here holds it at most once. Example:
// withApp("started in APP.", "X") gives "started in X.".
std::string withApp(std::string text, const std::string& app) {
    if (const auto at = text.find("APP"); at != std::string::npos) {
        text.replace(at, 3, app);
    }
    return text;
}

// Help shown for both buttons when the bug has a finished or automatic item but no captured
// session to resume.
const std::string captureFirst =
    "Run this bug through the queue once to capture its Codex session.";

} // namespace

TEST_F(SessionButtonsTest, EveryRowOfBothTablesWithEitherTerminal) {
    struct Case {
        std::string name;
        std::function<void()> arrange;
        Buttons expected;
    };
    const Uuid session = Uuid::random();
    // The rows show the order of precedence. An open tab decides the in-app button even when
    // unmapped and pending. A pending start comes next. A missing mapping disables both buttons
    // before queue state or a known session counts.
    const Case cases[] = {
        {"an open tab, unmapped",
         [&] {
             model->terminalTabs().addTab(AppHarness::tab(TerminalTab::Kind::resume, shortID));
             // The pending start is also set, to show the tab still decides the in-app button
             // while the external one waits.
             model->setPendingExternalManualSessionBugIDs({shortID});
         },
         {"Open Session", "arrow.up.right.square", "Focus the open Codex tab for this bug.", true,
          "Starting in Terminal", "Waiting to capture the Codex session started in APP.", false}},
        {"pending, queued",
         [&] {
             map();
             model->setQueueItems({item(QueueMode::manual, QueueItemStatus::queued)});
             model->setPendingExternalManualSessionBugIDs({shortID});
         },
         {"Starting Session", "play.fill", "Waiting to capture the Codex session started in APP.",
          false, "Starting in Terminal", "Waiting to capture the Codex session started in APP.",
          false}},
        {"pending, not queued",
         [&] {
             map();
             model->setPendingExternalManualSessionBugIDs({shortID});
         },
         {"Starting Session", "arrow.clockwise",
          "Waiting to capture the Codex session started in APP.", false, "Starting in Terminal",
          "Waiting to capture the Codex session started in APP.", false}},
        {"unmapped, queued",
         [&] { model->setQueueItems({item(QueueMode::manual, QueueItemStatus::queued)}); },
         {"Start Session", "play.fill",
          "Configure a repository mapping before starting or resuming this session.", false,
          "Start in Terminal", "Configure a repository mapping before opening this session in APP.",
          false}},
        {"unmapped, known",
         [&] { showDetail(session); },
         {"Resume Session", "arrow.clockwise",
          "Configure a repository mapping before starting or resuming this session.", false,
          "Open in Terminal", "Configure a repository mapping before opening this session in APP.",
          false}},
        {"queued",
         [&] {
             map();
             model->setQueueItems({item(QueueMode::manual, QueueItemStatus::queued)});
         },
         {"Start Session", "play.fill",
          "Start a new Codex session for this manual queue bug without sending an automatic goal.",
          true, "Start in Terminal",
          "Start a new Codex session in APP without sending an automatic goal.", true}},
        {"known through the shown detail (full id)",
         [&] {
             map();
             showDetail(session);
         },
         {"Resume Session", "arrow.clockwise", "Resume the latest Codex session for this bug.",
          true, "Open in Terminal", "Resume this Codex session in APP with YOLO mode.", true}},
        {"a finished manual item and no session",
         [&] {
             map();
             // awaitingUserInput without a session leaves nothing to start or resume, so both
             // buttons are off and show the capture hint.
             model->setQueueItems({item(QueueMode::manual, QueueItemStatus::awaitingUserInput)});
         },
         {"Resume Session", "arrow.clockwise", captureFirst, false, "Open in Terminal",
          captureFirst, false}},
        {"an automatic item only",
         [&] {
             map();
             // An automatic item does not offer Start; only a resume is offered, which needs a
             // captured session.
             model->setQueueItems({item(QueueMode::automatic, QueueItemStatus::queued)});
         },
         {"Resume Session", "arrow.clockwise", captureFirst, false, "Open in Terminal",
          captureFirst, false}},
    };
    for (const auto app : allExternalTerminalApps) {
        const std::string name(title(app));
        for (const Case& c : cases) {
            // A new model per case keeps tabs, mappings, items and pending ids from leaking
            // between rows.
            model = harness.makeModel();
            model->setExternalTerminalApp(app);
            c.arrange();
            const Buttons& e = c.expected;
            // Names the row and the terminal, so a failure points at one combination.
            const std::string where = c.name + " / " + name;
            EXPECT_EQ(model->sessionButtonTitle(bug), e.title) << where;
            EXPECT_EQ(model->sessionButtonIcon(bug), e.icon) << where;
            EXPECT_EQ(model->sessionButtonHelp(bug), withApp(e.help, name)) << where;
            EXPECT_EQ(model->canStartSessionInApp(bug), e.enabled) << where;
            EXPECT_EQ(model->externalTerminalButtonTitle(bug), e.externalTitle) << where;
            EXPECT_EQ(model->externalTerminalButtonHelp(bug), withApp(e.externalHelp, name))
                << where;
            EXPECT_EQ(model->canOpenInExternalTerminal(bug), e.externalEnabled) << where;
        }
    }
}

TEST_F(SessionButtonsTest, TheSessionComesFromTheTabTheShownDetailOrTheFirstQueueItem) {
    const Uuid fromTab = Uuid::random();
    const Uuid fromDetail = Uuid::random();
    const Uuid fromLaterItem = Uuid::random();

    // The first item of the bug decides, also when it has none.
    model->setQueueItems({item(QueueMode::manual, QueueItemStatus::queued),
                          item(QueueMode::automatic, QueueItemStatus::failed, fromLaterItem)});
    EXPECT_EQ(model->codexSessionID(bug.id), std::nullopt);
    // The first item of the bug is the active one, even though only the later item has a session.
    EXPECT_EQ(model->activeQueueItem(bug.id)->id, model->queueItems().front().id);

    // The detail counts only while it shows this bug; its full id matches the short one.
    showDetail(fromDetail);
    // The detail shows the full id but is found by the short one.
    EXPECT_EQ(model->codexSessionID(shortID), fromDetail);
    // A different short id does not match the shown bug.
    EXPECT_EQ(model->codexSessionID("5b6c7d8e"), std::nullopt);
    // While a detail with a session is shown, the bug has no active queue item.
    EXPECT_EQ(model->activeQueueItem(bug.id), std::nullopt);

    const auto tab =
        model->terminalTabs().addTab(AppHarness::tab(TerminalTab::Kind::resume, shortID));
    EXPECT_EQ(model->codexSessionID(bug.id), fromDetail); // the tab has no session yet
    tab->setCodexSessionID(fromTab);
    // Once the tab has a session, it takes precedence over the detail's.
    EXPECT_EQ(model->codexSessionID(bug.id), fromTab);

    // A known session makes the external button resume, whatever the tab.
    map();
    EXPECT_EQ(model->externalTerminalButtonTitle(bug), "Open in Terminal");
    EXPECT_TRUE(model->canOpenInExternalTerminal(bug));
}

TEST_F(SessionButtonsTest, EveryChoiceOfTerminalIsStoredAlsoWhenItDoesNotChange) {
    // Counts change signals. The preference is written on every call, but the signal fires only
    // when the choice differs.
    QSignalSpy changes(model.get(), &AppModel::externalTerminalAppChanged);
    model->setExternalTerminalApp(ExternalTerminalApp::iTerm);
    EXPECT_EQ(harness.preferences->text(PreferenceKey::externalTerminalApp), "iterm");
    harness.preferences->remove(PreferenceKey::externalTerminalApp);
    // Same choice again: the removed preference is written back, and no second signal is sent.
    model->setExternalTerminalApp(ExternalTerminalApp::iTerm);
    EXPECT_EQ(harness.preferences->text(PreferenceKey::externalTerminalApp), "iterm");
    EXPECT_EQ(changes.count(), 1);
    model->setExternalTerminalApp(ExternalTerminalApp::terminal);
    EXPECT_EQ(harness.preferences->text(PreferenceKey::externalTerminalApp), "terminal");
    // A model made afterwards starts with the stored choice.
    EXPECT_EQ(harness.makeModel()->externalTerminalApp(), ExternalTerminalApp::terminal);
}
