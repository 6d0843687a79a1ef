#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace test_agent {

// What a queue session's goal tells the agent to quote in its completion comment.
struct GoalIDs {
    std::string queueItemID;
    std::string sessionID;
    std::string bugID; // the short id
};

// The ids of a "/goal" text, as the application's goal texts give them; none for any other
// text.
std::optional<GoalIDs> idsInGoal(std::string_view text);

// Posts the completion comment that the application's instruction file describes to the
// backend at `baseURL`, authorised with `token`: author "agent", metadata with the two ids and
// `status` ("in_review" or "investigate"), and a pull request with "in_review". Throws what
// the request throws.
void postCompletionComment(const GoalIDs& ids, const std::string& baseURL, const std::string& token,
                           const std::string& status);

} // namespace test_agent
