/*
 * Implements the lock's await. A free lock is taken at once without suspending. Otherwise the task
 * queues a Waiter and suspends, and each release either frees the lock or grants it to the front
 * waiter and resumes that waiter later.
 */
#include "Runtime/AsyncLock.h"

#include <algorithm>

namespace ostrel {

AsyncLock::Guard::~Guard() {
    if (state_) {
        release(*state_);
    }
}

void AsyncLock::release(State& state) {
    if (state.waiters.empty()) {
        state.held = false;
        return;
    }
    // Ownership passes straight to the waiter while held stays true, so no other task can take the
    // lock before the waiter resumes.
    const auto next = state.waiters.front();
    state.waiters.pop_front();
    next->granted = true;
    next->suspension->resumeLater();
}

bool AsyncLock::Acquire::await_ready() {
    if (state_->held) {
        return false;
    }
    state_->held = true;
    return true;
}

void AsyncLock::Acquire::await_suspend(std::coroutine_handle<> handle) {
    waiter_ = std::make_shared<Waiter>();
    waiter_->suspension = std::make_shared<detail::Suspension>(handle);
    state_->waiters.push_back(waiter_);
    waiter_->suspension->watchCancellation();
}

AsyncLock::Guard AsyncLock::Acquire::await_resume() {
    // A waiter resumed by a cancel removes itself, so release can never grant the lock to a task
    // that has left.
    if (waiter_ && !waiter_->granted) {
        // Woken by a cancel while still waiting.
        auto& waiters = state_->waiters;
        waiters.erase(std::remove(waiters.begin(), waiters.end(), waiter_), waiters.end());
    }
    // A cancelled waiter gets an empty guard, so its end releases nothing. A holder's guard is
    // made before throwIfStopped, so if that throws, the guard's destructor passes the lock on.
    Guard guard(waiter_ && !waiter_->granted ? nullptr : state_);
    detail::throwIfStopped();
    return guard;
}

} // namespace ostrel
