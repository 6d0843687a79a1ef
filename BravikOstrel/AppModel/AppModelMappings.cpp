/*
 * Keeps the links between backend apps and local git repositories, and the folder where worktrees
 * go. Validation and folder creation run on Worker::pool, mapping and queue writes on
 * Worker::store; after each change reloadLocalState puts the stored lists back into the model. A
 * saved mapping takes the current worktree root, which also goes into the preferences, and queue
 * items of that app waiting in the queue are marked queued. Mappings read through mapping() always
 * carry the currently resolved root, whatever root was stored with them.
 */
#include "Agent/WorktreeNaming.h"
#include "AppModel/AppModel.h"
#include "Common/HomeFolder.h"
#include "Common/Unicode.h"

#include <algorithm>
#include <filesystem>

namespace ostrel {
namespace {

// An invalid result carries no repository root, only the message.
GitValidationResult invalid(const std::string& message) {
    return GitValidationResult{false, std::nullopt, message};
}

BackgroundJob<void> upsert(const MappingRepository& repository, const AppMapping& mapping) {
    return Tasks::run(
        Worker::store,
        [](MappingRepository& mappings, const AppMapping& stored) { mappings.upsert(stored); },
        repository, mapping);
}

// create_directories returns false when the folder already exists and throws when it cannot be
// made; callers here ignore the returned value and only pass on a throw.
BackgroundJob<bool> createFolder(const std::string& path) {
    return Tasks::run(
        Worker::pool,
        [](const std::string& folder) { return std::filesystem::create_directories(folder); },
        path);
}

} // namespace

// A blank setting falls back to the home folder, so home "/home/u" gives "/home/u/git/worktrees";
// any other text is standardized by WorktreeNaming.
std::string AppModel::resolvedWorktreeRootPath() const {
    const std::string trimmed = unicode::trimWhitespaceAndNewlines(worktreeRootPathString_);
    if (trimmed.empty()) {
        return homeFolder() + "/git/worktrees";
    }
    return WorktreeNaming::standardizedPath(trimmed);
}

// Matches the bundle id exactly; the copy returned has its stored root replaced by the resolved
// one.
std::optional<AppMapping> AppModel::mapping(std::string_view bundleID) const {
    const auto found = std::ranges::find(mappings_, bundleID, &AppMapping::bundleID);
    if (found == mappings_.end()) {
        return std::nullopt;
    }
    AppMapping withRoot = *found;
    withRoot.worktreeRootPath = resolvedWorktreeRootPath();
    return withRoot;
}

QCoro::Task<GitValidationResult>
AppModel::validateAndSaveMapping(BKAppDTO app, std::string repoPath, std::string baseBranch) {
    // Opened first, so that a valid answer always means a stored mapping.
    try {
        co_await openDatabaseIfNeeded(false);
    } catch (const std::exception& error) {
        co_return invalid(error.what());
    }
    const GitValidationResult validation = co_await Tasks::run(
        Worker::pool,
        [](const std::string& path, const std::string& branch) {
            return GitValidator::validate(path, branch);
        },
        repoPath, baseBranch);
    if (!validation.isValid) {
        co_return validation;
    }
    const std::string root = resolvedWorktreeRootPath();
    try {
        co_await createFolder(root);
        if (mappingRepository_) {
            AppMapping mapping;
            mapping.bundleID = app.bundleID;
            mapping.appID = app.id;
            mapping.appName = app.name;
            // The repository root found by validation is stored when there is one, otherwise the
            // path as the user typed it.
            mapping.repoPath = validation.repositoryRoot.value_or(repoPath);
            mapping.worktreeRootPath = root;
            mapping.baseBranch = baseBranch;
            mapping.codexProfile = "default";
            co_await upsert(*mappingRepository_, mapping);
        }
        defaults_->setText(PreferenceKey::ostrelWorktreeRootPath, root);
        setWorktreeRootPathString(root);
        // Items of this app that were waiting are marked queued only after the mapping and the
        // root are saved.
        if (queueRepository_) {
            co_await Tasks::run(
                Worker::store,
                [](QueueRepository& repository, const std::string& bundleID) {
                    repository.markWaitingItemsQueued(bundleID);
                },
                *queueRepository_, app.bundleID);
        }
        co_await reloadLocalState();
    } catch (const std::exception& error) {
        co_return invalid(error.what());
    }
    // Rebuilt with isValid true, keeping the repository root and the message from validation.
    co_return GitValidationResult{true, validation.repositoryRoot, validation.message};
}

QCoro::Task<bool> AppModel::applyWorktreeRootToAllMappings() {
    const std::string root = resolvedWorktreeRootPath();
    try {
        co_await createFolder(root);
        defaults_->setText(PreferenceKey::ostrelWorktreeRootPath, root);
        setWorktreeRootPathString(root);
        if (!mappingRepository_) {
            setErrorMessage(std::nullopt);
            co_return true;
        }
        // The list as it is now; a mapping saved meanwhile keeps the root it was saved with.
        auto updated = mappings_;
        for (AppMapping& mapping : updated) {
            mapping.worktreeRootPath = root;
        }
        // Saved one at a time; a failure partway leaves the mappings already written and returns
        // false with the error.
        for (const AppMapping& mapping : updated) {
            co_await upsert(*mappingRepository_, mapping);
        }
        co_await reloadLocalState();
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
        co_return false;
    }
    setErrorMessage(std::nullopt);
    co_return true;
}

// Removes the mapping of `bundleID` from the store and reloads. Errors only set the error message,
// as nothing is returned.
QCoro::Task<> AppModel::deleteMapping(std::string bundleID) {
    try {
        co_await openDatabaseIfNeeded(false);
        if (mappingRepository_) {
            co_await Tasks::run(
                Worker::store,
                [](MappingRepository& repository, const std::string& id) { repository.remove(id); },
                *mappingRepository_, bundleID);
        }
        co_await reloadLocalState();
    } catch (const std::exception& error) {
        setErrorMessage(error.what());
    }
}

} // namespace ostrel
