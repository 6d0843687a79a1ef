#include "Backend/BravikClient.h"
#include "Backend/HTTPTransport.h"
#include "Runtime/TaskRuntime.h"
#include "Runtime/Tasks.h"
#include "Store/Database.h"
#include "Support/TemporaryDirectory.h"
#include "test_backend/TestBackend.h"

#include <QTest>
#include <atomic>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <thread>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

// A limit that only keeps a broken test from hanging.
constexpr int patienceMs = 20'000;

using Outcome = std::shared_ptr<std::promise<std::string>>;

class TaskRuntimeEnd : public ::testing::Test {
protected:
    void TearDown() override {
        runtime.reset();
        resumeAllRequests(); // the next runtime's requests go out again
    }

    std::unique_ptr<TaskRuntime> runtime = std::make_unique<TaskRuntime>();
};

} // namespace

// The end of the application: a request held by a backend that answers in 30 s is aborted, as
// a cancellation, while the write the store is doing completes.
TEST_F(TaskRuntimeEnd, AbortsTheRequestsInFlightAndLetsTheStoreFinishItsWrite) {
    TestBackend backend;
    backend.start();
    backend.setDelay("GET /v1/apps", 30s);
    TemporaryDirectory folder;
    auto store = std::make_shared<Database>((folder / "store.sqlite").string());
    store->execute("CREATE TABLE written (what TEXT)");

    auto request = std::make_shared<std::promise<std::string>>();
    std::future<std::string> requestEnded = request->get_future();
    Tasks::detach(
        Worker::pool,
        [](const BravikClient& client, const Outcome& outcome) {
            try {
                client.fetchApps();
                outcome->set_value("answered");
            } catch (const std::exception& error) {
                outcome->set_value(error.what());
            }
        },
        BravikClient{backend.baseURL(), "token", {}}, request);
    auto writing = std::make_shared<std::atomic<bool>>(false);
    Tasks::detach(
        Worker::store,
        [](const std::shared_ptr<Database>& database,
           const std::shared_ptr<std::atomic<bool>>& started) {
            *started = true;
            std::this_thread::sleep_for(300ms);
            database->execute("INSERT INTO written VALUES ('the attempt ended')");
        },
        store, writing);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !backend.requests().empty() && *writing; }, patienceMs));

    runtime.reset();

    ASSERT_EQ(requestEnded.wait_for(0s), std::future_status::ready)
        << "the end left the request running";
    EXPECT_EQ(requestEnded.get(), "The backend request was cancelled.");
    EXPECT_EQ(store->query("SELECT what FROM written").size(), 1u)
        << "the store's write was cut off";
}

// A job that does not end (a keyring waiting for the user, a git command that hangs) does not
// hold the end: it is left behind, and ends when it can.
TEST_F(TaskRuntimeEnd, LeavesBehindAJobThatDoesNotEnd) {
    auto door = std::make_shared<std::promise<void>>();
    const std::shared_future<void> opened = door->get_future().share();
    auto finished = std::make_shared<std::atomic<int>>(0);
    for (const Worker worker : {Worker::pool, Worker::keychain, Worker::agentDatabase}) {
        Tasks::detach(
            worker,
            [](const std::shared_future<void>& open,
               const std::shared_ptr<std::atomic<int>>& done) {
                open.wait();
                ++*done;
            },
            opened, finished);
    }
    const auto open = [door, once = std::make_shared<std::once_flag>()] {
        std::call_once(*once, [&] { door->set_value(); });
    };
    // Opened in any case, so that an end that waits for the jobs fails this test instead of
    // hanging it.
    std::thread opener([open, opened] {
        if (opened.wait_for(std::chrono::milliseconds(patienceMs)) != std::future_status::ready) {
            open();
        }
    });

    runtime.reset();

    EXPECT_EQ(*finished, 0) << "the end waited for the jobs";
    open();
    opener.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return *finished == 3; }, patienceMs));
}
