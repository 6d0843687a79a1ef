#pragma once

#include "Agent/RunnerRecords.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace ostrel::testing {

// The program that stands in for the agent CLI (tools/test_agent).
std::string testAgentPath();

// The records of a test agent's log, one JSON object per line; a missing file gives none.
std::vector<nlohmann::json> readTestAgentLog(const std::filesystem::path& path);
// The records of one kind, in order.
std::vector<nlohmann::json> recordsOfKind(const std::vector<nlohmann::json>& records,
                                          const std::string& kind);
std::string fromHex(const std::string& hex);
std::string readFile(const std::filesystem::path& path);

// Polls the condition every few milliseconds until it holds or the limit passes (a limit
// that only keeps a broken test from hanging, never a measure of speed).
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(20));

// Collects a session's events from any thread.
class RunnerEventRecorder {
public:
    void record(const RunnerEvent& event);
    std::function<void(const RunnerEvent&)> listener() {
        return [this](const RunnerEvent& event) {
            record(event);
        };
    }
    std::vector<RunnerEvent> events() const;
    // Waits for `exited`; returns it, or nothing when it did not come in the limit.
    std::optional<RunnerEvent::Exited>
    waitForExit(std::chrono::milliseconds limit = std::chrono::seconds(20)) const;
    // All output bytes so far, concatenated.
    std::string output() const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<RunnerEvent> events_;
};

} // namespace ostrel::testing
