#pragma once

#include "Backend/WireRecords.h"
#include "Common/DateTime.h"
#include "Common/Uuid.h"

#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// What completion polling knows of one queue session.
struct CompletionPollState {
    // Given to the agent as "session_id".
    Uuid sessionID;
    // Given to the agent as "queue_item_id".
    Uuid queueItemID;
    std::string bugID;
    TimePoint startedAt;
    // Kept by the caller from poll to poll; the detector does not read it.
    std::optional<TimePoint> lastSeenCommentCreatedAt;

    bool operator==(const CompletionPollState&) const = default;
};

enum class CompletionOutcome { completed, investigate };

struct CompletionDetection {
    BKCommentDTO comment;
    CompletionOutcome outcome = CompletionOutcome::completed;

    bool operator==(const CompletionDetection&) const = default;
};

// Recognises the agent's completion comment of one session among a bug's comments.
namespace CompletionDetector {

// The first matching comment, in the given order, with what it says.
std::optional<CompletionDetection> detectOutcome(const std::vector<BKCommentDTO>& comments,
                                                 const CompletionPollState& state);

// The completion comment when the session completed; nothing when it asks to investigate.
std::optional<BKCommentDTO> detectCompletion(const std::vector<BKCommentDTO>& comments,
                                             const CompletionPollState& state);

} // namespace CompletionDetector
} // namespace ostrel
