/*
 * Opens a manual Codex session for a bug in an external terminal application. A captured session
 * is resumed in the mapped repository. Otherwise the active queue item gets a new attempt in its
 * workspace, which is recorded as an attempt row and a metadata file; after a successful launch, a
 * detached capture task looks for the new session's id. The work runs under a ManualStartClaim for
 * the normalized bug id. launchInExternalTerminal goes through osascript when it is executable,
 * else through a configured terminal program, and runs on the worker pool.
 */
#include "AppModel/AppModel.h"
#include "Backend/BugID.h"
#include "Common/Unicode.h"
#include "ManualSessions/ExternalTerminalAppleScript.h"
#include "ManualSessions/ExternalTerminalProgram.h"
#include "ManualSessions/ManualAttempt.h"
#include "ManualSessions/ManualStartClaim.h"
#include "QueueSession/AgentLaunch.h"
#include "QueueSession/AttemptPlace.h"
#include "QueueSession/SessionMetadataFile.h"
#include "Runtime/ExecutableFile.h"

#include <QPointer>
#include <filesystem>

namespace ostrel {

QCoro::Task<> AppModel::openManualSessionInExternalTerminal(BKBugDetailDTO bug) {
    const auto found = mapping(bug.bundleID);
    if (!found) {
        raiseMappingPrompt(bug.bundleID);
        co_return;
    }
    // An empty claim ends the call with nothing done; a held claim is a local of the coroutine, so
    // it lives across every await below.
    const auto claim = ManualStartClaim::take(*this, BugID::normalized(bug.id));
    if (!claim) {
        co_return;
    }
    try {
        co_await openDatabaseIfNeeded(false);
        // A captured session wins over the active queue item; only with neither is the error
        // shown.
        if (const auto session = co_await resolvedCodexSessionID(bug.id)) {
            // A resume works in the repository itself and leaves no trace here.
            const std::string command = externalTerminalResumeCommand(found->repoPath, *session);
            co_await launchInExternalTerminal(command);
        } else if (const auto item = activeQueueItem(bug.id)) {
            co_await startExternalManualQueueSession(bug, *item, *found);
        } else {
            setErrorMessage("No Codex session has been captured for this bug yet.");
        }
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
    }
}

QCoro::Task<> AppModel::startExternalManualQueueSession(BKBugDetailDTO bug, BugQueueItem item,
                                                        AppMapping mapping) {
    if (!sessionAttemptRepository_) {
        co_return;
    }
    // Runs before the session id, attempt folder or any record is made.
    requireSafeWorktreeBugID(item);
    const Uuid sessionID = Uuid::random();
    const TimePoint startedAt = clock_();
    // AttemptPlace::next gives the attempt number and its folder together, both keyed by the queue
    // item's id.
    const auto [number, folder] =
        co_await AttemptPlace::next(*sessionAttemptRepository_, environment_, item.id);
    const std::string workspace = co_await manualQueueWorkspacePath(item, mapping);
    const std::string command = externalTerminalCodexCommand(workspace);

    // Nothing writes the transcripts of a session the application does not run; their
    // places are recorded all the same.
    SessionAttemptRecord attempt;
    attempt.id = sessionID;
    attempt.queueItemID = item.id;
    attempt.attemptNumber = number;
    attempt.bugID = bug.id;
    attempt.repoPath = workspace;
    attempt.transcriptANSIPath = (folder / "transcript.ansi").string();
    attempt.transcriptTextPath = (folder / "transcript.txt").string();
    attempt.startedAt = startedAt;
    // The attempt row is stored before the launch, so a failed launch can be marked on it.
    co_await storeAttemptInsert(attempt);

    // The environment is only recorded: the terminal starts with its own.
    const SessionMetadata metadata = SessionMetadata::forQueueItem(
        item, mapping, sessionID, number, {command}, codexEnvironment(), "", startedAt);
    co_await ManualAttempt::writeMetadata(folder, metadata);

    // co_await is not allowed inside a catch handler, so the failure is kept here, recorded after
    // the try and rethrown.
    std::exception_ptr launchFailure;
    std::string reason;
    try {
        co_await launchInExternalTerminal(command);
    } catch (const std::exception& error) {
        launchFailure = std::current_exception();
        reason = error.what();
    }
    if (launchFailure) {
        try {
            co_await storeAttemptFailure(sessionID, reason, clock_());
        } catch (const std::exception&) {
            // The launch's own failure is the one to report.
        }
        // The rethrown error reaches the caller's catch, which shows its message; no pending entry
        // or capture task is made.
        std::rethrow_exception(launchFailure);
    }

    const std::string shortID = BugID::normalized(bug.id);
    // The bug joins the pending set only after a successful launch; the capture task takes it out
    // again.
    auto pending = pendingExternalManualSessionBugIDs_;
    pending.insert(shortID);
    setPendingExternalManualSessionBugIDs(std::move(pending));
    setSelectedQueueItemID(item.id);
    moveSelection(shortID);
    if (queueRepository_) {
        const std::string message = "Started a manual Codex session in " +
                                    std::string(title(externalTerminalApp_)) +
                                    " without an automatic goal.";
        try {
            // A failed event store is swallowed so that the capture below still starts.
            co_await storeQueueEvent(item.id, "manualExternalSessionStarted", message, sessionID);
        } catch (const std::exception&) {
            // The capture starts all the same.
        }
    }
    // Nobody keeps or cancels the capture; it ends with the model at the latest.
    Tasks::start("external session capture", {this},
                 [this, itemID = item.id, sessionID, shortID, workspace, startedAt] {
                     // The capture gets its own copies of the ids, workspace and start time,
                     // because it runs on after this coroutine has returned; it looks up the
                     // session by the short id.
                     return captureExternalManualSession(itemID, sessionID, shortID, workspace,
                                                         startedAt);
                 });
}

std::string AppModel::externalTerminalResumeCommand(const std::string& workingDirectory,
                                                    const Uuid& sessionID) const {
    // The arguments are "resume", then the user's Codex arguments for the directory, then the
    // session id, wrapped for the login shell by AgentLaunch.
    std::vector<std::string> arguments{"resume"};
    for (auto& argument : userCodexArguments(workingDirectory)) {
        arguments.push_back(std::move(argument));
    }
    arguments.push_back(sessionID.toString());
    return AgentLaunch::externalTerminalCommand(loginShellPath(), resolveCodexExecutablePath(),
                                                arguments);
}

QCoro::Task<> AppModel::launchInExternalTerminal(std::string command) {
    // The app is read once, so the script, the preference key and the runner all use the same app.
    const ExternalTerminalApp app = externalTerminalApp_;
    // osascript takes precedence whenever its file is executable; the configured program is used
    // only without it.
    if (isExecutableFile(agentPlaces_.osascript)) {
        co_await Tasks::run(
            Worker::pool,
            [](const std::string& osascript, const std::string& line, ExternalTerminalApp chosen,
               const FileLocations::Environment& environment, std::chrono::milliseconds watch) {
                runExternalTerminalAppleScript(osascript, line, chosen, environment, watch);
            },
            agentPlaces_.osascript, command, app, environment_, timing_.externalTerminalExitWatch);
        co_return;
    }
    const auto key = app == ExternalTerminalApp::terminal ? PreferenceKey::terminalProgram
                                                          : PreferenceKey::itermProgram;
    // An unset, empty or whitespace-only preference falls back to x-terminal-emulator.
    std::string program = unicode::trimWhitespaceAndNewlines(defaults_->text(key).value_or(""));
    if (program.empty()) {
        program = "x-terminal-emulator";
    }
    co_await Tasks::run(
        Worker::pool,
        [](const std::string& terminal, const std::string& line, ExternalTerminalApp chosen,
           const FileLocations::Environment& environment, std::chrono::milliseconds watch) {
            runExternalTerminalProgram(terminal, line, chosen, environment, watch);
        },
        program, command, app, environment_, timing_.externalTerminalExitWatch);
}

} // namespace ostrel
