#pragma once

#include "Runtime/TaskRuntime.h"
#include "Runtime/Tasks.h"

#include <QTest>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <type_traits>

namespace ostrel::testing {

// A limit that only keeps a broken test from hanging, never a measure of speed.
inline constexpr std::chrono::seconds patience(20);

// Waits, running the GUI thread's events, until the condition holds; whether it did.
template <typename Condition> bool eventually(Condition condition) {
    return QTest::qWaitFor(condition,
                           static_cast<int>(std::chrono::milliseconds(patience).count()));
}

// Runs `make()` (a call that returns a QCoro::Task) as a task guarded by `owner` and waits
// for its end; gives the task's value, or nothing when it ended without one (cancelled).
template <typename Make> auto runTask(QObject& owner, Make make) {
    using Result = typename std::invoke_result_t<Make&>::value_type;
    if constexpr (std::is_void_v<Result>) {
        auto done = std::make_shared<bool>(false);
        const TaskHandle task = Tasks::start("test", {&owner}, [make, done]() -> QCoro::Task<> {
            co_await make();
            *done = true;
        });
        EXPECT_TRUE(eventually([&] { return !task.isRunning(); })) << "the task did not end";
        return *done;
    } else {
        auto result = std::make_shared<std::optional<Result>>();
        const TaskHandle task = Tasks::start(
            "test", {&owner}, [make, result]() -> QCoro::Task<> { *result = co_await make(); });
        EXPECT_TRUE(eventually([&] { return !task.isRunning(); })) << "the task did not end";
        return *result;
    }
}

// The base of every application test: at its end no task may be left running.
class AppTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_TRUE(TaskRuntime::drain(patience)) << "a task was left running";
    }
};

} // namespace ostrel::testing
