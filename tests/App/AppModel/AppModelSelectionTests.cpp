/*
 * Tests how the app model selects a bug and fills the detail pane. The fixture can hold the
 * backend's detail response back, so a test can check what is shown while a fetch is in flight,
 * and it can record each detail the model publishes. The cases cover skipping a fetch for the bug
 * already shown, short ids of the same bug, which bug the agent session id belongs to, dropping a
 * late response, errors, and which tab comes forward when an inbox bug is chosen.
 */
#include "App/Support/AppHarness.h"

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

class SelectionTest : public ModelTest {
protected:
    // Starts the selection and waits until the backend holds its detail request back.
    TaskHandle selectWhileTheDetailIsHeld(AppModel& selecting, const std::string& bugID,
                                          bool forceReload) {
        // Every detail request is delayed by 300 ms, which keeps it pending long enough to check
        // the model mid-fetch.
        harness.backend.setDelay("GET /v1/bugs/{id}", 300ms);
        // Counting from here means the wait below sees this selection's request, not earlier ones.
        const std::size_t before = harness.backend.requests().size();
        TaskHandle selection =
            Tasks::start("select", {&selecting}, [&selecting, bugID, forceReload] {
                return selecting.selectBug(bugID, forceReload);
            });
        // Returns once the request has been recorded, which is while its response is still held
        // back.
        EXPECT_TRUE(eventually([&] { return harness.backend.requests().size() > before; }));
        return selection;
    }

    // Every detail the model showed, by its bug's id ("-" for none).
    void recordDetails(AppModel& watched) {
        // The connection has the model as its context, so it goes away with the model. A cleared
        // detail is recorded as "-".
        QObject::connect(&watched, &AppModel::selectedDetailChanged, &watched, [this, &watched] {
            shown.push_back(watched.selectedDetail() ? watched.selectedDetail()->bug.id : "-");
        });
    }

    std::vector<std::string> shown;
};

} // namespace

TEST_F(SelectionTest, TheShownBugWithoutReloadOnlyTakesTheSelection) {
    harness.seedTwoBugs();
    AppModel& launched = launchSignedIn();
    const auto detail = launched.selectedDetail();
    // A different selection first, so the check below proves that selectBug set the id itself.
    launched.setSelectedBugID("somewhere else");

    runTask(launched, [&] { return launched.selectBug(newerBugID, false); });
    EXPECT_EQ(launched.selectedBugID(), newerBugID);
    EXPECT_EQ(launched.selectedDetail(), detail);
    EXPECT_TRUE(harness.backend.requests().empty());
}

TEST_F(SelectionTest, AReloadOfTheShownBugKeepsItsDetailUntilTheNewOneArrives) {
    harness.seedTwoBugs();
    AppModel& launched = launchSignedIn();
    ASSERT_EQ(launched.selectedDetail()->bug.status, "investigate");
    // Reseeded as in_review, so the reloaded detail can be told apart from the "investigate" one
    // shown at launch.
    harness.seedBugs({bugJSON(newerBugID, "in_review", "2026-03-02T10:00:00Z")});
    const Uuid agentSession = Uuid::random();
    // An attempt stored under the short id "7c1d0e2f", which is the reloaded detail's bug, with a
    // known session id.
    SessionAttemptRepository(launched.database())
        .insert(AppHarness::attempt("7c1d0e2f", agentSession, harness.now));

    const TaskHandle reload = selectWhileTheDetailIsHeld(launched, newerBugID, true);
    EXPECT_EQ(launched.selectedDetail()->bug.status, "investigate");
    EXPECT_TRUE(eventually([&] { return !reload.isRunning(); }));
    EXPECT_EQ(launched.selectedDetail()->bug.status, "in_review")
        << launched.errorMessage().value_or("");
    EXPECT_EQ(launched.selectedDetailCodexSessionID(), agentSession);
}

TEST_F(SelectionTest, AShortIdOfTheShownBugIsTheSameBug) {
    harness.seedTwoBugs();
    AppModel& launched = launchSignedIn();
    const auto shownBefore = launched.selectedDetail();
    const Uuid agentSession = Uuid::random();
    launched.setSelectedDetailCodexSessionID(agentSession);

    // "7c1d0e2f" is the short form of newerBugID, the bug already shown, so there is no fetch and
    // the detail stays.
    runTask(launched, [&] { return launched.selectBug("7c1d0e2f", false); });
    EXPECT_EQ(launched.selectedBugID(), "7c1d0e2f");
    EXPECT_EQ(launched.selectedDetail(), shownBefore);
    EXPECT_TRUE(harness.backend.requests().empty());

    // A reload keeps the bug and its session on show until the new detail arrives.
    const TaskHandle reload = selectWhileTheDetailIsHeld(launched, "7c1d0e2f", true);
    EXPECT_EQ(launched.selectedDetail(), shownBefore);
    EXPECT_EQ(launched.selectedDetailCodexSessionID(), agentSession);
    EXPECT_TRUE(eventually([&] { return !reload.isRunning(); }));
    EXPECT_EQ(launched.selectedDetail()->bug.id, newerBugID);
    EXPECT_EQ(launched.selectedDetailCodexSessionID(), agentSession);
}

TEST_F(SelectionTest, AnotherBugsDetailNeverShowsTheAgentSessionOfTheBugBefore) {
    harness.seedTwoBugs();
    AppModel& launched = launchSignedIn();
    launched.setSelectedDetailCodexSessionID(Uuid::random());

    const TaskHandle selection = selectWhileTheDetailIsHeld(launched, olderBugID, true);
    // A different bug clears both the detail and the session as soon as the fetch starts, before
    // the response arrives.
    EXPECT_EQ(launched.selectedDetail(), std::nullopt);
    EXPECT_EQ(launched.selectedDetailCodexSessionID(), std::nullopt);
    EXPECT_TRUE(eventually([&] { return !selection.isRunning(); }));
    EXPECT_EQ(launched.selectedDetail()->bug.id, olderBugID);
    EXPECT_EQ(launched.selectedDetailCodexSessionID(), std::nullopt);

    // Whoever sets another bug's detail, the session shown goes with the bug it belonged to.
    launched.setSelectedDetailCodexSessionID(Uuid::random());
    BKBugDetailResponse other = *launched.selectedDetail();
    other.bug.id = newerBugID;
    launched.setSelectedDetail(other);
    EXPECT_EQ(launched.selectedDetailCodexSessionID(), std::nullopt);
}

TEST_F(SelectionTest, MovingTheSelectionBringsTheDetailOfThatBug) {
    harness.seedTwoBugs();
    AppModel& launched = launchSignedIn();
    ASSERT_EQ(launched.selectedDetail()->bug.id, newerBugID);

    // moveSelection sets the id at once and fetches the detail in the background, so the detail is
    // only waited for.
    launched.moveSelection("3f2a9c1e");
    EXPECT_EQ(launched.selectedBugID(), "3f2a9c1e");
    EXPECT_TRUE(eventually([&] {
        return launched.selectedDetail() && launched.selectedDetail()->bug.id == olderBugID;
    }));

    // The bug shown already is not fetched again; no bug, no detail.
    harness.backend.clearRequests();
    launched.moveSelection(olderBugID);
    // Moving to the bug already shown makes no request, and clearing the selection clears the
    // detail.
    launched.moveSelection(std::nullopt);
    EXPECT_EQ(launched.selectedDetail(), std::nullopt);
    EXPECT_TRUE(harness.backend.requests().empty());
}

TEST_F(SelectionTest, ADetailThatArrivesAfterTheSelectionMovedOnIsDropped) {
    harness.seedTwoBugs();
    AppModel& launched = launchSignedIn();
    recordDetails(launched);

    const TaskHandle first = selectWhileTheDetailIsHeld(launched, olderBugID, true);
    const TaskHandle second = selectWhileTheDetailIsHeld(launched, newerBugID, true);
    EXPECT_TRUE(eventually([&] { return !first.isRunning() && !second.isRunning(); }));
    EXPECT_EQ(launched.selectedBugID(), newerBugID);
    EXPECT_EQ(launched.selectedDetail()->bug.id, newerBugID);
    // The detail was cleared once when the first selection began, and then only the second
    // selection's detail was shown; the first's late response never was.
    EXPECT_EQ(shown, (std::vector<std::string>{"-", newerBugID}));
}

TEST_F(SelectionTest, WithoutAClientTheBugIsSelectedQuietlyWithoutDetail) {
    harness.seedTwoBugs();
    AppModel& launched = launchSignedIn();
    // An empty token leaves no backend client. The earlier message must survive, proving the
    // selection adds no error of its own.
    launched.setToken("");
    launched.setErrorMessage("earlier");

    runTask(launched, [&] { return launched.selectBug(olderBugID, false); });
    EXPECT_EQ(launched.selectedBugID(), olderBugID);
    EXPECT_EQ(launched.selectedDetail(), std::nullopt);
    EXPECT_EQ(launched.errorMessage(), "earlier");
    EXPECT_TRUE(harness.backend.requests().empty());
}

TEST_F(SelectionTest, AFailedDetailIsReportedAndASuccessClearsTheMessage) {
    harness.seedTwoBugs();
    AppModel& launched = launchSignedIn();
    const auto shownBefore = launched.selectedDetail();

    // Only the next detail request gets this scripted 500.
    harness.backend.scriptResponses("GET /v1/bugs/{id}", {{500, "", "text/plain", {}}});
    runTask(launched, [&] { return launched.selectBug(newerBugID, true); });
    EXPECT_EQ(launched.errorMessage(), "The backend returned HTTP 500.");
    EXPECT_EQ(launched.selectedDetail(), shownBefore); // the same bug's detail stays

    harness.backend.scriptResponses("GET /v1/bugs/{id}", {{500, "", "text/plain", {}}});
    runTask(launched, [&] { return launched.selectBug(olderBugID, true); });
    EXPECT_EQ(launched.selectedDetail(), std::nullopt); // another bug's pane is empty

    // Nothing is scripted this time, so the fetch succeeds and clears the earlier error.
    runTask(launched, [&] { return launched.selectBug(olderBugID, true); });
    EXPECT_EQ(launched.errorMessage(), std::nullopt);
    EXPECT_EQ(launched.selectedDetail()->bug.id, olderBugID);
}

TEST_F(SelectionTest, AnInboxBugLeavesTheQueueRowAndBringsOnlyItsResumeTabForward) {
    harness.seedTwoBugs();
    AppModel& launched = launchSignedIn();
    TerminalTabStore& tabs = launched.terminalTabs();
    // The newer bug's queue tab and the older bug's resume tab; the tab added last is the one
    // focused.
    tabs.openQueueTab(AppHarness::tab(TerminalTab::Kind::queue, newerBugID));
    const auto other = tabs.addTab(AppHarness::tab(TerminalTab::Kind::resume, olderBugID));
    launched.setSelectedQueueItemID(Uuid::random());

    runTask(launched, [&] { return launched.selectInboxBug(AppHarness::bugSummary(newerBugID)); });
    // Choosing a bug from the inbox clears the queue row selection. The newer bug has only a queue
    // tab, so focus stays where it was.
    EXPECT_EQ(launched.selectedQueueItemID(), std::nullopt);
    EXPECT_EQ(launched.selectedBugID(), newerBugID);
    EXPECT_EQ(tabs.focusedTabID(), other->id()); // the queue tab is not brought forward

    // Once the newer bug has a resume tab, selecting it from the inbox brings that tab forward,
    // even after focus was moved away.
    const auto resume = tabs.addTab(AppHarness::tab(TerminalTab::Kind::resume, newerBugID));
    tabs.focus(*other);
    runTask(launched, [&] { return launched.selectInboxBug(AppHarness::bugSummary(newerBugID)); });
    EXPECT_EQ(tabs.focusedTabID(), resume->id());
}
