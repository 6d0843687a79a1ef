/*
 * Builds the command line, the environment and the external-terminal command that launch the
 * agent, and tells whether a queue item is a review follow-up. Each builder combines the login
 * shell, the resolved agent executable and the user's argument preference through AgentLaunch.
 */
#include "AppModel/AppModel.h"
#include "QueueSession/AgentLaunch.h"

#include <algorithm>

namespace ostrel {

std::vector<std::string>
AppModel::codexLaunchCommand(const std::string& workingDirectory,
                             const std::optional<Uuid>& resumeSessionID) const {
    return AgentLaunch::launchCommand(loginShellPath(), resolveCodexExecutablePath(),
                                      defaults_->text(PreferenceKey::codexArguments),
                                      workingDirectory, resumeSessionID);
}

FileLocations::Environment AppModel::codexEnvironment() const {
    return AgentLaunch::environment(environment_, token_);
}

std::string AppModel::externalTerminalCodexCommand(const std::string& workingDirectory) const {
    return AgentLaunch::externalTerminalCommand(loginShellPath(), resolveCodexExecutablePath(),
                                                userCodexArguments(workingDirectory));
}

bool AppModel::isReviewFollowUp(const std::optional<Uuid>& queueItemID) const {
    // False for a missing id or for an id not among the loaded queue items. Only an item with the
    // addressReview goal flow counts.
    return queueItemID &&
           std::any_of(queueItems_.begin(), queueItems_.end(), [&](const BugQueueItem& item) {
               return item.id == *queueItemID && item.goalFlow == QueueItemGoalFlow::addressReview;
           });
}

} // namespace ostrel
