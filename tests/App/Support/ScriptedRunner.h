#pragma once

#include "Agent/CodexRunner.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel::testing {

// A runner that starts nothing: it records every call, hands the test the listeners to send
// events through, and can fail a start or hold writes until released. Any thread may call.
class ScriptedRunner final : public CodexRunner {
public:
    struct Write {
        Uuid sessionID;
        std::string bytes;
        bool operator==(const Write&) const = default;
    };
    struct Resize {
        Uuid sessionID;
        std::int64_t columns = 0;
        std::int64_t rows = 0;
        bool operator==(const Resize&) const = default;
    };

    StartSessionResponse startSession(const StartSessionRequest& request) override;
    void sendInput(std::string_view bytes, const Uuid& sessionID) override;
    void resize(const Uuid& sessionID, std::int64_t columns, std::int64_t rows) override;
    void terminate(const Uuid& sessionID, TerminationMode mode) override;
    std::vector<RunnerSessionSnapshot> activeSessions() override { return {}; }
    std::optional<StartedAgent> startedAgent(const Uuid&) override { return std::nullopt; }
    RunnerListenerID events(const Uuid& sessionID, RunnerEventListener listener) override;
    void stopListening(const Uuid& sessionID, RunnerListenerID listener) override;

    // Sends the event to the session's listeners, on the calling thread.
    void emitEvent(const RunnerEvent& event);
    void emitOutput(const Uuid& sessionID, const std::string& bytes, TimePoint date);
    // Sends the event, whatever session it names, to the listeners of `listenersOf`.
    void emitTo(const Uuid& listenersOf, const RunnerEvent& event);

    // Starts from now on throw this error.
    void failStartsWith(const std::string& message);
    // Writes from now on wait until `releaseWrites`.
    void holdWrites();
    void releaseWrites();
    // Starts from now on wait, once recorded, until `releaseStarts`.
    void holdStarts();
    void releaseStarts();

    std::vector<StartSessionRequest> starts() const;
    std::vector<Uuid> subscriptions() const;
    std::size_t listenerCount(const Uuid& sessionID) const;
    std::vector<Write> writes() const;
    std::vector<Resize> resizes() const;
    std::vector<std::pair<Uuid, TerminationMode>> terminations() const;
    // The most writes that were under way at one time.
    int mostConcurrentWrites() const;
    // Writes waiting for `releaseWrites`.
    int heldWrites() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable released_;
    std::vector<StartSessionRequest> starts_;
    std::vector<Uuid> subscriptions_;
    std::map<Uuid, std::map<RunnerListenerID, RunnerEventListener>> listeners_;
    RunnerListenerID nextListener_ = 1;
    std::vector<Write> writes_;
    std::vector<Resize> resizes_;
    std::vector<std::pair<Uuid, TerminationMode>> terminations_;
    std::optional<std::string> startFailure_;
    bool holding_ = false;
    bool holdingStarts_ = false;
    int writing_ = 0;
    int mostWriting_ = 0;
    int held_ = 0;
};

} // namespace ostrel::testing
