/*
 * Picks out, from a bug's comments, the agent's status comment for one queue session.
 * `detectOutcome` skips comments created more than five seconds before the start. `outcomeOf` then
 * accepts only agent comments whose metadata names both the queue item and the session, and maps
 * their status. `detectCompletion` narrows the result to the completed outcome.
 */
#include "Agent/CompletionDetector.h"

#include "Common/Unicode.h"

#include <chrono>

namespace ostrel::CompletionDetector {
namespace {

std::optional<std::string> stringMember(const JSONValue::Object& object, const std::string& key) {
    const auto member = object.find(key);
    return member == object.end() ? std::nullopt : member->second.stringValue();
}

// Both sides are lowercased, so an id written in upper case still matches; an absent value never
// matches.
bool namesID(const std::optional<std::string>& value, const Uuid& id) {
    return value && unicode::lowercased(*value) == unicode::lowercased(id.toString());
}

std::optional<CompletionOutcome> outcomeOfStatus(const std::optional<std::string>& status) {
    if (!status) {
        return std::nullopt;
    }
    // Trimmed and lowercased first: " In Review\n" becomes "in review", which is completed. Any
    // other status yields nothing.
    const std::string normalized = unicode::lowercased(unicode::trimWhitespaceAndNewlines(*status));
    if (normalized == "in_review" || normalized == "in review") {
        return CompletionOutcome::completed;
    }
    if (normalized == "investigate") {
        return CompletionOutcome::investigate;
    }
    return std::nullopt;
}

std::optional<CompletionOutcome> outcomeOf(const BKCommentDTO& comment,
                                           const CompletionPollState& state) {
    if (comment.authorType != "agent" || !comment.metadata) {
        return std::nullopt;
    }
    const JSONValue::Object* metadata = comment.metadata->objectValue();
    // Metadata that is not an object, or that names a different queue item or session, rules the
    // comment out.
    if (metadata == nullptr ||
        !namesID(stringMember(*metadata, "queue_item_id"), state.queueItemID) ||
        !namesID(stringMember(*metadata, "session_id"), state.sessionID)) {
        return std::nullopt;
    }
    return outcomeOfStatus(stringMember(*metadata, "status"));
}

} // namespace

std::optional<CompletionDetection> detectOutcome(const std::vector<BKCommentDTO>& comments,
                                                 const CompletionPollState& state) {
    // Comments from shortly before the start still count.
    const TimePoint earliest = state.startedAt - std::chrono::seconds(5);
    for (const BKCommentDTO& comment : comments) {
        if (comment.createdAt < earliest) {
            continue;
        }
        // A comment whose ids match but whose status is unrecognised does not end the scan; later
        // comments are still checked.
        if (const auto outcome = outcomeOf(comment, state)) {
            return CompletionDetection{comment, *outcome};
        }
    }
    return std::nullopt;
}

std::optional<BKCommentDTO> detectCompletion(const std::vector<BKCommentDTO>& comments,
                                             const CompletionPollState& state) {
    const auto detection = detectOutcome(comments, state);
    // An investigate outcome returns nothing here, just as when there is no comment at all.
    if (detection && detection->outcome == CompletionOutcome::completed) {
        return detection->comment;
    }
    return std::nullopt;
}

} // namespace ostrel::CompletionDetector
