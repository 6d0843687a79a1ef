#include "App/QueueSession/QueueSessionTest.h"

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

// Whose agent exits.
enum class Exiting {
    watched,         // the active queue session, its completion comment still awaited
    watchedAnswered, // the same, the comment posted but not yet seen by polling
    completed,       // the active queue session, its completion already recorded
    resumeTab,       // an interactive session in a resume tab
    unknown,         // a session the model does not know
};

// What the exit leaves behind.
struct ExitCase {
    std::string name;
    Exiting exiting;
    std::int32_t code;
    std::optional<QueueItemStatus> item; // the first item; none: untouched
    std::optional<SessionAttemptState> attempt;
    std::optional<std::string> reason; // the attempt's failure reason
    bool exitStored;                   // the code is on the attempt
    bool advances;                     // the second item starts
    int investigateMarks;              // the bug set back to "investigate"
};

void PrintTo(const ExitCase& c, std::ostream* out) {
    *out << c.name;
}

std::string earlyExit(int code) {
    return "Codex exited with status " + std::to_string(code) + " before posting completion.";
}

class SessionExitTest : public QueueSessionTest, public ::testing::WithParamInterface<ExitCase> {};

} // namespace

TEST_P(SessionExitTest, LeavesBannersAttemptItemAndQueueAsTheStatusSays) {
    const ExitCase& c = GetParam();
    if (c.exiting == Exiting::watchedAnswered) {
        // Polling looks once, at the start: the comment is seen by the check after the exit.
        harness.preferences->setText(PreferenceKey::commentPollIntervalSeconds, "1000");
    }
    AppModel& model = signedInWithQueue({firstBugID, secondBugID});
    const Uuid session = startWatched(model);
    const Uuid queueItem = item(model, firstBugID).id;
    const Uuid secondItem = item(model, secondBugID).id;
    const std::string shortID = BugID::normalized(firstBugID);
    std::shared_ptr<TerminalTab> tab = queueTab(model);
    Uuid exiting = session;
    std::optional<Uuid> attemptID = session;

    if (c.exiting == Exiting::watchedAnswered) {
        harness.backend.addComment(shortID, completionComment(queueItem, session, "in_review"));
    }
    if (c.exiting == Exiting::completed) {
        harness.backend.addComment(shortID, completionComment(queueItem, session, "in_review"));
        ASSERT_TRUE(eventually([&] { return tab->pendingInputRequest().has_value(); }));
    }
    if (c.exiting == Exiting::resumeTab) {
        const SessionAttemptRecord record =
            AppHarness::attempt(thirdBugID, Uuid::random(), harness.now);
        SessionAttemptRepository(model.database()).insert(record);
        tab = model.terminalTabs().addTab(AppHarness::tab(TerminalTab::Kind::resume, thirdBugID));
        tab->attemptID = record.id;
        tab->setIsRunning(true);
        exiting = tab->sessionID();
        attemptID = record.id;
    }
    if (c.exiting == Exiting::unknown) {
        exiting = Uuid::random();
        attemptID.reset();
    }
    const std::string header = tab->headerTranscript();
    const std::string transcript = model.terminalTranscript();
    harness.backend.clearRequests();

    model.handleRunnerExited(exiting, c.code, harness.now + 5s);

    const std::string banner = "\n[Codex exited with status " + std::to_string(c.code) + "]\n";
    if (c.exiting == Exiting::unknown) {
        EXPECT_EQ(tab->headerTranscript(), header);
        EXPECT_EQ(model.terminalTranscript(), transcript);
        EXPECT_EQ(model.activeSessionID(), session);
    } else {
        EXPECT_EQ(tab->headerTranscript(), header + banner);
        EXPECT_EQ(model.terminalTabs().tabForSessionID(exiting), nullptr);
        EXPECT_FALSE(tab->isRunning());
    }
    if (c.exiting == Exiting::resumeTab) {
        // The queue session goes on.
        EXPECT_EQ(model.activeSessionID(), session);
        EXPECT_EQ(queueTab(model)->sessionID(), session);
        ASSERT_TRUE(eventually([&] {
            return SessionAttemptRepository(model.database()).latestAttempt(thirdBugID)->state ==
                   *c.attempt;
        }));
    }
    if (c.item == QueueItemStatus::cancelled) {
        // At once in the lists, before the store has it.
        EXPECT_EQ(std::ranges::find(model.queueItems(), queueItem, &BugQueueItem::id)->status,
                  QueueItemStatus::cancelled);
        EXPECT_EQ(std::ranges::count(model.bugs(), firstBugID, &BKBugSummaryDTO::id), 0);
    }
    if (c.exiting != Exiting::resumeTab && c.exiting != Exiting::unknown) {
        EXPECT_NE(model.activeSessionID(), session);
        ASSERT_TRUE(eventually([&] {
            const auto stored = latestAttempt(model, queueItem);
            return item(model, firstBugID).status == *c.item && stored->state == *c.attempt &&
                   stored->exitCode.has_value() == c.exitStored;
        })) << "item "
            << rawValue(item(model, firstBugID).status) << ", attempt "
            << rawValue(latestAttempt(model, queueItem)->state);
        const auto stored = latestAttempt(model, queueItem);
        EXPECT_EQ(stored->failureReason, c.reason);
        if (c.exitStored) {
            EXPECT_EQ(stored->exitCode, c.code);
        }
    }
    if (c.exiting == Exiting::resumeTab) {
        const auto stored = SessionAttemptRepository(model.database()).latestAttempt(thirdBugID);
        EXPECT_EQ(stored->failureReason, c.reason);
        EXPECT_EQ(stored->exitCode.has_value(), c.exitStored);
    }

    const auto investigateMarks = [&] {
        return std::ranges::count(writes(),
                                  "PATCH /v1/bugs/" + shortID + R"( {"status":"investigate"})");
    };
    EXPECT_TRUE(eventually([&] { return investigateMarks() >= c.investigateMarks; }));
    if (c.advances) {
        ASSERT_TRUE(eventually([&] { return model.activeSessionQueueItemID() == secondItem; }));
    } else {
        QTest::qWait(100);
        EXPECT_EQ(attemptCount(model, secondItem), 0);
    }
    EXPECT_EQ(investigateMarks(), c.investigateMarks);
}

INSTANTIATE_TEST_SUITE_P(
    Codes, SessionExitTest,
    ::testing::Values(
        // The completion is still awaited: polling or the watchdog's grace decides later.
        ExitCase{"AwaitedZero", Exiting::watched, 0, QueueItemStatus::running,
                 SessionAttemptState::exited, std::nullopt, true, false, 0},
        // The check after the exit finds the comment: the completion is stored after the exit.
        ExitCase{"AwaitedZeroCommentPosted", Exiting::watchedAnswered, 0,
                 QueueItemStatus::completed, SessionAttemptState::completed, std::nullopt, true,
                 true, 0},
        ExitCase{"AwaitedOne", Exiting::watched, 1, QueueItemStatus::failed,
                 SessionAttemptState::failed, earlyExit(1), true, true, 0},
        // 128 is the agent's own status, not a wait status to decode again.
        ExitCase{"Awaited128", Exiting::watched, 128, QueueItemStatus::failed,
                 SessionAttemptState::failed, earlyExit(128), true, true, 0},
        ExitCase{"AwaitedTwo", Exiting::watched, 2, QueueItemStatus::cancelled,
                 SessionAttemptState::exited, std::nullopt, true, false, 1},
        ExitCase{"Awaited15", Exiting::watched, 15, QueueItemStatus::cancelled,
                 SessionAttemptState::exited, std::nullopt, true, false, 1},
        ExitCase{"Awaited130", Exiting::watched, 130, QueueItemStatus::cancelled,
                 SessionAttemptState::exited, std::nullopt, true, false, 1},
        ExitCase{"Awaited143", Exiting::watched, 143, QueueItemStatus::cancelled,
                 SessionAttemptState::exited, std::nullopt, true, false, 1},
        // After its completion, any exit makes way for the next item.
        ExitCase{"CompletedZero", Exiting::completed, 0, QueueItemStatus::completed,
                 SessionAttemptState::completed, std::nullopt, false, true, 0},
        ExitCase{"CompletedOne", Exiting::completed, 1, QueueItemStatus::completed,
                 SessionAttemptState::completed, std::nullopt, false, true, 0},
        ExitCase{"Completed130", Exiting::completed, 130, QueueItemStatus::completed,
                 SessionAttemptState::completed, std::nullopt, false, true, 0},
        ExitCase{"ResumeTabZero", Exiting::resumeTab, 0, std::nullopt, SessionAttemptState::exited,
                 std::nullopt, true, false, 0},
        ExitCase{"ResumeTabOne", Exiting::resumeTab, 1, std::nullopt, SessionAttemptState::failed,
                 "Codex exited with status 1.", false, false, 0},
        ExitCase{"ResumeTab143", Exiting::resumeTab, 143, std::nullopt, SessionAttemptState::failed,
                 "Codex exited with status 143.", false, false, 0},
        ExitCase{"UnknownSession", Exiting::unknown, 0, std::nullopt, std::nullopt, std::nullopt,
                 false, false, 0}),
    [](const auto& info) { return info.param.name; });

TEST_F(QueueSessionTest, AnInterruptedReviewFollowUpKeepsItsBugsStatus) {
    AppModel& model =
        signedInWithQueue({bug(firstBugID, "in_review"), bug(secondBugID)}, {firstBugID});
    const Uuid session = startWatched(model);
    harness.backend.clearRequests();
    model.handleRunnerExited(session, 130, harness.now);
    ASSERT_TRUE(eventually([&] {
        return item(model, firstBugID).status == QueueItemStatus::cancelled &&
               !model.activeCompletionState();
    }));
    QTest::qWait(50);
    EXPECT_TRUE(writes().empty());
    EXPECT_FALSE(model.isSessionRunning());
}

TEST_F(QueueSessionTest, ACancellationTheStoreRefusesFailsTheAttemptWithItsReason) {
    AppModel& model = signedInWithQueue({firstBugID});
    const Uuid session = startWatched(model);
    const Uuid queueItem = item(model, firstBugID).id;
    // The item's events can no longer be written: the store's cancellation fails.
    model.database()->execute("DROP TABLE queue_events");
    harness.backend.clearRequests();

    // Recorded as shown: a selection that ends later may clear the banner again.
    std::vector<std::string> shown;
    QObject::connect(&model, &AppModel::errorMessageChanged, &model, [&] {
        if (model.errorMessage()) {
            shown.push_back(*model.errorMessage());
        }
    });
    model.handleRunnerExited(session, 143, harness.now);
    // The failure is stored before the model shows it.
    ASSERT_TRUE(eventually([&] {
        return latestAttempt(model, queueItem)->state == SessionAttemptState::failed &&
               !shown.empty();
    }));
    const auto attempt = latestAttempt(model, queueItem);
    ASSERT_TRUE(attempt->failureReason);
    EXPECT_TRUE(attempt->failureReason->starts_with("Unable to cancel interrupted session: "))
        << *attempt->failureReason;
    const std::string prefix = "Unable to cancel interrupted session: ";
    EXPECT_EQ(shown, std::vector{attempt->failureReason->substr(prefix.size())});
    EXPECT_TRUE(writes().empty()); // the bug is not moved
}
