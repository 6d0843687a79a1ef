#pragma once

#include "Common/DateTime.h"
#include "Common/Uuid.h"
#include "Store/FileLocations.h"
#include "Store/QueueRecords.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

namespace SessionMetadataFile {
// What a queue session's goal asks the agent to post when it is done.
inline constexpr std::string_view completionMarker = "structured-agent-metadata";
} // namespace SessionMetadataFile

// What "metadata.json" in an attempt's folder records of one agent session: which item, bug,
// app, repository, worktree and branch it is about, how the agent was launched and with which
// environment, the goal and the start. Written once, never read by the application.
struct SessionMetadata {
    Uuid queueItemID;
    Uuid sessionID;
    std::int64_t attemptNumber = 1;
    std::string bugID;
    std::string appName;
    std::string bundleID;
    std::string repoPath;
    std::string worktreeRootPath;
    std::string worktreePath;
    std::string featureBranch;
    std::string baseBranch;
    std::vector<std::string> launchCommand;
    FileLocations::Environment environment;
    std::string goalText;
    TimePoint startedAt;
    // Empty for a manual session, which is sent no goal.
    std::string completionMarker{SessionMetadataFile::completionMarker};

    // The record of a queue session's start: the worktree and branch named from the mapping's
    // resolved root, the item's app name and bug id.
    static SessionMetadata forQueueItem(const BugQueueItem& item, const AppMapping& mapping,
                                        const Uuid& sessionID, std::int64_t attemptNumber,
                                        std::vector<std::string> launchCommand,
                                        FileLocations::Environment environment,
                                        std::string goalText, TimePoint startedAt);

    bool operator==(const SessionMetadata&) const = default;
};

namespace SessionMetadataFile {

inline constexpr std::string_view fileName = "metadata.json";
inline constexpr std::string_view schema = "bravik.queue.session.v1";
// What a variable that holds a secret is recorded with in place of its value.
inline constexpr std::string_view redactedValue = "<redacted>";

// Whether the environment variable's name, in upper case, marks a secret: it contains TOKEN,
// SECRET, PASSWORD, PASSWD, CREDENTIAL, API_KEY, APIKEY, ACCESS_KEY or PRIVATE_KEY, or ends in
// _KEY, _AUTH or _PWD (MYSQL_PWD; the shell's PWD and OLDPWD are folders). The admin token's
// variable is one; so are the agent's API keys.
bool holdsSecret(std::string_view variableName);

// The file's bytes: a pretty-printed JSON object of 17 members, keys sorted at every level,
// every "/" written as "\/", the start in whole seconds of UTC, the value of every variable
// that holds a secret redacted, and the user info of URLs in the other values masked
// (DATABASE_URL, HTTPS_PROXY) as the log masks it.
std::string contents(const SessionMetadata& metadata);

// Writes "metadata.json" into the attempt folder atomically, readable by the user alone.
// Throws std::filesystem::filesystem_error when the folder cannot take it.
void write(const std::filesystem::path& attemptFolder, const SessionMetadata& metadata);

} // namespace SessionMetadataFile
} // namespace ostrel
