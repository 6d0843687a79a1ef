#include "AppModel/AppModel.h"
#include "QueueSession/InterruptionStatus.h"
#include "Runtime/FreedMemory.h"

#include <algorithm>

namespace ostrel {
namespace {

std::string exitBanner(std::int32_t status) {
    return "[Codex exited with status " + std::to_string(status) + "]";
}

// What the exit leaves to do for a session still watched for its completion.
enum class AfterExit { nothing, finalCheck, cancel, fail };

// Where to look for the conversation of an agent that exited before its capture found it.
struct UnclaimedConversation {
    std::string bugID;
    std::string workingDirectory;
    TimePoint startedAt;
    std::optional<Uuid> queueItemID;
};

} // namespace

void AppModel::handleResumeTabExit(TerminalTab& tab, std::int32_t status, TimePoint date) {
    tab.appendBanner(exitBanner(status));
    tab.setIsRunning(false);
    tab.exitedAt = date;
    tab.exitCode = status;
    if (tab.attemptID && sessionAttemptRepository_) {
        Tasks::detach(
            Worker::store,
            [](SessionAttemptRepository& attempts, const Uuid& id, std::int32_t code,
               TimePoint endedAt) {
                if (code == 0) {
                    attempts.markExited(id, 0, endedAt);
                } else {
                    attempts.markFailed(
                        id, "Codex exited with status " + std::to_string(code) + ".", endedAt);
                }
            },
            *sessionAttemptRepository_, *tab.attemptID, status, date);
    }
    // Its capture ends with the tab: an agent that died at once leaves its conversation to
    // this last look rather than to the next session's capture.
    if (tab.attemptID && !tab.codexSessionID()) {
        startTask("agent session claim", [this, bugID = tab.bugID(),
                                          folder = tab.request().repoPath,
                                          startedAt = tab.startedAt(), itemID = tab.queueItemID(),
                                          attemptID = *tab.attemptID] {
            return claimAgentSessionAfterExit(bugID, folder, startedAt, itemID, attemptID);
        });
    }
    terminalTabs_.closeTab(tab.id(), false, true);
}

void AppModel::handleRunnerExited(const Uuid& sessionID, std::int32_t exitCode, TimePoint date) {
    // What the session's output passed through and the threads that carried it left freed.
    giveFreedMemoryBack();
    // The runner has decoded the wait status already: this is the status, or 128 plus the
    // signal number. Decoding it again would turn 128 into 0.
    const std::int32_t status = exitCode;
    if (const auto tab = terminalTabs_.tabForSessionID(sessionID);
        tab && tab->kind() == TerminalTab::Kind::resume) {
        handleResumeTabExit(*tab, status, date);
        return;
    }
    const bool active = isActiveSession(sessionID);
    const bool watched = activeCompletionState_ && activeCompletionState_->sessionID == sessionID;
    if (!active && !watched) {
        return;
    }
    const bool stoppedByUser = manualQueueStopSessionID_ == sessionID;
    const bool advances = active && !activeCompletionState_ && !stoppedByUser;
    std::optional<Uuid> itemID = activeSessionQueueItemID_;
    if (!itemID && activeTerminalRequest_) {
        itemID = activeTerminalRequest_->queueItemID;
    }
    std::optional<std::string> bugID;
    if (activeCompletionState_) {
        bugID = activeCompletionState_->bugID;
    } else if (itemID) {
        if (const auto item = std::ranges::find(queueItems_, *itemID, &BugQueueItem::id);
            item != queueItems_.end()) {
            bugID = item->bugID;
        }
    }

    appendSessionBanner(sessionID, exitBanner(status));
    if (activeSessionID_ == sessionID || watched) {
        activeExitedAt_ = date;
        activeExitCode_ = status;
    }
    if (activeAttemptID_) {
        const Uuid attemptID = *activeAttemptID_;
        AfterExit afterExit = AfterExit::nothing;
        std::optional<CompletionPollState> state;
        std::optional<Uuid> watchedItemID;
        bool reviewFollowUp = false;
        if (watched) {
            state = activeCompletionState_;
            watchedItemID = activeSessionQueueItemID_;
            if (status == 0) {
                afterExit = AfterExit::finalCheck;
            } else if (watchedItemID && isInterruptionStatus(status)) {
                afterExit = AfterExit::cancel;
                reviewFollowUp = isReviewFollowUp(*watchedItemID);
                applyLocalCancellation(*watchedItemID, state->bugID, date);
            } else if (watchedItemID) {
                afterExit = AfterExit::fail;
            }
        }
        // An agent that dies right after its start may exit before its capture found its
        // conversation. Left unclaimed, that conversation would be the first one the next
        // bug's capture finds: it is claimed in this task, before anything that follows the
        // exit can start the next bug.
        std::optional<UnclaimedConversation> unclaimed;
        if (const auto tab = terminalTabs_.tabForSessionID(sessionID);
            tab && tab->attemptID == attemptID && !tab->codexSessionID()) {
            unclaimed = UnclaimedConversation{tab->bugID(), tab->request().repoPath,
                                              tab->startedAt(), tab->queueItemID()};
        }
        // One task, so that what follows the exit is stored after it: a failure or a
        // completion written first would be overwritten by "exited".
        startTask("session exit",
                  [this, repository = sessionAttemptRepository_, attemptID, status, date, afterExit,
                   state, watchedItemID, reviewFollowUp, unclaimed]() -> QCoro::Task<> {
                      if (repository) {
                          try {
                              co_await Tasks::run(
                                  Worker::store,
                                  [](SessionAttemptRepository& attempts, const Uuid& id,
                                     std::int32_t code,
                                     TimePoint endedAt) { attempts.markExited(id, code, endedAt); },
                                  *repository, attemptID, status, date);
                          } catch (const std::exception&) {
                              // The exit goes unrecorded; what follows it still happens.
                          }
                          passRoadPoint("exitStored");
                      }
                      if (unclaimed) {
                          co_await claimAgentSessionAfterExit(
                              unclaimed->bugID, unclaimed->workingDirectory, unclaimed->startedAt,
                              unclaimed->queueItemID, attemptID);
                      }
                      switch (afterExit) {
                      case AfterExit::nothing:
                          break;
                      case AfterExit::finalCheck:
                          co_await checkCompletionOnce(*state, attemptID);
                          break;
                      case AfterExit::cancel:
                          co_await cancelInterruptedSessionAfterExit(*watchedItemID, attemptID,
                                                                     state->bugID, reviewFollowUp);
                          break;
                      case AfterExit::fail: {
                          // Not when a completion, a time-out or the user took the session
                          // while the exit was stored.
                          if (!activeCompletionState_ ||
                              activeCompletionState_->sessionID != state->sessionID) {
                              break;
                          }
                          const std::string reason = "Codex exited with status " +
                                                     std::to_string(status) +
                                                     " before posting completion.";
                          co_await handleSessionTimeout(*watchedItemID, attemptID, reason, date);
                          break;
                      }
                      }
                  });
    }
    if (!active) {
        return;
    }
    completionAdvanceFallbackTask_.reset();
    clearActiveSessionState();
    setIsSessionRunning(false);
    setActiveSessionID(std::nullopt);
    setActiveSessionQueueItemID(std::nullopt);
    if (stoppedByUser) {
        manualQueueStopSessionID_.reset();
    }
    if (!isInterruptionStatus(status) && bugID) {
        startBugReselection(*bugID);
    }
    if (advances) {
        startPostExitAdvance();
    }
}

QCoro::Task<> AppModel::cancelInterruptedSessionAfterExit(Uuid queueItemID, Uuid attemptID,
                                                          std::string bugID,
                                                          bool isReviewFollowUp) {
    std::optional<std::string> failure;
    try {
        if (queueManager_) {
            co_await storeCancellation(queueItemID);
        }
        if (const auto tab = terminalTabs_.tabForQueueItemID(queueItemID)) {
            terminalTabs_.closeTab(tab->id(), true, true);
        }
        // A queue session's attempt shares its id; only its fields go.
        if (tracksSession(attemptID) || activeAttemptID_ == attemptID) {
            dropActiveSession();
        }
        co_await reloadLocalState();
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (failure) {
        if (sessionAttemptRepository_) {
            const std::string reason = "Unable to cancel interrupted session: " + *failure;
            try {
                co_await storeAttemptFailure(attemptID, reason, clock_());
            } catch (const std::exception&) {
            }
        }
        setErrorMessage(*failure);
        co_return;
    }
    if (!isReviewFollowUp) {
        co_await moveBugToInvestigateAfterLocalCancel(bugID);
    }
}

} // namespace ostrel
