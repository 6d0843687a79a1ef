/*
 * Tests the per-attempt record of an agent's process. write stores pid, start time, boot id and a
 * last-seen tick in agent-process.json, readable by the owner only. read returns the record while
 * it holds, and remove deletes it. Any malformed, oversized, non-regular, linked or implausible
 * record reads as no agent and logs a warning naming the path and the reason. The tests find that
 * warning in the shared log ring.
 */
#include "App/Support/AppHarness.h"
#include "Log/LogRing.h"
#include "QueueSession/AgentProcessFile.h"
#include "Support/TemporaryDirectory.h"

#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Field order follows the JSON: pid, startTime, bootID, sessionSeenAt.
const AgentProcess recorded{4321, 123456789012, "boot-1", 123456789999};

void writeText(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
}

// Splices pid and start time in raw, so callers can inject quoted text, fractions, negatives or
// out-of-range numbers.
std::string recordText(const std::string& pid, const std::string& startTime = "123456789012") {
    return R"({"pid":)" + pid + R"(,"startTime":)" + startTime +
           R"(,"bootID":"boot-1","sessionSeenAt":123456789999})";
}

} // namespace

// Written, the record is read back as it was, readable by the user alone; removed, it names
// no agent, and without it nothing is reported.
TEST(AgentProcessFile, ARecordIsReadAsWrittenUntilRemoved) {
    TemporaryDirectory folder;
    AgentProcessFile::write(folder.path(), recorded);
    EXPECT_EQ(AgentProcessFile::read(folder.path()), recorded);
    struct stat status {};
    ASSERT_EQ(::stat((folder / "agent-process.json").c_str(), &status), 0);
    // 0600: read and write for the owner only.
    EXPECT_EQ(status.st_mode & 0777, 0600);

    AgentProcessFile::remove(folder.path());
    // From here on, no warning may be logged: reading a missing record and removing an absent one
    // are both silent.
    const auto since = std::chrono::system_clock::now();
    EXPECT_FALSE(AgentProcessFile::read(folder.path()));
    EXPECT_FALSE(std::filesystem::exists(folder / "agent-process.json"));
    AgentProcessFile::remove(folder.path());
    for (const bravik::LogEntry& entry : bravik::LogRing::shared()->entriesSince(since)) {
        EXPECT_NE(entry.level, spdlog::level::warn) << entry.message;
    }
}

// Anything but a regular file that holds one record names no agent and is reported; reading a
// FIFO does not wait for a writer.
TEST(AgentProcessFile, AnythingElseNamesNoAgent) {
    const struct {
        const char* what;
        std::function<void(const std::filesystem::path& record)> make;
        std::string why;
    } cases[] = {
        {"cut short", [](const auto& record) { writeText(record, R"({"pid":4321,)"); },
         "it does not hold one"},
        {"not an object", [](const auto& record) { writeText(record, "[4321]"); },
         "it does not hold one"},
        {"a field missing",
         [](const auto& record) {
             writeText(record, R"({"pid":4321,"startTime":1,"bootID":"boot-1"})");
         },
         "it does not hold one"},
        {"a pid as text", [](const auto& record) { writeText(record, recordText("\"4321\"")); },
         "it does not hold one"},
        {"a pid past 32 bits",
         [](const auto& record) { writeText(record, recordText("4294967396")); },
         "it does not hold one"},
        {"a fractional pid", [](const auto& record) { writeText(record, recordText("4321.5")); },
         "it does not hold one"},
        {"a negative start time",
         [](const auto& record) { writeText(record, recordText("4321", "-1")); },
         "it does not hold one"},
        {"too large for a record",
         [](const auto& record) { writeText(record, std::string(5000, ' ') + recordText("1")); },
         "it is too large to be one"},
        {"a FIFO", [](const auto& record) { ::mkfifo(record.c_str(), 0600); },
         "it is not a regular file"},
        {"a folder", [](const auto& record) { std::filesystem::create_directory(record); },
         "it is not a regular file"},
        {"no boot",
         [](const auto& record) {
             // write accepts an empty boot id; read refuses it.
             AgentProcessFile::write(record.parent_path(), AgentProcess{4321, 1, "", 2});
         },
         "it names no boot"},
        {"last seen later than now",
         [](const auto& record) {
             // The current boot, but a last-seen tick 100000 ahead of now.
             AgentProcessFile::write(record.parent_path(), AgentProcess{4321, 1, currentBootID(),
                                                                        ticksSinceBoot() + 100000});
         },
         "it was last seen at a moment still to come"},
        {"a link to a record",
         [](const auto& record) {
             // A valid record one folder up. The reason expected for the link is the system's
             // error for a refused symlink, so read does not follow it.
             AgentProcessFile::write(record.parent_path().parent_path(), recorded);
             std::filesystem::create_symlink("../agent-process.json", record);
         },
         "Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        // A fresh root per case. The record sits one folder down, so the link case has a parent
        // folder to point at.
        TemporaryDirectory root;
        const auto folder = root / "attempt";
        std::filesystem::create_directory(folder);
        const auto record = folder / "agent-process.json";
        c.make(record);
        const auto since = std::chrono::system_clock::now();
        EXPECT_FALSE(AgentProcessFile::read(folder)) << c.what;
        EXPECT_TRUE(warnedSince(since, "The agent's process cannot be read from " +
                                           record.string() + ": " + c.why))
            << c.what;
    }
}
