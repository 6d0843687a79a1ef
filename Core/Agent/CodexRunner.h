#pragma once

#include "Agent/RunnerRecords.h"
#include "Agent/SessionLeftovers.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace ostrel {

// Receives a session's events, on whichever thread produced them, one at a time and in
// order; it should hand them on quickly (the application moves them to its GUI thread) and
// must not throw.
using RunnerEventListener = std::function<void(const RunnerEvent&)>;
using RunnerListenerID = std::uint64_t;

// A runner of agent sessions. Every operation is a blocking, thread-safe call.
class CodexRunner {
public:
    virtual ~CodexRunner() = default;

    // Throws PTYProcessError.
    virtual StartSessionResponse startSession(const StartSessionRequest& request) = 0;
    // Throws RunnerError, PTYProcessError or std::system_error.
    virtual void sendInput(std::string_view bytes, const Uuid& sessionID) = 0;
    // Throws RunnerError or PTYProcessError.
    virtual void resize(const Uuid& sessionID, std::int64_t columns, std::int64_t rows) = 0;
    // Throws RunnerError; with the exit command also the errors of sendInput.
    virtual void terminate(const Uuid& sessionID, TerminationMode mode) = 0;
    virtual std::vector<RunnerSessionSnapshot> activeSessions() = 0;
    // The agent of a session this runner started, exited or not, with the latest moment its
    // session was seen its own; none when it started none under the id, or cannot tell.
    virtual std::optional<StartedAgent> startedAgent(const Uuid& sessionID) = 0;

    // Registers a listener for the session's events from now on; events are never
    // replayed, so subscribe before starting the session to see `started`. The session need
    // not exist yet. A listener is dropped after it has received `exited`.
    virtual RunnerListenerID events(const Uuid& sessionID, RunnerEventListener listener) = 0;
    // The consumer stops listening; nothing reaches the listener after this returns, unless
    // a delivery had already begun.
    virtual void stopListening(const Uuid& sessionID, RunnerListenerID listener) = 0;
};

} // namespace ostrel
