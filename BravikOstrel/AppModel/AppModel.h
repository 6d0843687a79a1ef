#pragma once

#include "Agent/CodexRunner.h"
#include "Agent/CodexSessionLooks.h"
#include "Agent/CompletionDetector.h"
#include "Agent/GitValidator.h"
#include "Agent/PromptReadinessMonitor.h"
#include "Agent/RunnerRecords.h"
#include "Agent/SessionTimeout.h"
#include "AppModel/AppModelTypes.h"
#include "AppModel/TokenStore.h"
#include "AppShell/CodexExecutableResolver.h"
#include "AppShell/OstrelSetupStatus.h"
#include "Backend/BravikClient.h"
#include "Backend/WireRecords.h"
#include "QueueSession/AgentProcessRecorder.h"
#include "QueueSession/LoginShell.h"
#include "QueueSession/QueueStartUnderWay.h"
#include "Runtime/AsyncLock.h"
#include "Runtime/Clock.h"
#include "Runtime/ExclusiveRun.h"
#include "Runtime/Preferences.h"
#include "Runtime/Publish.h"
#include "Runtime/Tasks.h"
#include "Runtime/Timing.h"
#include "Store/FileLocations.h"
#include "Store/MappingRepository.h"
#include "Store/QueueManager.h"
#include "Store/QueueRecords.h"
#include "Store/QueueRepository.h"
#include "Store/SessionAttempt.h"
#include "Store/SessionAttemptRepository.h"
#include "TerminalTabs/TerminalSessionModel.h"
#include "TerminalTabs/TerminalTabStore.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

class Database;

// Where the agent's launch finds its programs and the instruction files; tests point these at
// temporary folders.
struct AgentPlaces {
    CodexSearchPlaces codex;
    std::vector<std::string> loginShells = LoginShell::standardCandidates;
    // INVESTIGATE.md, REPRODUCE.md and COMPLETE.md: the "Resources" folder beside the program.
    std::filesystem::path instructionFolder;
    // Where this program exists, the external terminal is driven through AppleScript.
    std::string osascript = "/usr/bin/osascript";
};

// The setup checklist that gates the start of queue sessions, built from what its probes look
// at. It may block (its probes run programs), so the model calls it on a worker.
using SetupGate = std::function<OstrelSetupStatus(const SetupProbeContext&)>;

// What the model is made of: in the program the user's keyring, preferences and process
// environment; in tests a fake token store, a temporary INI file, an environment that points
// at temporary folders, a fixed clock and fast timing.
struct AppModelDependencies {
    std::shared_ptr<TokenStore> keychain;
    std::shared_ptr<Preferences> defaults;
    FileLocations::Environment environment;
    Clock clock = systemClock();
    Timing timing;
    AgentPlaces agentPlaces;
    SetupGate setupGate = &OstrelSetupStatus::current;
    // Told each named point of a queue session's road as it is passed, on the GUI thread:
    // "startingCodex", "running", "goalSent", "attemptCompleted", "codexCompleted" and
    // "exitStored", each once the store holds it. The crash test's driver prints them and may
    // hold the program there; the program passes none.
    std::function<void(std::string_view point)> roadPoint = {};
    // What runs the agents' sessions; none: the real runner on pseudo-terminals.
    std::shared_ptr<CodexRunner> runner = {};
};

// The application's one model: the state every view shows, and every operation of the
// application. GUI thread only.
//
// This header is the one list of the model's state and operations, grouped by flow; each
// flow's definitions live in a file of their own named after it (AppModel/AppModelLaunch.cpp,
// AppModel/AppModelConnection.cpp, ...), and a flow added later adds its group here and its
// file beside the others (QueueSession/AppModelQueueStart.cpp, ...).
//
// - Published state has a getter, a setter that notifies, a `<name>Changed()` signal and a
//   property; every published change, and every change of the tab store, also emits
//   `changed()`.
// - Operations that wait return QCoro::Task and run inside a task (Runtime/Tasks.h); they
//   take their parameters by value (a reference could dangle across an await). They report
//   failures through `errorMessage` and throw nothing but TaskCancelled.
// - Inside the model, call QObject::connect by its full name: `connect()` is the backend's.
// - The terminal host and tab views reach the model through TerminalSessionModel; the session
//   flows override its hooks (the runner's events, Ctrl-C, closing a tab, re-queueing).
class AppModel final : public TerminalSessionModel {
    Q_OBJECT
    Q_PROPERTY(std::string baseURLString READ baseURLString WRITE setBaseURLString NOTIFY
                   baseURLStringChanged)
    Q_PROPERTY(std::string token READ token WRITE setToken NOTIFY tokenChanged)
    Q_PROPERTY(bool credentialsRequired READ credentialsRequired WRITE setCredentialsRequired NOTIFY
                   credentialsRequiredChanged)
    Q_PROPERTY(std::vector<ostrel::BKAppDTO> apps READ apps WRITE setApps NOTIFY appsChanged)
    Q_PROPERTY(std::vector<ostrel::BKBugSummaryDTO> bugs READ bugs WRITE setBugs NOTIFY bugsChanged)
    Q_PROPERTY(std::vector<ostrel::BugQueueItem> queueItems READ queueItems WRITE setQueueItems
                   NOTIFY queueItemsChanged)
    Q_PROPERTY(std::vector<ostrel::AppMapping> mappings READ mappings WRITE setMappings NOTIFY
                   mappingsChanged)
    Q_PROPERTY(std::optional<ostrel::Uuid> selectedAppID READ selectedAppID WRITE setSelectedAppID
                   NOTIFY selectedAppIDChanged)
    Q_PROPERTY(std::optional<std::string> selectedBugID READ selectedBugID WRITE setSelectedBugID
                   NOTIFY selectedBugIDChanged)
    Q_PROPERTY(std::optional<ostrel::Uuid> selectedQueueItemID READ selectedQueueItemID WRITE
                   setSelectedQueueItemID NOTIFY selectedQueueItemIDChanged)
    Q_PROPERTY(ostrel::QueueMode selectedQueueMode READ selectedQueueMode WRITE setSelectedQueueMode
                   NOTIFY selectedQueueModeChanged)
    Q_PROPERTY(std::optional<ostrel::BKBugDetailResponse> selectedDetail READ selectedDetail WRITE
                   setSelectedDetail NOTIFY selectedDetailChanged)
    Q_PROPERTY(bool isLoading READ isLoading WRITE setIsLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(std::optional<std::string> errorMessage READ errorMessage WRITE setErrorMessage
                   NOTIFY errorMessageChanged)
    Q_PROPERTY(
        std::optional<std::string> startPermissionAlertMessage READ startPermissionAlertMessage
            WRITE setStartPermissionAlertMessage NOTIFY startPermissionAlertMessageChanged)
    Q_PROPERTY(bool repositorySettingsPresented READ repositorySettingsPresented WRITE
                   setRepositorySettingsPresented NOTIFY repositorySettingsPresentedChanged)
    Q_PROPERTY(bool permissionsPresented READ permissionsPresented WRITE setPermissionsPresented
                   NOTIFY permissionsPresentedChanged)
    Q_PROPERTY(ostrel::OstrelSettingsSection selectedSettingsSection READ selectedSettingsSection
                   WRITE setSelectedSettingsSection NOTIFY selectedSettingsSectionChanged)
    Q_PROPERTY(std::string worktreeRootPathString READ worktreeRootPathString WRITE
                   setWorktreeRootPathString NOTIFY worktreeRootPathStringChanged)
    Q_PROPERTY(ostrel::ExternalTerminalApp externalTerminalApp READ externalTerminalApp WRITE
                   setExternalTerminalApp NOTIFY externalTerminalAppChanged)
    Q_PROPERTY(std::optional<std::string> mappingFocusBundleID READ mappingFocusBundleID WRITE
                   setMappingFocusBundleID NOTIFY mappingFocusBundleIDChanged)
    Q_PROPERTY(
        std::optional<ostrel::Uuid> selectedDetailCodexSessionID READ selectedDetailCodexSessionID
            WRITE setSelectedDetailCodexSessionID NOTIFY selectedDetailCodexSessionIDChanged)
    Q_PROPERTY(std::string terminalTranscript READ terminalTranscript WRITE setTerminalTranscript
                   NOTIFY terminalTranscriptChanged)
    Q_PROPERTY(std::string terminalInput READ terminalInput WRITE setTerminalInput NOTIFY
                   terminalInputChanged)
    Q_PROPERTY(bool isSessionRunning READ isSessionRunning WRITE setIsSessionRunning NOTIFY
                   isSessionRunningChanged)
    Q_PROPERTY(std::optional<ostrel::Uuid> activeSessionID READ activeSessionID WRITE
                   setActiveSessionID NOTIFY activeSessionIDChanged)
    Q_PROPERTY(std::optional<ostrel::Uuid> activeSessionQueueItemID READ activeSessionQueueItemID
                   WRITE setActiveSessionQueueItemID NOTIFY activeSessionQueueItemIDChanged)
    Q_PROPERTY(std::optional<std::string> activeTranscriptTextPath READ activeTranscriptTextPath
                   WRITE setActiveTranscriptTextPath NOTIFY activeTranscriptTextPathChanged)
    Q_PROPERTY(std::string activeGoalText READ activeGoalText WRITE setActiveGoalText NOTIFY
                   activeGoalTextChanged)
    Q_PROPERTY(
        std::optional<ostrel::StartSessionRequest> activeTerminalRequest READ activeTerminalRequest
            WRITE setActiveTerminalRequest NOTIFY activeTerminalRequestChanged)
    Q_PROPERTY(
        std::optional<ostrel::TerminalInputRequest> terminalInputRequest READ terminalInputRequest
            WRITE setTerminalInputRequest NOTIFY terminalInputRequestChanged)
    Q_PROPERTY(
        std::optional<ostrel::Uuid> terminalTerminationRequestID READ terminalTerminationRequestID
            WRITE setTerminalTerminationRequestID NOTIFY terminalTerminationRequestIDChanged)
    Q_PROPERTY(std::set<std::string> conflictingPullRequestBugIDs READ conflictingPullRequestBugIDs
                   WRITE setConflictingPullRequestBugIDs NOTIFY conflictingPullRequestBugIDsChanged)
    Q_PROPERTY(std::set<std::string> pendingExternalManualSessionBugIDs READ
                   pendingExternalManualSessionBugIDs WRITE setPendingExternalManualSessionBugIDs
                       NOTIFY pendingExternalManualSessionBugIDsChanged)

public:
    explicit AppModel(AppModelDependencies dependencies, QObject* parent = nullptr);
    ~AppModel() override;
    AppModel(const AppModel&) = delete;
    AppModel& operator=(const AppModel&) = delete;

    // ---- Published state
    const std::string& baseURLString() const { return baseURLString_; }
    void setBaseURLString(std::string value);
    const std::string& token() const { return token_; }
    void setToken(std::string value);
    bool credentialsRequired() const { return credentialsRequired_; }
    void setCredentialsRequired(bool value);
    const std::vector<BKAppDTO>& apps() const { return apps_; }
    void setApps(std::vector<BKAppDTO> value);
    const std::vector<BKBugSummaryDTO>& bugs() const { return bugs_; }
    void setBugs(std::vector<BKBugSummaryDTO> value);
    const std::vector<BugQueueItem>& queueItems() const { return queueItems_; }
    void setQueueItems(std::vector<BugQueueItem> value);
    const std::vector<AppMapping>& mappings() const { return mappings_; }
    void setMappings(std::vector<AppMapping> value);
    const std::optional<Uuid>& selectedAppID() const { return selectedAppID_; }
    void setSelectedAppID(std::optional<Uuid> value);
    const std::optional<std::string>& selectedBugID() const { return selectedBugID_; }
    void setSelectedBugID(std::optional<std::string> value);
    const std::optional<Uuid>& selectedQueueItemID() const { return selectedQueueItemID_; }
    void setSelectedQueueItemID(std::optional<Uuid> value);
    QueueMode selectedQueueMode() const { return selectedQueueMode_; }
    void setSelectedQueueMode(QueueMode value);
    const std::optional<BKBugDetailResponse>& selectedDetail() const { return selectedDetail_; }
    void setSelectedDetail(std::optional<BKBugDetailResponse> value);
    bool isLoading() const { return isLoading_; }
    void setIsLoading(bool value);
    const std::optional<std::string>& errorMessage() const { return errorMessage_; }
    void setErrorMessage(std::optional<std::string> value);
    const std::optional<std::string>& startPermissionAlertMessage() const {
        return startPermissionAlertMessage_;
    }
    void setStartPermissionAlertMessage(std::optional<std::string> value);
    bool repositorySettingsPresented() const { return repositorySettingsPresented_; }
    void setRepositorySettingsPresented(bool value);
    bool permissionsPresented() const { return permissionsPresented_; }
    void setPermissionsPresented(bool value);
    OstrelSettingsSection selectedSettingsSection() const { return selectedSettingsSection_; }
    void setSelectedSettingsSection(OstrelSettingsSection value);
    const std::string& worktreeRootPathString() const { return worktreeRootPathString_; }
    void setWorktreeRootPathString(std::string value);
    ExternalTerminalApp externalTerminalApp() const { return externalTerminalApp_; }
    void setExternalTerminalApp(ExternalTerminalApp value);
    const std::optional<std::string>& mappingFocusBundleID() const { return mappingFocusBundleID_; }
    void setMappingFocusBundleID(std::optional<std::string> value);
    const std::optional<Uuid>& selectedDetailCodexSessionID() const {
        return selectedDetailCodexSessionID_;
    }
    void setSelectedDetailCodexSessionID(std::optional<Uuid> value);
    const std::string& terminalTranscript() const { return terminalTranscript_; }
    void setTerminalTranscript(std::string value);
    const std::string& terminalInput() const { return terminalInput_; }
    void setTerminalInput(std::string value);
    bool isSessionRunning() const { return isSessionRunning_; }
    void setIsSessionRunning(bool value);
    const std::optional<Uuid>& activeSessionID() const { return activeSessionID_; }
    void setActiveSessionID(std::optional<Uuid> value);
    const std::optional<Uuid>& activeSessionQueueItemID() const {
        return activeSessionQueueItemID_;
    }
    void setActiveSessionQueueItemID(std::optional<Uuid> value);
    const std::optional<std::string>& activeTranscriptTextPath() const {
        return activeTranscriptTextPath_;
    }
    void setActiveTranscriptTextPath(std::optional<std::string> value);
    const std::string& activeGoalText() const { return activeGoalText_; }
    void setActiveGoalText(std::string value);
    const std::optional<StartSessionRequest>& activeTerminalRequest() const {
        return activeTerminalRequest_;
    }
    void setActiveTerminalRequest(std::optional<StartSessionRequest> value);
    const std::optional<TerminalInputRequest>& terminalInputRequest() const {
        return terminalInputRequest_;
    }
    void setTerminalInputRequest(std::optional<TerminalInputRequest> value);
    const std::optional<Uuid>& terminalTerminationRequestID() const {
        return terminalTerminationRequestID_;
    }
    void setTerminalTerminationRequestID(std::optional<Uuid> value);
    const std::set<std::string>& conflictingPullRequestBugIDs() const {
        return conflictingPullRequestBugIDs_;
    }
    void setConflictingPullRequestBugIDs(std::set<std::string> value);
    const std::set<std::string>& pendingExternalManualSessionBugIDs() const {
        return pendingExternalManualSessionBugIDs_;
    }
    void setPendingExternalManualSessionBugIDs(std::set<std::string> value);

    // ---- The rest of the state, read-only outside the model's flows
    TerminalTabStore& terminalTabs() override { return terminalTabs_; }
    const TerminalTabStore& terminalTabs() const { return terminalTabs_; }
    const std::shared_ptr<TokenStore>& keychain() const { return keychain_; }
    const std::shared_ptr<Preferences>& defaults() const { return defaults_; }
    const TaskHandle& pollTask() const { return pollTask_; }
    const TaskHandle& inReviewMonitorTask() const { return inReviewMonitorTask_; }
    bool isCheckingMergedInReviewBugs() const { return isCheckingMergedInReviewBugs_; }
    const std::shared_ptr<Database>& database() const { return database_; }
    const std::shared_ptr<QueueManager>& queueManager() const { return queueManager_; }
    // The queue session's bookkeeping (see the queue session's flows below).
    const std::optional<CompletionPollState>& activeCompletionState() const {
        return activeCompletionState_;
    }
    const std::optional<Uuid>& activeAttemptID() const { return activeAttemptID_; }
    const std::optional<Uuid>& activeCodexSessionID() const { return activeCodexSessionID_; }
    const std::optional<Uuid>& manualQueueStopSessionID() const {
        return manualQueueStopSessionID_;
    }
    const std::optional<TimePoint>& activeLastOutputAt() const { return activeLastOutputAt_; }
    const std::optional<TimePoint>& activeLastCommentPollWithNewCommentAt() const {
        return activeLastCommentPollWithNewCommentAt_;
    }
    const std::shared_ptr<PromptReadinessMonitor>& activePromptReadinessMonitor() const {
        return activePromptReadinessMonitor_;
    }
    const TaskHandle& completionPollTask() const { return completionPollTask_; }
    const TaskHandle& timeoutWatchdogTask() const { return timeoutWatchdogTask_; }
    const TaskHandle& initialPromptSendTask() const { return initialPromptSendTask_; }
    const TaskHandle& completionAdvanceFallbackTask() const {
        return completionAdvanceFallbackTask_;
    }
    const Timing& timing() const { return timing_; }
    // What the tasks of the current sign-in are owned by besides the model: sign-out destroys
    // it, so that nothing begun before a sign-out goes on after it. Views that start a model
    // operation pass it as an owner too.
    QObject* signInScope() const { return signInScope_; }
    // A task owned by the model and the current sign-in.
    TaskHandle startTask(std::string name, Tasks::Body body);

    // ---- Derived values
    // The backend URL as requests, the keychain account and the queue manager use it.
    std::optional<std::string> normalizedBaseURL() const;
    std::optional<std::string> bugWebURL(std::string_view bugID) const;
    std::optional<BugQueueItem> selectedQueueItem() const override;
    TimePoint now() const override { return clock_(); }

    // ---- Launch: local store, local state and stored token (AppModelLaunch.cpp)
    QCoro::Task<> bootstrap();
    // One open at a time: a second caller waits for the first and then finds the store open.
    QCoro::Task<> openDatabaseIfNeeded(bool rebuildQueueManager);
    QCoro::Task<> reloadLocalState();

    // ---- Backend connection and refresh (AppModelConnection.cpp)
    QCoro::Task<> connect();
    QCoro::Task<> refresh();
    void startPolling();
    // A client of the normalised URL with the token trimmed; none without both.
    std::optional<BravikClient> client() const;
    std::optional<std::string>
    retainedSelectedBugID(const std::vector<BKBugSummaryDTO>& list) const;
    // The selection when `bugs` still lists it, else the first bug's id; none without bugs.
    std::optional<std::string> retainedOrFirstBugID() const;
    // Takes the bug off `bugs`; the inbox lists full ids, the queue short ones.
    void dropListedBug(std::string_view bugID);
    // The bug's detail with the server's comments, fetched on the pool.
    static BackgroundJob<BKBugDetailResponse> fetchDetail(const BravikClient& backend,
                                                          const std::string& bugID);
    // The backend's apps, fetched on the pool.
    static BackgroundJob<std::vector<BKAppDTO>> fetchApps(const BravikClient& backend);
    // The inbox's bugs (at most 500 of each status), fetched on the pool.
    static BackgroundJob<std::vector<BKBugSummaryDTO>> fetchBugList(const BravikClient& backend);
    // The bug's status changed on the backend, on the pool.
    static BackgroundJob<void> changeBugStatus(const BravikClient& backend, std::string bugID,
                                               std::string status);

    // ---- Selection of bugs (AppModelSelection.cpp)
    // A detail or session id that arrives after the selection moved to another bug is dropped.
    QCoro::Task<> selectBug(std::string bugID, bool forceReload) override;
    QCoro::Task<> selectInboxBug(BKBugSummaryDTO bug);
    // The selection moves to the bug (to none without one) and the detail follows it: loaded
    // by a task of its own unless it shows that bug already.
    void moveSelection(std::optional<std::string> bugID);
    // Whether the shown detail is of this bug; ids compare by their short form, since the
    // detail holds the backend's full id and the queue and tabs the short one.
    bool detailShowsBug(std::string_view bugID) const;
    // Whether the selection or the shown detail names this bug.
    bool showsBug(std::string_view bugID) const;

    // ---- Agent-session lookups of a bug (AppModelSessionLookup.cpp)
    QCoro::Task<std::optional<Uuid>> resolvedCodexSessionID(std::string bugID);
    QCoro::Task<std::optional<Uuid>> resumableCodexSessionID(BugQueueItem item,
                                                             SessionAttemptRecord attempt);
    // One look into the agent's own state database (located anew) for the bug's conversation
    // in the folder: the first begun since the start that no other bug's item or attempt
    // holds, nor another bug's look that could not read leaves to that bug (see
    // CodexSessionLooks). Every capture of an agent session id looks through here. A missing
    // database is nothing found; one that stays locked or cannot be read, or a store that
    // cannot give the other bugs' ids, throws that error.
    QCoro::Task<std::optional<CodexSessionRecord>>
    lookForAgentSessionOfBug(std::string bugID, std::string workingDirectory,
                             TimePoint startedAt) const;
    // A look after which none follows: its failure is said, not taken for nothing found: in
    // the banner, in the log, and on the queue item when there is one (an event, and its
    // error when it has none).
    QCoro::Task<std::optional<CodexSessionRecord>>
    lastLookForAgentSessionOfBug(std::string bugID, std::string workingDirectory,
                                 TimePoint startedAt, std::optional<Uuid> queueItemID);

    // ---- Agent launch command and environment (QueueSession/AppModelLaunchCommand.cpp)
    // Preferences and the environment are read anew at every call.
    std::vector<std::string> codexLaunchCommand(const std::string& workingDirectory,
                                                const std::optional<Uuid>& resumeSessionID) const;
    FileLocations::Environment codexEnvironment() const;
    std::string externalTerminalCodexCommand(const std::string& workingDirectory) const;
    // Whether the published queue list holds the item with the review follow-up flow.
    bool isReviewFollowUp(const std::optional<Uuid>& queueItemID) const;

    // ---- Agent launch helpers (QueueSession/AppModelLaunchHelpers.cpp)
    // The agent program that launches run: the file the resolver finds for "codexPath" (or
    // without it), else the bare name "codex" for the login shell to look up.
    std::string resolveCodexExecutablePath() const;
    CodexExecutableResolver codexExecutableResolver() const;
    std::string loginShellPath() const;
    std::vector<std::string> userCodexArguments(const std::string& workingDirectory) const;
    // The instruction file "<name>.md" among the resources; throws the given case when missing.
    std::string instructionResourcePath(std::string_view name,
                                        AppResourceError::Kind missingError) const;

    // ---- Bug operations on the backend (AppModelBugOperations.cpp)
    // Each answers whether the change and every reload after it succeeded; a failure lands in
    // `errorMessage` (steps done before it stay done), a full success clears it.
    QCoro::Task<bool> createBug(BKAppDTO app, std::string title, std::string description);
    QCoro::Task<bool> postComment(std::string body, std::vector<std::filesystem::path> attachments);
    QCoro::Task<bool> changeStatus(std::string status);
    QCoro::Task<bool> setPullRequestURL(std::optional<std::string> prURL);
    QCoro::Task<bool> deleteComment(Uuid commentID);
    QCoro::Task<bool> deleteBug();

    // ---- Queue operations (AppModelQueueOperations.cpp)
    // Without a mode an operation uses `selectedQueueMode`, the queue the panel shows.
    QCoro::Task<> addToQueue(BKBugSummaryDTO bug, std::optional<QueueMode> mode = std::nullopt);
    QCoro::Task<> queueNext(BKBugSummaryDTO bug);
    // A drag: the item goes before `before` (to the end without it), at once in `queueItems`.
    QCoro::Task<> moveQueueItem(Uuid itemID, std::optional<Uuid> before);
    QCoro::Task<> moveQueueItem(Uuid itemID, QueueMode to);
    QCoro::Task<> queueNextInAuto(Uuid itemID);
    // An item with a tab goes through the interrupt; a start under way of the item stops at
    // its next await.
    QCoro::Task<> cancelQueueItem(Uuid itemID);
    QCoro::Task<> removeQueueItem(Uuid itemID);
    QCoro::Task<> retryQueueItem(Uuid itemID, std::optional<QueueMode> mode = std::nullopt);
    QCoro::Task<> retrySelectedQueueItem() override;
    // The bug, as `bugs` or the shown detail last had it, has the status "in_review" (any
    // case, or "in review") or a pull-request URL. Ids are compared by their short form.
    bool isBugInReview(std::string_view bugID) const;
    // The drag's own placement in `queueItems`; whether it changed the list.
    bool reorderLocalQueueItems(const Uuid& itemID, const std::optional<Uuid>& before);
    // Marks the bug "investigate" and prepares its worktree; both failures, joined, land in
    // `errorMessage`.
    QCoro::Task<> prepareManualQueueItem(BugQueueItem item);
    // Throws AppStatusUpdateError without a backend client, else the backend's error.
    QCoro::Task<> resetRemovedBugToOpen(std::string bugID);
    // Asks the main window for the repository settings, on the app of that bundle id.
    void raiseMappingPrompt(const std::string& bundleID);

    // ---- Repository mappings (AppModelMappings.cpp)
    // Validates the repository and stores the app's mapping with its top-level folder and the
    // app-wide worktree root; every failure comes back in the result, never in `errorMessage`.
    QCoro::Task<GitValidationResult> validateAndSaveMapping(BKAppDTO app, std::string repoPath,
                                                            std::string baseBranch);
    // `worktreeRootPathString` trimmed and standardised ("~" expanded), else ~/git/worktrees.
    std::string resolvedWorktreeRootPath() const;
    QCoro::Task<bool> applyWorktreeRootToAllMappings();
    QCoro::Task<> deleteMapping(std::string bundleID);
    // The loaded mapping of exactly that bundle id, carrying the app-wide worktree root.
    std::optional<AppMapping> mapping(std::string_view bundleID) const;

    // ---- Per-bug session buttons (ManualSessions/AppModelSessionButtons.cpp)
    // What the model knows, without the store, of the bug's agent session: its tab's, the
    // shown detail's, else its first queue item's (set or not).
    std::optional<Uuid> codexSessionID(std::string_view bugID) const;
    // The bug's manual-queue item that waits for its first agent session.
    std::optional<BugQueueItem> activeQueueItem(std::string_view bugID) const;
    std::string sessionButtonTitle(const BKBugDetailDTO& bug) const;
    std::string sessionButtonIcon(const BKBugDetailDTO& bug) const;
    std::string sessionButtonHelp(const BKBugDetailDTO& bug) const;
    bool canStartSessionInApp(const BKBugDetailDTO& bug) const;
    std::string externalTerminalButtonTitle(const BKBugDetailDTO& bug) const;
    std::string externalTerminalButtonHelp(const BKBugDetailDTO& bug) const;
    bool canOpenInExternalTerminal(const BKBugDetailDTO& bug) const;

    // ---- Manual-queue preparation (ManualSessions/AppModelManualQueuePreparation.cpp)
    // Sets the bug "investigate" and reloads the inbox and, when it shows this bug, the
    // detail; throws AppStatusUpdateError without a client, else the backend's error.
    QCoro::Task<> markInvestigateForManualQueue(std::string bugID);
    // Creates or finds the item's worktree and records it; throws ManualQueueWorktreeError.
    QCoro::Task<> prepareManualQueueWorktree(BugQueueItem item);
    // The item's worktree, prepared first when it is missing; throws ManualQueueWorktreeError.
    QCoro::Task<std::string> manualQueueWorkspacePath(BugQueueItem item, AppMapping mapping);
    // The item's worktree path when a folder with a ".git" entry is there.
    static std::optional<std::string> existingManualQueueWorktreePath(const BugQueueItem& item,
                                                                      const AppMapping& mapping);
    // The bug id names the worktree folder and the branch: one that is no single safe folder
    // name is refused (ManualQueueWorktreeError) before git or the file system sees it.
    static void requireSafeWorktreeBugID(const BugQueueItem& item);

    // ---- Manual sessions in a tab (ManualSessions/AppModelInAppSessions.cpp)
    // The in-app session button: focuses the bug's tab, or opens the repository settings for
    // an unmapped app, or opens a tab resuming the bug's agent session, or one with a first
    // session for its manual-queue item. One start per bug at a time, over both buttons.
    QCoro::Task<> startManualSessionInApp(BKBugDetailDTO bug);
    // Both throw what the store, the file system or the worktree preparation throws.
    QCoro::Task<> resumeManualSession(BKBugDetailDTO bug, AppMapping mapping, Uuid codexSessionID);
    QCoro::Task<> startManualQueueSession(BKBugDetailDTO bug, BugQueueItem item,
                                          AppMapping mapping);

    // ---- Sessions in an external terminal (ManualSessions/AppModelExternalSessions.cpp)
    // The external-terminal button: resumes the bug's agent session in the repository, or
    // starts its manual-queue item's first session in its worktree and captures its id.
    QCoro::Task<> openManualSessionInExternalTerminal(BKBugDetailDTO bug);
    QCoro::Task<> startExternalManualQueueSession(BKBugDetailDTO bug, BugQueueItem item,
                                                  AppMapping mapping);
    // The line the terminal's shell runs: the login shell running the agent resuming the
    // session, every token quoted for both shells.
    std::string externalTerminalResumeCommand(const std::string& workingDirectory,
                                              const Uuid& sessionID) const;
    // Opens the chosen terminal running the line: through osascript where it exists, else
    // through the terminal program of the preferences "terminalProgram" or "itermProgram".
    // Throws ExternalTerminalLaunchError (or, from osascript's start, std::system_error).
    QCoro::Task<> launchInExternalTerminal(std::string command);

    // ---- Capture of an external session's agent id
    // (ManualSessions/AppModelExternalSessionCapture.cpp) Looks for the agent's conversation in the
    // folder since the start, and stores its id on the item and the attempt; the bug stays pending
    // until it ends, however it ends.
    QCoro::Task<> captureExternalManualSession(Uuid itemID, Uuid sessionID, std::string bugID,
                                               std::string workingDirectory, TimePoint startedAt);

    // ---- Starting a queue session (QueueSession/AppModelQueueStart.cpp)
    // The queue panel's "Start Session": the next startable item of the automatic queue, once
    // a recovery still owed has run (recoveredBeforeStart). One start at a time: while a start
    // or an advance is under way, this does nothing.
    QCoro::Task<> startQueueSession();
    // The start of the item's session, up to the open queue tab. Throws what fails; a failure
    // once the attempt is stored fails the attempt and the item too. After each await it ends,
    // opening nothing, when a pause or cancel came or the item is no longer queued. Callers
    // hold `queueStart_`.
    QCoro::Task<> startQueueItemSession(BugQueueItem item, AppMapping mapping);
    // The selected item when it is startable, else the first startable one.
    std::optional<BugQueueItem> nextStartableQueueItem() const;
    // Whether the setup checklist lets sessions start; when not, says why in
    // `startPermissionAlertMessage`.
    QCoro::Task<bool> setupGateAllowsStart();
    // Throws AppStatusUpdateError without a client, else the backend's error.
    QCoro::Task<> markInvestigateBeforeQueueStart(std::string bugID);
    // The bug's pull request as the inbox or the shown detail has it.
    std::optional<std::string> pullRequestURL(std::string_view bugID) const;
    bool hasActiveQueueSession() const;
    bool isStartingQueueSession() const { return queueStart_.isBusy(); }

    // ---- Runner start and output (QueueSession/AppModelRunnerEvents.cpp)
    // The terminal host hands over a session's events on the GUI thread, in the runner's order.
    void handleRunnerStarted(const Uuid& sessionID, std::int32_t pid, TimePoint date) override;
    void handleRunnerOutput(const Uuid& sessionID, const std::string& bytes,
                            TimePoint date) override;
    // The throttle of the active session's latest-output writes.
    bool shouldPersistLastOutput(TimePoint at);

    // ---- Goal delivery and agent-session capture (QueueSession/AppModelGoalDelivery.cpp)
    // Pastes the active session's goal once its prompt is ready.
    void startInitialPromptSend(const Uuid& sessionID);
    QCoro::Task<> sendInitialPrompt(Uuid sessionID, std::string text);
    // Looks for the agent's own session id in its state database until it is found (or for
    // a while); its handle goes into the tab's `codexSessionCaptureTask`.
    TaskHandle startCodexSessionCapture(std::string bugID, std::string workingDirectory,
                                        TimePoint startedAt, Uuid sessionID,
                                        std::optional<Uuid> queueItemID, Uuid attemptID);
    QCoro::Task<> storeCapturedCodexSession(CodexSessionRecord record, Uuid sessionID,
                                            std::optional<Uuid> queueItemID, Uuid attemptID);
    // The last look for the conversation of an agent that has exited before its capture found
    // it, stored on its item (when it has none) and its attempt. Its tab may be gone.
    QCoro::Task<> claimAgentSessionAfterExit(std::string bugID, std::string workingDirectory,
                                             TimePoint startedAt, std::optional<Uuid> queueItemID,
                                             Uuid attemptID);

    // ---- Completion polling (QueueSession/AppModelCompletionPolling.cpp)
    void startCompletionPolling(CompletionPollState state, Uuid attemptID);
    // One look at the comments, without waiting (after the agent's exit).
    QCoro::Task<> checkCompletionOnce(CompletionPollState state, Uuid attemptID);

    // ---- Exit request, forced termination and queue advance
    // (QueueSession/AppModelExitAndAdvance.cpp)
    // Types "/exit" into the session; asks its terminal to terminate it when it is still the
    // active session `forcedTermination` later.
    void requestCodexExit(const Uuid& sessionID);
    // Ends the completed session itself, and moves the queue on, when its exit has not.
    void scheduleCompletionAdvanceFallback(const Uuid& sessionID, std::string bugID);
    // Starts the next startable item of the automatic queue unless a session runs, is still
    // watched or is being started, once a recovery still owed has run (recoveredBeforeStart).
    QCoro::Task<> advanceQueue();
    // `postExitAdvance` later, advanceQueue: after the exit of a completed session.
    void startPostExitAdvance();
    // Selects the bug again, reloading its detail.
    QCoro::Task<> reselectBugTask(std::string bugID);
    void startBugReselection(std::string bugID);

    // ---- Time-out watchdog (QueueSession/AppModelTimeoutWatchdog.cpp)
    void startTimeoutWatchdog(CompletionPollState state, Uuid attemptID, Uuid queueItemID);
    // Fails the session's attempt and item with the reason, closes its tab (ending its agent),
    // lets go of it when the model still holds it, reloads and advances the queue.
    QCoro::Task<> handleSessionTimeout(Uuid queueItemID, Uuid attemptID, std::string reason,
                                       TimePoint at);

    // ---- The active queue session's release (QueueSession/AppModelActiveSession.cpp)
    // The terminal side: closes the session's tab (ending its agent), cancels its goal send,
    // forced termination and capture, and empties the terminal-facing fields.
    void clearActiveSessionState();

    // ---- Session exit handling (QueueSession/AppModelSessionExit.cpp)
    // The agent's process ended. The runner's code is final (the status, or 128 plus the
    // signal number); a resume tab records it on its attempt, the queue session's item is
    // finished, failed or cancelled by it, and a completed session makes way for the next.
    void handleRunnerExited(const Uuid& sessionID, std::int32_t exitCode, TimePoint date) override;
    // After an interruption status: the item cancelled in the store, the session let go of,
    // the bug back to "investigate" unless the item follows up a review.
    QCoro::Task<> cancelInterruptedSessionAfterExit(Uuid queueItemID, Uuid attemptID,
                                                    std::string bugID, bool isReviewFollowUp);

    // ---- Terminal failure and user interruption (QueueSession/AppModelUserInterrupt.cpp)
    // The runner could not start the session, or could not write its transcripts: a resume
    // tab's attempt fails and the tab closes with its agent; the queue session fails through
    // the time-out handling.
    void handleRunnerFailed(const Uuid& sessionID, const std::string& message,
                            TimePoint date) override;
    // The user stopped the session: Ctrl-C in its terminal, its tab closed, its queue item
    // cancelled. A resume tab's attempt fails and the tab closes; the queue session's item is
    // cancelled at once in the lists and then in the store. The queue does not move on.
    void handleUserInterrupt(const Uuid& sessionID, TimePoint at) override;
    // The item shows as cancelled in `queueItems` at once, and the bug leaves `bugs`, before
    // the store is written.
    void applyLocalCancellation(const Uuid& queueItemID, std::string_view bugID, TimePoint at);
    // Sets the bug "investigate" again and refreshes; failures land in `errorMessage`.
    QCoro::Task<> moveBugToInvestigateAfterLocalCancel(std::string bugID);
    // The store's side of an interrupted queue session, after its local cancellation.
    QCoro::Task<> cancelInterruptedSession(Uuid queueItemID, std::optional<Uuid> attemptID,
                                           std::string bugID, TimePoint at, bool isReviewFollowUp);
    // The queue panel's pause: the session ends, its attempt fails "paused by user" and its
    // item goes back to the front of the queue, to resume the same agent session at the next
    // start. A start under way stops at its next await instead; else nothing happens unless a
    // queue session is active.
    QCoro::Task<> pauseQueue();
    // Before the pause: the agent's own session id, when it is not known yet, from its state
    // database, stored on the item and the attempt.
    QCoro::Task<> captureCodexSessionBeforePause(Uuid sessionID, Uuid queueItemID);
    // The tab strip's close button: a queue tab goes through the interrupt; a resume tab's
    // attempt fails "closed by user" and the tab closes with its agent.
    QCoro::Task<> closeTerminalTab(std::shared_ptr<TerminalTab> tab) override;

    // ---- Sign-out and the settings-sheet flags (AppModelSignOut.cpp)
    // Ends every task of the sign-in, closes every tab with its agent, clears the backend and
    // session state and the token, deletes the stored token and asks for credentials. The
    // store, the queue, the mappings and the settings stay.
    void signOut();
    // Whether a settings sheet was asked for; lowers both flags.
    bool consumeSettingsSheetPresentation();

    // ---- Recovery of interrupted sessions (QueueSession/AppModelRecovery.cpp)
    // Settles the items that were starting, running or stopping when the application last
    // stopped. A store failure is thrown; a backend failure of one item is shown and leaves
    // that item for the next recovery. Gives the text of those failures, if any. Owed from the
    // launch and each sign-in until it has run with the store open: with the store shut, or
    // while another recovery runs, it does nothing and stays owed.
    QCoro::Task<std::optional<std::string>> reconcileInterruptedSessions(BravikClient client);
    // Runs the recovery when it is owed, and shows what it could not settle. A store failure is
    // thrown.
    QCoro::Task<> settleOwedRecovery(BravikClient client);
    // Runs the recovery when it is owed; whether it is no longer owed. When it still is, says
    // why in `errorMessage`: the queue starts no session then, since the item that the last
    // stop cut off would keep its lock and what its agent left would work on beside the new
    // session.
    QCoro::Task<bool> recoveredBeforeStart();

    // ---- Backend polling loop and in-review monitor (QueueSession/AppModelBackgroundLoops.cpp)
    // Refreshes apps and bugs, each time `backendPollInterval` after the last one ended.
    QCoro::Task<> runBackendPollLoop();
    // (Re)starts the monitor: a pass at once, then each `inReviewMonitorInterval` after the
    // last one ended.
    void startInReviewMonitor();
    // One pass: a merged pull request marks its bug "implemented"; the queue items and the
    // worktrees of implemented bugs go (not while a session works in the worktree); the
    // pull requests that conflict with their base are published. At most one at a time.
    QCoro::Task<> checkMergedInReviewBugs();

signals:
    void baseURLStringChanged();
    void tokenChanged();
    void credentialsRequiredChanged();
    void appsChanged();
    void bugsChanged();
    void queueItemsChanged();
    void mappingsChanged();
    void selectedAppIDChanged();
    void selectedBugIDChanged();
    void selectedQueueItemIDChanged();
    void selectedQueueModeChanged();
    void selectedDetailChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void startPermissionAlertMessageChanged();
    void repositorySettingsPresentedChanged();
    void permissionsPresentedChanged();
    void selectedSettingsSectionChanged();
    void worktreeRootPathStringChanged();
    void externalTerminalAppChanged();
    void mappingFocusBundleIDChanged();
    void selectedDetailCodexSessionIDChanged();
    void terminalTranscriptChanged();
    void terminalInputChanged();
    void isSessionRunningChanged();
    void activeSessionIDChanged();
    void activeSessionQueueItemIDChanged();
    void activeTranscriptTextPathChanged();
    void activeGoalTextChanged();
    void activeTerminalRequestChanged();
    void terminalInputRequestChanged();
    void terminalTerminationRequestIDChanged();
    void conflictingPullRequestBugIDsChanged();
    void pendingExternalManualSessionBugIDsChanged();

private:
    // Sets a published field and notifies.
    template <typename T, typename Value>
    void published(T& field, Value&& value, void (AppModel::*fieldChanged)()) {
        if (publish(*this, field, std::forward<Value>(value), fieldChanged)) {
            emit changed();
        }
    }
    BravikClient makeClient(const std::string& baseURL, std::string_view token) const;
    // Shows the bug's fresh detail and its agent session id; throws what the fetch throws.
    QCoro::Task<> reloadDetail(BravikClient backend, std::string bugID);
    // Shows the agent session id of the bug the detail shows, unless another bug is shown by
    // the time it is known.
    QCoro::Task<> showDetailCodexSession();
    // Replaces `bugs` with a fresh list; throws what the fetch throws.
    QCoro::Task<> reloadBugList(BravikClient backend);
    // The end of a change of the shown bug: awaits it, then shows and selects the bug afresh
    // and reloads the list.
    QCoro::Task<bool> finishShownBugChange(BravikClient backend, std::string bugID,
                                           BackgroundJob<void> change);
    // What follows when an item lands in a queue: the manual queue's preparation, or the
    // mapping prompt for an automatic item that waits for one.
    QCoro::Task<> followUpInQueue(BugQueueItem item, QueueMode mode);
    // Puts the bug in the queue (first of the automatic queue when `next`) and selects its
    // item; a failure lands in `errorMessage`. The item, none when nothing was queued.
    QCoro::Task<std::optional<BugQueueItem>> enqueueBug(BKBugSummaryDTO bug, QueueMode mode,
                                                        bool next);
    void saveTokenInBackground(std::string token, std::string account);
    // A task that awaits the keyring's write (started in order on its worker) and shows its
    // failure with the prefix.
    void awaitKeychainWrite(std::string name, BackgroundJob<void> write, std::string failurePrefix);
    // The store's failure to open, kept on the banner until the store opens; none clears it.
    void setStoreFailure(std::optional<std::string> failure);

    // ---- The queue session's own helpers
    // The item start's readiness rules: the prompt marker, then quiet output.
    PromptReadinessConfiguration queueReadinessConfiguration() const;
    // The first startable item of `queueItems`, in order.
    std::optional<BugQueueItem> firstStartableQueueItem() const;
    bool isStartable(const BugQueueItem& item) const;
    // The setup gate, the item's mapping (without one, the prompt for it), then the item's
    // start; a failure lands in `errorMessage`. Callers hold `queueStart_`.
    QCoro::Task<> startThroughSetupGate(BugQueueItem item);
    // The record of the start under way, made when none is: the start's steps share it.
    std::shared_ptr<QueueStartUnderWay> queueStartRecord();
    // Whether the start may go on after an await: no pause or cancel came, and its item is,
    // as last loaded, in the automatic queue with the status the start expects.
    bool queueStartGoesOn(const QueueStartUnderWay& start, QueueItemStatus expected) const;
    // A start stopped once its attempt was stored: the attempt fails; a paused item the start
    // had marked goes back to the front of its queue. Nothing else of the item is written.
    QCoro::Task<> settleStoppedStart(Uuid itemID, Uuid sessionID, bool markedStarting,
                                     QueueStartUnderWay::Stop stop);
    // The banner on the model's transcript and on the session's tab, when it has one.
    void appendTranscriptBanner(std::string_view banner);
    void appendSessionBanner(const Uuid& sessionID, std::string_view banner);
    // Whether the model still holds the session: as its active session or as the one it
    // watches for completion.
    bool tracksSession(const Uuid& sessionID) const;
    // Whether the session is the active one: `activeSessionID`, or its start request's.
    bool isActiveSession(const Uuid& sessionID) const;
    // Drops everything the model tracks of its queue session and cancels the session's tasks;
    // `isSessionRunning` becomes false. The terminal-facing fields stay.
    void forgetActiveSession();
    // forgetActiveSession, and the terminal-facing requests and texts of the session go too.
    void dropActiveSession();
    // The end of a pause or an interrupt: the session's tab closes with its agent, and the
    // model lets go of it.
    void releaseActiveSession();
    // Tells the crash test's driver, when there is one, that the road passed the point.
    void passRoadPoint(std::string_view point) const;
    // Store writes that several flows make, started at once on the store's worker; each
    // needs its repository. Awaiting one gives the store's error; a job nobody awaits drops it.
    BackgroundJob<void> storeAttemptInsert(SessionAttemptRecord record) const;
    BackgroundJob<void> storeAttemptFailure(const Uuid& attemptID, std::string reason,
                                            TimePoint endedAt) const;
    BackgroundJob<void> storeCancellation(const Uuid& queueItemID) const;
    BackgroundJob<void> storeItemFailure(const Uuid& queueItemID, std::string reason) const;
    // A paused item queued again, first of its queue.
    BackgroundJob<void> storeResumableNext(const Uuid& queueItemID) const;
    BackgroundJob<void> storeItemCompletion(const Uuid& queueItemID, const Uuid& commentID) const;
    BackgroundJob<void> storeAttemptCompletion(const Uuid& attemptID, const BKCommentDTO& comment,
                                               TimePoint endedAt) const;
    // The agent's session id on the queue item; with `overwriteExisting` false an item that
    // has one keeps it.
    BackgroundJob<void> storeItemCodexSession(const Uuid& queueItemID, const Uuid& codexSessionID,
                                              bool overwriteExisting) const;
    BackgroundJob<void> storeAttemptCodexSession(const Uuid& attemptID,
                                                 const Uuid& codexSessionID) const;
    // The agent's session id on the queue item (an item that has one keeps it) and on the
    // attempt.
    QCoro::Task<> storeCodexSession(std::optional<Uuid> queueItemID, Uuid attemptID,
                                    Uuid codexSessionID);
    // An event in the item's audit trail, dated now.
    BackgroundJob<void>
    storeQueueEvent(const Uuid& queueItemID, std::string kind, std::string message,
                    std::optional<Uuid> sessionID,
                    std::optional<std::string> metadataJSON = std::nullopt) const;
    // The exit of a resume tab's agent: its banner, its attempt, the tab closed.
    void handleResumeTabExit(TerminalTab& tab, std::int32_t status, TimePoint date);
    QCoro::Task<> runCompletionPollLoop(CompletionPollState state, Uuid attemptID, bool waitFirst);
    // One look at the comments and the handling of a detection; whether polling ends.
    QCoro::Task<bool> completionCycle(CompletionPollState state, Uuid attemptID);
    void startCompletionPollLoop(CompletionPollState state, Uuid attemptID, bool waitFirst);
    QCoro::Task<std::optional<CompletionDetection>>
    fetchCompletionDetection(CompletionPollState state, BravikClient backend);
    // Acts on a detection; whether it is done with it (false: a step failed, the session is
    // watched again, and the next detection retries the steps not yet done).
    QCoro::Task<bool> handleCompletionDetection(CompletionDetection detection,
                                                CompletionPollState state, Uuid attemptID);
    // The store and backend steps of a detection, each once (see `completionProgress_`).
    QCoro::Task<> recordCompletion(CompletionDetection detection, CompletionPollState state,
                                   Uuid attemptID);
    // After a failed handling: polling (the loop `poll`, when it still runs) and the watchdog
    // take the session up again, unless another session has been taken up meanwhile.
    void keepWatchingAfterFailedHandling(const CompletionPollState& state, const Uuid& attemptID,
                                         TaskHandle poll);
    // The waits of the session preferences, read anew at every call.
    std::chrono::milliseconds preferenceWait(std::chrono::duration<double> seconds) const;
    SessionTimeoutSettings timeoutSettings() const;

    // ---- Published state
    std::string baseURLString_;
    std::string token_;
    bool credentialsRequired_ = true;
    std::vector<BKAppDTO> apps_;
    std::vector<BKBugSummaryDTO> bugs_;
    std::vector<BugQueueItem> queueItems_;
    std::vector<AppMapping> mappings_;
    std::optional<Uuid> selectedAppID_;
    std::optional<std::string> selectedBugID_;
    std::optional<Uuid> selectedQueueItemID_;
    QueueMode selectedQueueMode_ = QueueMode::automatic;
    std::optional<BKBugDetailResponse> selectedDetail_;
    bool isLoading_ = false;
    std::optional<std::string> errorMessage_;
    std::optional<std::string> startPermissionAlertMessage_;
    bool repositorySettingsPresented_ = false;
    bool permissionsPresented_ = false;
    OstrelSettingsSection selectedSettingsSection_ = OstrelSettingsSection::repositories;
    std::string worktreeRootPathString_;
    ExternalTerminalApp externalTerminalApp_ = ExternalTerminalApp::terminal;
    std::optional<std::string> mappingFocusBundleID_;
    std::optional<Uuid> selectedDetailCodexSessionID_;
    std::string terminalTranscript_;
    std::string terminalInput_;
    bool isSessionRunning_ = false;
    std::optional<Uuid> activeSessionID_;
    std::optional<Uuid> activeSessionQueueItemID_;
    std::optional<std::string> activeTranscriptTextPath_;
    std::string activeGoalText_;
    std::optional<StartSessionRequest> activeTerminalRequest_;
    std::optional<TerminalInputRequest> terminalInputRequest_;
    std::optional<Uuid> terminalTerminationRequestID_;
    std::set<std::string> conflictingPullRequestBugIDs_;
    std::set<std::string> pendingExternalManualSessionBugIDs_;

    // ---- The rest of the state
    TerminalTabStore terminalTabs_;
    // Over the tab store's runner; stopped before the tab store goes.
    std::unique_ptr<AgentProcessRecorder> agentProcessRecorder_;
    std::shared_ptr<TokenStore> keychain_;
    std::shared_ptr<Preferences> defaults_;
    QMetaObject::Connection tabStoreForwarding_; // re-sends the tab store's changes
    TaskHandle pollTask_;
    TaskHandle inReviewMonitorTask_;
    TaskHandle completionPollTask_;
    TaskHandle timeoutWatchdogTask_;
    std::shared_ptr<Database> database_;
    std::optional<QueueRepository> queueRepository_;
    std::optional<MappingRepository> mappingRepository_;
    std::optional<SessionAttemptRepository> sessionAttemptRepository_;
    std::shared_ptr<QueueManager> queueManager_;
    // Used by the store's jobs alone, one at a time.
    std::shared_ptr<CodexSessionLooks> codexSessionLooks_;
    std::optional<CompletionPollState> activeCompletionState_;
    std::optional<Uuid> activeAttemptID_;
    std::optional<TimePoint> activeLastOutputAt_;
    std::optional<TimePoint> activeLastOutputPersistedAt_;
    std::optional<TimePoint> activeLastCommentPollWithNewCommentAt_;
    std::optional<TimePoint> activeExitedAt_;
    std::optional<std::int32_t> activeExitCode_;
    std::shared_ptr<PromptReadinessMonitor> activePromptReadinessMonitor_;
    TaskHandle initialPromptSendTask_;
    TaskHandle terminalForceTerminationTask_;
    TaskHandle completionAdvanceFallbackTask_;
    std::optional<Uuid> activeCodexSessionID_;
    std::optional<Uuid> manualQueueStopSessionID_;
    // What a completion handling has recorded so far, kept for a retry when a step failed.
    struct CompletionProgress {
        Uuid sessionID;
        bool attemptMarked = false;
        bool outcomeMarked = false; // codexCompleted, or the bug back to "investigate"
        bool itemMarked = false;    // completed or awaitingUserInput
    };
    std::optional<CompletionProgress> completionProgress_;
    // One start of a queue session at a time.
    ExclusiveRun queueStart_;
    // The recovery of interrupted sessions is owed (see reconcileInterruptedSessions); one
    // runs at a time.
    bool recoveryPending_ = false;
    ExclusiveRun recovery_;
    std::weak_ptr<QueueStartUnderWay> queueStartUnderWay_;
    bool isCheckingMergedInReviewBugs_ = false;
    // Why the store could not be opened, while it cannot.
    std::optional<std::string> storeFailure_;
    // Short ids of the bugs whose manual session is being started.
    std::set<std::string> manualSessionStarts_;
    friend class ManualStartClaim;

    // ---- What the model is built with
    const FileLocations::Environment environment_;
    const Clock clock_;
    const Timing timing_;
    const AgentPlaces agentPlaces_;
    const SetupGate setupGate_;
    const std::function<void(std::string_view)> roadPoint_;
    AsyncLock storeOpening_;
    // Owned by the model; replaced at every sign-out.
    QObject* signInScope_;
};

} // namespace ostrel
