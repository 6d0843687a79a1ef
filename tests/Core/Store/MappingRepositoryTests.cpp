/*
 * Tests MappingRepository, which stores AppMapping rows keyed by bundle ID in the app_mappings
 * table of a migrated database. Upserts, exact lookups, listing order, deletion and the decoding
 * of hand-edited rows are checked, partly by reading columns directly through the fixture's scalar
 * helper.
 */
#include "Store/DatabaseError.h"
#include "Store/MappingRepository.h"
#include "Support/MigratedDatabase.h"

#include <gtest/gtest.h>

using namespace ostrel;

namespace {

// Every mapping built here shares one app ID and the same worktree root, branch and profile, so
// tests differ only in the bundle ID, name and repository path.
AppMapping mapping(std::string bundleID, std::string appName, std::string repoPath = "/src/a") {
    return AppMapping{std::move(bundleID),
                      Uuid::parse("00000000-0000-4000-8000-0000000000AA"),
                      std::move(appName),
                      std::move(repoPath),
                      "~/trees",
                      "main",
                      "default"};
}

class MappingRepositoryTest : public ::testing::Test {
protected:
    ostrel::testing::MigratedDatabase store;
    MappingRepository repository{store.database};
};

} // namespace

TEST_F(MappingRepositoryTest, RoundTripsAndLooksUpExactly) {
    const auto shop = mapping("com.example.shop", "Shop");
    repository.upsert(shop);
    EXPECT_EQ(repository.mapping("com.example.shop"), shop);
    // Lookup by bundle ID is case-sensitive.
    EXPECT_EQ(repository.mapping("COM.example.shop"), std::nullopt);
    EXPECT_EQ(store.scalar("SELECT app_id FROM app_mappings"),
              "00000000-0000-4000-8000-0000000000AA");
    // A new row has equal creation and update times; scalar gives results as text, so the true
    // comparison reads as 1.
    EXPECT_EQ(store.scalar("SELECT created_at = updated_at FROM app_mappings"), "1");
}

TEST_F(MappingRepositoryTest, UpsertReplacesEverythingButTheKeyAndCreationTime) {
    repository.upsert(mapping("com.example.shop", "Shop"));
    // Both times are backdated so the upsert's effect on each can be told apart.
    store.database->execute("UPDATE app_mappings SET created_at = '2020-01-01T00:00:00.000Z', "
                            "updated_at = '2020-01-01T00:00:00.000Z'");
    auto changed = mapping("com.example.shop", "Shop", "/src/b");
    changed.appID.reset();
    changed.worktreeRootPath.reset();
    repository.upsert(changed);
    EXPECT_EQ(repository.allMappings(), std::vector{changed});
    // Cleared optional fields are stored as SQL NULL, which scalar shows as the text NULL.
    EXPECT_EQ(store.scalar("SELECT app_id FROM app_mappings"), "NULL");
    EXPECT_EQ(store.scalar("SELECT created_at FROM app_mappings"), "2020-01-01T00:00:00.000Z");
    // The update time is compared as text and must move past the backdated value, while the
    // creation time stays.
    EXPECT_GT(store.scalar("SELECT updated_at FROM app_mappings"), "2026");
}

TEST_F(MappingRepositoryTest, ListsByAppNameByteWiseAndDeletes) {
    EXPECT_TRUE(repository.allMappings().empty());
    repository.upsert(mapping("b", "beta"));
    repository.upsert(mapping("a2", "alpha"));
    repository.upsert(mapping("a1", "Alpha"));
    std::vector<std::string> names;
    for (const auto& each : repository.allMappings()) {
        names.push_back(each.appName);
    }
    // Names sort by raw bytes, so upper-case Alpha comes before alpha; removing an unknown key
    // changes nothing.
    EXPECT_EQ(names, (std::vector<std::string>{"Alpha", "alpha", "beta"}));
    repository.remove("unknown");
    repository.remove("b");
    EXPECT_EQ(repository.allMappings().size(), 2u);
}

TEST_F(MappingRepositoryTest, HandEditedRowsFailWithTheColumnOrReadAsAbsent) {
    repository.upsert(mapping("com.example.shop", "Shop"));
    // A malformed UUID or a blob in an optional column reads as absent instead of failing.
    store.database->execute("UPDATE app_mappings SET app_id = 'junk', worktree_root_path = x'00'");
    const auto read = repository.mapping("com.example.shop");
    ASSERT_TRUE(read);
    EXPECT_EQ(read->appID, std::nullopt);
    EXPECT_EQ(read->worktreeRootPath, std::nullopt);

    // The same blob in a required column fails decoding with a missingColumn error that names it.
    store.database->execute("UPDATE app_mappings SET repo_path = x'00'");
    try {
        repository.allMappings();
        FAIL() << "decoded";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error, DatabaseError::missingColumn("repo_path"));
    }
}

TEST_F(MappingRepositoryTest, DecoderChecksTheColumnsInFieldOrder) {
    repository.upsert(mapping("com.example.shop", "Shop"));
    // The helper gets each required column with an update that spoils it, plus the listing call,
    // and checks the decoder reports the columns in this field order.
    store.expectColumnsCheckedInOrder("app_mappings",
                                      {{"bundle_id", "bundle_id = x'00'"},
                                       {"app_name", "app_name = x'00'"},
                                       {"repo_path", "repo_path = x'00'"},
                                       {"base_branch", "base_branch = x'00'"},
                                       {"codex_profile", "codex_profile = x'00'"}},
                                      [&] { repository.allMappings(); });
}
