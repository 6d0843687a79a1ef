/*
 * Builds the goal texts an agent receives at the start of a queue session. GoalContext stores the
 * session's inputs and standardizes the worktree root once, in its constructor. The short id,
 * branch name and worktree path are derived on each call from the naming rules. build and
 * buildReviewFollowup concatenate numbered steps from these values, and verificationGoal makes a
 * short text from four plain strings.
 */
#include "Agent/GoalBuilder.h"

#include "Agent/WorktreeNaming.h"
#include "Backend/BugID.h"
#include "Common/Unicode.h"

namespace ostrel {
namespace {

std::string lowercasedID(const Uuid& id) {
    // Ids are written in lower case in every goal text, whatever case toString gives.
    return unicode::lowercased(id.toString());
}

} // namespace

// Standardizing here means worktreePath() gives the same path GitWorktreePreparer computes, since
// it standardizes the root the same way.
GoalContext::GoalContext(Uuid queueItemID, Uuid sessionID, std::string appName,
                         std::string bundleID, std::string bugID, std::string bugShareURL,
                         std::string repoPath, std::string worktreeRootPath, std::string baseBranch,
                         std::string investigationInstructionsPath,
                         std::string reproduceInstructionPath,
                         std::string completionInstructionsPath, std::optional<std::string> prURL)
    : queueItemID_(queueItemID), sessionID_(sessionID), appName_(std::move(appName)),
      bundleID_(std::move(bundleID)), bugID_(std::move(bugID)),
      bugShareURL_(std::move(bugShareURL)), repoPath_(std::move(repoPath)),
      worktreeRootPath_(WorktreeNaming::standardizedPath(worktreeRootPath)),
      baseBranch_(std::move(baseBranch)),
      investigationInstructionsPath_(std::move(investigationInstructionsPath)),
      reproduceInstructionPath_(std::move(reproduceInstructionPath)),
      completionInstructionsPath_(std::move(completionInstructionsPath)), prURL_(std::move(prURL)) {
}

std::string GoalContext::shortBugID() const {
    // The normalized form is the same one preparation and cleanup check as a safe folder name.
    return BugID::normalized(bugID_);
}

std::string GoalContext::worktreeBranchName() const {
    return WorktreeNaming::branchName(appName_, bugID_);
}

std::string GoalContext::worktreePath() const {
    return WorktreeNaming::worktreePath(worktreeRootPath_, appName_, bugID_);
}

namespace GoalBuilder {

std::string build(const GoalContext& context) {
    // Computed once and used in three steps, so the status step, the naming rule and the PR title
    // all name the same id.
    const std::string shortID = context.shortBugID();
    // The text starts with /goal on its own line, followed by one numbered step per line, each
    // ending in a newline. The share URL and the two ids are lowercased, while paths, branch and
    // app names go in unchanged.
    return "/goal\n"
           "1. First, before reading or acting on the bug, use `mcp__bravik__update_bug_status` "
           "to set bug " +
           shortID +
           " to status \"investigate\"; do this even if the report is incomplete.\n"
           "2. Investigate this bug: " +
           unicode::lowercased(context.bugShareURL()) + " according to these instructions " +
           context.investigationInstructionsPath() +
           "\n"
           "3. If the bug has sufficient information, create parent directory " +
           context.worktreeRootPath() + " if needed, then start feature branch " +
           context.worktreeBranchName() + " in fresh worktree " + context.worktreePath() +
           " off of the latest " + context.baseBranch() + ". The 8-character bug id " + shortID +
           " must be present in both the git branch name and the worktree directory name. Do "
           "not create a branch or worktree for this bug under any other name.\n"
           "4. Reproduce the bug off of TOT main according to " +
           context.reproduceInstructionPath() +
           "\n"
           "5. Identify the root cause and implement the fix.\n"
           "6. Use computer use again on the same repro flow to show the bug is fixed.\n"
           "7. Don't stop until you have a screen recording from the display containing " +
           context.appName() +
           "'s app window, showing the original bug not reproducing and the app behaving "
           "correctly.\n"
           "8. Open a PR for your fix to the " +
           context.baseBranch() + " branch. The PR title must include the 8-character bug id " +
           shortID +
           ".\n"
           "9. Finally, post a completion comment to the bug following: " +
           context.completionInstructionsPath() + ". Use queue_item_id \"" +
           lowercasedID(context.queueItemID()) + "\", session_id \"" +
           lowercasedID(context.sessionID()) + "\", and the PR URL you opened.\n";
}

std::string buildReviewFollowup(const GoalContext& context) {
    const std::string shortID = context.shortBugID();
    // Without a stored PR URL, the step tells the agent where to find the PR instead.
    const std::string pullRequest =
        context.prURL().value_or("the bug's `pr_url` or the PR link in existing comments");
    // Unlike build, this text keeps the bug in "in_review", reuses the existing PR branch and
    // worktree, and asks for updates to the existing PR rather than a new one.
    return "/goal\n"
           "1. This is an in-review follow-up. Keep bug " +
           shortID +
           " in status \"in_review\"; do not move it to \"investigate\" while addressing review "
           "feedback.\n"
           "2. Load the full bug " +
           unicode::lowercased(context.bugShareURL()) +
           " with Bravik MCP, including all comments, attachments, logs, and metadata; treat "
           "the latest user comments as the requested changes.\n"
           "3. Find the open PR for this bug using " +
           pullRequest +
           ". Inspect the PR description, changed files, review comments, conversation "
           "comments, unresolved threads, and failing checks for additional requested work.\n"
           "4. Use worktree " +
           context.worktreePath() + " under parent directory " + context.worktreeRootPath() +
           ". Use the existing PR branch when possible; if you must create a branch, use " +
           context.worktreeBranchName() + ". The 8-character bug id " + shortID +
           " must be present in any new git branch name and worktree directory name. Do not "
           "create a worktree for this bug anywhere else, and do not open a new PR unless no PR "
           "exists.\n"
           "5. Use computer use on the relevant repro or verification flow, on the display "
           "containing " +
           context.appName() +
           "'s app window, to show the requested changes behave correctly.\n"
           "6. Push updates to the existing PR. If no PR exists and you must open one, its "
           "title must include the 8-character bug id " +
           shortID +
           ".\n"
           "7. Finally, post a completion comment to the bug following: " +
           context.completionInstructionsPath() + ". Use queue_item_id \"" +
           lowercasedID(context.queueItemID()) + "\", session_id \"" +
           lowercasedID(context.sessionID()) + "\", and the PR URL you updated.\n";
}

} // namespace GoalBuilder

namespace M3GoalTextBuilder {

std::string verificationGoal(const std::string& appName, const std::string& baseBranch,
                             const std::string& bugTitle, const std::string& bugURL) {
    // The four values go in unchanged, each on its own line after the fixed instructions, and the
    // text ends with a blank line.
    return "/goal M3 runner verification only. Do not modify files, create branches, commit, "
           "or run commands beyond pwd unless asked. Confirm you are in the mapped repository, "
           "then wait for user input.\n"
           "App: " +
           appName + "\nBranch: " + baseBranch + "\nBug title: " + bugTitle +
           "\nBug URL: " + bugURL + "\n\n";
}

} // namespace M3GoalTextBuilder
} // namespace ostrel
