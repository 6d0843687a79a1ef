/*
 * Builds and writes the metadata record kept in an attempt folder. forQueueItem gathers the record
 * from the queue item and the app mapping. contents turns it into JSON, redacting secret
 * variables, masking URL user info, escaping slashes and cutting the start to whole UTC seconds.
 * write stores those bytes atomically and flushes them to disk before the rename.
 */
#include "QueueSession/SessionMetadataFile.h"

#include "Agent/WorktreeNaming.h"
#include "Log/LogMasking.h"
#include "Runtime/AtomicFile.h"

#include <nlohmann/json.hpp>

namespace ostrel {
namespace {

// Upper-cases ASCII letters only and leaves other bytes, UTF-8 included, as they are. This makes
// the secret-word match in holdsSecret ignore case.
std::string asciiUppercase(std::string_view text) {
    std::string upper(text);
    for (char& character : upper) {
        if (character >= 'a' && character <= 'z') {
            character = static_cast<char>(character - 'a' + 'A');
        }
    }
    return upper;
}

// Internet date-time in UTC with whole seconds: 2026-03-01T14:05:09Z.
std::string wholeSeconds(TimePoint time) {
    const std::string withMilliseconds = iso8601::formatMilliseconds(time);
    // The string is cut at the first '.', which drops the milliseconds and their Z; Z is then
    // appended again. For example, T14:05:09.123Z becomes T14:05:09Z.
    return withMilliseconds.substr(0, withMilliseconds.find('.')) + "Z";
}

// Outside JSON strings the text holds no "/", so escaping every one escapes exactly those in
// keys and values.
std::string withEscapedSlashes(const std::string& text) {
    // Puts a backslash before each '/', so a/b is written a\/b. JSON readers read both forms as
    // the same string.
    std::string escaped;
    escaped.reserve(text.size());
    for (const char character : text) {
        if (character == '/') {
            escaped += '\\';
        }
        escaped += character;
    }
    return escaped;
}

} // namespace

SessionMetadata SessionMetadata::forQueueItem(const BugQueueItem& item, const AppMapping& mapping,
                                              const Uuid& sessionID, std::int64_t attemptNumber,
                                              std::vector<std::string> launchCommand,
                                              FileLocations::Environment environment,
                                              std::string goalText, TimePoint startedAt) {
    // The resolved root is computed once and used for both the recorded root and the worktree
    // path, so the two agree.
    const std::string root = mapping.resolvedWorktreeRootPath();
    // completionMarker is not set here, so it keeps the member's default marker.
    return SessionMetadata{
        .queueItemID = item.id,
        .sessionID = sessionID,
        .attemptNumber = attemptNumber,
        .bugID = item.bugID,
        .appName = item.appName,
        .bundleID = item.bundleID,
        .repoPath = mapping.repoPath,
        .worktreeRootPath = root,
        .worktreePath = WorktreeNaming::worktreePath(root, item.appName, item.bugID),
        .featureBranch = WorktreeNaming::branchName(item.appName, item.bugID),
        .baseBranch = mapping.baseBranch,
        .launchCommand = std::move(launchCommand),
        .environment = std::move(environment),
        .goalText = std::move(goalText),
        .startedAt = startedAt,
    };
}

namespace SessionMetadataFile {

bool holdsSecret(std::string_view variableName) {
    // These words are matched anywhere in the name, so GITHUB_TOKEN and AWS_SECRET_ACCESS_KEY both
    // count as secrets.
    static constexpr std::string_view secretWords[] = {
        "TOKEN",   "SECRET", "PASSWORD",   "PASSWD",      "CREDENTIAL",
        "API_KEY", "APIKEY", "ACCESS_KEY", "PRIVATE_KEY",
    };
    // Upper-casing first makes the match ignore case: github_token becomes GITHUB_TOKEN and
    // contains TOKEN.
    const std::string name = asciiUppercase(variableName);
    for (const std::string_view word : secretWords) {
        if (name.find(word) != std::string::npos) {
            return true;
        }
    }
    // The suffix checks catch names the words miss: MYSQL_PWD ends with _PWD. PWD and OLDPWD have
    // no underscore before PWD, so they are kept.
    return name.ends_with("_KEY") || name.ends_with("_AUTH") || name.ends_with("_PWD");
}

std::string contents(const SessionMetadata& metadata) {
    // nlohmann's objects keep their keys sorted by their bytes, at every level.
    nlohmann::json environment = nlohmann::json::object();
    // A secret variable gets the placeholder in place of its value. Any other value is kept with
    // URL user info masked, so a password in a proxy URL is not written.
    for (const auto& [name, value] : metadata.environment) {
        environment[name] = holdsSecret(name) ? std::string(redactedValue)
                                              : bravik::LogMasking::withURLUserInfoMasked(value);
    }
    const nlohmann::json object = {
        {"schema", std::string(schema)},
        {"queueItemID", metadata.queueItemID.toString()},
        {"sessionID", metadata.sessionID.toString()},
        {"attemptNumber", metadata.attemptNumber},
        {"bugID", metadata.bugID},
        {"appName", metadata.appName},
        {"bundleID", metadata.bundleID},
        {"repoPath", metadata.repoPath},
        {"worktreeRootPath", metadata.worktreeRootPath},
        {"worktreePath", metadata.worktreePath},
        {"featureBranch", metadata.featureBranch},
        {"baseBranch", metadata.baseBranch},
        {"launchCommand", metadata.launchCommand},
        {"environment", environment},
        {"completionMarker", metadata.completionMarker},
        {"goalText", metadata.goalText},
        {"startedAt", wholeSeconds(metadata.startedAt)},
    };
    // Invalid UTF-8 (an environment value may hold any bytes) is written as U+FFFD.
    return withEscapedSlashes(
               object.dump(2, ' ', false, nlohmann::json::error_handler_t::replace)) +
           "\n";
}

void write(const std::filesystem::path& attemptFolder, const SessionMetadata& metadata) {
    // The file name is joined to the folder. throughSystemEnd makes writeFileAtomically fsync
    // before the rename, so once write returns the record survives a system crash.
    writeFileAtomically(attemptFolder / fileName, contents(metadata),
                        FileDurability::throughSystemEnd);
}

} // namespace SessionMetadataFile
} // namespace ostrel
