/*
 * Starts manual Codex sessions in the application's own terminal tabs. startManualSessionInApp
 * first focuses an existing tab for the bug if there is one. Otherwise, under a ManualStartClaim,
 * it resumes the bug's captured Codex session in the mapped repository, or starts a new session in
 * the active queue item's workspace. Both paths build a StartSessionRequest, store a
 * SessionAttemptRecord made from it, add a TerminalTab and move the selection to the bug. The
 * three helpers make request, record and tab share one session id and one pair of transcript
 * paths.
 */
#include "AppModel/AppModel.h"
#include "Backend/BugID.h"
#include "ManualSessions/ManualAttempt.h"
#include "ManualSessions/ManualStartClaim.h"
#include "QueueSession/AgentLaunch.h"
#include "QueueSession/AttemptPlace.h"
#include "QueueSession/SessionMetadataFile.h"

#include <filesystem>

namespace ostrel {
namespace {

StartSessionRequest manualRequest(const Uuid& sessionID, std::optional<Uuid> queueItemID,
                                  std::string workingFolder, std::vector<std::string> command,
                                  FileLocations::Environment environment,
                                  const std::filesystem::path& attemptFolder) {
    StartSessionRequest request;
    request.sessionID = sessionID;
    request.queueItemID = queueItemID;
    request.repoPath = std::move(workingFolder);
    request.launchCommand = std::move(command);
    request.environment = std::move(environment);
    // The transcripts sit in the attempt folder under fixed names; the record and the tab copy
    // these same paths from the request.
    request.transcriptANSIPath = (attemptFolder / "transcript.ansi").string();
    request.transcriptTextPath = (attemptFolder / "transcript.txt").string();
    request.columns = AgentLaunch::terminalColumns;
    request.rows = AgentLaunch::terminalRows;
    return request;
}

SessionAttemptRecord manualAttempt(const StartSessionRequest& request, std::int64_t number,
                                   const std::string& bugID, std::optional<Uuid> codexSessionID,
                                   TimePoint startedAt) {
    SessionAttemptRecord record;
    // The attempt's id is the request's session id, which the tab also takes as its attemptID.
    record.id = request.sessionID;
    record.queueItemID = request.queueItemID;
    record.attemptNumber = number;
    record.bugID = bugID;
    record.repoPath = request.repoPath;
    record.transcriptANSIPath = request.transcriptANSIPath;
    record.transcriptTextPath = request.transcriptTextPath;
    record.codexSessionID = codexSessionID;
    record.startedAt = startedAt;
    return record;
}

std::shared_ptr<TerminalTab> manualTab(const BKBugDetailDTO& bug,
                                       const StartSessionRequest& request,
                                       std::optional<Uuid> codexSessionID, TimePoint startedAt,
                                       const std::string& banner) {
    TerminalTab::Setup setup;
    // Resumed and newly started manual sessions alike get resume-kind tabs.
    setup.kind = TerminalTab::Kind::resume;
    setup.bugID = bug.id;
    setup.bugTitle = bug.title;
    setup.appName = bug.appName;
    setup.bundleID = bug.bundleID;
    setup.queueItemID = request.queueItemID;
    setup.request = request;
    setup.transcriptTextPath = request.transcriptTextPath;
    setup.startedAt = startedAt;
    setup.attemptID = request.sessionID;
    setup.codexSessionID = codexSessionID;
    // The tab's header shows the launch command together with the banner.
    setup.headerTranscript = AgentLaunch::sessionHeader(request.launchCommand, banner);
    return std::make_shared<TerminalTab>(std::move(setup));
}

} // namespace

QCoro::Task<> AppModel::startManualSessionInApp(BKBugDetailDTO bug) {
    // An open tab for the bug wins: it is focused and the bug selected, and no session or record
    // is made.
    if (const auto tab = terminalTabs_.tabForBugID(bug.id)) {
        terminalTabs_.focus(*tab);
        co_await selectBug(bug.id, false);
        co_return;
    }
    const auto found = mapping(bug.bundleID);
    if (!found) {
        raiseMappingPrompt(bug.bundleID);
        co_return;
    }
    // An empty claim ends the call; the claim stays held until the coroutine finishes.
    const auto claim = ManualStartClaim::take(*this, BugID::normalized(bug.id));
    if (!claim) {
        co_return;
    }
    try {
        co_await openDatabaseIfNeeded(false);
        if (const auto session = co_await resolvedCodexSessionID(bug.id)) {
            co_await resumeManualSession(bug, *found, *session);
        } else if (const auto item = activeQueueItem(bug.id)) {
            co_await startManualQueueSession(bug, *item, *found);
        } else {
            setErrorMessage("No Codex session has been captured for this bug yet.");
        }
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
    }
}

QCoro::Task<> AppModel::resumeManualSession(BKBugDetailDTO bug, AppMapping mapping,
                                            Uuid codexSessionID) {
    if (!sessionAttemptRepository_) {
        co_return;
    }
    const Uuid sessionID = Uuid::random();
    const TimePoint startedAt = clock_();
    const std::string shortID = BugID::normalized(bug.id);
    // Resume attempts are numbered per normalized bug id on the store worker, while queue attempts
    // are numbered by AttemptPlace per queue item.
    const std::int64_t number = co_await Tasks::run(
        Worker::store,
        [](SessionAttemptRepository& attempts, const std::string& id) {
            return attempts.nextResumeAttemptNumber(id);
        },
        *sessionAttemptRepository_, shortID);
    // Refuses a bug id that is no single safe folder name before anything is made.
    const std::filesystem::path folder = co_await Tasks::run(
        Worker::pool,
        [](const FileLocations::Environment& environment, const std::string& id,
           std::int64_t attempt) {
            return FileLocations::resumeSessionAttemptDirectory(
                FileLocations::ostrelHome(environment), id, attempt);
        },
        environment_, shortID, number);

    // Without a queue item, the request has no queueItemID and runs in the mapping's repository
    // itself, with the captured session passed to the launch command.
    const StartSessionRequest request = manualRequest(
        sessionID, std::nullopt, mapping.repoPath,
        codexLaunchCommand(mapping.repoPath, codexSessionID), codexEnvironment(), folder);
    const SessionAttemptRecord attempt =
        manualAttempt(request, number, bug.id, codexSessionID, startedAt);
    // No metadata file is written for a resume; only the attempt row is stored.
    co_await storeAttemptInsert(attempt);

    terminalTabs_.addTab(manualTab(bug, request, codexSessionID, startedAt,
                                   "[Resuming Codex session " + codexSessionID.toString() + "]"));
    // A resume belongs to no queue item, so the selected queue item is cleared before the bug is
    // selected.
    setSelectedQueueItemID(std::nullopt);
    moveSelection(shortID);
}

QCoro::Task<> AppModel::startManualQueueSession(BKBugDetailDTO bug, BugQueueItem item,
                                                AppMapping mapping) {
    if (!sessionAttemptRepository_) {
        co_return;
    }
    // Runs before the session id, folder, workspace or any record is made.
    requireSafeWorktreeBugID(item);
    const Uuid sessionID = Uuid::random();
    const TimePoint startedAt = clock_();
    const auto [number, folder] =
        co_await AttemptPlace::next(*sessionAttemptRepository_, environment_, item.id);
    const std::string workspace = co_await manualQueueWorkspacePath(item, mapping);

    // Passing no Codex session to the launch command starts a new session instead of resuming one.
    const StartSessionRequest request =
        manualRequest(sessionID, item.id, workspace, codexLaunchCommand(workspace, std::nullopt),
                      codexEnvironment(), folder);
    const SessionAttemptRecord attempt =
        manualAttempt(request, number, bug.id, std::nullopt, startedAt);
    co_await storeAttemptInsert(attempt);

    const SessionMetadata metadata =
        SessionMetadata::forQueueItem(item, mapping, sessionID, number, request.launchCommand,
                                      request.environment, "", startedAt);
    // The metadata file records the same command and environment that the request launches with.
    co_await ManualAttempt::writeMetadata(folder, metadata);

    if (queueRepository_) {
        try {
            co_await storeQueueEvent(item.id, "manualSessionStarted",
                                     "Started a manual Codex session without an automatic goal.",
                                     sessionID);
        } catch (const std::exception&) {
            // The record of the start is a courtesy: the session opens all the same.
        }
    }

    // The new session's Codex id is not known yet, so the tab starts without one; no capture task
    // is started here.
    terminalTabs_.addTab(
        manualTab(bug, request, std::nullopt, startedAt, "[Starting new manual Codex session]"));
    setSelectedQueueItemID(item.id);
    moveSelection(BugID::normalized(bug.id));
}

} // namespace ostrel
