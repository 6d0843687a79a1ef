#include "QueueSession/AgentProcessRecorder.h"

#include "QueueSession/AgentProcessFile.h"
#include "Runtime/AbandonedThreads.h"
#include "Runtime/Logging.h"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <vector>

namespace ostrel {
namespace {

// Whether the record was written; a failure is logged.
bool writeRecord(const std::filesystem::path& folder, const AgentProcess& agent) {
    try {
        AgentProcessFile::write(folder, agent);
        return true;
    } catch (const std::exception& error) {
        Log::app().warn("The agent's process could not be recorded: {}", error.what());
        return false;
    }
}

} // namespace

struct AgentProcessRecorder::Shared {
    struct Recording {
        Uuid sessionID;
        std::filesystem::path folder;
        std::optional<AgentProcess> written;
    };

    Shared(std::shared_ptr<CodexRunner> runner, std::chrono::milliseconds interval)
        : interval(interval), runner(std::move(runner)) {}

    void run();
    // Looks at each recording once, writing the records that changed outside the lock, so that
    // a slow disk holds up neither a new recording nor the stop; false once stopping.
    bool pass(std::unique_lock<std::mutex>& lock);

    const std::chrono::milliseconds interval;
    std::mutex mutex;
    std::condition_variable woken;
    // Used under the lock until the stop takes it away, so that a thread left writing keeps
    // no runner alive: the runner's end hangs up the agents.
    std::shared_ptr<CodexRunner> runner;
    std::vector<Recording> recordings; // only the thread removes one
    bool added = false;
    bool stopping = false;
    bool writing = false;
};

AgentProcessRecorder::AgentProcessRecorder(std::shared_ptr<CodexRunner> runner,
                                           std::chrono::milliseconds interval)
    : shared_(std::make_shared<Shared>(std::move(runner), interval)) {}

AgentProcessRecorder::~AgentProcessRecorder() {
    std::shared_ptr<CodexRunner> runner; // let go outside the lock
    bool writing = false;
    {
        std::lock_guard lock(shared_->mutex);
        shared_->stopping = true;
        runner = std::move(shared_->runner);
        writing = shared_->writing;
    }
    shared_->woken.notify_all();
    if (!thread_.joinable()) {
        return;
    }
    if (!writing) {
        thread_.join(); // it ends at once
        return;
    }
    thread_.detach();
    AbandonedThreads::add();
    Log::app().warn("The agent's process was still being recorded at the program's end: the "
                    "write is left running");
}

void AgentProcessRecorder::record(const Uuid& sessionID, std::filesystem::path attemptFolder) {
    {
        std::lock_guard lock(shared_->mutex);
        shared_->recordings.push_back({sessionID, std::move(attemptFolder), std::nullopt});
        shared_->added = true;
        if (!thread_.joinable()) {
            thread_ = std::thread([shared = shared_] { shared->run(); });
        }
    }
    shared_->woken.notify_all();
}

void AgentProcessRecorder::Shared::run() {
    std::unique_lock lock(mutex);
    for (;;) {
        woken.wait_for(lock, interval, [this] { return stopping || added; });
        added = false;
        if (!pass(lock)) {
            return;
        }
    }
}

bool AgentProcessRecorder::Shared::pass(std::unique_lock<std::mutex>& lock) {
    for (std::size_t index = 0; index < recordings.size();) {
        if (stopping) {
            return false;
        }
        const auto agent = runner->startedAgent(recordings[index].sessionID);
        bool finished = !agent || agent->reaped;
        if (agent && agent->process != recordings[index].written) {
            const std::filesystem::path folder = recordings[index].folder;
            writing = true;
            lock.unlock();
            const bool written = writeRecord(folder, agent->process);
            lock.lock();
            writing = false;
            if (written) {
                recordings[index].written = agent->process;
            } else {
                finished = true;
            }
        }
        if (finished) {
            recordings.erase(recordings.begin() + static_cast<std::ptrdiff_t>(index));
        } else {
            ++index;
        }
    }
    return !stopping;
}

} // namespace ostrel
