#include "Agent/SessionTimeout.h"

#include <algorithm>
#include <chrono>

namespace ostrel {
namespace {

double secondsBetween(TimePoint earlier, TimePoint later) {
    return std::chrono::duration<double>(later - earlier).count();
}

} // namespace

std::string failureReason(SessionTimeoutDecision decision) {
    switch (decision) {
    case SessionTimeoutDecision::idleTimeout:
        return "Idle timeout elapsed before completion.";
    case SessionTimeoutDecision::exitWithoutCompletionComment:
        return "Codex exited without posting a completion comment.";
    }
    return {};
}

namespace SessionTimeoutEvaluator {

std::optional<SessionTimeoutDecision> decision(TimePoint now, const SessionTimeoutState& state,
                                               const SessionTimeoutSettings& settings) {
    // Only a clean exit waits for the comment; any other exit is left to the idle rule and
    // to the caller's own handling of the exit.
    if (state.exitedAt && state.exitCode == 0 &&
        secondsBetween(*state.exitedAt, now) > settings.postExitCommentGraceSeconds) {
        return SessionTimeoutDecision::exitWithoutCompletionComment;
    }
    TimePoint lastActivity = state.startedAt;
    for (const auto& activity : {state.lastOutputAt, state.lastCommentPollWithNewCommentAt}) {
        if (activity) {
            lastActivity = std::max(lastActivity, *activity);
        }
    }
    if (secondsBetween(lastActivity, now) > settings.idleTimeoutSeconds) {
        return SessionTimeoutDecision::idleTimeout;
    }
    return std::nullopt;
}

} // namespace SessionTimeoutEvaluator
} // namespace ostrel
