/*
 * Checks how stored preference texts become the session's waits, and how the timeout watchdog acts
 * on them. The first test writes one text under all four keys and reads each wait back through the
 * SessionPreferences functions. The idle tests start a queue session, move the harness clock past
 * the idle time, and expect the first item to fail and the second to start. The last two tests
 * check that a late time-out of another session leaves the active one alone, and that a time-out
 * wins over a completion comment that arrives after it.
 */
#include "App/QueueSession/QueueSessionTest.h"
#include "QueueSession/SessionPreferences.h"
#include "Support/TemporaryDirectory.h"

#include <cmath>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

// One stored preference text and the waits that the four session preferences give for it.
struct StoredWait {
    // The text written under every key, or nullopt to remove all four keys so the defaults apply.
    std::optional<std::string> stored;
    // Expected counts in seconds. Poll and watchdog are read with integer() and idle and grace
    // with number(), so "0.5" keeps poll and watchdog at their defaults but gives grace 0.5.
    double poll;
    double watchdog;
    // Idle is stored in minutes but compared in seconds: "1" gives 60, "0.5" gives 30, and the
    // default 1200 is twenty minutes.
    double idle;
    double grace;
};

} // namespace

TEST(SessionPreferencesTest, StoredTextsGiveTheDefaultsOrHeldWaits) {
    // Absent, zero, negative, NaN, infinite or wordy texts give 15, 5, 1200 and 15. Large values
    // are capped: "99999999999" gives 3600 for poll and watchdog and 86400 for idle and grace.
    // "1e12" reads as a number but not as an integer, so only idle and grace are capped.
    const std::vector<StoredWait> cases = {
        {std::nullopt, 15, 5, 1200, 15}, {"0", 15, 5, 1200, 15},
        {"-3", 15, 5, 1200, 15},         {"1", 1, 1, 60, 1},
        {"NaN", 15, 5, 1200, 15},        {"inf", 15, 5, 1200, 15},
        {"soon", 15, 5, 1200, 15},       {"0.5", 15, 5, 30, 0.5},
        {"1e12", 15, 5, 86400, 86400},   {"99999999999", 3600, 3600, 86400, 86400},
    };
    // A fresh preferences file in a temporary folder, so no stored value is carried between runs.
    TemporaryDirectory folder;
    Preferences preferences(QString::fromStdString((folder / "prefs.ini").string()));
    for (const StoredWait& c : cases) {
        SCOPED_TRACE(c.stored.value_or("absent"));
        for (const auto key :
             {PreferenceKey::commentPollIntervalSeconds,
              PreferenceKey::timeoutWatchdogIntervalSeconds, PreferenceKey::idleTimeoutMinutes,
              PreferenceKey::postExitCommentGraceSeconds}) {
            if (c.stored) {
                preferences.setText(key, *c.stored);
            } else {
                preferences.remove(key);
            }
        }
        using namespace SessionPreferences;
        EXPECT_EQ(
            commentPollInterval(preferences.integer(PreferenceKey::commentPollIntervalSeconds))
                .count(),
            c.poll);
        EXPECT_EQ(
            watchdogInterval(preferences.integer(PreferenceKey::timeoutWatchdogIntervalSeconds))
                .count(),
            c.watchdog);
        EXPECT_EQ(idleTimeout(preferences.number(PreferenceKey::idleTimeoutMinutes)).count(),
                  c.idle);
        EXPECT_EQ(
            postExitCommentGrace(preferences.number(PreferenceKey::postExitCommentGraceSeconds))
                .count(),
            c.grace);
    }
    // NaN passed straight to idleTimeout, not through a stored text, still yields the 1200-second
    // default.
    EXPECT_EQ(SessionPreferences::idleTimeout(std::nan("")).count(), 1200);
}

namespace {

// The idle time-out of a session whose agent says nothing, on the test's clock: one second of
// the preferences lasts 10 ms.
struct IdleCase {
    std::string name;
    std::optional<std::string> minutes;
    std::chrono::milliseconds quietLongEnough; // on the clock, with 10 ms a second
};

// Named in test output by its name.
void PrintTo(const IdleCase& c, std::ostream* out) {
    *out << c.name;
}

class IdleTimeoutTest : public QueueSessionTest, public ::testing::WithParamInterface<IdleCase> {};

} // namespace

TEST_P(IdleTimeoutTest, FailsAQuietSessionOnceItsIdleTimeHasPassedAndStartsTheNext) {
    const IdleCase& c = GetParam();
    // Absent leaves the preference unset, so the default idle time applies.
    if (c.minutes) {
        harness.preferences->setText(PreferenceKey::idleTimeoutMinutes, *c.minutes);
    }
    AppModel& model = signedInWithQueue({firstBugID, secondBugID});
    start(model);
    const Uuid session = *model.activeSessionID();
    const auto tab = queueTab(model);
    // The watchdog only runs once the runner has reported its start, which the next assertion
    // waits for.
    model.handleRunnerStarted(session, 4321, harness.now);
    ASSERT_TRUE(eventually([&] { return model.timeoutWatchdogTask().isRunning(); }));

    // Just short of the time-out: a few cycles pass and nothing happens.
    harness.now += c.quietLongEnough - 100ms;
    QTest::qWait(100);
    EXPECT_EQ(model.activeSessionID(), session);

    // Now 100 ms past the deadline, for example 12100 ms after the start with the default.
    harness.now += 200ms;
    ASSERT_TRUE(eventually([&] { return model.activeSessionID() != session; }));
    const BugQueueItem failed = item(model, firstBugID);
    EXPECT_EQ(failed.status, QueueItemStatus::failed);
    EXPECT_EQ(failed.errorMessage, "Idle timeout elapsed before completion.");
    EXPECT_EQ(latestAttempt(model, failed.id)->failureReason,
              "Idle timeout elapsed before completion.");
    // The timed-out session's tab is dropped from the tab list and its terminal stopped.
    EXPECT_EQ(model.terminalTabs().tabForSessionID(session), nullptr);
    EXPECT_FALSE(tab->isRunning());
    ASSERT_TRUE(eventually(
        [&] { return model.activeSessionQueueItemID() == item(model, secondBugID).id; }));
}

// quietLongEnough is the idle time at 10 ms a second: the default 1200 seconds gives 12000 ms, and
// one minute gives 600 ms.
INSTANTIATE_TEST_SUITE_P(Preferences, IdleTimeoutTest,
                         ::testing::Values(IdleCase{"Absent", std::nullopt, 12000ms},
                                           IdleCase{"Zero", "0", 12000ms},
                                           IdleCase{"Negative", "-3", 12000ms},
                                           IdleCase{"NotANumber", "NaN", 12000ms},
                                           IdleCase{"OneMinute", "1", 600ms}),
                         [](const auto& info) { return info.param.name; });

// A time-out naming a session id the model does not hold still fails that item, but must not touch
// the active session, its tab or its poll and watchdog tasks.
TEST_F(QueueSessionTest, ATimeOutOfASessionTheModelHasLetGoOfLeavesTheActiveOneBe) {
    AppModel& model = signedInWithQueue({firstBugID, secondBugID});
    start(model);
    const Uuid session = *model.activeSessionID();
    model.handleRunnerStarted(session, 4321, harness.now);
    ASSERT_TRUE(eventually([&] { return model.timeoutWatchdogTask().isRunning(); }));

    // An older session of the second item fails late.
    const Uuid older = Uuid::random();
    runTask(model, [&] {
        return model.handleSessionTimeout(item(model, secondBugID).id, older,
                                          "Idle timeout elapsed before completion.", harness.now);
    });
    EXPECT_EQ(item(model, secondBugID).status, QueueItemStatus::failed);
    EXPECT_EQ(model.activeSessionID(), session);
    EXPECT_TRUE(model.activeCompletionState());
    EXPECT_TRUE(model.isSessionRunning());
    EXPECT_TRUE(model.timeoutWatchdogTask().isRunning());
    EXPECT_TRUE(model.completionPollTask().isRunning());
    ASSERT_TRUE(queueTab(model));
    EXPECT_EQ(queueTab(model)->sessionID(), session);
}

TEST_F(QueueSessionTest, ATimeOutTakesTheSessionFromACompletionFoundMeanwhile) {
    AppModel& model = signedInWithQueue({firstBugID});
    const Uuid session = startWatched(model);
    const Uuid queueItem = item(model, firstBugID).id;
    // Wait for the first poll so that the delay set below applies to the next one.
    harness.backend.waitForRequests("GET /v1/bugs/{id}/comments", 1);
    // The agent exits without a word; its comment is there, but the backend is slow to say so
    // while the post-exit grace runs out.
    harness.backend.setDelay("GET /v1/bugs/{id}/comments", 3s);
    harness.backend.addComment(BugID::normalized(firstBugID),
                               completionComment(queueItem, session, "in_review"));
    // Exit code 0 with no comment seen yet starts the post-exit grace; moving the clock 1 s on
    // lets it run out while the slow poll is still pending.
    model.handleRunnerExited(session, 0, harness.now);
    harness.now += 1s;
    ASSERT_TRUE(
        eventually([&] { return item(model, firstBugID).status == QueueItemStatus::failed; }));

    // The comment arrives: it is recorded no more.
    harness.backend.waitForRequests("GET /v1/bugs/{id}/comments", 2);
    // No task left running means the delayed poll has been handled, so the checks below see its
    // outcome.
    EXPECT_TRUE(eventually([] { return Tasks::activeCount() == 0; }));
    EXPECT_EQ(item(model, firstBugID).status, QueueItemStatus::failed);
    const auto attempt = latestAttempt(model, queueItem);
    EXPECT_EQ(attempt->state, SessionAttemptState::failed);
    EXPECT_EQ(attempt->completionCommentID, std::nullopt);
    const auto kinds = eventKinds(model, queueItem);
    // Exactly one failure event and no completion event are recorded for the item.
    EXPECT_EQ(std::ranges::count(kinds, "failed"), 1);
    EXPECT_EQ(std::ranges::count(kinds, "codexCompleted"), 0);
}
