/*
 * Exercises the coroutine task runtime: tasks started against owner objects, cancellation that
 * wakes a pending sleep, and background jobs on named workers whose results and exceptions come
 * back to the awaiting coroutine. It also covers posting to the GUI thread. The tests check that
 * the store, keychain and agent-database workers run jobs one at a time in order while the pool
 * runs them together. They also check that AsyncLock lets waiters through in request order and
 * skips a cancelled one. Each test polls with eventually, since the work finishes on later
 * event-loop turns or on other threads.
 */
#include "App/Support/AppTest.h"
#include "Log/LogRing.h"
#include "Runtime/AsyncLock.h"
#include "Runtime/Tasks.h"

#include <QThread>
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <thread>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

// A door that jobs wait at until the test opens it.
class Gate {
public:
    // Sets the flag under the mutex and notifies after releasing it; a waiter checks the flag
    // under the same mutex, so it cannot miss the opening.
    void open() {
        {
            const std::lock_guard lock(mutex_);
            open_ = true;
        }
        opened_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        // Returns once the gate is open or after patience has elapsed, whichever comes first, so a
        // job behind a gate that is never opened does not block its worker thread for good.
        opened_.wait_for(lock, patience, [this] { return open_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

class TaskRuntimeTest : public AppTest {};

} // namespace

TEST_F(TaskRuntimeTest, ACancelWakesAWaitAtOnceAndTheTaskEndsThere) {
    QObject owner;
    bool passedTheWait = false;
    TaskHandle task = Tasks::start("sleeper", {&owner}, [&passedTheWait]() -> QCoro::Task<> {
        co_await Tasks::sleep(1h);
        passedTheWait = true;
    });
    EXPECT_TRUE(task.isRunning());

    // The sleep has an hour left, so the task ending here shows the cancel woke it rather than the
    // timer.
    task.cancel();
    EXPECT_TRUE(eventually([&] { return !task.isRunning(); }));
    EXPECT_FALSE(passedTheWait);
}

TEST_F(TaskRuntimeTest, AWaitEndsWhenItsTimeIsUp) {
    QObject owner;
    bool passedTheWait = false;
    const TaskHandle task = Tasks::start("sleeper", {&owner}, [&passedTheWait]() -> QCoro::Task<> {
        co_await Tasks::sleep(1ms);
        passedTheWait = true;
    });
    EXPECT_TRUE(eventually([&] { return !task.isRunning(); }));
    EXPECT_TRUE(passedTheWait);
}

TEST_F(TaskRuntimeTest, ATaskWhoseOwnerIsDestroyedEndsWithoutWaitingForItsJob) {
    auto owner = std::make_unique<QObject>();
    QObject otherOwner;
    auto gate = std::make_shared<Gate>();
    bool passedTheAwait = false;
    // Destroying either owner ends the task; here the second one goes while the coroutine is
    // suspended on a pool job held at the gate.
    const TaskHandle task = Tasks::start("waits for a job", {&otherOwner, owner.get()},
                                         [&passedTheAwait, gate]() -> QCoro::Task<> {
                                             co_await Tasks::run(
                                                 Worker::pool,
                                                 [](const std::shared_ptr<Gate>& door) {
                                                     // Blocks the pool thread until the test opens the
                                                     // gate at its end, so the job is still running when
                                                     // the owner is destroyed.
                                                     door->wait();
                                                     return 1;
                                                 },
                                                 gate);
                                             passedTheAwait = true;
                                         });

    owner.reset();
    EXPECT_TRUE(eventually([&] { return !task.isRunning(); }));
    EXPECT_FALSE(passedTheAwait);
    gate->open(); // the job ends later; its result goes nowhere
}

TEST_F(TaskRuntimeTest, AJobsResultAndItsExceptionReachTheAwait) {
    QObject owner;
    std::vector<std::string> seen;
    const TaskHandle task = Tasks::start("jobs", {&owner}, [&seen]() -> QCoro::Task<> {
        const auto guiThread = QThread::currentThread();
        // The job returns its own thread, compared with the coroutine's thread taken before the
        // await, to show the job ran elsewhere.
        const auto jobThread =
            co_await Tasks::run(Worker::pool, [] { return QThread::currentThread(); });
        seen.push_back(jobThread != guiThread ? "off the GUI thread" : "on the GUI thread");
        // Extra arguments are handed to the job callable: 6 and 7 arrive as a and b, and 42 comes
        // back through the await.
        seen.push_back(std::to_string(co_await Tasks::run(
            Worker::store, [](int a, int b) { return a * b; }, 6, 7)));
        try {
            // The job's exception is rethrown at the co_await, so an ordinary try/catch in the
            // coroutine receives it.
            co_await Tasks::run(Worker::keychain, [] { throw std::runtime_error("refused"); });
        } catch (const std::runtime_error& error) {
            seen.push_back(error.what());
        }
    });
    EXPECT_TRUE(eventually([&] { return !task.isRunning(); }));
    EXPECT_EQ(seen, (std::vector<std::string>{"off the GUI thread", "42", "refused"}));
}

TEST_F(TaskRuntimeTest, AnExceptionEndsTheTaskAtItsTopAndIsLoggedWithItsName) {
    QObject owner;
    const auto before = std::chrono::system_clock::now();
    bool passed = false;
    const TaskHandle task = Tasks::start("failing step", {&owner}, [&passed]() -> QCoro::Task<> {
        co_await Tasks::sleep(0ms);
        throw std::runtime_error("the disk is full");
        passed = true;
    });
    EXPECT_TRUE(eventually([&] { return !task.isRunning(); }));
    EXPECT_FALSE(passed);

    const auto entries = bravik::LogRing::shared()->entriesSince(before);
    // The error must appear on the app logger at error level, as Task "name" ended with an error:
    // followed by the exception's message.
    const bool logged = std::any_of(entries.begin(), entries.end(), [](const auto& entry) {
        return entry.logger == "app" && entry.level == spdlog::level::err &&
               entry.message == "Task \"failing step\" ended with an error: the disk is full";
    });
    EXPECT_TRUE(logged);
}

TEST_F(TaskRuntimeTest, AssigningAHandleCancelsTheTaskItHeld) {
    QObject owner;
    auto sleeper = []() -> QCoro::Task<> {
        co_await Tasks::sleep(1h);
    };
    TaskHandle slot = Tasks::start("first", {&owner}, sleeper);
    // Assigning the new handle cancels the first task, so with one sleeper left the active count
    // settles at 1.
    slot = Tasks::start("second", {&owner}, sleeper);
    EXPECT_TRUE(slot.isRunning());
    EXPECT_TRUE(eventually([] { return Tasks::activeCount() == 1; })); // the first ended

    TaskHandle released = std::move(slot); // moving a handle cancels nothing
    EXPECT_TRUE(released.isRunning());
    released.reset();
}

TEST_F(TaskRuntimeTest, TheSerialWorkersRunOneJobAtATimeInOrderThePoolManyAtOnce) {
    struct Record {
        std::mutex mutex;
        std::vector<int> order;
        std::atomic<int> inside{0};
        std::atomic<int> mostInside{0};
    };
    for (const Worker worker : {Worker::store, Worker::keychain, Worker::agentDatabase}) {
        auto record = std::make_shared<Record>();
        QObject owner;
        const TaskHandle task =
            Tasks::start("serial", {&owner}, [record, worker]() -> QCoro::Task<> {
                std::vector<BackgroundJob<void>> jobs;
                // All 20 jobs are queued before any is awaited, so a worker that ran them side by
                // side or out of order would show it in mostInside or order.
                for (int index = 0; index < 20; ++index) {
                    jobs.push_back(Tasks::run(
                        worker,
                        [](const std::shared_ptr<Record>& into, int number) {
                            // inside counts jobs running right now; mostInside keeps its peak,
                            // which must stay 1 for a serial worker.
                            const int now = ++into->inside;
                            into->mostInside = std::max(into->mostInside.load(), now);
                            std::this_thread::sleep_for(1ms); // widens any overlap
                            {
                                const std::lock_guard lock(into->mutex);
                                into->order.push_back(number);
                            }
                            --into->inside;
                        },
                        record, index));
                }
                for (auto& job : jobs) {
                    co_await job;
                }
            });
        EXPECT_TRUE(eventually([&] { return !task.isRunning(); }));
        EXPECT_EQ(record->mostInside, 1);
        std::vector<int> expected(20);
        std::iota(expected.begin(), expected.end(), 0);
        EXPECT_EQ(record->order, expected);
    }

    // Two pool jobs that each wait for the other to have started finish only side by side.
    QObject owner;
    auto first = std::make_shared<Gate>();
    auto second = std::make_shared<Gate>();
    bool both = false;
    const TaskHandle task =
        Tasks::start("parallel", {&owner}, [&both, first, second]() -> QCoro::Task<> {
            // Each job opens its own gate then waits on the other's, so both return promptly only
            // when two pool threads run them at the same time.
            auto meet = [](const std::shared_ptr<Gate>& mine, const std::shared_ptr<Gate>& other) {
                mine->open();
                other->wait();
            };
            // Both jobs are submitted before the first co_await, which lets them overlap.
            auto a = Tasks::run(Worker::pool, meet, first, second);
            auto b = Tasks::run(Worker::pool, meet, second, first);
            co_await a;
            co_await b;
            both = true;
        });
    EXPECT_TRUE(eventually([&] { return !task.isRunning(); }));
    EXPECT_TRUE(both);
}

TEST_F(TaskRuntimeTest, PostedCallsRunOnTheGUIThread) {
    std::atomic<QThread*> ranOn = nullptr;
    // The post comes from a plain std::thread that is joined before the test starts waiting; the
    // callback must still run on the test's GUI thread.
    std::thread poster(
        [&ranOn] { Tasks::postToGui([&ranOn] { ranOn = QThread::currentThread(); }); });
    poster.join();
    EXPECT_TRUE(eventually([&] { return ranOn != nullptr; }));
    EXPECT_EQ(ranOn, QThread::currentThread());
}

TEST_F(TaskRuntimeTest, AnAsyncLockLetsOneTaskThroughAtATimeInOrder) {
    QObject owner;
    AsyncLock lock;
    std::vector<std::string> steps;
    auto holder = [&lock, &steps](std::string name) {
        return [&lock, &steps, name]() -> QCoro::Task<> {
            // The guard holds the lock until the coroutine ends, across the 5 ms sleep, so no
            // other holder's steps can interleave.
            const auto guard = co_await lock.acquire();
            steps.push_back(name + " in");
            co_await Tasks::sleep(5ms);
            steps.push_back(name + " out");
        };
    };
    const TaskHandle first = Tasks::start("first", {&owner}, holder("first"));
    TaskHandle cancelled = Tasks::start("cancelled", {&owner}, holder("cancelled"));
    const TaskHandle third = Tasks::start("third", {&owner}, holder("third"));
    // The second task is cancelled while queued behind the first, so it never records a step and
    // the lock passes straight to the third.
    cancelled.cancel();

    EXPECT_TRUE(eventually([&] { return !first.isRunning() && !third.isRunning(); }));
    EXPECT_FALSE(cancelled.isRunning());
    EXPECT_EQ(steps, (std::vector<std::string>{"first in", "first out", "third in", "third out"}));
}
