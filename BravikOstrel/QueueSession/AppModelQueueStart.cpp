/*
 * Starts the next automatic queue item as an agent session in a terminal tab. A user start and a
 * queue advance both pass the queueStart_ gate, recover and reload, then reach
 * startThroughSetupGate, which checks setup and the app's repository mapping before
 * startQueueItemSession. That method prepares the attempt, the goal and the launch command, stores
 * the attempt and marks the item as starting. After each await it checks queueStartGoesOn, so a
 * pause, a cancel or an outside change to the item stops it. A stop without an error is settled by
 * settleStoppedStart, an error fails both the attempt and the item and is rethrown, and success
 * publishes the session and opens its tab.
 */
#include "Agent/GoalBuilder.h"
#include "AppModel/AppModel.h"
#include "Backend/BugID.h"
#include "Common/Joined.h"
#include "QueueSession/AgentLaunch.h"
#include "QueueSession/AttemptPlace.h"
#include "QueueSession/SessionMetadataFile.h"

#include <algorithm>
#include <limits>

namespace ostrel {
namespace {

// The marker of the agent's prompt: "›" (U+203A).
constexpr const char* promptMarker = "\xE2\x80\xBA";

} // namespace

PromptReadinessConfiguration AppModel::queueReadinessConfiguration() const {
    // The prompt alone decides: no upper limit, and a start-up never counts as stale.
    const Seconds unlimited(std::numeric_limits<double>::max());
    return PromptReadinessConfiguration{
        timing_.promptQuietDelay, unlimited, promptMarker, true, true, unlimited};
}

// Startable means automatic and queued, and not a bug now in review unless the item is a review
// follow-up, which is exactly the item meant to start while its bug is in review.
bool AppModel::isStartable(const BugQueueItem& item) const {
    return item.queueMode == QueueMode::automatic && item.status == QueueItemStatus::queued &&
           (item.goalFlow == QueueItemGoalFlow::addressReview || !isBugInReview(item.bugID));
}

std::optional<BugQueueItem> AppModel::firstStartableQueueItem() const {
    // Queue order decides: the first match in queueItems_ wins.
    const auto found = std::find_if(queueItems_.begin(), queueItems_.end(),
                                    [this](const BugQueueItem& item) { return isStartable(item); });
    return found == queueItems_.end() ? std::nullopt : std::optional(*found);
}

std::optional<BugQueueItem> AppModel::nextStartableQueueItem() const {
    // The user's start prefers the selected item when it is startable. Otherwise queue order
    // decides.
    if (const auto selected = selectedQueueItem(); selected && isStartable(*selected)) {
        return selected;
    }
    return firstStartableQueueItem();
}

QCoro::Task<bool> AppModel::setupGateAllowsStart() {
    // Built afresh: a permission granted or an agent installed since counts at once.
    const OstrelSetupStatus status = co_await Tasks::run(
        Worker::pool,
        [](const SetupGate& gate, const SetupProbeContext& context) { return gate(context); },
        setupGate_, SetupProbeContext::of(*this));
    // Blocking titles are joined into one alert; for items A and B it reads "Complete setup before
    // starting Codex: A, B.". An empty list lets the start go on.
    std::vector<std::string> blocking;
    for (const OstrelSetupItem& item : status.blockingItems()) {
        blocking.push_back(item.title);
    }
    if (blocking.empty()) {
        co_return true;
    }
    setStartPermissionAlertMessage(
        "Complete setup before starting Codex: " + joined(blocking, ", ") + ".");
    co_return false;
}

std::optional<std::string> AppModel::pullRequestURL(std::string_view bugID) const {
    // The queue gives the short id, the backend the full one.
    const std::string id = BugID::normalized(bugID);
    const auto listed = std::find_if(bugs_.begin(), bugs_.end(), [&](const BKBugSummaryDTO& bug) {
        return BugID::normalized(bug.id) == id;
    });
    // A listed bug without a PR URL still falls through to the selected detail.
    if (listed != bugs_.end() && listed->prURL) {
        return listed->prURL;
    }
    if (detailShowsBug(id)) {
        return selectedDetail_->bug.prURL;
    }
    return std::nullopt;
}

bool AppModel::hasActiveQueueSession() const {
    // Active only while running, with an active session, a queue item, and a terminal request of
    // that same session. The item then counts if it is starting, running or no longer in the
    // loaded queue.
    if (!isSessionRunning_ || !activeSessionID_ || !activeSessionQueueItemID_ ||
        !activeTerminalRequest_ || activeTerminalRequest_->sessionID != *activeSessionID_) {
        return false;
    }
    const auto item = std::ranges::find(queueItems_, *activeSessionQueueItemID_, &BugQueueItem::id);
    return item == queueItems_.end() || item->status == QueueItemStatus::startingCodex ||
           item->status == QueueItemStatus::running;
}

QCoro::Task<> AppModel::markInvestigateBeforeQueueStart(std::string bugID) {
    const auto backend = client();
    if (!backend) {
        // Throws when there is no backend client. The start then ends before the attempt is
        // stored, and startThroughSetupGate reports the error.
        throw AppStatusUpdateError::missingBackendClient(
            "mark the bug as investigate before starting Codex");
    }
    co_await changeBugStatus(*backend, bugID, "investigate");
}

std::shared_ptr<QueueStartUnderWay> AppModel::queueStartRecord() {
    // One record is shared through a weak pointer. While any start holds it, the same record is
    // returned; once all have let go, a fresh one is made.
    if (auto start = queueStartUnderWay_.lock()) {
        return start;
    }
    auto start = std::make_shared<QueueStartUnderWay>();
    queueStartUnderWay_ = start;
    return start;
}

bool AppModel::queueStartGoesOn(const QueueStartUnderWay& start, QueueItemStatus expected) const {
    // A start goes on only with no stop recorded, an item recorded, and that item still loaded,
    // automatic and in the expected status: queued before markStarting, startingCodex after it.
    if (start.stop != QueueStartUnderWay::Stop::none || !start.itemID) {
        return false;
    }
    const auto item = std::ranges::find(queueItems_, *start.itemID, &BugQueueItem::id);
    return item != queueItems_.end() && item->queueMode == QueueMode::automatic &&
           item->status == expected;
}

QCoro::Task<> AppModel::settleStoppedStart(Uuid itemID, Uuid sessionID, bool markedStarting,
                                           QueueStartUnderWay::Stop stop) {
    try {
        // The attempt is already stored, so it is closed as failed with the stop's reason. Errors
        // are reported, not thrown.
        co_await storeAttemptFailure(sessionID, QueueStartUnderWay::attemptFailureReason(stop),
                                     clock_());
        // A cancel has written its own status; an item changed by anyone else keeps it.
        if (markedStarting && stop == QueueStartUnderWay::Stop::paused) {
            co_await storeResumableNext(itemID);
        }
        co_await reloadLocalState();
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
    }
}

QCoro::Task<> AppModel::startQueueSession() {
    // Only in automatic mode, and only with no session running and no completion being watched.
    if (selectedQueueMode_ != QueueMode::automatic || isSessionRunning_ || activeCompletionState_) {
        co_return;
    }
    // Two starts side by side would give one item two attempts, or close the first one's tab.
    const auto entered = queueStart_.tryEnter();
    if (!entered) {
        co_return;
    }
    const auto start = queueStartRecord();
    bool recovered = false;
    try {
        // Any failure while opening, recovering or reloading also clears the running flag.
        co_await openDatabaseIfNeeded(false);
        recovered = co_await recoveredBeforeStart();
        co_await reloadLocalState();
    } catch (const std::exception& error) {
        setIsSessionRunning(false);
        setErrorMessage(error.what());
        co_return;
    }
    if (!recovered || start->stop == QueueStartUnderWay::Stop::paused) {
        co_return;
    }
    const auto item = nextStartableQueueItem();
    if (!item) {
        // Only the user's start reports an empty queue; advanceQueue returns silently.
        setErrorMessage("Select a queued item before starting Codex.");
        co_return;
    }
    co_await startThroughSetupGate(*item);
}

QCoro::Task<> AppModel::startThroughSetupGate(BugQueueItem item) {
    const auto start = queueStartRecord();
    // The item is recorded on the shared start before the setup check, so a stop that lands during
    // the check is seen by queueStartGoesOn.
    start->itemID = item.id;
    if (!co_await setupGateAllowsStart() || !queueStartGoesOn(*start, QueueItemStatus::queued)) {
        co_return;
    }
    const auto found = mapping(item.bundleID);
    if (!found) {
        // Without a repository mapping for the app's bundle id the user is asked for one, and
        // nothing starts.
        raiseMappingPrompt(item.bundleID);
        co_return;
    }
    setSelectedQueueItemID(item.id);
    try {
        co_await startQueueItemSession(item, *found);
    } catch (const std::exception& error) {
        setIsSessionRunning(false);
        setErrorMessage(error.what());
    }
}

QCoro::Task<> AppModel::startQueueItemSession(BugQueueItem item, AppMapping mapping) {
    // Without the attempt store or the queue manager nothing starts.
    if (!sessionAttemptRepository_ || !queueManager_) {
        co_return;
    }
    const auto start = queueStartRecord();
    start->itemID = item.id;
    const Uuid sessionID = Uuid::random();
    const TimePoint startedAt = clock_();
    // AttemptPlace::next gives the attempt's number and the folder for its transcripts and
    // metadata.
    const auto [attemptNumber, folder] =
        co_await AttemptPlace::next(*sessionAttemptRepository_, environment_, item.id);
    if (!queueStartGoesOn(*start, QueueItemStatus::queued)) {
        co_return;
    }
    const std::string transcriptANSIPath = (folder / "transcript.ansi").string();
    const std::string transcriptTextPath = (folder / "transcript.txt").string();

    // A conversation id resolved for the bug comes first, and the item's stored one is the
    // fallback. A resolved id that differs is written back to the item.
    std::optional<Uuid> resumeID = co_await resolvedCodexSessionID(item.bugID);
    if (!resumeID) {
        resumeID = item.codexSessionID;
    }
    if (resumeID && resumeID != item.codexSessionID) {
        co_await storeItemCodexSession(item.id, *resumeID, true);
    }
    // A conversation stopped before its goal went in gets the goal on its resume: resumed
    // without it, the agent would wait at its prompt until the idle time-out.
    bool sendsGoal = !resumeID;
    // With a resume id, the store tells whether that conversation still waits for its goal.
    if (resumeID) {
        sendsGoal = co_await Tasks::run(
            Worker::store,
            [](SessionAttemptRepository& attempts, const Uuid& conversation) {
                return attempts.conversationAwaitsGoal(conversation);
            },
            *sessionAttemptRepository_, *resumeID);
    }
    if (!queueStartGoesOn(*start, QueueItemStatus::queued)) {
        co_return;
    }

    const std::vector<std::string> launchCommand = codexLaunchCommand(mapping.repoPath, resumeID);
    const FileLocations::Environment environment = codexEnvironment();
    auto monitor =
        std::make_shared<PromptReadinessMonitor>(startedAt, queueReadinessConfiguration());
    // A missing instruction file throws here, before anything is stored.
    const std::string investigation = instructionResourcePath(
        "INVESTIGATE", AppResourceError::Kind::missingInvestigationInstructions);
    const std::string reproduce =
        instructionResourcePath("REPRODUCE", AppResourceError::Kind::missingReproduceInstructions);
    const std::string completion =
        instructionResourcePath("COMPLETE", AppResourceError::Kind::missingCompletionInstructions);
    const GoalContext context(item.id, sessionID, item.appName, item.bundleID, item.bugID,
                              item.bugURL, mapping.repoPath, mapping.resolvedWorktreeRootPath(),
                              mapping.baseBranch, investigation, reproduce, completion,
                              pullRequestURL(item.bugID));
    const bool reviewFollowUp = item.goalFlow == QueueItemGoalFlow::addressReview;
    const std::string goalText =
        reviewFollowUp ? GoalBuilder::buildReviewFollowup(context) : GoalBuilder::build(context);

    SessionAttemptRecord attempt;
    attempt.id = sessionID;
    attempt.queueItemID = item.id;
    attempt.attemptNumber = attemptNumber;
    attempt.bugID = item.bugID;
    attempt.repoPath = mapping.repoPath;
    attempt.transcriptANSIPath = transcriptANSIPath;
    attempt.transcriptTextPath = transcriptTextPath;
    attempt.goalText = goalText;
    attempt.completionMarker = std::string(SessionMetadataFile::completionMarker);
    attempt.codexSessionID = resumeID;
    attempt.startedAt = startedAt;
    if (sendsGoal) {
        attempt.goalSent = false;
    }

    if (!reviewFollowUp) {
        // A review follow-up keeps its bug status; any other item moves its bug to investigate
        // before the attempt is stored.
        co_await markInvestigateBeforeQueueStart(item.bugID);
    }
    if (!queueStartGoesOn(*start, QueueItemStatus::queued)) {
        co_return;
    }
    completionAdvanceFallbackTask_.reset();

    // Once the attempt is stored, a start that does not go on fails it.
    bool marked = false;
    bool goesOn = false;
    std::exception_ptr failure;
    std::string reason;
    try {
        co_await storeAttemptInsert(attempt);
        // Each step checks the start again. When a stop lands between them, marked stays false and
        // settleStoppedStart fails the stored attempt.
        if (queueStartGoesOn(*start, QueueItemStatus::queued)) {
            const auto metadata =
                SessionMetadata::forQueueItem(item, mapping, sessionID, attemptNumber,
                                              launchCommand, environment, goalText, startedAt);
            co_await Tasks::run(
                Worker::pool,
                [](const std::filesystem::path& attemptFolder, const SessionMetadata& written) {
                    SessionMetadataFile::write(attemptFolder, written);
                },
                folder, metadata);
        }
        if (queueStartGoesOn(*start, QueueItemStatus::queued)) {
            // Refused when the item changed in the store since the model last loaded it.
            marked = co_await Tasks::run(
                Worker::store,
                [](const std::shared_ptr<QueueManager>& manager, const Uuid& itemID,
                   const Uuid& session) { return manager->markStarting(itemID, session); },
                queueManager_, item.id, sessionID);
        }
        if (marked) {
            passRoadPoint("startingCodex");
            co_await reloadLocalState();
            // After the reload the item must read startingCodex. Otherwise goesOn stays false and
            // the stop is settled with markedStarting true.
            goesOn = queueStartGoesOn(*start, QueueItemStatus::startingCodex);
        }
    } catch (const std::exception& error) {
        failure = std::current_exception();
        reason = error.what();
    }
    if (!failure && !goesOn) {
        co_await settleStoppedStart(item.id, sessionID, marked, start->stop);
        co_return;
    }
    // Each cleanup step is tried on its own, so one failing does not skip the rest. The first
    // error is then rethrown to startThroughSetupGate.
    if (failure) {
        manualQueueStopSessionID_.reset();
        dropActiveSession();
        const TimePoint endedAt = clock_();
        try {
            co_await storeAttemptFailure(sessionID, reason, endedAt);
        } catch (const std::exception&) {
        }
        try {
            co_await storeItemFailure(item.id, reason);
        } catch (const std::exception&) {
        }
        try {
            co_await reloadLocalState();
        } catch (const std::exception&) {
        }
        std::rethrow_exception(failure);
    }

    // From here on nothing waits: the session is published and its tab opened in one go.
    StartSessionRequest request{sessionID,
                                item.id,
                                mapping.repoPath,
                                launchCommand,
                                environment,
                                sendsGoal ? goalText : std::string(),
                                transcriptANSIPath,
                                transcriptTextPath,
                                AgentLaunch::terminalColumns,
                                AgentLaunch::terminalRows};
    // A goal send left over from an earlier session is cancelled before the new request is
    // published.
    initialPromptSendTask_.cancel();
    // A resume shows the conversation it continues; a fresh start says it waits for the prompt.
    const std::string banner = resumeID ? "[Resuming Codex session " + resumeID->toString() + "]"
                                        : "[Goal prepared; waiting for Codex prompt]";
    setTerminalTranscript(AgentLaunch::sessionHeader(launchCommand, banner));
    setTerminalInput("");

    const CompletionPollState completionState{sessionID, item.id, item.bugID, startedAt,
                                              std::nullopt};
    setActiveSessionID(sessionID);
    setActiveSessionQueueItemID(item.id);
    activeCodexSessionID_ = resumeID;
    manualQueueStopSessionID_.reset();
    setActiveTranscriptTextPath(transcriptTextPath);
    setActiveGoalText(goalText);
    setActiveTerminalRequest(request);
    setTerminalInputRequest(std::nullopt);
    setTerminalTerminationRequestID(std::nullopt);
    activePromptReadinessMonitor_ = monitor;
    activeAttemptID_ = sessionID;
    // The previous session's output, comment and exit times are cleared, so the new session's idle
    // tracking starts afresh.
    activeLastOutputAt_.reset();
    activeLastOutputPersistedAt_.reset();
    activeLastCommentPollWithNewCommentAt_.reset();
    activeExitedAt_.reset();
    activeExitCode_.reset();
    // With the completion state set, startQueueSession and advanceQueue refuse another start until
    // completion handling clears it.
    activeCompletionState_ = completionState;
    setIsSessionRunning(true);

    TerminalTab::Setup tab;
    tab.kind = TerminalTab::Kind::queue;
    tab.bugID = item.bugID;
    tab.bugTitle = item.title;
    tab.appName = item.appName;
    tab.bundleID = item.bundleID;
    tab.queueItemID = item.id;
    tab.request = request;
    tab.goalText = goalText;
    tab.transcriptTextPath = transcriptTextPath;
    tab.startedAt = startedAt;
    tab.attemptID = sessionID;
    tab.completionPollState = completionState;
    tab.promptReadinessMonitor = monitor;
    tab.codexSessionID = resumeID;
    // The tab starts from the header transcript set above.
    tab.headerTranscript = terminalTranscript_;
    terminalTabs_.openQueueTab(std::make_shared<TerminalTab>(std::move(tab)));

    setSelectedQueueItemID(item.id);
    moveSelection(item.bugID);
}

} // namespace ostrel
