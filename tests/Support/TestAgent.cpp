/*
 * Helpers for tests that run the test agent. They read its log of one JSON object per line, check
 * its start record against a request, poll for conditions, inspect and kill processes, check a
 * numbered flood in a transcript, and collect a runner's events. RunnerEventRecorder keeps its
 * events behind one mutex and wakes waiters through a condition variable after each record.
 * TestAgentFolder lays out a temporary folder, builds a start request that points the agent's log
 * and output copy into it, and reads that log back through readTestAgentLog and recordsOfKind.
 */
#include "Support/TestAgent.h"

#include "Common/ProcessTable.h"

#include <algorithm>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

namespace ostrel::testing {

std::string testAgentPath() {
    return OSTREL_TEST_AGENT_PATH;
}

std::vector<nlohmann::json> readTestAgentLog(const std::filesystem::path& path) {
    std::vector<nlohmann::json> records;
    const std::string content = readFile(path);
    std::size_t start = 0;
    // A line still being written (no line feed yet) is left for the next read.
    for (auto end = content.find('\n'); end != std::string::npos;
         start = end + 1, end = content.find('\n', start)) {
        // Empty lines give no record. A line that is not JSON makes parse throw.
        if (end > start) {
            records.push_back(nlohmann::json::parse(content.substr(start, end - start)));
        }
    }
    return records;
}

std::vector<nlohmann::json> recordsOfKind(const std::vector<nlohmann::json>& records,
                                          const std::string& kind) {
    std::vector<nlohmann::json> found;
    for (const auto& record : records) {
        // A record without a "kind" compares as an empty string, so it matches only an empty kind.
        if (record.value("kind", "") == kind) {
            found.push_back(record);
        }
    }
    return found;
}

std::string fromHex(const std::string& hex) {
    std::string bytes;
    // The input is read two digits at a time, so an odd last digit is dropped: "41425" gives the
    // bytes 0x41 and 0x42. std::stoi throws on a pair that is not hex.
    for (std::size_t index = 0; index + 1 < hex.size(); index += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(index, 2), nullptr, 16)));
    }
    return bytes;
}

void expectLaunchedAsRequested(const nlohmann::json& start, const StartSessionRequest& request,
                               int pid) {
    ASSERT_EQ(start.value("kind", ""), "start");
    // The environment is rebuilt from the request's map in iteration order, which is key order, so
    // the agent must report it sorted by key.
    EXPECT_EQ(start.at("argv"), request.launchCommand);
    EXPECT_EQ(std::filesystem::canonical(start.at("cwd").get<std::string>()),
              std::filesystem::canonical(request.repoPath));
    std::vector<std::string> environment;
    for (const auto& [key, value] : request.environment) {
        environment.push_back(key + "=" + value);
    }
    EXPECT_EQ(start.at("environment"), environment);
    EXPECT_EQ(start.at("fds"), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(start.at("pid"), pid);
    // The session id, process group, terminal session and foreground group all equal the pid, so
    // the agent leads its own session and is in the foreground of its terminal.
    EXPECT_EQ(start.at("sid"), pid);
    EXPECT_EQ(start.at("pgid"), pid);
    EXPECT_EQ(start.at("terminalSid"), pid);
    EXPECT_EQ(start.at("foregroundPgid"), pid);
    EXPECT_TRUE(start.at("hasControllingTerminal").get<bool>());
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition is checked before the deadline is, so it runs at least once even with a zero
    // limit.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool processEnded(int pid) {
    const auto process = readProcess(pid);
    return !process || process->hasEnded();
}

std::vector<int> processesOfSession(int leader) {
    std::vector<int> found;
    // Only live members are returned: a zombie still in the table is skipped.
    for (const ProcessEntry& process : readProcessTable().processes) {
        if (process.sessionID == leader && !process.hasEnded()) {
            found.push_back(process.pid);
        }
    }
    return found;
}

void killLoggedProcesses(const std::filesystem::path& log) {
    for (const auto& record : readTestAgentLog(log)) {
        const std::string kind = record.value("kind", "");
        // "start" records name the agent's own pid, and "grandchild" records name the child it
        // left, under "child".
        if (kind == "start") {
            ::kill(record.at("pid").get<int>(), SIGKILL);
        } else if (kind == "grandchild") {
            ::kill(record.at("child").get<int>(), SIGKILL);
        }
    }
}

::testing::AssertionResult holdsNumberedFlood(std::string_view kept, std::string_view written) {
    // The line is 11 bytes: ten zero-padded digits and a line feed.
    std::string line = "0000000001\n"; // the next line expected, counted up in place
    // Anything before the first numbered line, such as the agent's earlier output, is skipped.
    const std::size_t first = kept.find(line);
    if (first == std::string_view::npos) {
        return ::testing::AssertionFailure() << "no first line in " << kept.size() << " bytes";
    }
    std::string_view rest = kept.substr(first);
    std::size_t last = 0;
    for (; rest.size() >= line.size(); rest.remove_prefix(line.size())) {
        if (!rest.starts_with(line)) {
            return ::testing::AssertionFailure() << "line " << last << " is followed by \""
                                                 << rest.substr(0, line.size()) << "\"";
        }
        ++last;
        // This is a decimal increment with carry, from the last digit leftward. "0000000009\n"
        // turns its digit 9 into ':', which resets it to '0' and carries, giving "0000000010\n".
        for (std::size_t digit = 10; digit-- > 0 && ++line[digit] > '9';) {
            line[digit] = '0';
        }
    }
    if (!line.starts_with(rest)) {
        return ::testing::AssertionFailure() << "line " << last << " ends in \"" << rest << "\"";
    }
    // A terminal holds some kilobytes unread; the hand-off between the threads, megabytes.
    const std::size_t unreadLimit = 256 * 1024 / line.size();
    const std::size_t lastWritten = written.size() / line.size();
    if (last + unreadLimit < lastWritten) {
        return ::testing::AssertionFailure()
               << "the lines up to " << last << " of " << lastWritten << " written were kept";
    }
    return ::testing::AssertionSuccess() << "the lines up to " << last << " of " << lastWritten;
}

void RunnerEventRecorder::record(const RunnerEvent& event) {
    // Notified under the lock: a test that sees the last event may destroy the recorder at
    // once, and must not do so while this thread still touches the condition variable.
    std::lock_guard lock(mutex_);
    events_.push_back(event);
    changed_.notify_all();
}

std::vector<RunnerEvent> RunnerEventRecorder::events() const {
    std::lock_guard lock(mutex_);
    return events_;
}

std::optional<RunnerEvent::Exited>
RunnerEventRecorder::waitForExit(std::chrono::milliseconds limit) const {
    std::unique_lock lock(mutex_);
    std::optional<RunnerEvent::Exited> exited;
    // The predicate is checked before the first wait and after each wake-up. It takes the first
    // Exited event in the list, so an exit recorded before the call is found at once.
    changed_.wait_for(lock, limit, [&] {
        for (const auto& event : events_) {
            if (const auto* found = event.as<RunnerEvent::Exited>()) {
                exited = *found;
                return true;
            }
        }
        return false;
    });
    return exited;
}

std::string RunnerEventRecorder::output() const {
    std::lock_guard lock(mutex_);
    std::string bytes;
    for (const auto& event : events_) {
        // Only Output events add bytes, in the order they were recorded.
        if (const auto* output = event.as<RunnerEvent::Output>()) {
            bytes += output->bytes;
        }
    }
    return bytes;
}

} // namespace ostrel::testing

namespace ostrel::testing {

TestAgentFolder::TestAgentFolder() {
    // repo() must exist before the agent starts, because it is the working folder, and canonical()
    // in expectLaunchedAsRequested needs a real path. The other paths are left to be made by
    // whoever writes them.
    std::filesystem::create_directories(repo());
}

StartSessionRequest
TestAgentFolder::request(const std::map<std::string, std::string>& settings) const {
    std::map<std::string, std::string> environment = {
        {"PATH", "/usr/bin:/bin"},
        {"HOME", folder_.path().string()},
        {"CODEX_HOME", codexHome().string()},
        {"TEST_AGENT_LOG", logPath().string()},
        {"TEST_AGENT_OUTPUT_COPY", written().string()},
    };
    // A setting with the same key as a default replaces it, and the map keeps the keys sorted.
    for (const auto& [key, value] : settings) {
        environment[key] = value;
    }
    return {Uuid::random(),
            std::nullopt,
            repo().string(),
            {testAgentPath(), "--flag", "two words"},
            environment,
            "",
            transcriptANSI().string(),
            transcriptText().string(),
            100,
            30};
}

std::string TestAgentFolder::typed() const {
    std::string bytes;
    for (const auto& input : recordsOfKind(log(), "input")) {
        // Each input record carries its bytes as hex, and these are appended in log order.
        bytes += fromHex(input.at("hex"));
    }
    return bytes;
}

std::vector<nlohmann::json> TestAgentFolder::waitForRecord(const std::string& kind) const {
    std::vector<nlohmann::json> found;
    // The result of waitUntil is not checked. If the limit passes, the last empty poll is
    // returned.
    waitUntil([&] {
        found = recordsOfKind(log(), kind);
        return !found.empty();
    });
    return found;
}

} // namespace ostrel::testing
