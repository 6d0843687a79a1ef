/*
 * Defines the model's constructor, its notifying setters and a few values derived from its state.
 * Every setter goes through `published`, which emits the field's own signal and then `changed()`
 * whenever `publish` reports that the field took a new value. The tab store's `changed` signal is
 * forwarded to the model's `changed()` too. Error messages are combined with the store's open
 * failure by two helpers, so that the failure stays visible until `setStoreFailure` clears or
 * replaces it.
 */
#include "AppModel/AppModel.h"

#include "Agent/LocalPTYCodexRunner.h"
#include "AppModel/BackendURL.h"
#include "Backend/BugID.h"
#include "Common/HomeFolder.h"
#include "Common/Unicode.h"
#include "Runtime/FreedMemory.h"
#include "Store/Database.h"

#include <algorithm>

namespace ostrel {
namespace {

// The banner's text: the message, and the store's failure while the store cannot be opened.
std::optional<std::string> withStoreFailure(std::optional<std::string> message,
                                            const std::optional<std::string>& storeFailure) {
    // With no store failure, or with a message that already contains the failure's text, the
    // message is returned unchanged, so the failure is never added twice. Otherwise the failure
    // goes on a line of its own: "Fetch failed" with "disk full" becomes "Fetch failed\ndisk
    // full", and no message becomes just "disk full".
    if (!storeFailure || (message && message->find(*storeFailure) != std::string::npos)) {
        return message;
    }
    return message ? *message + "\n" + *storeFailure : storeFailure;
}

// The message without the store's failure that `withStoreFailure` added to it.
std::optional<std::string> withoutStoreFailure(std::optional<std::string> message,
                                               const std::string& storeFailure) {
    // A message that is exactly the failure had nothing else in it before `withStoreFailure` ran,
    // so nothing is left of it.
    if (!message || *message == storeFailure) {
        return std::nullopt;
    }
    const std::string added = "\n" + storeFailure;
    // Only a trailing "\n" plus the failure is cut off, which is the form `withStoreFailure`
    // appends: "Fetch failed\ndisk full" becomes "Fetch failed". The same text elsewhere in the
    // message stays.
    if (message->ends_with(added)) {
        message->erase(message->size() - added.size());
    }
    return message;
}

} // namespace

// `terminalTabs_` is declared before `timing_`, so its initializer has to read
// `dependencies.timing`; `timing_` is not yet built at that point, and `dependencies.timing` is
// only moved from afterwards. The sign-in scope is a Qt child of the model, so it is deleted along
// with it.
AppModel::AppModel(AppModelDependencies dependencies, QObject* parent)
    : TerminalSessionModel(parent),
      terminalTabs_(dependencies.runner
                        ? dependencies.runner
                        : std::make_shared<LocalPTYCodexRunner>(dependencies.timing.runner),
                    dependencies.timing.killAfterTermination),
      keychain_(std::move(dependencies.keychain)), defaults_(std::move(dependencies.defaults)),
      environment_(std::move(dependencies.environment)), clock_(std::move(dependencies.clock)),
      timing_(std::move(dependencies.timing)), agentPlaces_(std::move(dependencies.agentPlaces)),
      setupGate_(std::move(dependencies.setupGate)), roadPoint_(std::move(dependencies.roadPoint)),
      signInScope_(new QObject(this)) {
    // Built in the body, where both the tab store's runner and `timing_` exist. The recorder
    // watches the same runner the tabs use, whether it was injected or is the local
    // pseudo-terminal one.
    agentProcessRecorder_ = std::make_unique<AgentProcessRecorder>(
        terminalTabs_.runner(), timing_.agentProcessRecordInterval);
    codexSessionLooks_ = std::make_shared<CodexSessionLooks>(
        CodexSessionLooks::Reading{timing_.agentDatabaseBusyTimeout, timing_.agentDatabaseReads});
    // A stored preference wins over the built-in origin; an empty stored string is kept as it is.
    baseURLString_ = defaults_->text(PreferenceKey::backendBaseURL)
                         .value_or(std::string(BackendURL::defaultOrigin));
    // The default here is the same "~/git/worktrees" fallback that `resolvedWorktreeRootPath`
    // describes.
    worktreeRootPathString_ = defaults_->text(PreferenceKey::ostrelWorktreeRootPath)
                                  .value_or(homeFolder() + "/git/worktrees");
    // A missing preference is parsed as the empty string, and any text that does not parse falls
    // back to the terminal app.
    externalTerminalApp_ =
        parseExternalTerminalApp(defaults_->text(PreferenceKey::externalTerminalApp).value_or(""))
            .value_or(ExternalTerminalApp::terminal);
    // The connection is kept in `tabStoreForwarding_` so that the forwarding can be disconnected
    // later by that handle.
    tabStoreForwarding_ =
        QObject::connect(&terminalTabs_, &TerminalTabStore::changed, this, &AppModel::changed);
}

AppModel::~AppModel() = default;

// Each task gets two owners, the model and the current `signInScope_`, so destroying the scope at
// sign-out ends every task that was started through here.
TaskHandle AppModel::startTask(std::string name, Tasks::Body body) {
    return Tasks::start(std::move(name), {this, signInScope_}, std::move(body));
}

std::optional<std::string> AppModel::normalizedBaseURL() const {
    return BackendURL::normalized(baseURLString_);
}

std::optional<std::string> AppModel::bugWebURL(std::string_view bugID) const {
    return BackendURL::bugWebURL(baseURLString_, bugID);
}

// Returns a copy of the item. If the selected id is no longer in `queueItems_`, for example after
// a reload that removed it, the result is none rather than a stale item.
std::optional<BugQueueItem> AppModel::selectedQueueItem() const {
    if (!selectedQueueItemID_) {
        return std::nullopt;
    }
    const auto found = std::find_if(queueItems_.begin(), queueItems_.end(), [&](const auto& item) {
        return item.id == *selectedQueueItemID_;
    });
    return found == queueItems_.end() ? std::nullopt : std::optional(*found);
}

BravikClient AppModel::makeClient(const std::string& baseURL, std::string_view token) const {
    // A token typed with a line break around it would make every request fail.
    return BravikClient{baseURL, unicode::trimWhitespaceAndNewlines(token),
                        HTTPSession{timing_.backendIdleLimit, {}}};
}

// Only this field is published here; unlike the external terminal app, the URL is not written to
// the preferences by this setter.
void AppModel::setBaseURLString(std::string value) {
    published(baseURLString_, std::move(value), &AppModel::baseURLStringChanged);
}

void AppModel::setToken(std::string value) {
    published(token_, std::move(value), &AppModel::tokenChanged);
}

void AppModel::setCredentialsRequired(bool value) {
    published(credentialsRequired_, std::move(value), &AppModel::credentialsRequiredChanged);
}

void AppModel::setApps(std::vector<BKAppDTO> value) {
    published(apps_, std::move(value), &AppModel::appsChanged);
}

// Memory is handed back on every call, even when `published` found the list unchanged.
void AppModel::setBugs(std::vector<BKBugSummaryDTO> value) {
    published(bugs_, std::move(value), &AppModel::bugsChanged);
    // The list replaced, and the answer that the new one was decoded from, were large.
    giveFreedMemoryBack();
}

void AppModel::setQueueItems(std::vector<BugQueueItem> value) {
    published(queueItems_, std::move(value), &AppModel::queueItemsChanged);
}

void AppModel::setMappings(std::vector<AppMapping> value) {
    published(mappings_, std::move(value), &AppModel::mappingsChanged);
}

void AppModel::setSelectedAppID(std::optional<Uuid> value) {
    published(selectedAppID_, std::move(value), &AppModel::selectedAppIDChanged);
}

void AppModel::setSelectedBugID(std::optional<std::string> value) {
    published(selectedBugID_, std::move(value), &AppModel::selectedBugIDChanged);
}

void AppModel::setSelectedQueueItemID(std::optional<Uuid> value) {
    published(selectedQueueItemID_, std::move(value), &AppModel::selectedQueueItemIDChanged);
}

void AppModel::setSelectedQueueMode(QueueMode value) {
    published(selectedQueueMode_, std::move(value), &AppModel::selectedQueueModeChanged);
}

// `sameBug` needs both the old and the new detail to be present. Going from no detail to a bug, or
// from a bug to none, therefore also clears the session id. The id is cleared before the detail is
// published, so anything reacting to `selectedDetailChanged` never sees the old bug's session.
void AppModel::setSelectedDetail(std::optional<BKBugDetailResponse> value) {
    // The agent session shown is the shown bug's: another bug's detail comes without one, so
    // that its buttons never resume the session of the bug shown before.
    const bool sameBug =
        selectedDetail_ && value && BugID::same(selectedDetail_->bug.id, value->bug.id);
    if (!sameBug) {
        setSelectedDetailCodexSessionID(std::nullopt);
    }
    published(selectedDetail_, std::move(value), &AppModel::selectedDetailChanged);
}

void AppModel::setIsLoading(bool value) {
    published(isLoading_, std::move(value), &AppModel::isLoadingChanged);
}

// Even `setErrorMessage(std::nullopt)` leaves the banner showing the store failure while
// `storeFailure_` is set.
void AppModel::setErrorMessage(std::optional<std::string> value) {
    // A store that cannot be opened stays on the banner until it opens: an operation that
    // clears the message, or shows another, does not hide it.
    published(errorMessage_, withStoreFailure(std::move(value), storeFailure_),
              &AppModel::errorMessageChanged);
}

// The previous failure is stripped out first and `setErrorMessage` then adds the new one. For
// example, "A\nold" changing to failure "new" gives "A" and then "A\nnew", while clearing the
// failure turns "A\nold" into just "A".
void AppModel::setStoreFailure(std::optional<std::string> failure) {
    const auto previous = std::exchange(storeFailure_, std::move(failure));
    setErrorMessage(previous ? withoutStoreFailure(errorMessage_, *previous) : errorMessage_);
}

void AppModel::setStartPermissionAlertMessage(std::optional<std::string> value) {
    published(startPermissionAlertMessage_, std::move(value),
              &AppModel::startPermissionAlertMessageChanged);
}

void AppModel::setRepositorySettingsPresented(bool value) {
    published(repositorySettingsPresented_, std::move(value),
              &AppModel::repositorySettingsPresentedChanged);
}

void AppModel::setPermissionsPresented(bool value) {
    published(permissionsPresented_, std::move(value), &AppModel::permissionsPresentedChanged);
}

void AppModel::setSelectedSettingsSection(OstrelSettingsSection value) {
    published(selectedSettingsSection_, std::move(value),
              &AppModel::selectedSettingsSectionChanged);
}

void AppModel::setWorktreeRootPathString(std::string value) {
    published(worktreeRootPathString_, std::move(value), &AppModel::worktreeRootPathStringChanged);
}

// The preference is written after the field is published, and it is written even when the value is
// unchanged.
void AppModel::setExternalTerminalApp(ExternalTerminalApp value) {
    published(externalTerminalApp_, std::move(value), &AppModel::externalTerminalAppChanged);
    // Stored on every assignment, also of the value it had.
    defaults_->setText(PreferenceKey::externalTerminalApp, rawValue(value));
}

void AppModel::setMappingFocusBundleID(std::optional<std::string> value) {
    published(mappingFocusBundleID_, std::move(value), &AppModel::mappingFocusBundleIDChanged);
}

// `setSelectedDetail` also calls this, to clear the id whenever the shown bug changes.
void AppModel::setSelectedDetailCodexSessionID(std::optional<Uuid> value) {
    published(selectedDetailCodexSessionID_, std::move(value),
              &AppModel::selectedDetailCodexSessionIDChanged);
}

void AppModel::setTerminalTranscript(std::string value) {
    published(terminalTranscript_, std::move(value), &AppModel::terminalTranscriptChanged);
}

void AppModel::setTerminalInput(std::string value) {
    published(terminalInput_, std::move(value), &AppModel::terminalInputChanged);
}

void AppModel::setIsSessionRunning(bool value) {
    published(isSessionRunning_, std::move(value), &AppModel::isSessionRunningChanged);
}

void AppModel::setActiveSessionID(std::optional<Uuid> value) {
    published(activeSessionID_, std::move(value), &AppModel::activeSessionIDChanged);
}

void AppModel::setActiveSessionQueueItemID(std::optional<Uuid> value) {
    published(activeSessionQueueItemID_, std::move(value),
              &AppModel::activeSessionQueueItemIDChanged);
}

void AppModel::setActiveTranscriptTextPath(std::optional<std::string> value) {
    published(activeTranscriptTextPath_, std::move(value),
              &AppModel::activeTranscriptTextPathChanged);
}

void AppModel::setActiveGoalText(std::string value) {
    published(activeGoalText_, std::move(value), &AppModel::activeGoalTextChanged);
}

void AppModel::setActiveTerminalRequest(std::optional<StartSessionRequest> value) {
    published(activeTerminalRequest_, std::move(value), &AppModel::activeTerminalRequestChanged);
}

void AppModel::setTerminalInputRequest(std::optional<TerminalInputRequest> value) {
    published(terminalInputRequest_, std::move(value), &AppModel::terminalInputRequestChanged);
}

void AppModel::setTerminalTerminationRequestID(std::optional<Uuid> value) {
    published(terminalTerminationRequestID_, std::move(value),
              &AppModel::terminalTerminationRequestIDChanged);
}

// The set is replaced as a whole, so a caller adding a single id has to pass the current set with
// that id included.
void AppModel::setConflictingPullRequestBugIDs(std::set<std::string> value) {
    published(conflictingPullRequestBugIDs_, std::move(value),
              &AppModel::conflictingPullRequestBugIDsChanged);
}

void AppModel::setPendingExternalManualSessionBugIDs(std::set<std::string> value) {
    published(pendingExternalManualSessionBugIDs_, std::move(value),
              &AppModel::pendingExternalManualSessionBugIDsChanged);
}

} // namespace ostrel
