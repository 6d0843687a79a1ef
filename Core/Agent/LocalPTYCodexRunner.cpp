/*
 * Runs agent sessions as child processes on pseudo-terminals, kept in a shared Registry keyed by
 * session id. startSession gives each start a generation number and builds a PTYProcess whose
 * events pass through a callback. That callback feeds the readiness monitor and then the
 * registry's delivery. The process is started and registered unless its exit has already been
 * delivered. When there is initial input, a detached thread waits for the prompt and types the
 * input in chunks, looking the process up again before each chunk. sendInput, resize and terminate
 * act on the registered process; events and stopListening manage per-session listeners, which the
 * exit event removes.
 */
#include "Agent/LocalPTYCodexRunner.h"

#include "Agent/TerminalInputEncoding.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace ostrel {
namespace {

// A session's readiness monitor, fed only while the initial input waits for it.
struct SessionReadiness {
    SessionReadiness(TimePoint startedAt, PromptReadinessConfiguration configuration)
        : monitor(startedAt, std::move(configuration)) {}

    PromptReadinessMonitor monitor;
    // Atomic because the event callback reads it while the typing thread clears it once the prompt
    // is ready; after that, output no longer reaches the monitor.
    std::atomic<bool> awaited{true};
};

} // namespace

struct LocalPTYCodexRunner::Registry {
    struct Registration {
        std::uint64_t generation = 0; // which start of the session id this process is
        std::shared_ptr<PTYProcess> process;
    };
    struct Listener {
        RunnerListenerID id = 0;
        std::shared_ptr<RunnerEventListener> listener;
    };

    // Guards the maps; held only for map operations, never while a child starts, the
    // terminal is written or listeners are called.
    mutable std::mutex mutex;
    // One entry per session id; a later start under the same id replaces the entry with a higher
    // generation.
    std::unordered_map<Uuid, Registration> processes;
    std::unordered_map<Uuid, std::vector<Listener>> listeners;
    // Handed out by events() in increasing order, starting at 1.
    RunnerListenerID nextListenerID = 1;
    // Each start takes the next value, which tells it apart from an earlier start with the same
    // session id.
    std::uint64_t nextGeneration = 1;

    // Null when the id is not registered or now belongs to another start, so a late typing thread
    // never writes to a newer session's terminal.
    std::shared_ptr<PTYProcess> process(const Uuid& sessionID, std::uint64_t generation) const {
        std::lock_guard lock(mutex);
        const auto found = processes.find(sessionID);
        if (found == processes.end() || found->second.generation != generation) {
            return nullptr;
        }
        return found->second.process;
    }

    // The caller must hold the mutex. An emptied list is erased, so a session with no listeners
    // leaves no map entry behind.
    void removeListener(const Uuid& sessionID, RunnerListenerID id) {
        const auto found = listeners.find(sessionID);
        if (found == listeners.end()) {
            return;
        }
        std::erase_if(found->second, [id](const Listener& entry) { return entry.id == id; });
        if (found->second.empty()) {
            listeners.erase(found);
        }
    }

    // `ended` is the start's own flag, set here under the lock when its `exited` comes.
    void deliver(const RunnerEvent& event, std::uint64_t generation, bool& ended) {
        const Uuid& sessionID = event.sessionID();
        // Listeners are copied under the lock and called only after it is released, so a listener
        // may call events() or stopListening() without deadlocking on the same mutex.
        const bool exited = event.as<RunnerEvent::Exited>() != nullptr;
        std::vector<Listener> receivers;
        {
            std::lock_guard lock(mutex);
            if (const auto found = listeners.find(sessionID); found != listeners.end()) {
                receivers = found->second;
            }
            // On exit this start marks itself ended, drops only its own registration, and removes
            // each listener it is about to call.
            if (exited) {
                ended = true;
                // A newer session under the same id stays registered.
                const auto found = processes.find(sessionID);
                if (found != processes.end() && found->second.generation == generation) {
                    processes.erase(found);
                }
                for (const auto& receiver : receivers) {
                    removeListener(sessionID, receiver.id);
                }
            }
        }
        for (const auto& receiver : receivers) {
            (*receiver.listener)(event);
        }
    }
};

LocalPTYCodexRunner::LocalPTYCodexRunner() : LocalPTYCodexRunner(Timing{}) {}

// The registry is shared so that callbacks and the typing thread hold it only weakly; once the
// runner is destroyed, they stop delivering and typing.
LocalPTYCodexRunner::LocalPTYCodexRunner(Timing timing)
    : timing_(std::move(timing)), registry_(std::make_shared<Registry>()) {}

LocalPTYCodexRunner::~LocalPTYCodexRunner() = default;

StartSessionResponse LocalPTYCodexRunner::startSession(const StartSessionRequest& request) {
    const TimePoint now = std::chrono::system_clock::now();
    std::shared_ptr<SessionReadiness> readiness;
    // Empty initial input means no monitor and no typing thread.
    if (!request.initialInput.empty()) {
        readiness = std::make_shared<SessionReadiness>(now, timing_.readiness);
    }
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(registry_->mutex);
        // Taken before the process exists, so its callback already knows which start it belongs
        // to.
        generation = registry_->nextGeneration++;
    }
    // Guarded by the registry's mutex.
    auto ended = std::make_shared<bool>(false);
    auto onEvent = [weakRegistry = std::weak_ptr<Registry>(registry_), readiness, generation,
                    ended](const RunnerEvent& event) {
        // Output reaches the monitor before the listeners see it, and only while the input still
        // waits.
        if (const auto* output = event.as<RunnerEvent::Output>();
            output && readiness && readiness->awaited) {
            readiness->monitor.recordOutput(output->bytes, output->date);
        }
        // After the runner is gone the lock fails and the event goes nowhere.
        if (const auto registry = weakRegistry.lock()) {
            registry->deliver(event, generation, *ended);
        }
    };
    auto process =
        std::make_shared<PTYProcess>(request,
                                     std::make_unique<ANSITranscriptWriter>(
                                         request.transcriptANSIPath, request.transcriptTextPath),
                                     std::move(onEvent), timing_.process);
    const StartSessionResponse response = process->start();
    {
        std::lock_guard lock(registry_->mutex);
        // A session whose `exited` has been delivered already is not registered: the entry
        // would stay behind for good. One that has ended without it yet is registered (and
        // kept, so that its `exited` still comes); that delivery removes it.
        if (*ended) {
            return response;
        }
        // Replaces any earlier registration under this id. The earlier start's later exit leaves
        // this entry alone, because the generations differ.
        registry_->processes[request.sessionID] = {generation, process};
    }
    if (readiness) {
        // Captures copies of the input and timing, so the thread does not depend on the request or
        // the runner staying alive.
        std::thread([weakRegistry = std::weak_ptr<Registry>(registry_), readiness, generation,
                     sessionID = request.sessionID, input = request.initialInput,
                     timing = timing_] {
            // Blocks only this thread, not startSession; the monitor is no longer fed once waiting
            // ends.
            readiness->monitor.waitUntilReady(timing.readinessPollInterval);
            readiness->awaited = false;
            const auto chunks = InitialPromptSendPlan::chunks(input);
            // The process is looked up again before each chunk, so typing stops once the session's
            // exit has been delivered, a newer start takes the id, or the runner is gone.
            for (std::size_t index = 0; index < chunks.size(); ++index) {
                const auto registry = weakRegistry.lock();
                const auto process = registry ? registry->process(sessionID, generation) : nullptr;
                if (!process) {
                    return;
                }
                try {
                    process->write(chunks[index]);
                } catch (const std::exception&) {
                    return; // the session has ended or its terminal is gone: nothing to type
                }
                // Pauses between chunks only, not after the last.
                if (index + 1 < chunks.size()) {
                    std::this_thread::sleep_for(timing.initialInputPause);
                }
            }
        }).detach();
    }
    return response;
}

// Throws the missing-session error for an unknown id. The lock is released on return, so the
// caller's write, resize or terminate runs unlocked.
std::shared_ptr<PTYProcess> LocalPTYCodexRunner::registeredProcess(const Uuid& sessionID) const {
    std::lock_guard lock(registry_->mutex);
    const auto found = registry_->processes.find(sessionID);
    if (found == registry_->processes.end()) {
        throw RunnerError::missingSession(sessionID);
    }
    return found->second.process;
}

void LocalPTYCodexRunner::sendInput(std::string_view bytes, const Uuid& sessionID) {
    registeredProcess(sessionID)->write(bytes);
}

void LocalPTYCodexRunner::resize(const Uuid& sessionID, std::int64_t columns, std::int64_t rows) {
    registeredProcess(sessionID)->resize(columns, rows);
}

void LocalPTYCodexRunner::terminate(const Uuid& sessionID, TerminationMode mode) {
    registeredProcess(sessionID)->terminate(mode);
}

// Lists only sessions still running with a known start time; the lock is held while each process
// is queried.
std::vector<RunnerSessionSnapshot> LocalPTYCodexRunner::activeSessions() {
    std::vector<RunnerSessionSnapshot> snapshots;
    std::lock_guard lock(registry_->mutex);
    for (const auto& [sessionID, registration] : registry_->processes) {
        const auto startedAt = registration.process->startedAt();
        if (registration.process->isRunning() && startedAt) {
            snapshots.push_back({sessionID, registration.process->processID(), *startedAt});
        }
    }
    return snapshots;
}

std::optional<StartedAgent> LocalPTYCodexRunner::startedAgent(const Uuid& sessionID) {
    // Kept past the session's end, which the registry here is not.
    return PTYProcess::startedAgent(sessionID);
}

// A listener may be added before its session starts; it stays until stopListening or the next exit
// event delivered for that id.
RunnerListenerID LocalPTYCodexRunner::events(const Uuid& sessionID, RunnerEventListener listener) {
    std::lock_guard lock(registry_->mutex);
    const RunnerListenerID id = registry_->nextListenerID++;
    registry_->listeners[sessionID].push_back(
        {id, std::make_shared<RunnerEventListener>(std::move(listener))});
    return id;
}

void LocalPTYCodexRunner::stopListening(const Uuid& sessionID, RunnerListenerID listener) {
    std::lock_guard lock(registry_->mutex);
    // An unknown session or listener id is ignored.
    registry_->removeListener(sessionID, listener);
}

} // namespace ostrel
