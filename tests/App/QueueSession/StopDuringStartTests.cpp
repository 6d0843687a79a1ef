#include "App/QueueSession/QueueSessionTest.h"
#include "App/Support/ScriptedRunner.h"
#include "MainWindow/ModelTask.h"
#include "MainWindow/QueueView.h"
#include "MainWindow/Theme.h"
#include "TerminalTabs/CodexTerminalView.h"

#include <QToolButton>
#include <future>
#include <tuple>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

// What the user does while the start is under way.
enum class Stop { cancel, pause, signOut };
// Where the start is: waiting for the backend's "investigate" mark (no tab yet), or with its
// tab open and the runner launching the agent.
enum class Phase { markingTheBug, launchingTheAgent };
// How the start began: the queue panel's button, or the queue's advance after a session. Both
// are tied to the sign-in.
enum class Origin { startButton, queueAdvance };

using StopCase = std::tuple<Stop, Phase, Origin>;

// Holds the store's worker (its jobs run one at a time, in order) until released.
class StoreHold {
public:
    StoreHold() {
        Tasks::detach(
            Worker::store, [](const std::shared_future<void>& open) { open.wait(); },
            gate_.get_future().share());
    }
    ~StoreHold() { release(); }
    StoreHold(const StoreHold&) = delete;
    StoreHold& operator=(const StoreHold&) = delete;

    void release() {
        if (!released_) {
            released_ = true;
            gate_.set_value();
        }
    }

private:
    std::promise<void> gate_;
    bool released_ = false;
};

// Whether the backend holds a PATCH of the bug unanswered: the mark is in flight.
bool markInFlight(const TestBackend& backend) {
    return std::ranges::any_of(backend.requests(), [](const RecordedRequest& request) {
        return request.method == "PATCH" && request.status == 0;
    });
}

class StopDuringStartTest : public QueueSessionTest,
                            public ::testing::WithParamInterface<StopCase> {
protected:
    StopDuringStartTest() { harness.runner = runner; }

    void TearDown() override {
        runner->releaseStarts();
        host.reset();
        panel.reset();
        QueueSessionTest::TearDown();
    }

    void begin(AppModel& model, Origin origin) {
        if (origin == Origin::startButton) {
            panel = std::make_unique<QueueView>(model, Theme::standard());
            ASSERT_EQ(panel->sessionButton().toolTip(), "Start Session");
            panel->sessionButton().click();
        } else {
            model.startPostExitAdvance();
        }
    }

    std::shared_ptr<ScriptedRunner> runner = std::make_shared<ScriptedRunner>();
    std::unique_ptr<CodexTerminalView> host;
    std::unique_ptr<QueueView> panel;
};

} // namespace

TEST_P(StopDuringStartTest, EndsTheStartWithoutGoalAndKeepsTheUsersWord) {
    const auto [stop, phase, origin] = GetParam();
    AppModel& model = signedInWithQueue({firstBugID, secondBugID});
    const Uuid itemID = item(model, firstBugID).id;
    const bool launching = phase == Phase::launchingTheAgent;

    std::shared_ptr<TerminalTab> tab;
    std::unique_ptr<StoreHold> store;
    if (launching) {
        runner->holdStarts();
        begin(model, origin);
        ASSERT_TRUE(eventually([&] { return queueTab(model) != nullptr; }));
        tab = queueTab(model);
        host = std::make_unique<CodexTerminalView>(tab, model, runner);
        ASSERT_TRUE(eventually([&] { return runner->starts().size() == 1; }));
        // A pause then waits on the store while the agent appears.
        store = std::make_unique<StoreHold>();
    } else {
        harness.backend.setDelay("PATCH /v1/bugs/{id}", 400ms);
        begin(model, origin);
        ASSERT_TRUE(eventually([&] { return markInFlight(harness.backend); }));
    }

    TaskHandle pause;
    switch (stop) {
    case Stop::cancel:
        startModelTask(model, "cancel",
                       [itemID](AppModel& m) { return m.cancelQueueItem(itemID); });
        break;
    case Stop::pause:
        pause = Tasks::start("pause", {&model}, [&model] { return model.pauseQueue(); });
        break;
    case Stop::signOut:
        model.signOut();
        break;
    }

    if (launching) {
        const Uuid session = tab->sessionID();
        runner->releaseStarts();
        runner->emitEvent({RunnerEvent::Started{session, 4242, harness.now}});
        ASSERT_TRUE(eventually([&] {
            return model.terminalTabs().tabForSessionID(session) == nullptr ||
                   tab->headerTranscript().find("[Codex started, pid 4242]") != std::string::npos;
        }));
        EXPECT_FALSE(model.initialPromptSendTask());
        store->release();
        ASSERT_TRUE(eventually([&] {
            return std::ranges::count(runner->terminations(),
                                      std::pair(session, TerminationMode::terminate)) > 0;
        }));
    }
    ASSERT_TRUE(eventually([&] { return !model.isStartingQueueSession() && !pause.isRunning(); }));

    const QueueItemStatus status = stop == Stop::cancel ? QueueItemStatus::cancelled
                                   : launching && stop == Stop::signOut
                                       ? QueueItemStatus::startingCodex
                                       : QueueItemStatus::queued;
    // The stored attempt of a launch: failed as the pause or the interrupt fails it; a sign-out
    // changes nothing in the store and leaves it to the recovery of the next sign-in.
    std::optional<std::string> failure;
    if (launching && stop != Stop::signOut) {
        failure = stop == Stop::pause ? "paused by user" : "interrupted by user";
    }
    ASSERT_TRUE(eventually([&] {
        const auto attempt = latestAttempt(model, itemID);
        return item(model, firstBugID).status == status &&
               (!failure || (attempt && attempt->failureReason == failure));
    })) << rawValue(item(model, firstBugID).status);
    EXPECT_EQ(attemptCount(model, itemID), launching ? 1 : 0);
    if (launching && stop == Stop::signOut) {
        EXPECT_EQ(latestAttempt(model, itemID)->state, SessionAttemptState::created);
    }
    const auto kinds = eventKinds(model, itemID);
    EXPECT_EQ(std::ranges::count(kinds, "startingCodex"), launching ? 1 : 0);
    EXPECT_EQ(std::ranges::count(kinds, "running"), 0);
    if (launching && stop == Stop::pause) {
        EXPECT_EQ(item(model, firstBugID).queuePosition, 0);
    }

    EXPECT_EQ(runner->starts().size(), launching ? 1U : 0U);
    EXPECT_TRUE(runner->writes().empty()); // no goal
    EXPECT_EQ(queueTab(model), nullptr);
    EXPECT_FALSE(model.isSessionRunning());
    EXPECT_EQ(model.activeSessionID(), std::nullopt);
    EXPECT_EQ(attemptCount(model, item(model, secondBugID).id), 0);
}

// Named in test output, e.g. "PauseWhileLaunchingTheAgentFromTheAdvance".
std::string caseName(const ::testing::TestParamInfo<StopCase>& info) {
    const std::string stops[] = {"Cancel", "Pause", "SignOut"};
    return stops[static_cast<int>(std::get<Stop>(info.param))] +
           (std::get<Phase>(info.param) == Phase::markingTheBug ? "WhileMarkingTheBug"
                                                                : "WhileLaunchingTheAgent") +
           (std::get<Origin>(info.param) == Origin::startButton ? "FromTheButton"
                                                                : "FromTheAdvance");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StopDuringStartTest,
    ::testing::Combine(::testing::Values(Stop::cancel, Stop::pause, Stop::signOut),
                       ::testing::Values(Phase::markingTheBug, Phase::launchingTheAgent),
                       ::testing::Values(Origin::startButton, Origin::queueAdvance)),
    caseName);

// A cancel that reaches the store before the model has reloaded it: the start's mark refuses
// the item, and the start ends there.
TEST_F(QueueSessionTest, ACancelTheModelHasNotSeenYetStopsTheStartAtItsMark) {
    AppModel& model = signedInWithQueue({firstBugID});
    const Uuid itemID = item(model, firstBugID).id;
    harness.backend.setDelay("PATCH /v1/bugs/{id}", 400ms);
    const TaskHandle starting =
        Tasks::start("start", {&model}, [&model] { return model.startQueueSession(); });
    ASSERT_TRUE(eventually([&] { return markInFlight(harness.backend); }));
    model.queueManager()->cancel(itemID);
    ASSERT_TRUE(eventually([&] { return !starting.isRunning(); }));

    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_EQ(item(model, firstBugID).status, QueueItemStatus::cancelled);
    EXPECT_EQ(eventKinds(model, itemID).back(), "cancelled");
    EXPECT_EQ(model.queueItems().at(0).status, QueueItemStatus::cancelled);
    const auto attempt = latestAttempt(model, itemID);
    ASSERT_TRUE(attempt);
    EXPECT_EQ(attempt->state, SessionAttemptState::failed);
    EXPECT_EQ(attempt->failureReason, "interrupted");
    EXPECT_EQ(queueTab(model), nullptr);
    EXPECT_FALSE(model.isSessionRunning());
    EXPECT_EQ(model.activeSessionID(), std::nullopt);
}
