/*
 * Stores and reads app mappings keyed by bundle ID in the app_mappings table through the shared
 * Database, converting values with the StoredValues helpers. upsert inserts a row or overwrites an
 * existing one, and each row read back is decoded by column name, which is why the queries can
 * select every column. Removal deletes by bundle ID.
 */
#include "Store/MappingRepository.h"

#include "Store/Database.h"
#include "Store/StoredValues.h"

namespace ostrel {
namespace {

using namespace StoredValues;

// Columns are read by name; app_id and worktree_root_path are the only optional ones.
AppMapping decodeMapping(const SQLRowReader& row) {
    AppMapping mapping;
    mapping.bundleID = requiredText(row, "bundle_id");
    mapping.appID = optionalUuid(row, "app_id");
    mapping.appName = requiredText(row, "app_name");
    mapping.repoPath = requiredText(row, "repo_path");
    mapping.worktreeRootPath = optionalText(row, "worktree_root_path");
    mapping.baseBranch = requiredText(row, "base_branch");
    mapping.codexProfile = requiredText(row, "codex_profile");
    return mapping;
}

} // namespace

MappingRepository::MappingRepository(std::shared_ptr<Database> database)
    : database_(std::move(database)) {}

void MappingRepository::upsert(const AppMapping& mapping) {
    // The same timestamp fills created_at and updated_at. The conflict branch leaves created_at
    // out, so an updated row keeps the time it was first stored.
    const auto now = toSQL(std::chrono::system_clock::now());
    // SQLite accepts ON CONFLICT(bundle_id) only when bundle_id carries a unique index or key,
    // which also means a bundle ID has at most one row.
    database_->execute("INSERT INTO app_mappings\n"
                       "  (bundle_id, app_id, app_name, repo_path, worktree_root_path, "
                       "base_branch, codex_profile, created_at, updated_at)\n"
                       "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)\n"
                       "ON CONFLICT(bundle_id) DO UPDATE SET\n"
                       "  app_id = excluded.app_id,\n"
                       "  app_name = excluded.app_name,\n"
                       "  repo_path = excluded.repo_path,\n"
                       "  worktree_root_path = excluded.worktree_root_path,\n"
                       "  base_branch = excluded.base_branch,\n"
                       "  codex_profile = excluded.codex_profile,\n"
                       "  updated_at = excluded.updated_at",
                       {toSQL(mapping.bundleID), toSQL(mapping.appID), toSQL(mapping.appName),
                        toSQL(mapping.repoPath), toSQL(mapping.worktreeRootPath),
                        toSQL(mapping.baseBranch), toSQL(mapping.codexProfile), now, now});
}

std::optional<AppMapping> MappingRepository::mapping(const std::string& bundleID) {
    return firstRow(*database_, "SELECT * FROM app_mappings WHERE bundle_id = ? LIMIT 1",
                    {toSQL(bundleID)}, decodeMapping);
}

std::vector<AppMapping> MappingRepository::allMappings() {
    return allRows(*database_, "SELECT * FROM app_mappings ORDER BY app_name ASC", {},
                   decodeMapping);
}

void MappingRepository::remove(const std::string& bundleID) {
    // Removing a bundle ID that has no row deletes nothing and still completes, since execute only
    // asks that the statement finish.
    database_->execute("DELETE FROM app_mappings WHERE bundle_id = ?", {toSQL(bundleID)});
}

} // namespace ostrel
