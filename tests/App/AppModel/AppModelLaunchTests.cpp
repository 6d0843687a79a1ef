/*
 * Checks AppModel's launch path (bootstrap, openDatabaseIfNeeded and reloadLocalState) starting
 * from what an earlier run may have left: preferences, keychain entries, and the SQLite store with
 * its schema version. The fixture prepares that state before any model exists. fillStore writes
 * mappings and queue items straight into the store, and the harness seeds the backend, preferences
 * and keychain. A model is then made and bootstrapped with runTask, and the test reads its fields,
 * the backend's requests, the keychain's counters or the store file itself. recordMessages hooks
 * errorMessageChanged where a later update would otherwise hide the first message.
 */
#include "App/Support/AppHarness.h"
#include "Common/HomeFolder.h"
#include "Store/Database.h"
#include "Support/GitSandbox.h" // writeFile, readFile

#include <QTimer>
#include <algorithm>

using namespace ostrel;
using namespace ostrel::testing;
namespace fs = std::filesystem;

namespace {

class LaunchTest : public ModelTest {
protected:
    // A store that an earlier run left with one mapping and the given bugs queued.
    void fillStore(const std::vector<std::string>& bugIDs,
                   const std::vector<AppMapping>& mappings = {}) {
        // Opens its own connection and repositories, independent of any model, so that a model
        // made afterwards finds the data as a previous run would have left it.
        const auto database = harness.openStore();
        MappingRepository mappingRepository(database);
        for (const AppMapping& mapping : mappings) {
            mappingRepository.upsert(mapping);
        }
        QueueManager manager(QueueRepository(database), mappingRepository, "https://x.example");
        // Items go through a QueueManager so they are stored the way the app itself stores them.
        for (const std::string& bugID : bugIDs) {
            manager.enqueue(AppHarness::bugSummary(bugID), QueueMode::manual);
        }
    }

    std::int64_t userVersion() const {
        // A fresh connection to the store file, so the version read is the one on disk.
        Database database(FileLocations::databasePath(harness.dataFolder()).string());
        return *database.query("PRAGMA user_version").at(0).at("user_version").integerValue();
    }

    // The texts `errorMessage` took, in order.
    void recordMessages(AppModel& watched) {
        // The model is the receiver context, so the connection drops when the model is destroyed;
        // a cleared message is recorded as "(none)".
        QObject::connect(&watched, &AppModel::errorMessageChanged, &watched, [this, &watched] {
            messages.push_back(watched.errorMessage().value_or("(none)"));
        });
    }

    std::vector<std::string> messages;
};

AppMapping mapping(const std::string& name, std::optional<std::string> root) {
    // Bundle id com.example.<name>, no app id, a repository under /work, the given worktree root,
    // and branch main.
    return AppMapping{"com.example." + name, std::nullopt, name,     "/work/" + name,
                      std::move(root),       "main",       "default"};
}

} // namespace

TEST_F(LaunchTest, WithoutAStoredTokenTheStoreOpensAndCredentialsAreAskedForQuietly) {
    // Two launches: one with no keychain entry at all and one whose entry is an empty string; both
    // count as no token.
    for (const auto& stored : {std::optional<std::string>(), std::optional<std::string>("")}) {
        harness.preferences->setText(PreferenceKey::backendBaseURL, harness.backend.baseURL());
        if (stored) {
            harness.keychain->put(harness.backend.baseURL(), *stored);
        }
        AppModel& launched = makeModel();
        runTask(launched, [&] { return launched.bootstrap(); });

        EXPECT_TRUE(fs::exists(harness.dataFolder() / "queue.sqlite"));
        EXPECT_NE(launched.database(), nullptr);
        EXPECT_NE(launched.queueManager(), nullptr);
        EXPECT_TRUE(launched.queueItems().empty());
        EXPECT_TRUE(launched.credentialsRequired());
        EXPECT_EQ(launched.errorMessage(), std::nullopt);
        EXPECT_TRUE(launched.token().empty());
        EXPECT_TRUE(harness.backend.requests().empty());
    }
    // One keychain read per launch: the URL was valid in both, so the keychain was consulted each
    // time.
    EXPECT_EQ(harness.keychain->reads(), 2);
}

TEST_F(LaunchTest, WithAStoredTokenTheLaunchRefreshesAppsBugsAndTheNewestBugsDetail) {
    harness.seedTwoBugs();
    harness.storeCredentials();
    AppModel& launched = makeModel();
    runTask(launched, [&] { return launched.bootstrap(); });

    // The store was created at schema version 8.
    EXPECT_EQ(userVersion(), 8);
    EXPECT_EQ(launched.token(), testToken);
    EXPECT_FALSE(launched.credentialsRequired());
    EXPECT_EQ(launched.errorMessage(), std::nullopt);
    EXPECT_FALSE(launched.isLoading());
    ASSERT_EQ(launched.apps().size(), 1u);
    ASSERT_EQ(launched.bugs().size(), 2u);
    EXPECT_EQ(launched.bugs()[0].id, newerBugID);
    EXPECT_EQ(launched.selectedBugID(), newerBugID);
    ASSERT_TRUE(launched.selectedDetail());
    EXPECT_EQ(launched.selectedDetail()->bug.id, newerBugID);
    EXPECT_EQ(launched.selectedDetail()->comments.size(), 1u);

    // The lists are fetched side by side, so only the detail's place is fixed: last.
    auto lines = requestLines(harness.backend);
    ASSERT_EQ(lines.size(), 6u);
    // Each group is sorted before comparing: the first four requests (apps and three status lists)
    // may come in any order, then the detail and comments, whose relative order is not fixed
    // either.
    std::sort(lines.begin(), lines.begin() + 4);
    std::sort(lines.begin() + 4, lines.end());
    EXPECT_EQ(lines,
              (std::vector<std::string>{
                  "GET /v1/apps", "GET /v1/bugs?status=in_review&limit=500",
                  "GET /v1/bugs?status=investigate&limit=500", "GET /v1/bugs?status=open&limit=500",
                  "GET /v1/bugs/7c1d0e2f", "GET /v1/bugs/7c1d0e2f/comments"}));
    // Every request carries the stored token.
    for (const RecordedRequest& request : harness.backend.requests()) {
        EXPECT_EQ(request.header("Authorization"), std::string("Bearer ") + testToken);
    }
}

TEST_F(LaunchTest, AnInvalidBackendURLReadsNoKeychainButTheLocalStateIsLoaded) {
    // The store holds one queued bug and one mapping; the stored URL lacks a scheme.
    fillStore({olderBugID}, {mapping("Notes", std::nullopt)});
    harness.preferences->setText(PreferenceKey::backendBaseURL, "bugs.example.com");
    harness.keychain->put("bugs.example.com", testToken);
    AppModel& launched = makeModel();
    runTask(launched, [&] { return launched.bootstrap(); });

    // The URL fails validation before the keychain is read, and no queue manager is built, yet the
    // queue items and mappings still load from the store.
    EXPECT_EQ(launched.errorMessage(), "Invalid backend URL.");
    EXPECT_TRUE(launched.credentialsRequired());
    EXPECT_EQ(harness.keychain->reads(), 0);
    EXPECT_EQ(launched.queueManager(), nullptr);
    EXPECT_EQ(launched.queueItems().size(), 1u);
    EXPECT_EQ(launched.mappings().size(), 1u);
}

TEST_F(LaunchTest, AKeyringFailureShowsItsTextAndAsksForCredentials) {
    harness.storeCredentials();
    harness.keychain->failWith("The login keyring is locked.");
    AppModel& launched = makeModel();
    runTask(launched, [&] { return launched.bootstrap(); });

    // The keyring's own text becomes the banner, with no prefix.
    EXPECT_EQ(launched.errorMessage(), "The login keyring is locked.");
    EXPECT_TRUE(launched.credentialsRequired());
    EXPECT_TRUE(launched.token().empty());
    EXPECT_TRUE(harness.backend.requests().empty());
}

TEST_F(LaunchTest, AKeyringThatNeverAnswersBlocksNothingAndTheModelCanGoMeanwhile) {
    harness.storeCredentials();
    // Keychain reads now block until release.
    harness.keychain->hold();
    AppModel& launched = makeModel();
    // Started with Tasks::start so the test keeps control while the read hangs.
    const TaskHandle launch =
        Tasks::start("launch", {&launched}, [&launched] { return launched.bootstrap(); });

    EXPECT_TRUE(eventually([&] { return harness.keychain->isHolding(); }));
    bool timerFired = false;
    // A short timer that fires shows the event loop keeps running while the read waits.
    QTimer::singleShot(1, [&timerFired] { timerFired = true; });
    EXPECT_TRUE(eventually([&] { return timerFired; })); // the GUI thread goes on
    EXPECT_TRUE(launched.credentialsRequired());
    EXPECT_TRUE(launch.isRunning());

    // Destroying the model ends the launch; the late keychain answer is released afterwards and
    // goes nowhere.
    model.reset();
    EXPECT_TRUE(eventually([&] { return !launch.isRunning(); }));
    harness.keychain->release(); // the read answers late, to nobody
}

TEST_F(LaunchTest, AnUnusableDataFolderIsReportedAndTheStoredTokenStillConnects) {
    // A regular file sits where the data folder belongs, so creating the store fails while the
    // backend and keychain work.
    writeFile(harness.dataFolder(), "a file where the data folder belongs");
    harness.seedTwoBugs();
    harness.storeCredentials();
    AppModel& launched = makeModel();
    // Hooked before bootstrap, because the refresh that follows could otherwise change the banner
    // before the test reads it.
    recordMessages(launched);
    runTask(launched, [&] { return launched.bootstrap(); });

    ASSERT_FALSE(messages.empty());
    const std::string failure = messages.front();
    EXPECT_EQ(failure, "Unable to create the folder " + harness.dataFolder().string() + ": " +
                           harness.dataFolder().string() + " is not a folder.");
    EXPECT_EQ(launched.database(), nullptr);
    EXPECT_TRUE(launched.queueItems().empty());
    EXPECT_FALSE(launched.credentialsRequired());
    EXPECT_EQ(launched.bugs().size(), 2u);
    // The launch's refresh succeeded, yet the store's failure stays shown: without it the
    // empty queue would have no reason. A refresh tries the store again; another message
    // shows beside its failure.
    EXPECT_EQ(launched.errorMessage(), failure);
    // The refresh tries the store again, fails again, and keeps the same text.
    runTask(launched, [&] { return launched.refresh(); });
    EXPECT_EQ(launched.errorMessage(), failure);
    EXPECT_EQ(launched.database(), nullptr);
    // A new message goes above the standing store failure, joined by a newline.
    launched.setErrorMessage("Another failure.");
    EXPECT_EQ(launched.errorMessage(), "Another failure.\n" + failure);

    // The next operation that needs the store opens it, and the failure goes.
    fs::remove(harness.dataFolder());
    runTask(launched, [&] { return launched.openDatabaseIfNeeded(false); });
    EXPECT_NE(launched.database(), nullptr);
    EXPECT_NE(launched.queueManager(), nullptr);
    EXPECT_EQ(launched.errorMessage(), "Another failure.");
    runTask(launched, [&] { return launched.refresh(); });
    EXPECT_EQ(launched.errorMessage(), std::nullopt);
}

TEST_F(LaunchTest, AStoreOfANewerVersionIsShutAndLeftAsItWas) {
    const fs::path file = FileLocations::databasePath(harness.dataFolder());
    fs::create_directories(harness.dataFolder());
    {
        // A store that claims version 9, switched to rollback-journal mode so that no -wal file
        // exists beforehand.
        Database newer(file.string());
        newer.execute("PRAGMA user_version = 9");
        newer.query("PRAGMA journal_mode = DELETE");
    }
    // Byte snapshot taken before launch, to show the file is left unchanged.
    const std::string bytes = readFile(file);
    AppModel& launched = makeModel();
    runTask(launched, [&] { return launched.bootstrap(); });

    EXPECT_EQ(launched.errorMessage(),
              "The database has schema version 9, which is newer than this version of "
              "BravikOstrel understands (8). It was left unchanged.");
    EXPECT_EQ(launched.database(), nullptr);
    EXPECT_TRUE(readFile(file) == bytes) << "the file was written to";
    EXPECT_FALSE(fs::exists(file.string() + "-wal"));
}

TEST_F(LaunchTest, ARefreshOpensTheStoreOnceWhatKeptItShutIsMended) {
    const fs::path file = harness.dataFolder() / "queue.sqlite";
    // A folder sits where the store file belongs, so SQLite cannot open it.
    fs::create_directories(file);
    harness.seedTwoBugs();
    harness.storeCredentials();
    AppModel& launched = makeModel();
    runTask(launched, [&] { return launched.bootstrap(); });

    // The banner names the file and what stood in the way.
    EXPECT_EQ(launched.errorMessage(), "Unable to open the database " + file.string() +
                                           ": Is a directory (unable to open database file).");
    EXPECT_EQ(launched.database(), nullptr);

    // The folder is replaced by a real store holding one queued bug; the next refresh opens it and
    // clears the banner.
    fs::remove(file);
    fillStore({olderBugID});
    runTask(launched, [&] { return launched.refresh(); });
    EXPECT_NE(launched.database(), nullptr);
    EXPECT_NE(launched.queueManager(), nullptr);
    EXPECT_EQ(launched.errorMessage(), std::nullopt);
    EXPECT_EQ(launched.queueItems().size(), 1u);
}

TEST_F(LaunchTest, AReloadDropsAQueueSelectionThatLeftTheStoreAndKeepsOneThatIsThere) {
    fillStore({olderBugID, newerBugID});
    AppModel& launched = makeModel();
    runTask(launched, [&] { return launched.bootstrap(); });
    ASSERT_EQ(launched.queueItems().size(), 2u);
    // Both items come from fillStore; the first is kept, and the second is deleted behind the
    // model's back.
    const BugQueueItem kept = launched.queueItems()[0];
    const BugQueueItem removed = launched.queueItems()[1];

    launched.setSelectedQueueItemID(kept.id);
    runTask(launched, [&] { return launched.reloadLocalState(); });
    EXPECT_EQ(launched.selectedQueueItemID(), kept.id);

    launched.setSelectedQueueItemID(removed.id);
    // Removed directly through a repository, so the model learns of it only on reload.
    QueueRepository(launched.database()).remove(removed.id);
    runTask(launched, [&] { return launched.reloadLocalState(); });
    EXPECT_EQ(launched.selectedQueueItemID(), std::nullopt);
    EXPECT_EQ(launched.queueItems().size(), 1u);
}

TEST_F(LaunchTest, WithoutAWorktreeRootPreferenceTheFirstMappingWithARootGivesIt) {
    // Alpha has no root and Beta only whitespace (treated as none), so Gamma's root is adopted
    // with the tilde expanded, the .. segment collapsed and the trailing slash dropped; Zeta's is
    // never reached.
    fillStore({}, {mapping("Alpha", std::nullopt), mapping("Beta", " \t"),
                   mapping("Gamma", "~/roots/../roots/gamma/"), mapping("Zeta", "/elsewhere")});
    AppModel& launched = makeModel();
    runTask(launched, [&] { return launched.bootstrap(); });

    const std::string adopted = homeFolder() + "/roots/gamma";
    EXPECT_EQ(harness.preferences->text(PreferenceKey::ostrelWorktreeRootPath), adopted);
    EXPECT_EQ(launched.worktreeRootPathString(), adopted);

    // Once the preference exists, reloads leave it alone.
    MappingRepository(launched.database()).upsert(mapping("Alpha", "/first/now"));
    runTask(launched, [&] { return launched.reloadLocalState(); });
    EXPECT_EQ(harness.preferences->text(PreferenceKey::ostrelWorktreeRootPath), adopted);
}

TEST_F(LaunchTest, EachRebuildMakesANewQueueManagerAndAnOpenWithoutOneKeepsIt) {
    harness.preferences->setText(PreferenceKey::backendBaseURL, harness.backend.baseURL());
    AppModel& launched = makeModel();
    runTask(launched, [&] { return launched.bootstrap(); });
    // bootstrap built a manager because a valid URL is stored.
    const auto first = launched.queueManager();
    ASSERT_NE(first, nullptr);

    // Without the rebuild flag the existing manager is kept; with it, a new one replaces it.
    runTask(launched, [&] { return launched.openDatabaseIfNeeded(false); });
    EXPECT_EQ(launched.queueManager(), first);
    runTask(launched, [&] { return launched.openDatabaseIfNeeded(true); });
    EXPECT_NE(launched.queueManager(), first);
}

TEST_F(LaunchTest, OverlappingOpensMakeOneConnectionToTheStore) {
    harness.preferences->setText(PreferenceKey::backendBaseURL, harness.backend.baseURL());
    AppModel& launched = makeModel();
    // Two opens started together, one of them rebuilding.
    const TaskHandle launch = Tasks::start(
        "launch", {&launched}, [&launched] { return launched.openDatabaseIfNeeded(true); });
    const TaskHandle queueOperation = Tasks::start("queue operation", {&launched}, [&launched] {
        return launched.openDatabaseIfNeeded(false);
    });
    EXPECT_TRUE(eventually([&] { return !launch.isRunning() && !queueOperation.isRunning(); }));

    // Count this process's descriptors open on the store's file.
    const fs::path store = fs::canonical(harness.dataFolder() / "queue.sqlite");
    // Each entry under /proc/self/fd is a symlink to an open file, and one that resolves to the
    // canonical store path counts as one open of it; only the main file is compared, not its
    // companions.
    int connections = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
        // The error overload makes an entry that closes during the scan yield an empty path
        // instead of throwing.
        std::error_code error;
        if (fs::read_symlink(entry.path(), error) == store) {
            ++connections;
        }
    }
    EXPECT_EQ(connections, 1);
    EXPECT_NE(launched.queueManager(), nullptr);
}
