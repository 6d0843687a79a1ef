#pragma once

#include "Agent/CodexRunner.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ostrel {

// One terminal's writes to the runner, in the order they were asked for, on a thread of their
// own: a write blocks while the agent does not read, and neither the GUI thread nor the next
// write may overtake it. Keys, pastes and input requests go through here, and so do resizes,
// so that the last size asked for is the last one set. Errors of the runner are dropped.
//
// The terminal's answers to the agent's queries go through here too, in order with the rest,
// but an agent that floods queries and reads nothing would have them pile up without end: an
// answer is dropped, whole, while `answerLimit` bytes of answers wait. The first answers are the
// ones kept, each answering its query; nothing else is ever dropped.
//
// A thread runs while there is something to write and ends when the queue is empty. Closing
// the queue (or destroying it) drops what has not been written; a write already under way
// finishes on its own (when the session ends, at the latest).
class SessionInputQueue {
public:
    explicit SessionInputQueue(std::shared_ptr<CodexRunner> runner);
    ~SessionInputQueue();
    SessionInputQueue(const SessionInputQueue&) = delete;
    SessionInputQueue& operator=(const SessionInputQueue&) = delete;

    static constexpr std::size_t answerLimit = 64 * 1024;

    void write(const Uuid& sessionID, std::string bytes);
    void answer(const Uuid& sessionID, std::string bytes);
    void resize(const Uuid& sessionID, std::int64_t columns, std::int64_t rows);

private:
    struct Operation;
    struct State;
    void enqueue(Operation operation);

    std::shared_ptr<State> state_;
};

} // namespace ostrel
