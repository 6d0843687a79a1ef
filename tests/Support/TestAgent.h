#pragma once

#include "Agent/RunnerRecords.h"
#include "Support/GitSandbox.h" // readFile
#include "Support/TemporaryDirectory.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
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

// Checks the test agent's "start" record against the request: the arguments, the working
// folder, exactly the request's environment in key order, descriptors 0 to 2 alone, and a
// session and process group of its own led by `pid` with the terminal as its controlling
// terminal.
void expectLaunchedAsRequested(const nlohmann::json& start, const StartSessionRequest& request,
                               int pid);

// Whether `kept` (a transcript) holds the lines of the test agent's numbered flood from the
// first on, after whatever came before it, without a gap, up to the end or a part of the next
// line; and whether it lacks, of the blocks that the agent's terminal took (`written`, its
// copy), no more than a hung-up terminal may have held unread.
::testing::AssertionResult holdsNumberedFlood(std::string_view kept, std::string_view written);

// Polls the condition every few milliseconds until it holds or the limit passes (a limit
// that only keeps a broken test from hanging, never a measure of speed).
bool waitUntil(const std::function<bool()>& condition,
               std::chrono::milliseconds limit = std::chrono::seconds(20));

// Whether the process is gone: no such pid, or only its unreaped remains (a process left
// behind is reaped by whoever adopted it, maybe never).
bool processEnded(int pid);
// The processes, but zombies, of the session that `leader` led: what it left running.
std::vector<int> processesOfSession(int leader);
// Kills every process that the test agent's log names (the agents and the children they
// left), so that a test ends with none of them running, failed or not.
void killLoggedProcesses(const std::filesystem::path& log);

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

namespace ostrel::testing {

// A temporary folder laid out for one test agent session: a working folder "repo", the
// agent's home "codex", the log, a copy of everything the agent printed, and the two
// transcripts in "session".
class TestAgentFolder {
public:
    TestAgentFolder();

    // A request that starts the test agent with the arguments "--flag" and "two words" and an
    // environment of PATH, HOME, CODEX_HOME and the log settings, plus `settings`.
    StartSessionRequest request(const std::map<std::string, std::string>& settings = {}) const;
    std::vector<nlohmann::json> log() const { return readTestAgentLog(logPath()); }
    // Waits until the log holds a record of the kind; returns them all.
    std::vector<nlohmann::json> waitForRecord(const std::string& kind) const;
    // Every byte that the agent has read from its terminal so far.
    std::string typed() const;

    std::filesystem::path repo() const { return folder_ / "repo"; }
    std::filesystem::path codexHome() const { return folder_ / "codex"; }
    std::filesystem::path logPath() const { return folder_ / "agent.log"; }
    std::filesystem::path written() const { return folder_ / "written"; }
    std::filesystem::path transcriptANSI() const { return folder_ / "session/transcript.ansi"; }
    std::filesystem::path transcriptText() const { return folder_ / "session/transcript.txt"; }
    const TemporaryDirectory& folder() const { return folder_; }

private:
    TemporaryDirectory folder_;
};

} // namespace ostrel::testing
