/*
 * Checks how an exit request and queue advancement behave around a session. When a session's tab
 * has been closed, its exit request goes only to the model, and nothing is left on the tab. When
 * the queue advances, it skips items that can no longer start and starts nothing while a session
 * runs. After a time-out, a missing repository mapping opens the settings instead of trying the
 * next item.
 */
#include "App/QueueSession/QueueSessionTest.h"
#include "Store/MappingRepository.h"

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

using ExitAndAdvanceTest = QueueSessionTest;

} // namespace

TEST_F(ExitAndAdvanceTest, AnExitRequestForASessionWithoutATabGoesToTheModelAlone) {
    AppModel& model = signedInWithQueue({firstBugID});
    start(model);
    const Uuid session = *model.activeSessionID();
    const auto tab = queueTab(model);
    // Closing the tab while the session stays active leaves the model as the only place an exit
    // request can go; the shared pointer keeps the closed tab readable for the checks below.
    model.terminalTabs().closeTab(tab->id(), false, true);

    model.requestCodexExit(session);
    ASSERT_TRUE(model.terminalInputRequest());
    EXPECT_EQ(model.terminalInputRequest()->data, "/exit\r");
    ASSERT_TRUE(eventually([&] { return model.terminalTerminationRequestID().has_value(); }));
    EXPECT_EQ(tab->pendingInputRequest(), std::nullopt);
    EXPECT_EQ(tab->terminationRequestID(), std::nullopt);
}

TEST_F(ExitAndAdvanceTest, AdvanceStartsTheFirstItemThatCanStartAndWaitsForAMapping) {
    // A fix-bug item whose bug went into review is passed over; a review follow-up starts.
    AppModel& model =
        signedInWithQueue({bug(firstBugID), bug(secondBugID, "in_review"), bug(thirdBugID)},
                          {firstBugID, secondBugID, thirdBugID});
    auto listed = model.bugs();
    // Changing the first bug to in_review after the queue was built is what makes its fix-bug item
    // unable to start, so the advance moves on to the second item.
    listed[0].status = "in_review";
    model.setBugs(listed);
    runTask(model, [&] { return model.advanceQueue(); });
    EXPECT_EQ(model.activeSessionQueueItemID(), item(model, secondBugID).id);
    EXPECT_EQ(model.selectedQueueItemID(), item(model, secondBugID).id);

    // While it runs, nothing else starts.
    runTask(model, [&] { return model.advanceQueue(); });
    // The second advance finds a session running, so the third item never gets an attempt.
    EXPECT_EQ(attemptCount(model, item(model, thirdBugID).id), 0);

    // Without a mapping the settings open on the app, and no later item is tried: the advance
    // after a time-out.
    MappingRepository(model.database()).remove("com.example.notes");
    runTask(model, [&] {
        return model.handleSessionTimeout(item(model, secondBugID).id, *model.activeSessionID(),
                                          "Idle timeout elapsed before completion.", harness.now);
    });
    EXPECT_TRUE(model.repositorySettingsPresented());
    EXPECT_EQ(model.mappingFocusBundleID(), "com.example.notes");
    EXPECT_EQ(model.activeSessionID(), std::nullopt);
    // The third item stays queued: the missing mapping stops the advance before it is tried.
    EXPECT_EQ(item(model, thirdBugID).status, QueueItemStatus::queued);
}
