/*
 * Runs coroutine tasks and lets them stop at their awaits. `Tasks::start` makes a TaskState, ties
 * it to its owners' destruction and runs the body as the running task up to its first suspension.
 * Each await builds a Suspension that captures the running task and registers as its waiting
 * point, so `cancel` can wake it through `postToGui`. Resuming makes the task the running one
 * again, so `throwIfStopped` in the body sees it.
 */
#include "Runtime/Tasks.h"

#include "Runtime/Logging.h"

#include <vector>

namespace ostrel {
namespace detail {

struct TaskState {
    explicit TaskState(std::string taskName) : name(std::move(taskName)) {}

    // A task stops once it is cancelled or once any one of its owners is gone.
    bool shouldStop() const {
        if (cancelled) {
            return true;
        }
        for (const QPointer<QObject>& owner : owners) {
            if (owner.isNull()) {
                return true;
            }
        }
        return false;
    }

    // Nothing happens for a task that has already ended or been cancelled, so a second cancel
    // posts no second resume. A suspended task is woken through a posted call, never inside the
    // caller of `cancel`.
    void cancel() {
        if (finished || cancelled) {
            return;
        }
        cancelled = true;
        if (const auto suspension = waiting.lock()) {
            suspension->resumeLater();
        }
    }

    void finish();

    std::string name;
    std::vector<QPointer<QObject>> owners;
    std::vector<QMetaObject::Connection> ownerWatches;
    bool cancelled = false;
    bool finished = false;
    std::weak_ptr<Suspension> waiting; // the await the task is suspended in
};

namespace {

int activeTasks = 0;

std::shared_ptr<TaskState>& runningTask() {
    static std::shared_ptr<TaskState> task;
    return task;
}

// Makes a task the running one while its code runs, and restores the previous one after.
class RunningTaskScope {
public:
    // The exchange keeps the outer task, so a task started from inside another restores that one
    // when it leaves.
    explicit RunningTaskScope(std::shared_ptr<TaskState> task)
        : previous_(std::exchange(runningTask(), std::move(task))) {}
    ~RunningTaskScope() { runningTask() = std::move(previous_); }
    RunningTaskScope(const RunningTaskScope&) = delete;
    RunningTaskScope& operator=(const RunningTaskScope&) = delete;

private:
    std::shared_ptr<TaskState> previous_;
};

// Every way the body ends reaches `finish`, so the count drops once per start. A `TaskCancelled`
// ends the task quietly; any other error is logged with the task's name.
QCoro::Task<> runToEnd(std::shared_ptr<TaskState> task, Tasks::Body body) {
    try {
        co_await body();
    } catch (const TaskCancelled&) {
    } catch (const std::exception& error) {
        Log::app().error("Task \"{}\" ended with an error: {}", task->name, error.what());
    } catch (...) {
        Log::app().error("Task \"{}\" ended with an unknown error.", task->name);
    }
    task->finish();
}

} // namespace

void TaskState::finish() {
    finished = true;
    // The owners' watches are dropped, so a task that has ended keeps no connections to them.
    for (const QMetaObject::Connection& watch : ownerWatches) {
        QObject::disconnect(watch);
    }
    ownerWatches.clear();
    --activeTasks;
}

const std::shared_ptr<TaskState>& currentTask() {
    return runningTask();
}

void throwIfStopped() {
    if (const auto& task = runningTask(); task && task->shouldStop()) {
        throw TaskCancelled{};
    }
}

Suspension::Suspension(std::coroutine_handle<> handle) : task_(runningTask()), handle_(handle) {}

// Registering before checking catches a stop that came before this await; the resume is then
// posted at once.
void Suspension::watchCancellation() {
    if (!task_) {
        return;
    }
    task_->waiting = weak_from_this();
    if (task_->shouldStop()) {
        resumeLater();
    }
}

void Suspension::resumeLater() {
    postToGui([self = shared_from_this()] { self->resumeNow(); });
}

// Only the first resume runs the coroutine, for example when both the timer and a cancel post one.
// The waiting link is cleared only while it still points here.
void Suspension::resumeNow() {
    if (resumed_) {
        return;
    }
    resumed_ = true;
    if (task_ && task_->waiting.lock().get() == this) {
        task_->waiting.reset();
    }
    const RunningTaskScope scope(task_);
    handle_.resume();
}

} // namespace detail

// Overwriting a handle cancels the task it held before.
TaskHandle& TaskHandle::operator=(TaskHandle&& other) noexcept {
    if (this != &other) {
        cancel();
        state_ = std::move(other.state_);
    }
    return *this;
}

void TaskHandle::cancel() const {
    if (state_) {
        state_->cancel();
    }
}

void TaskHandle::reset() {
    cancel();
    state_.reset();
}

bool TaskHandle::isRunning() const {
    return state_ && !state_->finished;
}

SleepAwaitable::SleepAwaitable(std::chrono::milliseconds duration)
    : state_(std::make_shared<State>(State{duration, nullptr, nullptr})) {}

// The timer's slot holds the suspension only weakly, so a suspension that is gone ignores the
// timeout.
void SleepAwaitable::await_suspend(std::coroutine_handle<> handle) {
    state_->suspension = std::make_shared<detail::Suspension>(handle);
    state_->timer = std::make_unique<QTimer>();
    state_->timer->setSingleShot(true);
    state_->timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(state_->timer.get(), &QTimer::timeout,
                     [weak = std::weak_ptr<detail::Suspension>(state_->suspension)] {
                         if (const auto suspension = weak.lock()) {
                             suspension->resumeLater();
                         }
                     });
    state_->timer->start(state_->duration);
    state_->suspension->watchCancellation();
}

namespace Tasks {

// Owners are recorded before the body runs, so its first `throwIfStopped` already sees them.
TaskHandle start(std::string name, std::initializer_list<QObject*> owners, Body body) {
    auto task = std::make_shared<detail::TaskState>(std::move(name));
    for (QObject* owner : owners) {
        task->owners.emplace_back(owner);
        task->ownerWatches.push_back(QObject::connect(
            owner, &QObject::destroyed, [weak = std::weak_ptr<detail::TaskState>(task)] {
                if (const auto stopping = weak.lock()) {
                    stopping->cancel();
                }
            }));
    }
    ++detail::activeTasks;
    {
        const detail::RunningTaskScope scope(task);
        // The body runs now, up to its first suspension.
        detail::runToEnd(task, std::move(body));
    }
    return TaskHandle(std::move(task));
}

void postToGui(std::function<void()> call) {
    detail::postToGui(std::move(call));
}

// The number of tasks started and not yet finished, which `TaskRuntime::drain` waits on.
int activeCount() {
    return detail::activeTasks;
}

} // namespace Tasks
} // namespace ostrel
