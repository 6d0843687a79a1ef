/*
 * Sends lines through the app and ui loggers and spdlog's default logger while standard error is
 * captured. It then checks that a registered secret and a URL's user info are masked and that
 * debug lines are dropped. It also checks that the shared ring keeps the same masked lines, with
 * default-logger lines filed under "app".
 */
#include "Log/LogMasking.h"
#include "Log/LogRing.h"
#include "Runtime/Logging.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

using namespace ostrel;

TEST(Logging, BothLoggersWriteInfoAndUpMaskedToStandardErrorAndTheRing) {
    bravik::LogMasking::registerSecret("secret-token-77");
    const auto before = std::chrono::system_clock::now();

    ::testing::internal::CaptureStderr();
    Log::app().debug("not kept");
    Log::app().info("sent secret-token-77 to https://u:p@host");
    Log::ui().warn("shown");
    spdlog::info("through the default logger");
    const std::string printed = ::testing::internal::GetCapturedStderr();

    EXPECT_EQ(printed.find("secret-token-77"), std::string::npos) << printed;
    EXPECT_NE(printed.find("[app] [info] sent <redacted> to https://<redacted>@host"),
              std::string::npos)
        << printed;
    EXPECT_EQ(printed.find("not kept"), std::string::npos);

    std::vector<std::string> kept;
    // The ring is shared, so only entries from the time taken before logging are read.
    for (const auto& entry : bravik::LogRing::shared()->entriesSince(before)) {
        kept.push_back(entry.logger + ": " + entry.message);
    }
    EXPECT_EQ(kept, (std::vector<std::string>{"app: sent <redacted> to https://<redacted>@host",
                                              "ui: shown", "app: through the default logger"}));
}
