/*
 * Reads the queue item id, session id and bug id out of a "/goal" prompt with regular expressions,
 * and posts the agent's completion comment with them through BravikClient. idsInGoal yields ids
 * only when all three are found. postCompletionComment chooses the comment text and the pull
 * request link from the status.
 */
#include "CompletionComment.h"

#include "Backend/BravikClient.h"

#include <regex>

namespace test_agent {
namespace {

// Yields the first capture group of the first match, so every pattern passed in needs one group.
std::optional<std::string> firstMatch(const std::string& text, const std::regex& pattern) {
    std::smatch match;
    if (!std::regex_search(text, match, pattern)) {
        return std::nullopt;
    }
    return match[1].str();
}

} // namespace

std::optional<GoalIDs> idsInGoal(std::string_view text) {
    const std::string goal(text);
    if (!goal.starts_with("/goal")) {
        return std::nullopt;
    }
    // The quoted value stops at the next quote; an empty pair of quotes does not match.
    const auto queueItemID = firstMatch(goal, std::regex(R"re(queue_item_id "([^"]+)")re"));
    const auto sessionID = firstMatch(goal, std::regex(R"re(session_id "([^"]+)")re"));
    // The bug id is the run of non-space characters after that phrase.
    const auto bugID = firstMatch(goal, std::regex(R"(The 8-character bug id (\S+) must)"));
    if (!queueItemID || !sessionID || !bugID) {
        return std::nullopt;
    }
    return GoalIDs{*queueItemID, *sessionID, *bugID};
}

void postCompletionComment(const GoalIDs& ids, const std::string& baseURL, const std::string& token,
                           const std::string& status) {
    const ostrel::BravikClient client{baseURL, token, ostrel::HTTPSession{}};
    // Any status other than "in_review" gets the reporter text and no pull request link.
    const bool inReview = status == "in_review";
    const std::optional<std::string> prURL =
        inReview ? std::optional<std::string>("https://git.example.com/pulls/" + ids.bugID)
                 : std::nullopt;
    client.createComment(
        ids.bugID, inReview ? "Fixed; the pull request is open." : "Needs the reporter.", "agent",
        ostrel::BravikClient::TextMap{
            {"queue_item_id", ids.queueItemID}, {"session_id", ids.sessionID}, {"status", status}},
        prURL, {});
}

} // namespace test_agent
