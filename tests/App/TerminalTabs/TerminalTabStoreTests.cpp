/*
 * Tests the terminal tab store: finding tabs by bug, session and queue item, moving the focus and
 * keeping the focus history, closing and replacing tabs, cancelling a tab's tasks, change signals,
 * and handing terminations to a runner when a tab closes. The fixture tests build a
 * TerminalTabStore over a RecordingRunner that has no inner runner, so a termination is only
 * recorded. The last two tests wrap a real local PTY runner around a test agent to watch the agent
 * really exit. Tabs reach the store through addTab or openQueueTab, and the tests then read the
 * focus and history back.
 */
#include "Agent/LocalPTYCodexRunner.h"
#include "App/Support/AppHarness.h"
#include "Support/TestAgent.h"

#include <QSignalSpy>
#include <condition_variable>
#include <mutex>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;
using Kind = TerminalTab::Kind;

namespace {

// A runner that records the terminations asked of it, can hold them until released, and
// hands every call to a real runner when it has one.
class RecordingRunner final : public CodexRunner {
public:
    // Without an inner runner, only terminate, activeSessions and startedAgent may be called,
    // since they are the only members that check inner_ before using it.
    explicit RecordingRunner(std::shared_ptr<CodexRunner> inner = nullptr)
        : inner_(std::move(inner)) {}

    StartSessionResponse startSession(const StartSessionRequest& request) override {
        return inner_->startSession(request);
    }
    void sendInput(std::string_view bytes, const Uuid& sessionID) override {
        inner_->sendInput(bytes, sessionID);
    }
    void resize(const Uuid& sessionID, std::int64_t columns, std::int64_t rows) override {
        inner_->resize(sessionID, columns, rows);
    }
    // Records the request first, so a test can see it even while the call is held. It then blocks
    // until release clears holding_, or until patience runs out, and forwards to the inner runner
    // only after unlocking, so the mutex is not held during the real termination.
    void terminate(const Uuid& sessionID, TerminationMode mode) override {
        std::unique_lock lock(mutex_);
        terminations_.emplace_back(sessionID, mode);
        // The predicate covers spurious wakeups and lets a call made after release go straight
        // through. On timeout the call simply carries on.
        released_.wait_for(lock, patience, [this] { return !holding_; });
        lock.unlock();
        if (inner_) {
            inner_->terminate(sessionID, mode);
        }
    }
    std::vector<RunnerSessionSnapshot> activeSessions() override {
        return inner_ ? inner_->activeSessions() : std::vector<RunnerSessionSnapshot>{};
    }
    std::optional<StartedAgent> startedAgent(const Uuid& sessionID) override {
        return inner_ ? inner_->startedAgent(sessionID) : std::nullopt;
    }
    RunnerListenerID events(const Uuid& sessionID, RunnerEventListener listener) override {
        return inner_->events(sessionID, std::move(listener));
    }
    void stopListening(const Uuid& sessionID, RunnerListenerID listener) override {
        inner_->stopListening(sessionID, listener);
    }

    // Returns a copy taken under the lock, so the caller gets a stable list while terminate may
    // still be appending.
    std::vector<std::pair<Uuid, TerminationMode>> terminations() const {
        const std::lock_guard lock(mutex_);
        return terminations_;
    }
    void hold() {
        const std::lock_guard lock(mutex_);
        holding_ = true;
    }
    // The flag is cleared under the lock before notifying, so any waiter woken by notify_all finds
    // holding_ false in its predicate.
    void release() {
        {
            const std::lock_guard lock(mutex_);
            holding_ = false;
        }
        released_.notify_all();
    }

private:
    std::shared_ptr<CodexRunner> inner_;
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::vector<std::pair<Uuid, TerminationMode>> terminations_;
    // While true, terminate waits after recording instead of forwarding at once.
    bool holding_ = false;
};

class TabStoreTest : public AppTest {
protected:
    // Builds a tab through the harness and adds it with addTab, returning the tab the store hands
    // back.
    std::shared_ptr<TerminalTab> add(Kind kind, const std::string& bugID) {
        return tabs.addTab(AppHarness::tab(kind, bugID));
    }
    // Lists the tabs' ids in the order given, to compare with recentlyFocusedTabIDs.
    std::vector<Uuid> ids(std::initializer_list<std::shared_ptr<TerminalTab>> inOrder) const {
        std::vector<Uuid> found;
        for (const auto& tab : inOrder) {
            found.push_back(tab->id());
        }
        return found;
    }

    // Declared before tabs, so it is initialised first and can be handed to the store's
    // constructor.
    std::shared_ptr<RecordingRunner> runner = std::make_shared<RecordingRunner>();
    TerminalTabStore tabs{runner};
};

// A full uppercase id whose first eight characters, lowercased, equal the short id used in the
// first test. bugTwo is already in that short form.
const std::string bugOne = "3F2A9C1E-77B0-4C4E-9D1A-0B6E2F4C8A11";
const std::string bugTwo = "7c1d0e2f";

} // namespace

TEST_F(TabStoreTest, LookupsByBugTakeAnyFormOfItsIdAndTheTabNearestTheEnd) {
    const auto first = add(Kind::resume, "3f2a9c1e");
    const auto second = add(Kind::queue, bugOne);
    const auto other = add(Kind::resume, bugTwo);
    // Adding normalises the id: bugOne is stored as its first eight characters lowercased.
    EXPECT_EQ(second->bugID(), "3f2a9c1e");
    // first and second share this bug, and the lookup returns second, the one later in the list.
    EXPECT_EQ(tabs.tabForBugID(bugOne), second);
    // Surrounding spaces, case and anything after the dash are ignored, so this finds bugTwo's
    // tab.
    EXPECT_EQ(tabs.tabForBugID(" 7C1D0E2F-1111 "), other);
    EXPECT_EQ(tabs.tabForBugID("aaaaaaaa"), nullptr);
    EXPECT_EQ(tabs.tabForSessionID(first->sessionID()), first);
    EXPECT_EQ(tabs.tabForSessionID(Uuid::random()), nullptr);

    // Built directly from a Setup so the tab carries a queue item id for the lookup below.
    TerminalTab::Setup setup;
    setup.bugID = bugTwo;
    setup.queueItemID = Uuid::random();
    const auto queued = tabs.addTab(std::make_shared<TerminalTab>(setup));
    EXPECT_EQ(tabs.tabForQueueItemID(*setup.queueItemID), queued);
    EXPECT_EQ(tabs.tabForQueueItemID(Uuid::random()), nullptr);
}

TEST_F(TabStoreTest, FocusingByBugCanSkipQueueTabsAndSaysWhetherTheFocusMoved) {
    const auto resume = add(Kind::resume, bugOne);
    const auto queue = add(Kind::queue, bugOne);
    const auto other = add(Kind::resume, bugTwo);
    // The most recently added tab holds the focus.
    ASSERT_EQ(tabs.focusedTabID(), other->id());

    // With the second argument true, queue tabs are skipped, so the earlier resume tab is chosen.
    // The focus moved, so the call returns true.
    EXPECT_TRUE(tabs.focusTab(bugOne, true));
    EXPECT_EQ(tabs.focusedTabID(), resume->id());
    // With false, the queue tab nearest the end wins.
    EXPECT_TRUE(tabs.focusTab(bugOne, false));
    EXPECT_EQ(tabs.focusedTabID(), queue->id());

    // Already focused: no move, and its id ends the history once.
    EXPECT_FALSE(tabs.focusTab(bugOne, false));
    // Adding focused each tab in turn, so the history starts with other, and each id appears only
    // once.
    EXPECT_EQ(tabs.recentlyFocusedTabIDs(), ids({other, resume, queue}));

    tabs.closeTab(resume->id(), false, false);
    EXPECT_FALSE(tabs.focusTab(bugOne, true)); // only its queue tab is left
    EXPECT_EQ(tabs.focusedTabID(), queue->id());
}

TEST_F(TabStoreTest, TheFocusHistoryKeepsEachTabOnceMostRecentLast) {
    const auto a = add(Kind::resume, bugOne);
    const auto b = add(Kind::resume, bugTwo);
    tabs.focus(*a);
    tabs.focus(*b);
    tabs.focus(*a);
    // Refocusing a moves it to the end rather than adding a second entry.
    EXPECT_EQ(tabs.recentlyFocusedTabIDs(), ids({b, a}));

    tabs.setFocusedTabID(Uuid::random()); // no such tab: the history stays
    // Clearing the focus leaves the history as it was, too.
    tabs.setFocusedTabID(std::nullopt);
    EXPECT_EQ(tabs.recentlyFocusedTabIDs(), ids({b, a}));
}

TEST_F(TabStoreTest, ClosingMovesTheFocusToTheMostRecentlyFocusedOpenTab) {
    const auto a = add(Kind::resume, bugOne);
    const auto b = add(Kind::resume, bugTwo);
    const auto c = add(Kind::queue, bugTwo);
    tabs.focus(*b);
    tabs.focus(*c);
    // Marked running so the close below can be seen to stop it.
    c->setIsRunning(true);

    // Unfocused: the focus stays, the tab leaves the history.
    EXPECT_EQ(tabs.closeTab(b->id(), false, false), b);
    EXPECT_EQ(tabs.focusedTabID(), c->id());
    // Each add and focus put a, b, c at the end in turn, leaving the history a, b, c; removing b
    // leaves a, c.
    EXPECT_EQ(tabs.recentlyFocusedTabIDs(), ids({a, c}));

    // Focused: the most recent open one takes it, and ends the history.
    EXPECT_EQ(tabs.closeTab(c->id(), false, false), c);
    // Closing clears the running flag.
    EXPECT_FALSE(c->isRunning());
    EXPECT_EQ(tabs.focusedTabID(), a->id());
    EXPECT_EQ(tabs.recentlyFocusedTabIDs(), ids({a}));

    // An unknown id returns nullptr and leaves the tab list untouched, even with both flags set.
    EXPECT_EQ(tabs.closeTab(Uuid::random(), true, true), nullptr);
    EXPECT_EQ(tabs.tabs().size(), 1u);

    EXPECT_EQ(tabs.closeTab(a->id(), false, false), a);
    EXPECT_EQ(tabs.focusedTabID(), std::nullopt);
    EXPECT_TRUE(tabs.recentlyFocusedTabIDs().empty());
    // With both flags false, no termination was asked for, not even for the running c.
    EXPECT_TRUE(runner->terminations().empty());
}

TEST_F(TabStoreTest, OpeningAQueueTabClosesTheOpenOneFirstAndFocusesTheNewOne) {
    const auto resume = add(Kind::resume, bugOne);
    // openQueueTab returns the tab it added, which becomes the open queue tab.
    const auto old = tabs.openQueueTab(AppHarness::tab(Kind::queue, bugOne));
    QObject owner;
    // A poll task that would sleep for an hour, owned by a local QObject, so its cancellation by
    // the close can be seen.
    old->completionPollTask =
        Tasks::start("poll", {&owner}, []() -> QCoro::Task<> { co_await Tasks::sleep(1h); });
    old->setIsRunning(true);

    // A second queue tab replaces the first even for another bug: the old one is closed, its poll
    // task reset and its running flag cleared, while the resume tab stays.
    const auto replacement = tabs.openQueueTab(AppHarness::tab(Kind::queue, bugTwo));
    EXPECT_EQ(tabs.tabs().size(), 2u);
    EXPECT_EQ(tabs.tabs().back(), replacement);
    EXPECT_EQ(tabs.focusedTabID(), replacement->id());
    EXPECT_FALSE(old->isRunning());
    EXPECT_FALSE(old->completionPollTask);
    EXPECT_EQ(tabs.tabForBugID(bugOne), resume);
    // The termination reaches the runner asynchronously, hence the wait. It uses terminate mode
    // for the replaced tab's session.
    EXPECT_TRUE(eventually([&] { return runner->terminations().size() == 1; }));
    EXPECT_EQ(runner->terminations()[0],
              std::make_pair(old->sessionID(), TerminationMode::terminate));
}

TEST_F(TabStoreTest, CancellingATabsTasksEndsAllSixAndDropsItsMonitorAndPollState) {
    QObject owner;
    auto tab = AppHarness::tab(Kind::queue, bugOne);
    tab->promptReadinessMonitor = std::make_shared<PromptReadinessMonitor>(
        TimePoint{}, PromptReadinessConfiguration::codexDefault());
    tab->completionPollState = CompletionPollState{};
    // One handle for each of the tab's six background tasks, each filled below with an hour-long
    // sleep.
    std::vector<TaskHandle*> handles = {&tab->initialPromptSendTask,
                                        &tab->terminalForceTerminationTask,
                                        &tab->completionAdvanceFallbackTask,
                                        &tab->codexSessionCaptureTask,
                                        &tab->completionPollTask,
                                        &tab->timeoutWatchdogTask};
    for (TaskHandle* handle : handles) {
        *handle = Tasks::start("tab task", {&owner},
                               []() -> QCoro::Task<> { co_await Tasks::sleep(1h); });
    }
    // This count assumes no other task is running in the test.
    EXPECT_EQ(Tasks::activeCount(), 6);

    tab->cancelBackgroundTasks();
    for (const TaskHandle* handle : handles) {
        // Handles are reset at once by cancelBackgroundTasks.
        EXPECT_FALSE(*handle);
    }
    EXPECT_EQ(tab->promptReadinessMonitor, nullptr);
    EXPECT_EQ(tab->completionPollState, std::nullopt);
    // The coroutines themselves end later, so the global count drops to zero only eventually.
    EXPECT_TRUE(eventually([] { return Tasks::activeCount() == 0; }));
}

TEST_F(TabStoreTest, ATabsPublishedValuesNotifyAndKindsHaveExactRawValues) {
    const auto tab = add(Kind::resume, bugOne);
    QSignalSpy transcript(tab.get(), &TerminalTab::headerTranscriptChanged);
    QSignalSpy storeChanged(&tabs, &TerminalTabStore::changed);
    tab->setHeaderTranscript("\n[Codex started, pid 42]\n");
    // The same text again emits nothing, so only one signal is counted.
    tab->setHeaderTranscript("\n[Codex started, pid 42]\n");
    EXPECT_EQ(transcript.count(), 1);
    add(Kind::resume, bugTwo);
    // At least one, since a single add may emit the store's change signal more than once.
    EXPECT_GE(storeChanged.count(), 1);

    EXPECT_EQ(rawValue(Kind::queue), "queue");
    EXPECT_EQ(rawValue(Kind::resume), "resume");
    EXPECT_EQ(parseTerminalTabKind("resume"), Kind::resume);
    // Parsing is case-sensitive, and an empty string is rejected.
    EXPECT_EQ(parseTerminalTabKind("Queue"), std::nullopt);
    EXPECT_EQ(parseTerminalTabKind(""), std::nullopt);
}

TEST_F(TabStoreTest, ClosingARunningAgentsTabReturnsBeforeTheAgentIsTerminated) {
    auto real = std::make_shared<LocalPTYCodexRunner>(fastTiming().runner);
    auto wrapped = std::make_shared<RecordingRunner>(real);
    // The agent ends on the termination, however slow the machine, long before it is killed.
    TerminalTabStore store(wrapped, patience);
    TestAgentFolder agent;
    const StartSessionRequest request = agent.request();
    RunnerEventRecorder events;
    // The listener is registered before the session starts, so the exit event cannot be missed.
    real->events(request.sessionID, events.listener());
    real->startSession(request);
    // Waits until the agent has recorded its prompt, so it is running before the tab closes.
    agent.waitForRecord("prompt");

    TerminalTab::Setup setup;
    setup.kind = Kind::resume;
    setup.bugID = bugOne;
    setup.request = request;
    const auto tab = store.addTab(std::make_shared<TerminalTab>(setup));
    tab->setIsRunning(true);

    // From here, terminate records the request and then blocks, which shows whether closeTab waits
    // for it.
    wrapped->hold();
    EXPECT_EQ(store.closeTab(tab->id(), true, true), tab);
    EXPECT_FALSE(tab->isRunning());
    EXPECT_TRUE(eventually([&] { return wrapped->terminations().size() == 1; }));
    EXPECT_FALSE(events.waitForExit(0ms)); // the close did not wait for the termination
    wrapped->release();

    const auto exited = events.waitForExit();
    ASSERT_TRUE(exited);
    // 143 is 128 plus 15, the usual exit code for a process ended by SIGTERM.
    EXPECT_EQ(exited->exitCode, 143);
}

TEST_F(TabStoreTest, AnAgentThatIgnoresTheTerminationIsKilledSoonAfterItsTabClosed) {
    auto real = std::make_shared<LocalPTYCodexRunner>(fastTiming().runner);
    // A short 100 ms allowance between the termination and the kill keeps the test quick.
    TerminalTabStore store(real, 100ms);
    TestAgentFolder agent;
    // Tells the test agent to ignore SIGTERM, so only the later kill can end it.
    const StartSessionRequest request = agent.request({{"TEST_AGENT_IGNORE_SIGTERM", "1"}});
    RunnerEventRecorder events;
    real->events(request.sessionID, events.listener());
    real->startSession(request);
    agent.waitForRecord("prompt");

    TerminalTab::Setup setup;
    setup.kind = Kind::queue;
    setup.bugID = bugOne;
    setup.request = request;
    const auto tab = store.addTab(std::make_shared<TerminalTab>(setup));
    store.closeTab(tab->id(), true, true);

    // The ending runs on the GUI thread's tasks: wait there.
    ASSERT_TRUE(eventually([&] { return events.waitForExit(0ms).has_value(); }));
    // 137 is 128 plus 9, the exit code of a process ended by SIGKILL.
    EXPECT_EQ(events.waitForExit(0ms)->exitCode, 137);
    // The task that forced the kill has finished too.
    EXPECT_TRUE(eventually([] { return Tasks::activeCount() == 0; }));
}
