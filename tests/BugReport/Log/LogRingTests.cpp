#include "Log/LogRing.h"

#include <chrono>
#include <gtest/gtest.h>
#include <spdlog/logger.h>

using namespace std::chrono_literals;
using bravik::LogEntry;
using bravik::LogRing;

namespace {

using Clock = std::chrono::system_clock;

const Clock::time_point start = Clock::time_point(std::chrono::seconds(1'780'000'000));

// Writes one message as if it was logged at `time`.
void write(LogRing& ring, Clock::time_point time, const std::string& message,
           spdlog::level::level_enum level = spdlog::level::info) {
    spdlog::details::log_msg entry(spdlog::source_loc{}, "app", level, message);
    entry.time = time;
    ring.log(entry);
}

std::vector<std::string> messages(const std::vector<LogEntry>& entries) {
    std::vector<std::string> texts;
    for (const LogEntry& entry : entries) {
        texts.push_back(entry.message);
    }
    return texts;
}

} // namespace

TEST(LogRing, KeepsEntriesInOrderWithTimeLevelAndLogger) {
    LogRing ring(LogRing::Limits{});
    spdlog::logger ui("ui", std::shared_ptr<spdlog::sinks::sink>(&ring, [](auto*) {}));
    const auto before = Clock::now();
    ui.warn("first {}", 1);
    ui.error("second");

    const auto entries = ring.entriesSince(before);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].logger, "ui");
    EXPECT_EQ(entries[0].level, spdlog::level::warn);
    EXPECT_EQ(entries[0].message, "first 1");
    EXPECT_GE(entries[0].time, before);
    EXPECT_EQ(entries[1].level, spdlog::level::err);
    EXPECT_EQ(entries[1].message, "second");
}

TEST(LogRing, EntriesSinceATimeLeaveOutTheEarlierOnes) {
    LogRing ring(LogRing::Limits{});
    write(ring, start, "a");
    write(ring, start + 1s, "b");
    write(ring, start + 2s, "c");
    EXPECT_EQ(messages(ring.entriesSince(start + 1s)), (std::vector<std::string>{"b", "c"}));
    EXPECT_TRUE(ring.entriesSince(start + 3s).empty());
}

TEST(LogRing, ForgetsWhatIsOlderThanItsLookback) {
    LogRing ring(LogRing::Limits{1h, 4 * 1024 * 1024});
    write(ring, start, "old");
    write(ring, start + 30min, "recent");
    write(ring, start + 1h + 1s, "now");
    EXPECT_EQ(messages(ring.entriesSince({})), (std::vector<std::string>{"recent", "now"}));
}

TEST(LogRing, DropsTheOldestEntriesBeyondItsSize) {
    const std::size_t entrySize = LogRing::entryOverhead + 3 + 10; // "app" and ten bytes
    LogRing ring(LogRing::Limits{1h, 3 * entrySize});
    for (const char* message : {"0000000000", "1111111111", "2222222222", "3333333333"}) {
        write(ring, start, message);
    }
    EXPECT_EQ(messages(ring.entriesSince({})),
              (std::vector<std::string>{"1111111111", "2222222222", "3333333333"}));
    EXPECT_EQ(ring.byteCount(), 3 * entrySize);
}

TEST(LogRing, CutsAMessageThatAloneExceedsItsSizeAtACharacterBoundary) {
    const std::size_t limit = LogRing::entryOverhead + 3 + 5;
    LogRing ring(LogRing::Limits{1h, limit});
    write(ring, start, "earlier");
    write(ring, start, "abcd\xC3\xA9xyz"); // "é" would straddle the limit

    const auto entries = ring.entriesSince({});
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].message, "abcd");
    EXPECT_LE(ring.byteCount(), limit);
}
