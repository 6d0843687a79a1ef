/*
 * Delivers a new session's goal into the agent's terminal once the agent shows its prompt, and
 * records which agent conversation belongs to an attempt. startInitialPromptSend polls the
 * readiness monitor. sendInitialPrompt then writes the goal in chunks, pasting the first and
 * typing the rest, and marks the goal as sent in the attempt store. startCodexSessionCapture looks
 * a bounded number of times for the agent's conversation record and hands a found one to
 * storeCapturedCodexSession; claimAgentSessionAfterExit makes one last look after the agent has
 * exited. Between awaits the steps check activeSessionID_ or the tab's attemptID, so work for a
 * session that has ended or been replaced stops.
 */
#include "Agent/TerminalInputEncoding.h"
#include "AppModel/AppModel.h"

namespace ostrel {

// Nothing is sent unless the active request belongs to this session, carries a non-empty goal and
// has a readiness monitor. A resumed conversation whose goal already went in is started with an
// empty initialInput.
void AppModel::startInitialPromptSend(const Uuid& sessionID) {
    if (!activeTerminalRequest_ || activeTerminalRequest_->sessionID != sessionID ||
        activeTerminalRequest_->initialInput.empty() || !activePromptReadinessMonitor_) {
        return;
    }
    // The monitor and the text are captured by value, so a later session replacing the active
    // fields changes neither what this task waits on nor what it sends.
    initialPromptSendTask_ =
        startTask("goal send",
                  [this, sessionID, monitor = activePromptReadinessMonitor_,
                   text = activeTerminalRequest_->initialInput]() -> QCoro::Task<> {
                      // Asked here, between sleeps, rather than waited for on a worker: an agent
                      // that ends before its prompt never gets ready, and the wait must end with
                      // its session.
                      while (!monitor->isReady(clock_())) {
                          co_await Tasks::sleep(timing_.readinessPoll);
                          // Checked after each sleep, so the loop stops within one readinessPoll
                          // of the session ending.
                          if (activeSessionID_ != sessionID) {
                              co_return;
                          }
                      }
                      co_await sendInitialPrompt(sessionID, text);
                  });
}

QCoro::Task<> AppModel::sendInitialPrompt(Uuid sessionID, std::string text) {
    // Checked again because the send follows an open-ended wait; the active request must still be
    // this session's.
    if (activeSessionID_ != sessionID || !activeTerminalRequest_ ||
        activeTerminalRequest_->sessionID != sessionID) {
        co_return;
    }
    appendSessionBanner(sessionID, "[Codex prompt ready; sending goal]");
    // With three chunks, the first is pasted and then two raw writes follow, with a goalChunkPause
    // after the first and after the second chunk.
    const std::vector<std::string> chunks = InitialPromptSendPlan::chunks(text);
    for (std::size_t index = 0; index < chunks.size(); ++index) {
        // Checked before every chunk, so an exit in the middle of the send leaves the remaining
        // chunks unsent.
        if (activeSessionID_ != sessionID) {
            co_return;
        }
        // The goal goes in as one paste, which the terminal host cleans and frames; what
        // follows is typed.
        const bool first = index == 0;
        const TerminalInputRequest request{
            Uuid::random(),
            first ? chunks[index] : TerminalInputEncoding::dataForPTYWrite(chunks[index]),
            first ? TerminalInputRequest::Delivery::paste : TerminalInputRequest::Delivery::raw};
        setTerminalInputRequest(request);
        if (const auto tab = terminalTabs_.tabForSessionID(sessionID)) {
            tab->setPendingInputRequest(request);
        }
        if (index + 1 < chunks.size()) {
            co_await Tasks::sleep(timing_.goalChunkPause);
        }
    }
    appendSessionBanner(sessionID, "[Goal sent]");
    // Kept across a relaunch: the conversation's next resume sends nothing.
    if (sessionAttemptRepository_) {
        // A failed store is reported but does not undo the send, and the road point is still
        // passed.
        try {
            co_await Tasks::run(
                Worker::store,
                [](SessionAttemptRepository& attempts, const Uuid& id) {
                    attempts.markGoalSent(id);
                },
                *sessionAttemptRepository_, sessionID);
        } catch (const std::exception& error) {
            setErrorMessage(error.what());
        }
    }
    passRoadPoint("goalSent");
}

TaskHandle AppModel::startCodexSessionCapture(std::string bugID, std::string workingDirectory,
                                              TimePoint startedAt, Uuid sessionID,
                                              std::optional<Uuid> queueItemID, Uuid attemptID) {
    return startTask(
        "agent session capture",
        [this, bugID, workingDirectory, startedAt, sessionID, queueItemID,
         attemptID]() -> QCoro::Task<> {
            // Looks up to sessionCaptureLooks times, sessionCapturePause apart. A failed read uses
            // up a look. The task ends at the first record found or after the last look.
            for (int look = 0; look < timing_.sessionCaptureLooks; ++look) {
                std::optional<CodexSessionRecord> record;
                try {
                    record = co_await lookForAgentSessionOfBug(bugID, workingDirectory, startedAt);
                } catch (const std::exception&) {
                    // Not read: the next look reads again.
                }
                if (record) {
                    co_await storeCapturedCodexSession(*record, sessionID, queueItemID, attemptID);
                    co_return;
                }
                co_await Tasks::sleep(timing_.sessionCapturePause);
            }
        });
}

QCoro::Task<> AppModel::storeCapturedCodexSession(CodexSessionRecord record, Uuid sessionID,
                                                  std::optional<Uuid> queueItemID, Uuid attemptID) {
    const auto tab = terminalTabs_.tabForSessionID(sessionID);
    // The record is dropped unless the tab still runs the same attempt.
    if (!tab || tab->attemptID != attemptID) {
        co_return;
    }
    // For a queue tab, a conversation id the model already holds wins and the record is dropped.
    // Other tab kinds take the record.
    if (tab->kind() == TerminalTab::Kind::queue && activeCodexSessionID_) {
        co_return;
    }
    // The model's id changes only while this is still its active session and attempt; the tab
    // takes the id in either case.
    if (activeSessionID_ == sessionID && activeAttemptID_ == attemptID) {
        activeCodexSessionID_ = record.id;
    }
    tab->setCodexSessionID(record.id);
    // The capture handle is let go from the tab while this task, which it refers to, is still
    // running.
    tab->codexSessionCaptureTask.release();
    try {
        co_await storeCodexSession(queueItemID, attemptID, record.id);
        co_await reloadLocalState();
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
        co_return;
    }
    const std::string banner = "[Stored Codex session " + record.id.toString() + " for resume]";
    // The model's transcript is the queue session's: a resume tab's banner stays on its tab.
    if (activeSessionID_ == sessionID) {
        appendTranscriptBanner(banner);
    }
    tab->appendBanner(banner);
    // The detail view takes the id only when it shows this tab's bug.
    if (detailShowsBug(tab->bugID())) {
        setSelectedDetailCodexSessionID(record.id);
    }
    passRoadPoint("agentSessionStored");
}

QCoro::Task<> AppModel::claimAgentSessionAfterExit(std::string bugID, std::string workingDirectory,
                                                   TimePoint startedAt,
                                                   std::optional<Uuid> queueItemID,
                                                   Uuid attemptID) {
    // One last search, which also takes the queue item; no record means nothing is done. Unlike
    // the captured path, no tab or active-session field changes here.
    const auto record =
        co_await lastLookForAgentSessionOfBug(bugID, workingDirectory, startedAt, queueItemID);
    if (!record) {
        co_return;
    }
    try {
        co_await storeCodexSession(queueItemID, attemptID, record->id);
        co_await reloadLocalState();
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
        co_return;
    }
    if (detailShowsBug(bugID)) {
        setSelectedDetailCodexSessionID(record->id);
    }
}

} // namespace ostrel
