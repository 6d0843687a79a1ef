#pragma once

#include "Common/DateTime.h"
#include "Common/Uuid.h"

#include <array>
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

// Where one run of the agent stands. Stored by its raw value, which is the case name.
enum class SessionAttemptState { created, running, completed, failed, exited };

inline constexpr std::array allSessionAttemptStates = {
    SessionAttemptState::created, SessionAttemptState::running, SessionAttemptState::completed,
    SessionAttemptState::failed, SessionAttemptState::exited};

std::string rawValue(SessionAttemptState state);
// Exact, case-sensitive; any other text gives nothing.
std::optional<SessionAttemptState> parseSessionAttemptState(std::string_view text);

// A JSON string holding the raw value; an unknown text fails.
void to_json(nlohmann::json& json, SessionAttemptState state);
void from_json(const nlohmann::json& json, SessionAttemptState& state);

// One run of the agent on one bug. The field order is shared with the application.
struct SessionAttemptRecord {
    Uuid id;
    std::optional<Uuid> queueItemID; // absent for a session outside the queues
    std::int64_t attemptNumber = 0;
    std::string bugID;
    std::string repoPath;
    std::optional<std::string> agentWorkspacePath;
    std::string transcriptANSIPath;
    std::string transcriptTextPath;
    std::string goalText;
    std::string completionMarker;
    std::optional<Uuid> codexSessionID;
    std::optional<std::int32_t> pid;
    SessionAttemptState state = SessionAttemptState::created;
    std::optional<std::int32_t> exitCode;
    TimePoint startedAt;
    std::optional<TimePoint> lastOutputAt;
    std::optional<TimePoint> endedAt;
    std::optional<Uuid> completionCommentID;
    std::optional<TimePoint> completionCommentCreatedAt;
    std::optional<std::string> failureReason;
    // Whether the goal this attempt had to send into its conversation was sent in full. None
    // for an attempt that had none to send (a manual session, the resume of a conversation
    // that had its goal) and for every attempt stored before this was kept: their
    // conversations count as having had their goal.
    std::optional<bool> goalSent;

    friend bool operator==(const SessionAttemptRecord&, const SessionAttemptRecord&) = default;
};

} // namespace ostrel
