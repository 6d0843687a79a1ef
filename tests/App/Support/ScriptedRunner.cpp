/*
 * Plays a CodexRunner that starts no process. Every call is logged under one mutex, and the test
 * reads the logs back as copies. Starts and writes can be held on one shared condition variable.
 * Listeners registered through events receive whatever the test sends with emitEvent, emitOutput
 * or emitTo.
 */
#include "App/Support/ScriptedRunner.h"

namespace ostrel::testing {

StartSessionResponse ScriptedRunner::startSession(const StartSessionRequest& request) {
    std::unique_lock lock(mutex_);
    // Recorded before the hold, so starts() lists a start that is still waiting.
    starts_.push_back(request);
    released_.wait(lock, [&] { return !holdingStarts_; });
    if (startFailure_) {
        throw std::runtime_error(*startFailure_);
    }
    // Echoes the requested session id, with a fixed pid of 4242 and the current system time.
    return {request.sessionID, 4242, std::chrono::system_clock::now()};
}

void ScriptedRunner::sendInput(std::string_view bytes, const Uuid& sessionID) {
    std::unique_lock lock(mutex_);
    // writing_ counts the writes in flight, held ones included; two writes held together raise
    // mostWriting_ to 2.
    mostWriting_ = std::max(mostWriting_, ++writing_);
    ++held_;
    released_.wait(lock, [&] { return !holding_; });
    --held_;
    // Recorded only after the release, so held writes are absent from writes() until then.
    writes_.push_back({sessionID, std::string(bytes)});
    --writing_;
}

void ScriptedRunner::resize(const Uuid& sessionID, std::int64_t columns, std::int64_t rows) {
    const std::lock_guard lock(mutex_);
    resizes_.push_back({sessionID, columns, rows});
}

void ScriptedRunner::terminate(const Uuid& sessionID, TerminationMode mode) {
    const std::lock_guard lock(mutex_);
    terminations_.emplace_back(sessionID, mode);
}

RunnerListenerID ScriptedRunner::events(const Uuid& sessionID, RunnerEventListener listener) {
    const std::lock_guard lock(mutex_);
    subscriptions_.push_back(sessionID);
    // Ids rise from 1 across all sessions and are never reused, so stopping one id cannot remove
    // another listener.
    const RunnerListenerID id = nextListener_++;
    listeners_[sessionID][id] = std::move(listener);
    return id;
}

void ScriptedRunner::stopListening(const Uuid& sessionID, RunnerListenerID listener) {
    const std::lock_guard lock(mutex_);
    // operator[] adds an empty entry for an unknown session; erasing an unknown id does nothing.
    listeners_[sessionID].erase(listener);
}

void ScriptedRunner::emitEvent(const RunnerEvent& event) {
    emitTo(event.sessionID(), event);
}

void ScriptedRunner::emitTo(const Uuid& listenersOf, const RunnerEvent& event) {
    std::vector<RunnerEventListener> receivers;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& [id, listener] : listeners_[listenersOf]) {
            // Listeners are copied under the lock and called after it is released. So a listener
            // may call back into the runner, even stopListening, without deadlocking on the mutex.
            // A listener removed meanwhile still gets this event.
            receivers.push_back(listener);
        }
    }
    for (const auto& receiver : receivers) {
        receiver(event);
    }
}

void ScriptedRunner::emitOutput(const Uuid& sessionID, const std::string& bytes, TimePoint date) {
    emitEvent({RunnerEvent::Output{sessionID, bytes, date}});
}

void ScriptedRunner::failStartsWith(const std::string& message) {
    const std::lock_guard lock(mutex_);
    startFailure_ = message;
}

void ScriptedRunner::holdWrites() {
    const std::lock_guard lock(mutex_);
    holding_ = true;
}

void ScriptedRunner::releaseWrites() {
    {
        const std::lock_guard lock(mutex_);
        holding_ = false;
    }
    // released_ is shared with held starts. Each waiter rechecks its own flag, so only the writes
    // go on.
    released_.notify_all();
}

void ScriptedRunner::holdStarts() {
    const std::lock_guard lock(mutex_);
    holdingStarts_ = true;
}

void ScriptedRunner::releaseStarts() {
    {
        const std::lock_guard lock(mutex_);
        holdingStarts_ = false;
    }
    released_.notify_all();
}

std::vector<StartSessionRequest> ScriptedRunner::starts() const {
    const std::lock_guard lock(mutex_);
    return starts_;
}

std::vector<Uuid> ScriptedRunner::subscriptions() const {
    const std::lock_guard lock(mutex_);
    return subscriptions_;
}

std::size_t ScriptedRunner::listenerCount(const Uuid& sessionID) const {
    const std::lock_guard lock(mutex_);
    const auto found = listeners_.find(sessionID);
    return found == listeners_.end() ? 0 : found->second.size();
}

std::vector<ScriptedRunner::Write> ScriptedRunner::writes() const {
    const std::lock_guard lock(mutex_);
    return writes_;
}

std::vector<ScriptedRunner::Resize> ScriptedRunner::resizes() const {
    const std::lock_guard lock(mutex_);
    return resizes_;
}

std::vector<std::pair<Uuid, TerminationMode>> ScriptedRunner::terminations() const {
    const std::lock_guard lock(mutex_);
    return terminations_;
}

int ScriptedRunner::mostConcurrentWrites() const {
    const std::lock_guard lock(mutex_);
    return mostWriting_;
}

int ScriptedRunner::heldWrites() const {
    const std::lock_guard lock(mutex_);
    return held_;
}

} // namespace ostrel::testing
