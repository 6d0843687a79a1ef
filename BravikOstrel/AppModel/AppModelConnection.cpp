#include "AppModel/AppModel.h"
#include "Backend/BugID.h"
#include "Common/Unicode.h"
#include "Log/LogMasking.h"

#include <QPointer>
#include <algorithm>
#include <utility>

namespace ostrel {
namespace {

// The bug list holds at most this many bugs of each status.
constexpr int bugListLimit = 500;

struct AppsAndBugs {
    std::vector<BKAppDTO> apps;
    std::vector<BKBugSummaryDTO> bugs;
};

// Both requests start at once and the apps are awaited first. When either fails the failure
// is reported at once; the other request's result, when it comes, is dropped (the client's
// calls cannot be stopped half-way).
QCoro::Task<AppsAndBugs> fetchAppsAndBugs(BravikClient client) {
    auto apps = AppModel::fetchApps(client);
    auto bugs = AppModel::fetchBugList(client);
    AppsAndBugs fetched;
    fetched.apps = co_await apps;
    fetched.bugs = co_await bugs;
    co_return fetched;
}

// `isLoading` is true while an operation runs and false after it, however it ends.
class LoadingScope {
public:
    explicit LoadingScope(AppModel& model) : model_(&model) { model.setIsLoading(true); }
    ~LoadingScope() {
        if (model_) {
            model_->setIsLoading(false);
        }
    }
    LoadingScope(const LoadingScope&) = delete;
    LoadingScope& operator=(const LoadingScope&) = delete;

private:
    QPointer<AppModel> model_;
};

} // namespace

BackgroundJob<BKBugDetailResponse> AppModel::fetchDetail(const BravikClient& backend,
                                                         const std::string& bugID) {
    return Tasks::run(
        Worker::pool,
        [](const BravikClient& client, const std::string& id) {
            return client.fetchBugDetailWithServerComments(id);
        },
        backend, bugID);
}

BackgroundJob<std::vector<BKAppDTO>> AppModel::fetchApps(const BravikClient& backend) {
    return Tasks::run(
        Worker::pool, [](const BravikClient& client) { return client.fetchApps(); }, backend);
}

BackgroundJob<std::vector<BKBugSummaryDTO>> AppModel::fetchBugList(const BravikClient& backend) {
    return Tasks::run(
        Worker::pool,
        [](const BravikClient& client) { return client.fetchOstrelBugs(bugListLimit); }, backend);
}

BackgroundJob<void> AppModel::changeBugStatus(const BravikClient& backend, std::string bugID,
                                              std::string status) {
    return Tasks::run(
        Worker::pool,
        [](const BravikClient& client, const std::string& id, const std::string& text) {
            client.updateBugStatus(id, text);
        },
        backend, std::move(bugID), std::move(status));
}

QCoro::Task<> AppModel::reloadDetail(BravikClient backend, std::string bugID) {
    setSelectedDetail(co_await fetchDetail(backend, bugID));
    co_await showDetailCodexSession();
}

QCoro::Task<> AppModel::showDetailCodexSession() {
    if (!selectedDetail_) {
        co_return;
    }
    const std::string bugID = selectedDetail_->bug.id;
    const auto sessionID = co_await resolvedCodexSessionID(bugID);
    if (detailShowsBug(bugID)) {
        setSelectedDetailCodexSessionID(sessionID);
    }
}

QCoro::Task<> AppModel::reloadBugList(BravikClient backend) {
    setBugs(co_await fetchBugList(backend));
}

std::optional<BravikClient> AppModel::client() const {
    const auto url = normalizedBaseURL();
    if (!url || token_.empty()) {
        return std::nullopt;
    }
    return makeClient(*url, token_);
}

std::optional<std::string>
AppModel::retainedSelectedBugID(const std::vector<BKBugSummaryDTO>& list) const {
    if (!selectedBugID_) {
        return std::nullopt;
    }
    // A selection made in the queue holds the short id, the list the backend's full ids.
    const bool listed = std::any_of(list.begin(), list.end(), [&](const auto& bug) {
        return BugID::same(bug.id, *selectedBugID_);
    });
    return listed ? selectedBugID_ : std::nullopt;
}

std::optional<std::string> AppModel::retainedOrFirstBugID() const {
    if (auto kept = retainedSelectedBugID(bugs_)) {
        return kept;
    }
    return bugs_.empty() ? std::nullopt : std::optional(bugs_.front().id);
}

void AppModel::dropListedBug(std::string_view bugID) {
    auto remaining = bugs_;
    std::erase_if(remaining,
                  [&](const BKBugSummaryDTO& bug) { return BugID::same(bug.id, bugID); });
    setBugs(std::move(remaining));
}

QCoro::Task<> AppModel::connect() {
    const auto url = normalizedBaseURL();
    if (!url) {
        setErrorMessage("Invalid backend URL.");
        co_return;
    }
    // `token` keeps the text as typed; the keyring and every request get it trimmed.
    const std::string trimmedToken = unicode::trimWhitespaceAndNewlines(token_);
    if (trimmedToken.empty()) {
        setErrorMessage("Admin token required.");
        co_return;
    }
    bravik::LogMasking::registerSecret(trimmedToken);
    recoveryPending_ = true;

    const LoadingScope loading(*this);
    setErrorMessage(std::nullopt);
    try {
        co_await openDatabaseIfNeeded(true);
        const BravikClient backend = makeClient(*url, trimmedToken);
        auto fetched = co_await fetchAppsAndBugs(backend);

        saveTokenInBackground(trimmedToken, *url);
        defaults_->setText(PreferenceKey::backendBaseURL, *url);
        setApps(std::move(fetched.apps));
        setBugs(std::move(fetched.bugs));
        setCredentialsRequired(false);

        const auto selection = retainedOrFirstBugID();
        setSelectedBugID(selection);
        if (selection) {
            auto detail = co_await fetchDetail(backend, *selection);
            if (selectedBugID_ == selection) {
                setSelectedDetail(std::move(detail));
                co_await showDetailCodexSession();
            }
        }
        co_await reconcileInterruptedSessions(backend);
        co_await reloadLocalState();
        startPolling();
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
    }
}

void AppModel::saveTokenInBackground(std::string token, std::string account) {
    // Not awaited by the connect: without the token the next launch would ask for credentials
    // again without saying why, so a failure shows once it is known.
    awaitKeychainWrite("save admin token",
                       Tasks::run(
                           Worker::keychain,
                           [](const std::shared_ptr<TokenStore>& store, const std::string& text,
                              const std::string& name) { store->saveToken(text, name); },
                           keychain_, std::move(token), std::move(account)),
                       "The admin token could not be saved in the keyring: ");
}

void AppModel::awaitKeychainWrite(std::string name, BackgroundJob<void> write,
                                  std::string failurePrefix) {
    startTask(std::move(name), [this, write, failurePrefix]() mutable -> QCoro::Task<> {
        std::optional<std::string> failure;
        try {
            co_await write;
        } catch (const std::exception& error) {
            failure = error.what();
        }
        if (failure) {
            const std::string message = failurePrefix + *failure;
            setErrorMessage(errorMessage_ ? *errorMessage_ + "\n" + message : message);
        }
    });
}

QCoro::Task<> AppModel::refresh() {
    if (credentialsRequired_) {
        co_return;
    }
    const auto backend = client();
    if (!backend) {
        co_return;
    }
    const LoadingScope loading(*this);
    setErrorMessage(std::nullopt);
    // A store that could not be opened is tried again, so that the banner goes once the user
    // mends its folder; while it stays shut, its failure shows beside what the refresh brings.
    if (!database_) {
        try {
            co_await openDatabaseIfNeeded(false);
        } catch (const std::exception&) {
        }
    }
    // A recovery that found the store shut, or failed, runs once the store is open, before
    // the lists that show what it settled.
    try {
        co_await settleOwedRecovery(*backend);
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
    }
    try {
        auto fetched = co_await fetchAppsAndBugs(*backend);
        setApps(std::move(fetched.apps));
        setBugs(std::move(fetched.bugs));
        co_await reloadLocalState();

        const auto item = selectedQueueItem();
        const auto selection = item ? std::optional(item->bugID) : retainedOrFirstBugID();
        setSelectedBugID(selection);
        if (!selection) {
            setSelectedDetail(std::nullopt);
        } else {
            auto detail = co_await fetchDetail(*backend, *selection);
            if (selectedBugID_ == selection) {
                setSelectedDetail(std::move(detail));
                co_await showDetailCodexSession();
            }
        }
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
    }
}

void AppModel::startPolling() {
    pollTask_.reset();
    if (!timing_.backgroundLoops) {
        return;
    }
    pollTask_ = startTask("backend poll loop", [this] { return runBackendPollLoop(); });
    startInReviewMonitor();
}

} // namespace ostrel
