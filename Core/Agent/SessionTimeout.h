#pragma once

#include "Common/DateTime.h"

#include <cstdint>
#include <optional>
#include <string>

namespace ostrel {

struct SessionTimeoutSettings {
    // Longest allowed time without any sign of progress.
    double idleTimeoutSeconds = 0;
    // How long after a clean exit of the agent its completion comment may still arrive.
    double postExitCommentGraceSeconds = 0;

    bool operator==(const SessionTimeoutSettings&) const = default;
};

struct SessionTimeoutState {
    TimePoint startedAt;
    std::optional<TimePoint> lastOutputAt;
    // The last completion poll that found a comment not seen before.
    std::optional<TimePoint> lastCommentPollWithNewCommentAt;
    std::optional<TimePoint> exitedAt;
    std::optional<std::int32_t> exitCode;

    bool operator==(const SessionTimeoutState&) const = default;
};

enum class SessionTimeoutDecision { idleTimeout, exitWithoutCompletionComment };

// The reason stored with the failed queue item and session attempt.
std::string failureReason(SessionTimeoutDecision decision);

// Decides whether a stalled queue session has to be failed; the caller acts on it.
namespace SessionTimeoutEvaluator {

// Nothing when the session may go on.
std::optional<SessionTimeoutDecision> decision(TimePoint now, const SessionTimeoutState& state,
                                               const SessionTimeoutSettings& settings);

} // namespace SessionTimeoutEvaluator
} // namespace ostrel
