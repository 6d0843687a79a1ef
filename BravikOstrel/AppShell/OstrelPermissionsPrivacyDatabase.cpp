/*
 * Decides from the desktop's privacy databases whether a service is granted to any of a set of
 * clients. tccAuthorization turns bundle identifiers and paths into database keys through
 * tccClients and tccPathVariants, opens each existing database read-only, and asks authValue for
 * the newest row of each key; the first allowed value ends the search at once. Statements and
 * connections are held in the SQLite wrappers for the length of their scope.
 */
#include "AppShell/OstrelPermissions.h"
#include "Common/HomeFolder.h"
#include "Common/Unicode.h"
#include "Store/SQLiteHandles.h"

#include <filesystem>
#include <memory>
#include <set>
#include <sqlite3.h>

namespace ostrel::OstrelPermissions {
namespace {

namespace fs = std::filesystem;

// When a client has several rows for one service, only the most recently modified one counts.
constexpr const char* authorizationQuery = "SELECT auth_value FROM access\n"
                                           "WHERE service = ? AND client = ? AND client_type = ?\n"
                                           "ORDER BY last_modified DESC\n"
                                           "LIMIT 1";

// Only these two auth values are acted on: 2 is a grant and 0 a denial; any other value counts as
// neither.
constexpr int allowed = 2;
constexpr int denied = 0;

// The latest auth_value recorded for the client, when there is a row.
std::optional<int> authValue(sqlite3* connection, const std::string& service,
                             const TCCClient& client) {
    // Taken into the wrapper before the success check, so every exit below passes through it.
    sqlite3_stmt* raw = nullptr;
    const int prepared = sqlite3_prepare_v2(connection, authorizationQuery, -1, &raw, nullptr);
    const SQLiteStatement statement(raw);
    if (prepared != SQLITE_OK || !statement) {
        return std::nullopt;
    }
    // SQLITE_TRANSIENT makes SQLite keep its own copy of each bound text.
    sqlite3_bind_text(raw, 1, service.c_str(), static_cast<int>(service.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(raw, 2, client.identifier.c_str(), static_cast<int>(client.identifier.size()),
                      SQLITE_TRANSIENT);
    sqlite3_bind_int(raw, 3, client.type);
    // No row, or a failed step, yields no value, which counts neither as a grant nor as a denial.
    if (sqlite3_step(raw) != SQLITE_ROW) {
        return std::nullopt;
    }
    return sqlite3_column_int(raw, 0);
}

} // namespace

PrivacyDatabases PrivacyDatabases::forHome(const std::string& home) {
    PrivacyDatabases databases;
    // For home "/Users/a" the user database is "/Users/a/Library/Application
    // Support/com.apple.TCC/TCC.db".
    databases.user = home + "/Library/Application Support/com.apple.TCC/TCC.db";
    return databases;
}

// Three forms, because a grant may be recorded under any of them: with home "/h",
// "~/bin/../bin/codex" gives "/h/bin/../bin/codex", then "/h/bin/codex" (normalised before "~" is
// expanded), then the weakly_canonical form, which falls back to the first when resolution fails.
// Repeats are left in; tccClients removes them.
std::vector<std::string> tccPathVariants(const std::string& path, const std::string& home) {
    const std::string expanded = expandingTilde(path, home);
    std::error_code error;
    const fs::path resolved = fs::weakly_canonical(expanded, error);
    std::vector<std::string> variants;
    for (const std::string& variant :
         {expanded, expandingTilde(fs::path(path).lexically_normal().string(), home),
          error ? expanded : resolved.string()}) {
        if (!unicode::trimWhitespaceAndNewlines(variant).empty()) {
            variants.push_back(variant);
        }
    }
    return variants;
}

std::vector<TCCClient> tccClients(const std::vector<std::string>& bundleIdentifiers,
                                  const std::vector<std::string>& paths, const std::string& home) {
    // The set removes repeated keys and orders them by identifier, then type, so one text used
    // both as a bundle identifier and as a path stays two keys.
    std::set<TCCClient> clients;
    for (const std::string& identifier : bundleIdentifiers) {
        std::string trimmed = unicode::trimWhitespaceAndNewlines(identifier);
        if (!trimmed.empty()) {
            clients.insert({std::move(trimmed), 0});
        }
    }
    for (const std::string& path : paths) {
        for (std::string& variant : tccPathVariants(path, home)) {
            clients.insert({std::move(variant), 1});
        }
    }
    return {clients.begin(), clients.end()};
}

TCCAuthorization tccAuthorization(const std::string& service,
                                  const std::vector<std::string>& bundleIdentifiers,
                                  const std::vector<std::string>& paths,
                                  const PrivacyDatabases& databases, const std::string& home) {
    const std::vector<TCCClient> clients = tccClients(bundleIdentifiers, paths, home);
    bool anyRead = false;
    bool systemUnreadable = false;
    bool denial = false;
    // The system database is read first, then the user's.
    for (const auto& [path, isSystem] :
         {std::pair{databases.system, true}, std::pair{databases.user, false}}) {
        std::error_code error;
        // A missing or empty path is skipped without making the result unknown; an error from
        // exists counts as missing.
        if (path.empty() || !fs::exists(path, error)) {
            continue;
        }
        sqlite3* raw = nullptr;
        const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr);
        const SQLiteConnection connection(raw);
        // Only the system database's open failure makes the outcome unknown; a user database that
        // cannot be opened is simply passed over.
        if (opened != SQLITE_OK) {
            systemUnreadable = systemUnreadable || isSystem;
            continue;
        }
        anyRead = true;
        for (const TCCClient& client : clients) {
            const auto value = authValue(connection.get(), service, client);
            // Returns at once, even after a denial was seen, so a grant in either database wins.
            if (value == allowed) {
                return TCCAuthorization::granted;
            }
            denial = denial || value == denied;
        }
    }
    // An explicit denial outranks uncertainty: a 0 in the user database gives notGranted even when
    // the system database could not be opened.
    if (denial) {
        return TCCAuthorization::notGranted;
    }
    // For example, a system database that exists but cannot be opened plus a readable user
    // database without rows gives unknown.
    if (!anyRead || systemUnreadable) {
        return TCCAuthorization::unknown;
    }
    return TCCAuthorization::notGranted;
}

} // namespace ostrel::OstrelPermissions
