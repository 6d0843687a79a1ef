/*
 * Queues writes, terminal answers and resizes for runner sessions, and carries them out in order
 * on a detached worker thread, so the caller never waits on the runner. The queue and its worker
 * share one State through a shared_ptr, so the worker keeps it alive after the queue is gone. The
 * mutex guards the operations, the answer byte count and both flags. At most one worker runs:
 * enqueue starts one only when draining is false, and the worker clears draining under the lock
 * only when it finds nothing left or the queue closed. Destroying the queue drops pending
 * operations, though one already taken out still runs.
 */
#include "TerminalTabs/SessionInputQueue.h"

#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <variant>

namespace ostrel {

struct SessionInputQueue::Operation {
    struct Write {
        std::string bytes;
        bool answer; // the terminal's own, to a query of the agent
    };
    struct Resize {
        std::int64_t columns = 0;
        std::int64_t rows = 0;
    };

    Uuid sessionID;
    std::variant<Write, Resize> action;
};

struct SessionInputQueue::State {
    explicit State(std::shared_ptr<CodexRunner> runner) : runner(std::move(runner)) {}

    const std::shared_ptr<CodexRunner> runner;
    std::mutex mutex;
    std::deque<Operation> operations;
    std::size_t answerBytes = 0; // of the answers in `operations`
    // True from the moment a worker is about to start until it finds nothing left to do.
    bool draining = false;
    bool closed = false;

    static void drain(const std::shared_ptr<State>& state) {
        for (;;) {
            Operation operation;
            {
                const std::lock_guard lock(state->mutex);
                // Checking and clearing draining under the same lock as enqueue means no operation
                // is pushed after the worker's last look without a new worker being started.
                if (state->operations.empty() || state->closed) {
                    state->draining = false;
                    return;
                }
                operation = std::move(state->operations.front());
                state->operations.pop_front();
                // Answer bytes are subtracted as soon as an answer is taken out, so the limit
                // counts only answers still waiting.
                if (const auto* write = std::get_if<Operation::Write>(&operation.action);
                    write && write->answer) {
                    state->answerBytes -= write->bytes.size();
                }
            }
            // The runner is called outside the lock, so a slow send never blocks enqueue.
            try {
                if (const auto* write = std::get_if<Operation::Write>(&operation.action)) {
                    state->runner->sendInput(write->bytes, operation.sessionID);
                } else {
                    const auto& resize = std::get<Operation::Resize>(operation.action);
                    state->runner->resize(operation.sessionID, resize.columns, resize.rows);
                }
            } catch (const std::exception&) {
                // No such session, or it has ended: nothing more to do for this write.
            }
        }
    }
};

SessionInputQueue::SessionInputQueue(std::shared_ptr<CodexRunner> runner)
    : state_(std::make_shared<State>(std::move(runner))) {}

SessionInputQueue::~SessionInputQueue() {
    const std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->operations.clear();
}

void SessionInputQueue::write(const Uuid& sessionID, std::string bytes) {
    enqueue({sessionID, Operation::Write{std::move(bytes), false}});
}

void SessionInputQueue::answer(const Uuid& sessionID, std::string bytes) {
    enqueue({sessionID, Operation::Write{std::move(bytes), true}});
}

void SessionInputQueue::resize(const Uuid& sessionID, std::int64_t columns, std::int64_t rows) {
    enqueue({sessionID, Operation::Resize{columns, rows}});
}

void SessionInputQueue::enqueue(Operation operation) {
    {
        const std::lock_guard lock(state_->mutex);
        if (const auto* write = std::get_if<Operation::Write>(&operation.action);
            write && write->answer) {
            // Only answers are dropped. The check comes before the add, so one answer can
            // overshoot the limit. For example, at answerLimit minus 1, a 100-byte answer is
            // accepted, giving answerLimit plus 99, and the next answer is dropped.
            if (state_->answerBytes >= answerLimit) {
                return;
            }
            state_->answerBytes += write->bytes.size();
        }
        state_->operations.push_back(std::move(operation));
        // A worker is already running and will reach this operation.
        if (state_->draining) {
            return;
        }
        state_->draining = true;
    }
    try {
        std::thread([state = state_] { State::drain(state); }).detach();
    } catch (const std::system_error&) {
        // No thread to be had now: the next write tries again.
        const std::lock_guard lock(state_->mutex);
        // The operation stays queued, and clearing draining lets the next enqueue start a worker
        // that sends it.
        state_->draining = false;
    }
}

} // namespace ostrel
