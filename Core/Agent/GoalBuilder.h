#pragma once

#include "Common/Uuid.h"

#include <optional>
#include <string>

namespace ostrel {

// Everything a queue session's goal text is built from.
class GoalContext {
public:
    GoalContext(Uuid queueItemID, Uuid sessionID, std::string appName, std::string bundleID,
                std::string bugID, std::string bugShareURL, std::string repoPath,
                std::string worktreeRootPath, std::string baseBranch,
                std::string investigationInstructionsPath, std::string reproduceInstructionPath,
                std::string completionInstructionsPath, std::optional<std::string> prURL);

    const Uuid& queueItemID() const { return queueItemID_; }
    // The id the completion comment must carry as "session_id".
    const Uuid& sessionID() const { return sessionID_; }
    const std::string& appName() const { return appName_; }
    const std::string& bundleID() const { return bundleID_; }
    const std::string& bugID() const { return bugID_; }
    const std::string& bugShareURL() const { return bugShareURL_; }
    const std::string& repoPath() const { return repoPath_; }
    // Standardized, whatever form was passed.
    const std::string& worktreeRootPath() const { return worktreeRootPath_; }
    const std::string& baseBranch() const { return baseBranch_; }
    const std::string& investigationInstructionsPath() const {
        return investigationInstructionsPath_;
    }
    const std::string& reproduceInstructionPath() const { return reproduceInstructionPath_; }
    const std::string& completionInstructionsPath() const { return completionInstructionsPath_; }
    const std::optional<std::string>& prURL() const { return prURL_; }

    std::string shortBugID() const;
    std::string worktreeBranchName() const;
    std::string worktreePath() const;

    bool operator==(const GoalContext&) const = default;

private:
    Uuid queueItemID_;
    Uuid sessionID_;
    std::string appName_;
    std::string bundleID_;
    std::string bugID_;
    std::string bugShareURL_;
    std::string repoPath_;
    std::string worktreeRootPath_;
    std::string baseBranch_;
    std::string investigationInstructionsPath_;
    std::string reproduceInstructionPath_;
    std::string completionInstructionsPath_;
    std::optional<std::string> prURL_;
};

// The "/goal" texts typed into the agent's terminal at the start of a queue session.
namespace GoalBuilder {

// For a queue item whose goal flow is fixing the bug.
std::string build(const GoalContext& context);

// For a bug in review whose pull request has review feedback.
std::string buildReviewFollowup(const GoalContext& context);

} // namespace GoalBuilder

// A short text that asks the agent only to confirm where it is.
namespace M3GoalTextBuilder {

std::string verificationGoal(const std::string& appName, const std::string& baseBranch,
                             const std::string& bugTitle, const std::string& bugURL);

} // namespace M3GoalTextBuilder
} // namespace ostrel
