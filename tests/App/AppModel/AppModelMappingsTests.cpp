/*
 * Exercises AppModel's repository mappings and worktree root against a real git sandbox:
 * validateAndSaveMapping, applyWorktreeRootToAllMappings and deleteMapping, and how they release
 * queue items that wait for a mapping. Each test bootstraps a signed-out model with an open store
 * and may insert a waiting item straight into the store. It then checks the stored mappings, the
 * folders created, the root preference and the item's status. The sandbox provides a clone with a
 * main branch and a src/ui subfolder, and the tests expect a leading ~ to resolve under git /
 * home.
 */
#include "App/Support/AppHarness.h"
#include "Store/Database.h"
#include "Support/GitSandbox.h"

using namespace ostrel;
using namespace ostrel::testing;

namespace {

class MappingsTest : public ModelTest {
protected:
    void SetUp() override {
        // A clone of a fresh origin, with a nested folder to validate from.
        git.makeOriginAndClone();
        std::filesystem::create_directories(git.work() / "src/ui");
        app.id = *Uuid::parse(testAppID);
        app.bundleID = "com.example.notes";
        app.name = "Notes";
    }

    // A model with its store open, not signed in.
    AppModel& opened() {
        AppModel& launched = makeModel();
        runTask(launched, [&] { return launched.bootstrap(); });
        // Clears what the launch left on the banner so later checks see only this test's messages;
        // a standing store failure survives even this, as one test relies on.
        launched.setErrorMessage(std::nullopt);
        return launched;
    }

    GitValidationResult validate(AppModel& launched, const std::string& path,
                                 const std::string& branch = "main") {
        // value_or keeps a test running if the task yields no value.
        return runTask(launched, [&] { return launched.validateAndSaveMapping(app, path, branch); })
            .value_or(GitValidationResult{});
    }

    // An item of the app waiting for a mapping, with the message it waits with.
    Uuid storeWaitingItem(AppModel& launched) {
        BugQueueItem item;
        item.id = Uuid::random();
        item.bugID = "3f2a9c1e";
        item.appName = "Notes";
        item.bundleID = app.bundleID;
        item.bugURL = "https://bugs.example.com/v1/bugs/view/3f2a9c1e";
        // Stored as waiting, like an item enqueued before its app had a mapping.
        item.status = QueueItemStatus::waitingForMapping;
        item.errorMessage = "No repository mapping.";
        QueueRepository(launched.database()).insert(item);
        // Reloaded so the model sees the item inserted behind it.
        runTask(launched, [&] { return launched.reloadLocalState(); });
        return item.id;
    }

    std::filesystem::path home() const { return git / "home"; }

    GitSandbox git;
    BKAppDTO app;
};

} // namespace

TEST_F(MappingsTest, ASubFolderIsStoredAsTheTopLevelFolderAndWaitingItemsAreQueued) {
    AppModel& launched = opened();
    storeWaitingItem(launched);
    // A root with a leading ~ and a trailing space; it is saved trimmed and expanded.
    launched.setWorktreeRootPathString("~/wt ");

    // Validating from a subfolder reports and stores the repository's top-level folder.
    const auto result = validate(launched, (git.work() / "src/ui").string(), "main");

    EXPECT_EQ(result, (GitValidationResult{true, git.work().string(), "Valid repository"}));
    const std::string root = (home() / "wt").string();
    ASSERT_EQ(launched.mappings().size(), 1u);
    const AppMapping& stored = launched.mappings().front();
    EXPECT_EQ(stored, (AppMapping{app.bundleID, app.id, "Notes", git.work().string(), root, "main",
                                  "default"}));
    EXPECT_TRUE(std::filesystem::is_directory(root));
    EXPECT_EQ(launched.worktreeRootPathString(), root);
    EXPECT_EQ(harness.preferences->text(PreferenceKey::ostrelWorktreeRootPath), root);
    ASSERT_EQ(launched.queueItems().size(), 1u);
    // Saving the mapping requeued the waiting item and cleared its message.
    EXPECT_EQ(launched.queueItems().front().status, QueueItemStatus::queued);
    EXPECT_EQ(launched.queueItems().front().errorMessage, std::nullopt);
    EXPECT_EQ(launched.mapping(app.bundleID)->worktreeRootPath, root);
    EXPECT_EQ(launched.mapping("com.example.Notes"), std::nullopt); // exact bundle id only
    EXPECT_EQ(launched.errorMessage(), std::nullopt);
}

TEST_F(MappingsTest, AnInvalidRepositoryOrBranchStoresNothingAndCreatesNoFolder) {
    AppModel& launched = opened();
    storeWaitingItem(launched);
    launched.setWorktreeRootPathString((git / "roots").string());
    const auto notRepository = git / "plain";
    std::filesystem::create_directories(notRepository);

    // An unknown branch in a real repository, then a plain folder: each fails with its own
    // message, and neither stores a mapping, creates the root or releases the item.
    for (const auto& [path, branch] :
         {std::pair{git.work().string(), std::string("no-such-branch")},
          std::pair{notRepository.string(), std::string("main")}}) {
        const auto result = validate(launched, path, branch);
        EXPECT_FALSE(result.isValid);
        EXPECT_FALSE(result.message.empty());
        EXPECT_NE(result.message, "Valid repository");
    }
    EXPECT_TRUE(launched.mappings().empty());
    EXPECT_FALSE(std::filesystem::exists(git / "roots"));
    EXPECT_EQ(launched.queueItems().front().status, QueueItemStatus::waitingForMapping);
    EXPECT_FALSE(harness.preferences->contains(PreferenceKey::ostrelWorktreeRootPath));
}

TEST_F(MappingsTest, AnEmptyRootFieldMeansTheDefaultFolderInTheHome) {
    AppModel& launched = opened();
    // A whitespace-only root resolves to git/worktrees under the home folder.
    launched.setWorktreeRootPathString(" \n");
    const std::string root = (home() / "git/worktrees").string();
    EXPECT_EQ(launched.resolvedWorktreeRootPath(), root);

    EXPECT_TRUE(validate(launched, git.work().string()).isValid);
    EXPECT_TRUE(std::filesystem::is_directory(root));
    EXPECT_EQ(launched.worktreeRootPathString(), root);
    EXPECT_EQ(launched.mappings().front().worktreeRootPath, root);
}

TEST_F(MappingsTest, ApplyingTheRootUpdatesEveryMappingAndAFolderThatCannotBeMadeChangesNothing) {
    AppModel& launched = opened();
    launched.setWorktreeRootPathString((git / "first").string());
    // Applying with no mappings still creates the folder and saves the preference.
    EXPECT_TRUE(*runTask(launched, [&] { return launched.applyWorktreeRootToAllMappings(); }));
    EXPECT_TRUE(std::filesystem::is_directory(git / "first"));
    EXPECT_EQ(harness.preferences->text(PreferenceKey::ostrelWorktreeRootPath),
              (git / "first").string());

    EXPECT_TRUE(validate(launched, git.work().string()).isValid);
    launched.setWorktreeRootPathString("~/second/");
    EXPECT_TRUE(*runTask(launched, [&] { return launched.applyWorktreeRootToAllMappings(); }));
    EXPECT_EQ(launched.mappings().front().worktreeRootPath, (home() / "second").string());

    // A file stands where the root's parent should be, so creating the folder fails: the call
    // returns false, shows a message, and keeps the earlier preference and mapping root.
    writeFile(git / "file", "");
    launched.setWorktreeRootPathString((git / "file/root").string());
    EXPECT_FALSE(*runTask(launched, [&] { return launched.applyWorktreeRootToAllMappings(); }));
    EXPECT_TRUE(launched.errorMessage());
    EXPECT_EQ(harness.preferences->text(PreferenceKey::ostrelWorktreeRootPath),
              (home() / "second").string());
    EXPECT_EQ(launched.mappings().front().worktreeRootPath, (home() / "second").string());
}

TEST_F(MappingsTest, DeletingAMappingKeepsTheAppsQueueItems) {
    AppModel& launched = opened();
    ASSERT_TRUE(validate(launched, git.work().string()).isValid);
    const Uuid item = storeWaitingItem(launched);
    // Deleting the mapping leaves the item it had released.
    runTask(launched, [&] { return launched.deleteMapping(app.bundleID); });
    EXPECT_TRUE(launched.mappings().empty());
    ASSERT_EQ(launched.queueItems().size(), 1u);
    EXPECT_EQ(launched.queueItems().front().id, item);
    EXPECT_EQ(launched.errorMessage(), std::nullopt);
}

TEST_F(MappingsTest, WithoutAStoreAValidRepositoryIsNotReportedSavedAndDeletingSaysWhy) {
    writeFile(harness.folder / "not-a-folder", "");
    // The data folder is pointed below a file, so the store cannot open.
    harness.environment["BRAVIK_OSTREL_HOME"] = (harness.folder / "not-a-folder/data").string();
    AppModel& launched = opened();
    launched.setWorktreeRootPathString((git / "roots").string());
    // The store's failure stands on the banner from the launch on; the validation adds
    // nothing to it.
    const auto standing = launched.errorMessage();
    ASSERT_TRUE(standing);

    // A valid repository still comes back invalid, with a message naming the store's path, and the
    // banner keeps only the launch's failure.
    const auto result = validate(launched, git.work().string());
    EXPECT_FALSE(result.isValid);
    EXPECT_EQ(result.repositoryRoot, std::nullopt);
    EXPECT_NE(result.message.find("not-a-folder"), std::string::npos) << result.message;
    EXPECT_FALSE(std::filesystem::exists(git / "roots"));
    EXPECT_EQ(launched.errorMessage(), standing);

    // Deleting without a store puts the reason on the banner.
    runTask(launched, [&] { return launched.deleteMapping(app.bundleID); });
    ASSERT_TRUE(launched.errorMessage());
    EXPECT_NE(launched.errorMessage()->find("not-a-folder"), std::string::npos);
}

TEST_F(MappingsTest, AFailingStoreAfterTheValidationComesBackAsAnInvalidResult) {
    AppModel& launched = opened();
    // The store is open but its mappings table is gone, so saving fails after the git validation
    // passes.
    launched.database()->execute("DROP TABLE app_mappings");
    const auto result = validate(launched, git.work().string());
    EXPECT_FALSE(result.isValid);
    EXPECT_EQ(result.repositoryRoot, std::nullopt);
    EXPECT_NE(result.message.find("app_mappings"), std::string::npos) << result.message;
    // The failure comes back in the result alone, not on the banner.
    EXPECT_EQ(launched.errorMessage(), std::nullopt);
}
