/*
 * Checks SessionTimeoutEvaluator::decision, which takes the current time, a session's start, last
 * output, last poll, exit time and exit code. It returns no decision or the reason the session
 * ends. With settings {1200, 15}, the cases show an idle limit of 1200 seconds and a grace of 15
 * seconds after a clean exit.
 */
#include "Agent/SessionTimeout.h"

#include <gtest/gtest.h>

using namespace ostrel;
using std::chrono::duration_cast;

namespace {

// Converts seconds from the clock's epoch into a TimePoint, keeping fractions down to the
// duration's resolution, which the 1200.001 case needs.
TimePoint at(double seconds) {
    return TimePoint(duration_cast<TimePoint::duration>(std::chrono::duration<double>(seconds)));
}

using Time = std::optional<TimePoint>;

// Any moment left out stays empty, as does the exit code.
SessionTimeoutState state(double startedAt, Time output = {}, Time poll = {}, Time exited = {},
                          std::optional<std::int32_t> code = {}) {
    return {at(startedAt), output, poll, exited, code};
}

} // namespace

TEST(SessionTimeoutEvaluator, Decides) {
    using enum SessionTimeoutDecision;
    const SessionTimeoutSettings settings{1200, 15};
    const struct {
        const char* name;
        SessionTimeoutState state;
        double now;
        std::optional<SessionTimeoutDecision> expected;
    } cases[] = {
        {"idle limit reached", state(0), 1200, std::nullopt},
        {"idle limit passed", state(0), 1200.001, idleTimeout},
        {"output restarts the clock", state(0, at(1000)), 2100, std::nullopt},
        {"idle after output", state(0, at(1000)), 2201, idleTimeout},
        {"a new comment counts as activity", state(0, at(1000), at(2000)), 2300, std::nullopt},
        {"within the grace after a clean exit", state(0, at(499), {}, at(500), 0), 515,
         std::nullopt},
        {"grace over after a clean exit", state(0, at(499), {}, at(500), 0), 515.5,
         exitWithoutCompletionComment},
        {"a failed exit waits for the idle rule", state(0, {}, {}, at(500), 1), 600, std::nullopt},
        {"an exit without status waits for the idle rule", state(0, {}, {}, at(500), {}), 600,
         std::nullopt},
        {"the idle rule applies during the grace", state(0, {}, {}, at(1195), 0), 1201,
         idleTimeout},
        {"the exit is no activity", state(0, {}, {}, at(1195), 1), 1201, idleTimeout},
        {"output before the start does not move the clock back", state(100, at(50)), 1301,
         idleTimeout},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SessionTimeoutEvaluator::decision(at(c.now), c.state, settings), c.expected)
            << c.name;
    }
}

// The failure texts are compared in full.
TEST(SessionTimeoutEvaluator, FailureReasons) {
    EXPECT_EQ(failureReason(SessionTimeoutDecision::idleTimeout),
              "Idle timeout elapsed before completion.");
    EXPECT_EQ(failureReason(SessionTimeoutDecision::exitWithoutCompletionComment),
              "Codex exited without posting a completion comment.");
}
