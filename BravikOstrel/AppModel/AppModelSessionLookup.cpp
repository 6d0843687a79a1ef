#include "Agent/CodexSessionResolver.h"
#include "AppModel/AppModel.h"
#include "Backend/BugID.h"

#include <algorithm>

namespace ostrel {
namespace {

BackgroundJob<std::optional<Uuid>> canonicalSessionID(const SessionAttemptRepository& repository,
                                                      const std::string& bugID) {
    return Tasks::run(
        Worker::store,
        [](SessionAttemptRepository& attempts, const std::string& id) {
            return attempts.canonicalCodexSessionID(id);
        },
        repository, bugID);
}

} // namespace

QCoro::Task<std::optional<Uuid>> AppModel::resolvedCodexSessionID(std::string bugID) {
    const std::string id = BugID::normalized(bugID);
    if (const auto tab = terminalTabs_.tabForBugID(id); tab && tab->codexSessionID()) {
        co_return tab->codexSessionID();
    }
    if (sessionAttemptRepository_) {
        std::optional<Uuid> canonical;
        std::optional<std::string> failure;
        try {
            canonical = co_await canonicalSessionID(*sessionAttemptRepository_, id);
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (failure) {
            setErrorMessage(*failure);
            co_return std::nullopt;
        }
        if (canonical) {
            co_return canonical;
        }
    }
    if (detailShowsBug(id) && selectedDetailCodexSessionID_) {
        co_return selectedDetailCodexSessionID_;
    }
    const auto item = std::find_if(queueItems_.begin(), queueItems_.end(),
                                   [&](const auto& candidate) { return candidate.bugID == id; });
    if (item != queueItems_.end()) {
        co_return item->codexSessionID;
    }
    co_return std::nullopt;
}

QCoro::Task<std::optional<Uuid>> AppModel::resumableCodexSessionID(BugQueueItem item,
                                                                   SessionAttemptRecord attempt) {
    if (sessionAttemptRepository_) {
        std::optional<Uuid> canonical;
        try {
            canonical = co_await canonicalSessionID(*sessionAttemptRepository_, item.bugID);
        } catch (const std::exception& error) {
            setErrorMessage(error.what());
        }
        if (canonical) {
            co_return canonical;
        }
    }
    if (item.codexSessionID) {
        co_return item.codexSessionID;
    }
    if (attempt.codexSessionID) {
        co_return attempt.codexSessionID;
    }
    co_return co_await lookForAgentSession(environment_, attempt.repoPath, attempt.startedAt);
}

BackgroundJob<std::optional<Uuid>>
AppModel::lookForAgentSession(const FileLocations::Environment& environment,
                              const std::string& workingDirectory, TimePoint since) {
    return Tasks::run(
        Worker::pool,
        [](const FileLocations::Environment& variables, const std::string& cwd,
           TimePoint startedAt) -> std::optional<Uuid> {
            try {
                const auto found = CodexSessionResolver::latestSession(
                    cwd, startedAt, CodexSessionResolver::stateDatabasePath(variables));
                return found ? std::optional(found->id) : std::nullopt;
            } catch (const std::exception&) {
                return std::nullopt;
            }
        },
        environment, workingDirectory, since);
}

} // namespace ostrel
