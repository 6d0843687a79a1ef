#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The probes behind the setup checklist: the agent CLI's version, and the reader of the
// desktop's privacy database (its table `access`), which records the permissions granted to
// the agent's own programs. Plain functions without state; each blocks its caller.
namespace ostrel::OstrelPermissions {

// ---- Versions of the agent CLI

// How long a version read may take, output included.
inline constexpr std::chrono::milliseconds versionReadLimit = std::chrono::seconds(2);

// Runs the program with "--version" (standard output and standard error in one pipe, the
// application's own environment and folder) and parses what it printed. None when it cannot
// start, exits with another status than 0, prints no UTF-8, or is not done within the limit,
// in which case its process group is killed.
std::optional<std::string> executableVersion(const std::string& path,
                                             std::chrono::milliseconds limit = versionReadLimit);

// The last blank-separated word of the output without one leading "v": "codex-cli 1.2.3\n"
// gives "1.2.3"; none when nothing is left.
std::optional<std::string> parseVersion(std::string_view output);

// Both present and equal once trimmed and stripped of one leading lower-case "v"; compared as
// texts, case-sensitive.
bool versionsMatch(const std::optional<std::string>& left, const std::optional<std::string>& right);

// The detail text of the version-match item.
std::string versionMatchDetail(const std::optional<std::string>& cliPath,
                               const std::optional<std::string>& cliVersion,
                               const std::optional<std::string>& appCLIPath,
                               const std::optional<std::string>& appVersion);

// ---- The privacy database

// A key of the database: a bundle identifier (type 0) or an absolute path (type 1).
struct TCCClient {
    std::string identifier;
    std::int32_t type = 0;

    bool operator==(const TCCClient&) const = default;
    bool operator<(const TCCClient& other) const {
        return identifier != other.identifier ? identifier < other.identifier : type < other.type;
    }
};

enum class TCCAuthorization { granted, notGranted, unknown };

// The two databases: the system's, and the user's below the home folder.
struct PrivacyDatabases {
    std::string system = "/Library/Application Support/com.apple.TCC/TCC.db";
    std::string user;

    static PrivacyDatabases forHome(const std::string& home);
};

// The path as given, standardised, and with symbolic links resolved, each with a leading "~"
// expanded to the home folder; blank variants dropped.
std::vector<std::string> tccPathVariants(const std::string& path, const std::string& home);

// Every bundle identifier (trimmed, not empty) as type 0 and every variant of every path as
// type 1, without duplicates, in no particular order.
std::vector<TCCClient> tccClients(const std::vector<std::string>& bundleIdentifiers,
                                  const std::vector<std::string>& paths, const std::string& home);

// What the databases record for the service and the clients: a grant in either database
// wins; else an explicit denial; else unknown when no database could be read or the system
// database exists but cannot be opened; else not granted. Each database is opened read-only
// for this one call.
TCCAuthorization tccAuthorization(const std::string& service,
                                  const std::vector<std::string>& bundleIdentifiers,
                                  const std::vector<std::string>& paths,
                                  const PrivacyDatabases& databases, const std::string& home);

} // namespace ostrel::OstrelPermissions
