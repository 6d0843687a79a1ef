#include "BugReport/Support/ReportTestSupport.h"
#include "Log/LogMasking.h"
#include "Log/LogSnapshot.h"
#include "Reporter/Bravik.h"

#include <gtest/gtest.h>

using namespace bravik;
using namespace bravik::testing;
using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::system_clock;

const std::string fixedHeader = "=== Bravik report ===\n"
                                "timestamp: 2026-03-01T10:20:30Z\n"
                                "bundle_id: org.example.Notes\n"
                                "app_version: 1.4.2\n"
                                "build: unknown\n"
                                "os: Linux 6.1.0\n"
                                "device: ThinkPad X1\n"
                                "host: devbox\n"
                                "locale: en_US\n"
                                "===========================\n";

// Writes one entry as if it was logged `before` the fixed time.
void write(LogRing& ring, Clock::duration before, const std::string& message,
           spdlog::level::level_enum level = spdlog::level::info, const char* logger = "app") {
    spdlog::details::log_msg entry(spdlog::source_loc{}, logger, level, message);
    entry.time = fixedTime() - before;
    ring.log(entry);
}

std::string snapshot(LogRing* ring, std::int64_t maxBytes, bool includeLogs = true,
                     std::chrono::duration<double> lookback = 1h) {
    return LogSnapshot::make(fixedFacts(), fixedTime(), ring, lookback, maxBytes, includeLogs);
}

} // namespace

TEST(LogSnapshot, TheHeader) {
    EXPECT_EQ(LogSnapshot::header(fixedFacts(), fixedTime()), fixedHeader);

    ReportFacts sparse = fixedFacts();
    sparse.bundleId.reset();
    sparse.appVersion.reset();
    sparse.hostName.reset();
    sparse.deviceModel.clear();
    EXPECT_EQ(LogSnapshot::header(sparse, fixedTime()), "=== Bravik report ===\n"
                                                        "timestamp: 2026-03-01T10:20:30Z\n"
                                                        "bundle_id: unknown\n"
                                                        "app_version: unknown\n"
                                                        "build: unknown\n"
                                                        "os: Linux 6.1.0\n"
                                                        "device: \n"
                                                        "locale: en_US\n"
                                                        "===========================\n");
}

TEST(LogSnapshot, LinesInRingOrderWithinTheLookback) {
    LogRing ring(LogRing::Limits{2h, 1 << 20});
    write(ring, 90min, "too old");
    write(ring, 30min, "saved", spdlog::level::info);
    write(ring, 10min, "line one\nline two", spdlog::level::warn, "ui");
    write(ring, 0min, "bad \xff byte", spdlog::level::err);
    EXPECT_EQ(snapshot(&ring, 1 << 20),
              fixedHeader +
                  "2026-03-01T09:50:30.456Z [INFO] org.example.Notes:app saved\n"
                  "2026-03-01T10:10:30.456Z [NOTICE] org.example.Notes:ui line one\nline two\n"
                  "2026-03-01T10:20:30.456Z [ERROR] org.example.Notes:app bad \xEF\xBF\xBD byte\n");
    EXPECT_EQ(snapshot(&ring, 1 << 20, false), fixedHeader);
}

TEST(LogSnapshot, LevelNames) {
    const struct {
        spdlog::level::level_enum level;
        const char* name;
    } cases[] = {
        {spdlog::level::trace, "DEBUG"}, {spdlog::level::debug, "DEBUG"},
        {spdlog::level::info, "INFO"},   {spdlog::level::warn, "NOTICE"},
        {spdlog::level::err, "ERROR"},   {spdlog::level::critical, "FAULT"},
        {spdlog::level::off, "?"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LogSnapshot::levelName(c.level), c.name);
    }
}

// The budget holds the whole attachment: the header first, then whole lines until one does
// not fit.
TEST(LogSnapshot, HeldToTheBudgetInWholeLines) {
    LogRing ring(LogRing::Limits{2h, 1 << 20});
    write(ring, 3min, "first");
    write(ring, 2min, std::string(200, 'x'));
    write(ring, 1min, "short");
    const std::string first = "2026-03-01T10:17:30.456Z [INFO] org.example.Notes:app first\n";
    const auto header = static_cast<std::int64_t>(fixedHeader.size());
    const auto firstSize = static_cast<std::int64_t>(first.size());
    const struct {
        const char* what;
        std::int64_t maxBytes;
        std::string expected;
    } cases[] = {
        {"the first line fits exactly", header + firstSize, fixedHeader + first},
        {"one byte less", header + firstSize - 1, fixedHeader},
        {"a long line ends the log though a short one follows", header + firstSize + 100,
         fixedHeader + first},
        {"a header over the cap goes whole", 10, fixedHeader},
        {"no budget at all", 0, fixedHeader},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(snapshot(&ring, c.maxBytes), c.expected) << c.what;
    }
}

TEST(LogSnapshot, WithoutARingOneFailureLine) {
    EXPECT_EQ(snapshot(nullptr, 1 << 20),
              fixedHeader + "Failed to read the last hour of this application's log: no log ring is installed.\n");
    EXPECT_EQ(snapshot(nullptr, 10), fixedHeader);
}

// Entries that reached the ring unmasked (logged before a secret was registered, or written
// past the masking sink) are masked when the snapshot is taken: no secret leaves the process.
TEST(LogSnapshot, HoldsNoSecret) {
    Bravik::shared().configure(
        {.endpoint = QUrl("https://bugs.example.com"), .apiKey = QStringLiteral("rk_live_5ecret")});
    LogMasking::registerSecret("admin-t0ken");
    const struct {
        const char* message;
        const char* secret;
    } cases[] = {
        {"GET /v1/apps Authorization: Bearer admin-t0ken", "admin-t0ken"},
        {"sent with bearer tok-123 to the backend", "tok-123"},
        {"header x-api-key: rk_live_5ecret", "rk_live_5ecret"},
        {"configured with rk_live_5ecret", "rk_live_5ecret"},
        {"env BRAVIK_ADMIN_TOKEN=env-secret PATH=/bin", "env-secret"},
        {"Authorization: Basic dXNlcjpwYXNz", "dXNlcjpwYXNz"},
        {"fetching https://user:pa55@bugs.example.com/v1", "pa55"},
        {"the admin token admin-t0ken expired", "admin-t0ken"},
    };
    LogRing ring(LogRing::Limits{2h, 1 << 20});
    for (const auto& c : cases) {
        write(ring, 1min, c.message);
    }
    const std::string attachment = snapshot(&ring, 1 << 20);
    for (const auto& c : cases) {
        EXPECT_EQ(attachment.find(c.secret), std::string::npos) << c.message;
    }
    EXPECT_NE(attachment.find("configured with <redacted>"), std::string::npos) << attachment;
}
