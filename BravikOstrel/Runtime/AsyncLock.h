#pragma once

#include "Runtime/Tasks.h"

#include <deque>
#include <memory>

namespace ostrel {

// Lets one task at a time through a stretch of awaits; the others wait their turn, in order:
//
//     const auto guard = co_await openingLock_.acquire();
//
// The guard lets the next one in when it goes, also when the task ends by an exception or a
// cancel. A waiting task that is cancelled leaves the queue. GUI thread only.
class AsyncLock {
    struct Waiter {
        std::shared_ptr<detail::Suspension> suspension;
        bool granted = false;
    };
    struct State {
        bool held = false;
        std::deque<std::shared_ptr<Waiter>> waiters;
    };

public:
    class Guard {
    public:
        explicit Guard(std::shared_ptr<State> state) : state_(std::move(state)) {}
        Guard(Guard&&) noexcept = default;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard();

    private:
        std::shared_ptr<State> state_;
    };

    class Acquire {
    public:
        explicit Acquire(std::shared_ptr<State> state) : state_(std::move(state)) {}
        bool await_ready();
        void await_suspend(std::coroutine_handle<> handle);
        Guard await_resume();

    private:
        std::shared_ptr<State> state_;
        std::shared_ptr<Waiter> waiter_;
    };

    Acquire acquire() { return Acquire(state_); }

private:
    // Hands the lock to the next waiter, or frees it.
    static void release(State& state);

    std::shared_ptr<State> state_ = std::make_shared<State>();
};

} // namespace ostrel
