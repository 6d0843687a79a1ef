/*
 * Tests a monitor that decides when an agent's prompt is ready for input, by feeding it terminal
 * output at chosen times and asking whether it is ready at later times. Readiness comes from a
 * configured marker followed by a quiet spell, from quiet alone when no marker is set, or from a
 * hard limit reached with or without output. Lines announcing a loading model or starting MCP
 * servers hold readiness back until a later model line, a settling line or marker, staleness or
 * the limit releases it. The monitor also keeps the last 4096 characters of plain text, which the
 * tests rebuild with the converter and the grapheme helper. Every time is an offset from one fixed
 * start, so each boundary check is exact arithmetic.
 */
#include "Agent/ANSIPlainTextConverter.h"
#include "Agent/PromptReadinessMonitor.h"
#include "Common/Unicode.h"

#include <gtest/gtest.h>
#include <limits>
#include <thread>

using namespace ostrel;

namespace {

const TimePoint start = *iso8601::parse("2026-03-01T12:00:00Z");
const std::string marker = "\xE2\x80\xBA";

// Gives the time a number of seconds after the fixed start; with the default 1.5 s quiet delay,
// output at at(2) is first quiet at at(3.5).
TimePoint at(double seconds) {
    return start + std::chrono::duration_cast<TimePoint::duration>(Seconds(seconds));
}

// Starts every monitor at the same instant at() counts from, so the default 45-second limit falls
// exactly at at(45).
struct Monitor : PromptReadinessMonitor {
    explicit Monitor(
        PromptReadinessConfiguration configuration = PromptReadinessConfiguration::codexDefault())
        : PromptReadinessMonitor(start, std::move(configuration)) {}
};

} // namespace

TEST(PromptReadinessMonitor, DefaultConfiguration) {
    // These defaults fix the arithmetic of the tests below: 1.5 s of quiet after the marker, a 45
    // s limit, and 8 s before an unsettled startup goes stale.
    const auto config = PromptReadinessConfiguration::codexDefault();
    EXPECT_EQ(config.quietDelay, Seconds(1.5));
    EXPECT_EQ(config.maxDelay, Seconds(45));
    EXPECT_EQ(config.sentinel, marker);
    EXPECT_TRUE(config.sentinelRequiresQuiet);
    EXPECT_TRUE(config.waitForCodexStartup);
    EXPECT_EQ(config.startupStaleDelay, Seconds(8));
}

TEST(PromptReadinessMonitor, NoOutputIsReadyOnlyAtTheLimit) {
    Monitor monitor;
    // With nothing printed, only the limit can make it ready, and the limit boundary is inclusive.
    EXPECT_FALSE(monitor.isReady(at(44.999)));
    EXPECT_TRUE(monitor.isReady(at(45)));
}

TEST(PromptReadinessMonitor, MarkerThenQuiet) {
    Monitor monitor;
    monitor.recordOutput("\x1b[36m" + marker + "\x1b[0m ", at(2));
    EXPECT_TRUE(monitor.sentinelMatched());
    EXPECT_FALSE(monitor.isReady(at(3.4)));
    EXPECT_TRUE(monitor.isReady(at(3.5)));
}

TEST(PromptReadinessMonitor, OutputEverySecondWithoutMarkerWaitsForTheLimit) {
    Monitor monitor;
    for (int second = 1; second < 50; ++second) {
        monitor.recordOutput("working\r\n", at(second));
        // Each write comes 0.9 s before its check, short of the quiet delay, and no marker
        // appears, so the first ready check is second 45, checked at 45.9.
        EXPECT_EQ(monitor.isReady(at(second + 0.9)), second + 0.9 >= 45) << second;
    }
}

TEST(PromptReadinessMonitor, MarkerSplitAcrossChunks) {
    Monitor monitor;
    // The chunk ends with the marker's first byte, so that byte stays in the carry and completes
    // the match when the next chunk brings the other two.
    monitor.recordOutput("x\xE2", at(1));
    EXPECT_FALSE(monitor.sentinelMatched());
    EXPECT_EQ(monitor.sentinelCarry(), "x\xE2");
    monitor.recordOutput("\x80\xBA", at(2));
    EXPECT_TRUE(monitor.sentinelMatched());
    EXPECT_EQ(monitor.lastSentinelAt(), at(2));
    // After the match the carry still holds the latest chunk's bytes, two here as after the first
    // chunk.
    EXPECT_EQ(monitor.sentinelCarry(), "\x80\xBA");
}

TEST(PromptReadinessMonitor, LoadingModelHoldsReadinessUntilTheLimit) {
    Monitor monitor;
    // A loading line with no later model line keeps startup pending even after the marker, so only
    // the 45 s limit makes it ready.
    monitor.recordOutput("model: gpt loading\r\n" + marker, at(1));
    EXPECT_TRUE(monitor.modelLoadingSeen());
    EXPECT_TRUE(monitor.isStartupPending(at(30)));
    EXPECT_FALSE(monitor.isReady(at(44)));
    EXPECT_TRUE(monitor.isReady(at(45)));

    Monitor loaded;
    loaded.recordOutput("model: gpt loading\r\n", at(1));
    // The model line without "loading" marks the model ready, so the marker at 2 s plus 1.5 s of
    // quiet gives readiness at 3.5.
    loaded.recordOutput("model: gpt\r\n" + marker, at(2));
    EXPECT_TRUE(loaded.modelReadySeen());
    EXPECT_TRUE(loaded.isReady(at(3.5)));
}

TEST(PromptReadinessMonitor, MarkerAfterMCPStartSettlesIt) {
    Monitor monitor;
    monitor.recordOutput("Starting MCP servers (2)\r\n", at(2));
    EXPECT_TRUE(monitor.mcpStartupSeen());
    EXPECT_FALSE(monitor.mcpStartupSettled());
    monitor.recordOutput(marker + " ", at(3));
    EXPECT_TRUE(monitor.mcpStartupSettled());
    EXPECT_FALSE(monitor.isReady(at(4.4)));
    EXPECT_TRUE(monitor.isReady(at(4.5)));
}

TEST(PromptReadinessMonitor, UnsettledMCPStartGoesStale) {
    Monitor monitor;
    monitor.recordOutput("Starting MCP servers (2)\r\n", at(2));
    // Started at 2 s and never settled, the startup goes stale 8 s later; the boundary at 10 is
    // inclusive.
    EXPECT_TRUE(monitor.isStartupPending(at(9.999)));
    EXPECT_FALSE(monitor.isStartupPending(at(10)));
}

TEST(PromptReadinessMonitor, SettlingWithinOneChunk) {
    Monitor sameChunk;
    sameChunk.recordOutput("Starting MCP servers\r\nready " + marker, at(1));
    EXPECT_TRUE(sameChunk.mcpStartupSettled());

    Monitor restarted;
    // Order within one chunk counts: a completion line before the start line does not settle that
    // start.
    restarted.recordOutput("MCP startup complete\r\nStarting MCP servers\r\n", at(1));
    EXPECT_TRUE(restarted.mcpStartupSeen());
    EXPECT_FALSE(restarted.mcpStartupSettled());

    // Each of these lines after a start line settles it without a marker.
    for (const char* line :
         {"MCP startup complete", "MCP startup incomplete", "MCP startup failed: x"}) {
        Monitor settled;
        settled.recordOutput(std::string("Starting MCP servers\r\n") + line + "\r\n", at(1));
        EXPECT_TRUE(settled.mcpStartupSettled()) << line;
    }
}

TEST(PromptReadinessMonitor, MarkerWithoutQuietIsReadyAtOnce) {
    auto config = PromptReadinessConfiguration::codexDefault();
    // With quiet not required the marker makes it ready the moment it is seen, despite the loading
    // line, the unsettled MCP start and output after it.
    config.sentinelRequiresQuiet = false;
    Monitor monitor(config);
    monitor.recordOutput("model: x loading\r\nStarting MCP servers\r\n" + marker + "more", at(1));
    EXPECT_TRUE(monitor.isReady(at(1)));
}

TEST(PromptReadinessMonitor, WithoutLimitsOnlyMarkerAndQuietCount) {
    auto config = PromptReadinessConfiguration::codexDefault();
    // Limits this large remove both the hard limit and staleness: without a marker it never
    // becomes ready, and an unsettled MCP start then blocks readiness indefinitely.
    config.maxDelay = Seconds(std::numeric_limits<double>::max());
    config.startupStaleDelay = Seconds(std::numeric_limits<double>::max());
    Monitor monitor(config);
    EXPECT_FALSE(monitor.isReady(at(1e9)));
    monitor.recordOutput(marker, at(1));
    EXPECT_TRUE(monitor.isReady(at(2.5)));

    Monitor held(config);
    held.recordOutput("Starting MCP servers\r\n", at(1));
    held.recordOutput("still starting\r\n", at(2));
    EXPECT_FALSE(held.isReady(at(1e9)));
}

TEST(PromptReadinessMonitor, NoMarkerConfiguredMeansQuietAlone) {
    for (const std::optional<std::string>& sentinel :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        // With no marker, or an empty one, readiness is 1 s of quiet after output: before any
        // output it is not ready even at 5 s, and after output at 5 it is ready at 6, not at 5.5.
        PromptReadinessConfiguration config{Seconds(1), Seconds(100), sentinel,
                                            true,       false,        Seconds(8)};
        Monitor monitor(config);
        EXPECT_FALSE(monitor.isReady(at(5)));
        monitor.recordOutput("hello", at(5));
        EXPECT_FALSE(monitor.isReady(at(5.5)));
        EXPECT_TRUE(monitor.isReady(at(6)));
        EXPECT_EQ(monitor.sentinelCarry(), "");
    }
}

// Without a marker nothing can settle a starting MCP server but its own lines or time.
TEST(PromptReadinessMonitor, NoMarkerConfiguredLeavesAnMCPStartUnsettled) {
    for (const std::optional<std::string>& sentinel :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        PromptReadinessConfiguration config{Seconds(1), Seconds(100), sentinel,
                                            true,       true,         Seconds(8)};
        Monitor monitor(config);
        // The unsettled start at 2 s holds readiness until it goes stale at 10, although quiet
        // alone would have allowed it at 3.
        monitor.recordOutput("Starting MCP servers (2)\r\nstill working\r\n", at(2));
        EXPECT_TRUE(monitor.mcpStartupSeen());
        EXPECT_FALSE(monitor.mcpStartupSettled()) << sentinel.has_value();
        EXPECT_TRUE(monitor.isStartupPending(at(9.9)));
        EXPECT_FALSE(monitor.isReady(at(9.9)));
        EXPECT_TRUE(monitor.isReady(at(10)));
    }
}

TEST(PromptReadinessMonitor, RecentOutputKeepsTheLast4096Characters) {
    Monitor monitor;
    // Counted in characters: e with its combining mark is one, so the last 4096 are 4094 letters
    // a, that character and b.
    monitor.recordOutput(std::string(5000, 'a'), at(1));
    monitor.recordOutput("e\xCC\x81"
                         "b",
                         at(2)); // e + combining acute: one character
    const std::string recent = monitor.recentOutput();
    EXPECT_EQ(recent, std::string(4094, 'a') + "e\xCC\x81"
                                               "b");
}

TEST(PromptReadinessMonitor, WaitReturnsOnceReady) {
    PromptReadinessConfiguration config{Seconds(0.02), Seconds(100), marker,
                                        true,          true,         Seconds(8)};
    PromptReadinessMonitor monitor(std::chrono::system_clock::now(), config);
    // The marker is recorded on another thread while this one waits, so the test passes only if
    // waitUntilReady sees output recorded concurrently.
    std::thread feeder([&] { monitor.recordOutput(marker, std::chrono::system_clock::now()); });
    monitor.waitUntilReady(std::chrono::milliseconds(2));
    feeder.join();
    EXPECT_TRUE(monitor.sentinelMatched());
}

// The recent output is what cutting after every chunk gives, however much output came:
// characters of several code points (combining marks, emoji sequences, flags) included, cut
// across chunks.
TEST(PromptReadinessMonitor, RecentOutputIsTheLast4096CharactersOfAllOutput) {
    const std::vector<std::string> pieces = {"plain words ",
                                             "e\xCC\x81",
                                             "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9",
                                             "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA",
                                             "\xF0\x9F\x87\xAB",
                                             "\r\n",
                                             "\x1b[31m\xE4\xB8\x96\x1b[0m",
                                             "\xE0\xA4\x95\xE0\xA5\x8D\xE0\xA4\xB7",
                                             "\xCC\x81\xCC\x82"};
    std::string output;
    for (std::size_t index = 0; output.size() < 300 * 1024; index = index * 7 + 3) {
        output += pieces[index % pieces.size()];
    }
    Monitor monitor;
    std::string expected;
    std::size_t offset = 0;
    // Chunk sizes run 1, 998, 1995, 2992, 3989, 4986, 1983 and so on, so cuts land at many places
    // inside multi-byte and multi-code-point characters.
    for (std::size_t size = 1; offset < output.size(); size = size % 4000 + 997) {
        const auto chunk = std::string_view(output).substr(offset, size);
        monitor.recordOutput(chunk, at(1));
        // The expected text is rebuilt the same way after every chunk: append the chunk's plain
        // text, then keep the last 4096 graphemes.
        expected =
            unicode::suffixGraphemes(expected + ANSIPlainTextConverter::plainText(chunk), 4096);
        offset += chunk.size();
    }
    EXPECT_EQ(monitor.recentOutput(), expected);
}

// A start line settles by a later marker only while it is among the last 4096 characters.
TEST(PromptReadinessMonitor, MarkerAfterAStartLineThatLeftTheRecentOutputDoesNotSettle) {
    const struct {
        std::size_t between;
        bool settled;
    } cases[] = {{4000, true}, {5000, false}, {300 * 1024, false}};
    for (const auto& c : cases) {
        Monitor monitor;
        // One time for all: a marker no later than the start line does not settle it.
        monitor.recordOutput("Starting MCP servers (1): tests\r\n", at(2));
        monitor.recordOutput(std::string(c.between, 'x'), at(2));
        monitor.recordOutput(marker, at(2));
        EXPECT_EQ(monitor.mcpStartupSettled(), c.settled) << c.between;
    }
}
