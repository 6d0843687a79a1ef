/*
 * Checks how CompletionDetector reads the agent's comment on a bug. A comment counts only when its
 * author type is exactly agent and its metadata object names the polled state's queue item and
 * session in either letter case. It must also be created no more than five seconds before the
 * session's start; its status string then picks the outcome. detectOutcome returns the first
 * counting comment in list order with its outcome, and detectCompletion returns that comment only
 * when the outcome is completed.
 */
#include "Agent/CompletionDetector.h"

#include <gtest/gtest.h>

using namespace ostrel;
using std::chrono::milliseconds;

namespace {

const Uuid queueItemID = *Uuid::parse("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
const Uuid sessionID = *Uuid::parse("A1B2C3D4-0000-4000-8000-00000000ABCD");
const TimePoint startedAt = TimePoint(std::chrono::seconds(1'800'000'000));
// The poll state every test checks against: the session and queue item above, bug 3f2a9c1b and the
// start time.
const CompletionPollState state{sessionID, queueItemID, "3f2a9c1b", startedAt, std::nullopt};

// The default ids are the lower-case spellings of sessionID and queueItemID.
JSONValue metadata(const std::string& status,
                   const std::string& queueItem = "3f2504e0-4f89-11d3-9a0c-0305e82c3301",
                   const std::string& session = "a1b2c3d4-0000-4000-8000-00000000abcd") {
    return JSONValue::object({{"queue_item_id", JSONValue::string(queueItem)},
                              {"session_id", JSONValue::string(session)},
                              {"status", JSONValue::string(status)}});
}

// By default an agent comment made three minutes after the start, well inside the accepted window.
BKCommentDTO comment(std::optional<JSONValue> meta, std::optional<std::string> author = "agent",
                     TimePoint createdAt = startedAt + std::chrono::minutes(3),
                     const std::string& body = "Fixed") {
    BKCommentDTO result;
    result.id = Uuid::random();
    result.bugID = "3f2a9c1b";
    result.body = body;
    result.createdAt = createdAt;
    result.updatedAt = createdAt;
    result.authorType = std::move(author);
    result.metadata = std::move(meta);
    return result;
}

// Runs detectOutcome on a single comment and keeps only its outcome.
std::optional<CompletionOutcome> outcome(const BKCommentDTO& single) {
    const auto detection = CompletionDetector::detectOutcome({single}, state);
    return detection ? std::optional(detection->outcome) : std::nullopt;
}

} // namespace

TEST(CompletionDetector, ReadsTheStatusOfTheSessionsComment) {
    using enum CompletionOutcome;
    // The status is trimmed of spaces, tabs and newlines and compared without regard to case, with
    // a space or an underscore between the words; in-review, inreview, done and the empty string
    // give no outcome.
    const struct {
        const char* status;
        std::optional<CompletionOutcome> expected;
    } cases[] = {
        {"in_review", completed},
        {"In Review", completed},
        {" \n IN_REVIEW\t\n", completed},
        {"investigate", investigate},
        {"Investigate ", investigate},
        {"in-review", std::nullopt},
        {"inreview", std::nullopt},
        {"done", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(comment(metadata(c.status))), c.expected) << c.status;
    }
}

TEST(CompletionDetector, OnlyTheAgentsCommentForThisSessionMatches) {
    // Unlike the status, the ids are not trimmed, and the author type is compared
    // case-sensitively. The window is inclusive: exactly 5 s before the start still counts, while
    // 5.001 s before does not.
    const struct {
        const char* name;
        BKCommentDTO comment;
        bool matches;
    } cases[] = {
        {"upper-case ids",
         comment(metadata("in_review", "3F2504E0-4F89-11D3-9A0C-0305E82C3301",
                          "A1B2C3D4-0000-4000-8000-00000000ABCD")),
         true},
        {"id with a leading blank",
         comment(metadata("in_review", " 3f2504e0-4f89-11d3-9a0c-0305e82c3301")), false},
        {"another session",
         comment(metadata("in_review", "3f2504e0-4f89-11d3-9a0c-0305e82c3301",
                          "a1b2c3d4-0000-4000-8000-00000000abce")),
         false},
        {"author in another case", comment(metadata("in_review"), "Agent"), false},
        {"user comment", comment(metadata("in_review"), "user"), false},
        {"no author", comment(metadata("in_review"), std::nullopt), false},
        {"no metadata", comment(std::nullopt), false},
        {"metadata as a string", comment(JSONValue::string("in_review")), false},
        {"status as a number",
         comment(JSONValue::object({{"queue_item_id", JSONValue::string(queueItemID.toString())},
                                    {"session_id", JSONValue::string(sessionID.toString())},
                                    {"status", JSONValue::number(1)}})),
         false},
        {"exactly five seconds before the start",
         comment(metadata("in_review"), "agent", startedAt - std::chrono::seconds(5)), true},
        {"more than five seconds before the start",
         comment(metadata("in_review"), "agent", startedAt - milliseconds(5001)), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(outcome(c.comment).has_value(), c.matches) << c.name;
    }
}

TEST(CompletionDetector, TheFirstMatchingCommentDecides) {
    // An empty list has no outcome.
    EXPECT_EQ(CompletionDetector::detectOutcome({}, state), std::nullopt);

    const auto userComment = comment(metadata("in_review"), "user");
    const auto investigate = comment(metadata("investigate"), "agent",
                                     startedAt + std::chrono::minutes(1), "Needs more info");
    const auto completed = comment(metadata("in_review"));
    // The user comment is skipped, and the agent's first comment, the investigate one, decides
    // although a completing one follows. So detectCompletion finds nothing here, but returns the
    // completing comment when it comes first.
    EXPECT_EQ(CompletionDetector::detectOutcome({userComment, investigate, completed}, state),
              (CompletionDetection{investigate, CompletionOutcome::investigate}));
    EXPECT_EQ(CompletionDetector::detectCompletion({userComment, investigate, completed}, state),
              std::nullopt);
    EXPECT_EQ(CompletionDetector::detectCompletion({userComment, completed, investigate}, state),
              completed);
}
