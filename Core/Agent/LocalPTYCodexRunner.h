#pragma once

#include "Agent/CodexRunner.h"
#include "Agent/PTYProcess.h"
#include "Agent/PromptReadinessMonitor.h"

#include <chrono>
#include <memory>

namespace ostrel {

// Runs agent sessions on pseudo-terminals: one PTYProcess per session, any number of
// listeners per session, and the request's initial input typed once the prompt is ready.
//
// Destroying the runner ends the delivery of events and hangs up the terminals of the
// sessions still running; their children are still reaped when they end.
class LocalPTYCodexRunner final : public CodexRunner {
public:
    struct Timing {
        PromptReadinessConfiguration readiness = PromptReadinessConfiguration::codexDefault();
        std::chrono::nanoseconds readinessPollInterval = std::chrono::milliseconds(200);
        // Between the text of the initial input and the final carriage return.
        std::chrono::nanoseconds initialInputPause = std::chrono::milliseconds(350);
        PTYProcess::Timing process;
    };

    LocalPTYCodexRunner();
    explicit LocalPTYCodexRunner(Timing timing);
    ~LocalPTYCodexRunner() override;
    LocalPTYCodexRunner(const LocalPTYCodexRunner&) = delete;
    LocalPTYCodexRunner& operator=(const LocalPTYCodexRunner&) = delete;

    StartSessionResponse startSession(const StartSessionRequest& request) override;
    void sendInput(std::string_view bytes, const Uuid& sessionID) override;
    void resize(const Uuid& sessionID, std::int64_t columns, std::int64_t rows) override;
    void terminate(const Uuid& sessionID, TerminationMode mode) override;
    std::vector<RunnerSessionSnapshot> activeSessions() override;
    std::optional<StartedAgent> startedAgent(const Uuid& sessionID) override;
    RunnerListenerID events(const Uuid& sessionID, RunnerEventListener listener) override;
    void stopListening(const Uuid& sessionID, RunnerListenerID listener) override;

private:
    struct Registry;
    std::shared_ptr<PTYProcess> registeredProcess(const Uuid& sessionID) const;

    const Timing timing_;
    std::shared_ptr<Registry> registry_;
};

} // namespace ostrel
