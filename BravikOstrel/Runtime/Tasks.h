#pragma once

// Background work in the application. Every task is a coroutine on the GUI thread; what
// blocks (store, keychain, network, git, the runner) runs as a job on a worker and is awaited:
//
//     // In a member of the model; `pollTask_` is a TaskHandle field.
//     pollTask_ = Tasks::start("backend poll", {this}, [this, interval]() -> QCoro::Task<> {
//         for (;;) {
//             co_await Tasks::sleep(interval);          // wakes at once on cancel
//             auto bugs = co_await Tasks::run(
//                 Worker::pool,
//                 [](const BravikClient& client) { return client.fetchOstrelBugs(500); },
//                 *client());                           // copied into the job
//             setBugs(std::move(bugs));                 // the owner is alive here
//         }
//     });
//     ...
//     pollTask_.reset();                                // cancel and clear
//
// The rules:
// - After every await of the runtime (Tasks::run, Tasks::sleep, AsyncLock::acquire) the task
//   ends when it was cancelled or one of its owners is gone: the await throws TaskCancelled,
//   which unwinds to the task's top and ends it quietly. So the body may use its owners after
//   an await. Await only the runtime's awaitables and coroutines that await them.
// - A wait wakes at once when its task is cancelled or an owner is destroyed.
// - An exception that leaves the body ends the task and is logged to "app" with its name.
// - A job runs on another thread. It is a lambda without captures; the values it needs are
//   passed after it and copied into the job (values and shared pointers, never `this`). The
//   job takes them as references to those copies. Store calls (database, migrations,
//   repositories, QueueManager) go to Worker::store, keychain calls to Worker::keychain,
//   reads of the agent's own state database to Worker::agentDatabase; each runs one job at a
//   time, in order. Everything else goes to Worker::pool.
// - Jobs made before an await run at once, side by side: make several, then await each.
// - Assigning a handle cancels the task it held before; destroying a handle leaves its task
//   running (its owners still end it).
// - Never `catch (...)` in a task: TaskCancelled must pass. It is not a std::exception.
// - GCC 12 destroys a lambda or a braced temporary (`Type{...}`) written inside a `co_await`
//   expression twice. Never write one there: that is why jobs take no captures (checked at
//   compile time), and why a value built with braces is built in a statement of its own.
// Tasks, handles and awaits belong to the GUI thread; a TaskRuntime must exist.

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>

namespace ostrel {

// Where a background job runs.
enum class Worker {
    store,         // one at a time, in order: the local store
    keychain,      // one at a time, in order: the user's keyring
    agentDatabase, // one at a time, in order: the agent's state database, off the store
    pool,          // concurrently: network, git, files, the runner
};

// Ends a cancelled task; see above.
struct TaskCancelled {};

namespace detail {

struct TaskState;

// The task whose code runs right now on the GUI thread; none outside a task.
const std::shared_ptr<TaskState>& currentTask();
// Throws TaskCancelled when the running task was cancelled or lost an owner.
void throwIfStopped();
void submit(Worker worker, std::function<void()> job);
void postToGui(std::function<void()> call);

// One suspended await: resumes its coroutine once, on the GUI thread, with the task that
// awaited as the running task.
class Suspension : public std::enable_shared_from_this<Suspension> {
public:
    explicit Suspension(std::coroutine_handle<> handle);
    // From now on a cancel of the task resumes the coroutine at once.
    void watchCancellation();
    // Any thread. Only the first of several calls resumes.
    void resumeLater();

private:
    void resumeNow();

    std::shared_ptr<TaskState> task_;
    std::coroutine_handle<> handle_;
    bool resumed_ = false;
};

} // namespace detail

// What a field keeps of a started task.
class TaskHandle {
public:
    TaskHandle() = default;
    explicit TaskHandle(std::shared_ptr<detail::TaskState> state) : state_(std::move(state)) {}
    TaskHandle(TaskHandle&&) noexcept = default;
    // Cancels the task held so far, then takes the other's.
    TaskHandle& operator=(TaskHandle&& other) noexcept;
    TaskHandle(const TaskHandle&) = delete;
    TaskHandle& operator=(const TaskHandle&) = delete;
    ~TaskHandle() = default;

    void cancel() const;
    // Cancels the task and clears the handle.
    void reset();
    // Clears the handle and leaves the task running (a task dropping its own handle).
    void release() { state_.reset(); }
    explicit operator bool() const { return state_ != nullptr; }
    // Holds a task that has not ended yet.
    bool isRunning() const;

private:
    std::shared_ptr<detail::TaskState> state_;
};

// A job running on a worker; awaiting it gives the job's result or rethrows its exception.
// It starts when it is made, so several can run at once before any is awaited. Copies share
// the one job (the compiler may copy an awaitable); its result is taken once.
template <typename T> class BackgroundJob {
public:
    template <typename Job> BackgroundJob(Worker worker, Job job) {
        detail::submit(worker, [state = state_, job = std::move(job)]() mutable {
            std::optional<Stored> value;
            std::exception_ptr error;
            try {
                if constexpr (std::is_void_v<T>) {
                    job();
                    value.emplace(true);
                } else {
                    value.emplace(job());
                }
            } catch (...) {
                error = std::current_exception();
            }
            std::shared_ptr<detail::Suspension> waiting;
            {
                const std::lock_guard lock(state->mutex);
                state->value = std::move(value);
                state->error = error;
                state->done = true;
                waiting = std::move(state->waiting);
            }
            if (waiting) {
                waiting->resumeLater();
            }
        });
    }

    bool await_ready() const {
        const std::lock_guard lock(state_->mutex);
        return state_->done;
    }
    bool await_suspend(std::coroutine_handle<> handle) {
        auto suspension = std::make_shared<detail::Suspension>(handle);
        {
            const std::lock_guard lock(state_->mutex);
            if (state_->done) {
                return false;
            }
            state_->waiting = suspension;
        }
        suspension->watchCancellation();
        return true;
    }
    T await_resume() {
        detail::throwIfStopped();
        const std::lock_guard lock(state_->mutex);
        if (state_->error) {
            std::rethrow_exception(state_->error);
        }
        if constexpr (!std::is_void_v<T>) {
            return std::move(*state_->value);
        }
    }

private:
    using Stored = std::conditional_t<std::is_void_v<T>, bool, T>;
    struct State {
        std::mutex mutex;
        bool done = false;
        std::optional<Stored> value;
        std::exception_ptr error;
        std::shared_ptr<detail::Suspension> waiting;
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// `co_await Tasks::sleep(d)`: a monotonic wait on the GUI thread.
class SleepAwaitable {
public:
    explicit SleepAwaitable(std::chrono::milliseconds duration);
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle);
    void await_resume() const { detail::throwIfStopped(); }

private:
    struct State {
        std::chrono::milliseconds duration;
        std::shared_ptr<detail::Suspension> suspension;
        std::unique_ptr<QTimer> timer;
    };
    std::shared_ptr<State> state_;
};

namespace detail {

template <typename Job>
constexpr bool isJob = std::is_empty_v<Job> || std::is_function_v<std::remove_pointer_t<Job>>;

// The job with its arguments, called once on the worker.
template <typename Job, typename... Args> auto boundJob(Job job, Args... args) {
    return [job, arguments = std::make_tuple(std::move(args)...)]() mutable {
        return std::apply(job, arguments);
    };
}

} // namespace detail

namespace Tasks {

using Body = std::function<QCoro::Task<>()>;

// Starts the body at once, up to its first await, as a task guarded by the owners: it ends
// when one of them is destroyed. `name` identifies it in the log.
TaskHandle start(std::string name, std::initializer_list<QObject*> owners, Body body);

// Runs `job(args...)` on the worker; `co_await` the result.
template <typename Job, typename... Args> auto run(Worker worker, Job job, Args... args) {
    static_assert(detail::isJob<Job>, "A job is a lambda without captures; pass its values as "
                                      "arguments after it (see the rules above).");
    using Result = std::invoke_result_t<Job&, Args&...>;
    return BackgroundJob<Result>(worker, detail::boundJob(job, std::move(args)...));
}

// Runs `job(args...)` on the worker and forgets it; its errors are dropped.
template <typename Job, typename... Args> void detach(Worker worker, Job job, Args... args) {
    static_assert(detail::isJob<Job>, "A job is a lambda without captures; pass its values as "
                                      "arguments after it (see the rules above).");
    detail::submit(worker, [bound = detail::boundJob(job, std::move(args)...)]() mutable {
        try {
            bound();
        } catch (...) {
        }
    });
}

inline SleepAwaitable sleep(std::chrono::milliseconds duration) {
    return SleepAwaitable(duration);
}

// Runs `call` on the GUI thread soon; from any thread (runner listeners hand events over so).
void postToGui(std::function<void()> call);

// The tasks started and not yet ended.
int activeCount();

} // namespace Tasks
} // namespace ostrel
