#include "QueueSession/AgentProcessRecorder.h"

#include "QueueSession/AgentProcessFile.h"
#include "Runtime/Logging.h"

#include <algorithm>

namespace ostrel {

AgentProcessRecorder::AgentProcessRecorder(std::shared_ptr<CodexRunner> runner,
                                           std::chrono::milliseconds interval)
    : runner_(std::move(runner)), interval_(interval) {}

AgentProcessRecorder::~AgentProcessRecorder() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    woken_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

void AgentProcessRecorder::record(const Uuid& sessionID, std::filesystem::path attemptFolder) {
    {
        std::lock_guard lock(mutex_);
        recordings_.push_back({sessionID, std::move(attemptFolder), std::nullopt, false});
        added_ = true;
        if (!thread_.joinable()) {
            thread_ = std::thread([this] { run(); });
        }
    }
    woken_.notify_all();
}

void AgentProcessRecorder::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        woken_.wait_for(lock, interval_, [this] { return stopping_ || added_; });
        if (stopping_) {
            return;
        }
        added_ = false;
        // Written outside the lock, so that a slow disk does not hold up a new recording.
        std::vector<Recording> pass = recordings_;
        lock.unlock();
        for (Recording& recording : pass) {
            recordOnce(recording);
        }
        lock.lock();
        for (const Recording& done : pass) {
            const auto kept = std::ranges::find(recordings_, done.sessionID, &Recording::sessionID);
            if (kept == recordings_.end()) {
                continue;
            }
            if (done.finished) {
                recordings_.erase(kept);
            } else {
                kept->written = done.written;
            }
        }
    }
}

void AgentProcessRecorder::recordOnce(Recording& recording) const {
    const auto agent = runner_->startedAgent(recording.sessionID);
    if (!agent) {
        recording.finished = true;
        return;
    }
    if (agent->process != recording.written) {
        try {
            AgentProcessFile::write(recording.folder, agent->process);
            recording.written = agent->process;
        } catch (const std::exception& error) {
            Log::app().warn("The agent's process could not be recorded: {}", error.what());
            recording.finished = true;
            return;
        }
    }
    recording.finished = agent->reaped;
}

} // namespace ostrel
