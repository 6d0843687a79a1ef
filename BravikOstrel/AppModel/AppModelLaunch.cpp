/*
 * Starts the model at launch and keeps the local store and its repositories open. bootstrap opens
 * the store and loads local state, reads the admin token from the keychain for the backend URL,
 * reconciles interrupted sessions, refreshes, then starts polling. Store and recovery failures go
 * to the error message; a bad URL, an unreadable or empty token, or a failed recovery instead asks
 * for credentials and stops. openDatabaseIfNeeded opens the store once and builds the queue,
 * mapping and session attempt repositories and the QueueManager. reloadLocalState copies queue
 * items and mappings from the repositories into the model.
 */
#include "Agent/WorktreeNaming.h"
#include "AppModel/AppModel.h"
#include "AppModel/BackendURL.h"
#include "Common/Unicode.h"
#include "Log/LogMasking.h"
#include "Store/Database.h"
#include "Store/Migrations.h"

#include <algorithm>
#include <exception>

namespace ostrel {

QCoro::Task<> AppModel::bootstrap() {
    recoveryPending_ = true;
    bool storeOpen = true;
    try {
        co_await openDatabaseIfNeeded(true);
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
        storeOpen = false;
    }
    // Local state is loaded only from an open store; a failure here sets the message and launch
    // still goes on.
    if (storeOpen) {
        try {
            co_await reloadLocalState();
        } catch (const std::exception& error) {
            setErrorMessage(error.what());
        }
    }

    const auto url = normalizedBaseURL();
    if (!url) {
        setErrorMessage("Invalid backend URL.");
        setCredentialsRequired(true);
        co_return;
    }

    std::optional<std::string> storedToken;
    bool readFailed = false;
    try {
        storedToken = co_await Tasks::run(
            Worker::keychain,
            [](const std::shared_ptr<TokenStore>& keychain, const std::string& account) {
                return keychain->token(account);
            },
            keychain_, *url);
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
        readFailed = true;
    }
    // An empty stored token is treated like none at all, so the user gets the credentials prompt
    // rather than a failing connection.
    if (readFailed || !storedToken || storedToken->empty()) {
        setCredentialsRequired(true);
        co_return;
    }

    // The trimmed token is registered for log masking, while the model and the client below get
    // the stored text unchanged.
    bravik::LogMasking::registerSecret(unicode::trimWhitespaceAndNewlines(*storedToken));
    setToken(*storedToken);
    setCredentialsRequired(false);

    bool recovered = true;
    std::optional<std::string> unsettled;
    try {
        // A returned message means some sessions were left unsettled; a throw counts as a failed
        // recovery and sends the user to the credentials prompt.
        unsettled = co_await reconcileInterruptedSessions(makeClient(*url, *storedToken));
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
        recovered = false;
    }
    if (!recovered) {
        setCredentialsRequired(true);
        co_return;
    }

    co_await refresh();
    // The refresh cleared the banner: what the recovery could not settle is shown again.
    if (unsettled && !errorMessage_) {
        setErrorMessage(unsettled);
    }
    startPolling();
}

// The guard from storeOpening_ is held to the end, so a second caller waits and then finds
// database_ already set instead of opening the store again.
QCoro::Task<> AppModel::openDatabaseIfNeeded(bool rebuildQueueManager) {
    const auto opening = co_await storeOpening_.acquire();
    if (!database_) {
        std::shared_ptr<Database> database;
        std::exception_ptr failure;
        try {
            database = co_await Tasks::run(
                Worker::store,
                [](const FileLocations::Environment& environment,
                   std::chrono::milliseconds busyTimeout) {
                    return Migrations::openStore(
                        FileLocations::databasePath(FileLocations::ostrelHome(environment))
                            .string(),
                        busyTimeout);
                },
                environment_, timing_.storeBusyTimeout);
        } catch (const std::exception& error) {
            // The failure is recorded for the store banner and rethrown, leaving database_ empty
            // so that the next call tries to open again.
            setStoreFailure(error.what());
            failure = std::current_exception();
        }
        if (failure) {
            std::rethrow_exception(failure);
        }
        // A successful open clears any earlier store failure. All three repositories share this
        // one database.
        setStoreFailure(std::nullopt);
        database_ = database;
        queueRepository_.emplace(database);
        mappingRepository_.emplace(database);
        sessionAttemptRepository_.emplace(database);
    }
    // With `rebuildQueueManager` a fresh manager replaces an existing one; otherwise one is built
    // only when missing. If linkBase rejects the URL, queueManager_ keeps whatever it held, null
    // or the old manager.
    if ((!queueManager_ || rebuildQueueManager) && queueRepository_ && mappingRepository_) {
        const auto url = BackendURL::linkBase(baseURLString_);
        if (!url) {
            co_return;
        }
        queueManager_ =
            std::make_shared<QueueManager>(*queueRepository_, *mappingRepository_, *url, clock_);
        co_await Tasks::run(
            Worker::store,
            [](const std::shared_ptr<QueueManager>& manager) { manager->bootstrap(); },
            queueManager_);
    }
}

// Reads the queue items and the mappings from the store, each only when its repository exists, and
// clears the queue selection when its item has gone.
QCoro::Task<> AppModel::reloadLocalState() {
    if (queueRepository_) {
        auto items = co_await Tasks::run(
            Worker::store, [](QueueRepository& repository) { return repository.items(true); },
            *queueRepository_);
        setQueueItems(std::move(items));
        if (selectedQueueItemID_ && !selectedQueueItem()) {
            setSelectedQueueItemID(std::nullopt);
        }
    }
    if (mappingRepository_) {
        auto mappings = co_await Tasks::run(
            Worker::store, [](MappingRepository& repository) { return repository.allMappings(); },
            *mappingRepository_);
        setMappings(std::move(mappings));
        // Only when no worktree root preference is stored: the first mapping with a non-blank root
        // gives the preference, standardized, and the root shown in settings.
        if (!defaults_->contains(PreferenceKey::ostrelWorktreeRootPath)) {
            const auto withRoot =
                std::find_if(mappings_.begin(), mappings_.end(), [](const auto& m) {
                    return m.worktreeRootPath &&
                           !unicode::trimWhitespaceAndNewlines(*m.worktreeRootPath).empty();
                });
            if (withRoot != mappings_.end()) {
                const std::string root =
                    WorktreeNaming::standardizedPath(*withRoot->worktreeRootPath);
                defaults_->setText(PreferenceKey::ostrelWorktreeRootPath, root);
                setWorktreeRootPathString(root);
            }
        }
    }
}

} // namespace ostrel
