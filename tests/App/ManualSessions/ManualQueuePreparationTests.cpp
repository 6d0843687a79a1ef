/*
 * Tests how adding a bug to the manual queue prepares it. The model patches the bug's status to
 * investigate on the backend and reloads the bug lists. It then creates or finds a git worktree
 * named after the app and the bug's short id, on a branch of the same name. The fixture maps the
 * app to a sandbox clone and clears recorded backend requests, so each test sees only its own
 * traffic. Failures of the status change and of git are checked both as queue events and as the
 * model's error message.
 */
#include "App/Support/AppHarness.h"
#include "Support/GitSandbox.h"

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// The short id of the older seeded bug. Backend paths use it, and the worktree folder and branch
// names end in it.
const std::string olderShort = "3f2a9c1e";

// The item's workspace path, or "error: " and the error's text.
QCoro::Task<std::string> workspaceOrError(AppModel& model, BugQueueItem item, AppMapping mapping) {
    // Turning the exception into the returned text lets one EXPECT_EQ compare either a path or a
    // failure message. Only std::exception and its subclasses are caught.
    std::string answer;
    try {
        answer = co_await model.manualQueueWorkspacePath(item, mapping);
    } catch (const std::exception& error) {
        answer = std::string("error: ") + error.what();
    }
    co_return answer;
}

class ManualQueuePreparationTest : public ModelTest {
protected:
    // Each test gets a fresh origin and clone before any model is launched.
    void SetUp() override { git.makeOriginAndClone(); }

    // Signed in on the two seeded bugs, the newer one shown.
    AppModel& signedIn() {
        harness.seedTwoBugs();
        return launchSignedIn();
    }

    // Points the worktree root at the sandbox and saves a mapping from the Notes app to the clone
    // on baseBranch. Recorded requests are then cleared, so later request checks see only the
    // queue's calls.
    void mapRepository(AppModel& launched, const std::string& baseBranch = "main") {
        launched.setWorktreeRootPathString(root().string());
        BKAppDTO app;
        app.id = *Uuid::parse(testAppID);
        app.bundleID = "com.example.notes";
        app.name = "Notes";
        const auto result = runTask(launched, [&] {
            return launched.validateAndSaveMapping(app, git.work().string(), baseBranch);
        });
        // A fatal assertion in a helper returns only from the helper, so the calling test goes on
        // running after a failed mapping.
        ASSERT_TRUE(result && result->isValid) << (result ? result->message : "");
        harness.backend.clearRequests();
    }

    // Puts the bug into the manual queue, which prepares it; returns its item.
    BugQueueItem addToManualQueue(AppModel& launched, const std::string& bugID) {
        // The tests read events right after this call, so they rely on runTask waiting for both
        // the enqueue and its preparation.
        runTask(launched, [&] {
            return launched.addToQueue(AppHarness::bugSummary(bugID), QueueMode::manual);
        });
        // Dereferenced unchecked: the added item is expected to be the selected one.
        return *launched.selectedQueueItem();
    }

    std::vector<std::string> events(AppModel& launched, const Uuid& itemID) {
        std::vector<std::string> lines;
        // Each event is flattened to "kind: message", so a whole history compares as one vector.
        for (const auto& event : QueueRepository(launched.database()).events(itemID)) {
            lines.push_back(event.kind + ": " + event.message);
        }
        return lines;
    }

    std::filesystem::path root() const { return git / "worktrees"; }
    // The folder is "<app>-<short id>" under the root, for example worktrees/Notes-3f2a9c1e.
    std::filesystem::path worktree() const { return root() / ("Notes-" + olderShort); }

    GitSandbox git;
};

} // namespace

TEST_F(ManualQueuePreparationTest, AManualBugGetsInvestigateAndAWorktreeOnItsBranch) {
    AppModel& launched = signedIn();
    mapRepository(launched);
    const BugQueueItem item = addToManualQueue(launched, olderBugID);

    EXPECT_EQ(launched.errorMessage(), std::nullopt);
    EXPECT_EQ(events(launched, item.id),
              (std::vector<std::string>{"enqueued: Added to manual queue.",
                                        "manualWorktreeCreated: Created manual queue worktree " +
                                            worktree().string() + " on branch Notes-" + olderShort +
                                            "."}));
    // HEAD is a branch named like the folder, not a detached commit.
    EXPECT_EQ(git.git(worktree(), {"rev-parse", "--abbrev-ref", "HEAD"}), "Notes-" + olderShort);
    // The backend's stored copy of the bug now has status investigate.
    EXPECT_EQ(harness.backend.storedBug(olderShort)->at("status"), "investigate");
    // The other bug is shown: only the list is reloaded.
    EXPECT_EQ(
        requestLines(harness.backend),
        (std::vector<std::string>{"PATCH /v1/bugs/3f2a9c1e", "GET /v1/bugs?status=open&limit=500",
                                  "GET /v1/bugs?status=investigate&limit=500",
                                  "GET /v1/bugs?status=in_review&limit=500"}));

    // Again: the worktree is found, not made.
    runTask(launched, [&] { return launched.prepareManualQueueWorktree(item); });
    // Preparing the same item a second time records manualWorktreeReady instead of creating the
    // worktree again.
    EXPECT_EQ(events(launched, item.id).back(),
              "manualWorktreeReady: Manual queue worktree already exists at " +
                  worktree().string() + " on branch Notes-" + olderShort + ".");
}

TEST_F(ManualQueuePreparationTest, TheShownBugsDetailIsReloadedAlsoWhenSelectedByItsFullId) {
    AppModel& launched = signedIn();
    const Uuid session = Uuid::random();
    // The stored attempt gives the newer bug a session id, which the detail reload should pick up.
    SessionAttemptRepository(launched.database())
        .insert(AppHarness::attempt(newerBugID, session, harness.now));
    ASSERT_EQ(launched.selectedBugID(), newerBugID);

    // Because the marked bug is the one shown, its detail and comments are fetched after the three
    // list loads.
    runTask(launched, [&] { return launched.markInvestigateForManualQueue(newerBugID); });
    EXPECT_EQ(
        requestLinesDetailFirst(harness.backend),
        (std::vector<std::string>{"PATCH /v1/bugs/7c1d0e2f", "GET /v1/bugs?status=open&limit=500",
                                  "GET /v1/bugs?status=investigate&limit=500",
                                  "GET /v1/bugs?status=in_review&limit=500",
                                  "GET /v1/bugs/7c1d0e2f", "GET /v1/bugs/7c1d0e2f/comments"}));
    // After the reload, the selection holds the short id.
    EXPECT_EQ(launched.selectedBugID(), "7c1d0e2f");
    EXPECT_EQ(launched.selectedDetailCodexSessionID(), session);
}

TEST_F(ManualQueuePreparationTest, BothFailuresAreReportedTogetherAndTheMappingPromptRaised) {
    AppModel& launched = signedIn();
    // Both status routes are scripted to fail once. The request log below shows that only the
    // PATCH was sent.
    harness.backend.scriptNext("PATCH /v1/bugs/{id}", 1, ScriptedResponse{500, "status refused"});
    harness.backend.scriptNext("POST /v1/bugs/{id}/status", 1,
                               ScriptedResponse{500, "status refused"});
    const BugQueueItem item = addToManualQueue(launched, olderBugID);

    ASSERT_TRUE(launched.errorMessage());
    const std::string& message = *launched.errorMessage();
    const std::string mappingText =
        " Map the repository for Notes before creating a manual queue worktree.";
    // No mapping was saved, so the status error and the mapping prompt are joined into one
    // message, with the prompt last.
    ASSERT_TRUE(message.ends_with(mappingText)) << message;
    EXPECT_NE(message.find("status refused"), std::string::npos) << message;
    // The missing mapping also opens repository settings, focused on the app's bundle id.
    EXPECT_EQ(launched.mappingFocusBundleID(), "com.example.notes");
    EXPECT_TRUE(launched.repositorySettingsPresented());
    // The failed status change stopped before the list reload; the item stays queued.
    EXPECT_EQ(requestLines(harness.backend).back(), "PATCH /v1/bugs/3f2a9c1e");
    EXPECT_EQ(launched.selectedQueueItem()->status, QueueItemStatus::queued);
    EXPECT_EQ(launched.selectedQueueItem()->queueMode, QueueMode::manual);
    // Only the enqueue event exists; no worktree event was recorded without a mapping.
    EXPECT_EQ(events(launched, item.id),
              std::vector<std::string>{"enqueued: Added to manual queue."});
}

TEST_F(ManualQueuePreparationTest, AGitFailureIsRecordedAndReported) {
    AppModel& launched = signedIn();
    mapRepository(launched);
    // develop exists only in the clone. Validation therefore passes, but creating the worktree
    // fails because origin has no such branch.
    git.git(git.work(), {"branch", "develop"});
    mapRepository(launched, "develop"); // valid here, but origin has no such branch
    const BugQueueItem item = addToManualQueue(launched, olderBugID);

    ASSERT_TRUE(launched.errorMessage());
    EXPECT_TRUE(launched.errorMessage()->starts_with("Manual queue worktree setup failed: "))
        << *launched.errorMessage();
    const auto recorded = events(launched, item.id);
    // Two events: the enqueue and one failure.
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_TRUE(recorded[1].starts_with("manualWorktreeFailed: ")) << recorded[1];
    // "manualWorktreeFailed: " is 22 characters long. substr(22) leaves the bare reason, and the
    // reported error must be the prefix plus exactly that reason.
    EXPECT_EQ("Manual queue worktree setup failed: " + recorded[1].substr(22),
              *launched.errorMessage());
    // A failed setup leaves no folder behind.
    EXPECT_FALSE(std::filesystem::exists(worktree()));
}

TEST_F(ManualQueuePreparationTest, TheWorkspaceIsTheExistingWorktreeOrOneMadeNowElseAClearError) {
    AppModel& launched = signedIn();
    mapRepository(launched);
    const BugQueueItem item = addToManualQueue(launched, olderBugID);
    // The mapping is read back from the model, as a session would use it.
    const AppMapping mapping = *launched.mapping("com.example.notes");
    const auto workspace = [&] {
        return *runTask(launched, [&] { return workspaceOrError(launched, item, mapping); });
    };
    // The worktree made during enqueue is found and returned.
    EXPECT_EQ(workspace(), worktree().string());

    // Made again when its folder went away and git forgot it.
    git.git(git.work(), {"worktree", "remove", "--force", worktree().string()});
    EXPECT_EQ(workspace(), worktree().string());
    EXPECT_TRUE(std::filesystem::exists(worktree() / ".git"));

    // Git still lists it but the folder is gone: no session may start in a missing folder.
    std::filesystem::remove_all(worktree());
    EXPECT_EQ(workspace(), "error: Manual queue worktree setup failed: no worktree is at " +
                               worktree().string() + ".");

    // A plain folder at the path is no worktree either.
    git.git(git.work(), {"worktree", "prune"});
    std::filesystem::create_directories(worktree());
    EXPECT_EQ(workspace(), "error: Manual queue worktree setup failed: Configured worktree path "
                           "already exists but is not a git worktree: " +
                               worktree().string());
}

TEST_F(ManualQueuePreparationTest, ABugIdThatIsNoSafeFolderNameIsRefusedBeforeGit) {
    AppModel& launched = signedIn();
    mapRepository(launched);
    BugQueueItem item;
    item.id = Uuid::random();
    // A path-climbing id. It must be refused before any folder or branch is made.
    item.bugID = "../x";
    item.appName = "Notes";
    item.bundleID = "com.example.notes";
    const auto answer = *runTask(launched, [&] {
        return workspaceOrError(launched, item, *launched.mapping(item.bundleID));
    });
    EXPECT_EQ(answer, "error: Manual queue worktree setup failed: the bug id \"../x\" cannot name "
                      "a worktree folder.");
    EXPECT_FALSE(std::filesystem::exists(root() / "Notes-.."));
    // An empty branch list shows git was never asked to create a branch for this id.
    EXPECT_EQ(git.git(git.work(), {"branch", "--list", "Notes-*"}), "");
}

TEST_F(ManualQueuePreparationTest, WithoutAClientTheStatusChangeSaysSo) {
    AppModel& launched = signedIn();
    // An empty token leaves no backend client. The message still continues with the mapping
    // prompt, because no repository is mapped.
    launched.setToken("");
    addToManualQueue(launched, olderBugID);
    ASSERT_TRUE(launched.errorMessage());
    EXPECT_TRUE(launched.errorMessage()->starts_with(
        "Unable to mark the bug as investigate for the manual queue because the backend client "
        "is unavailable. Map the repository for Notes"))
        << *launched.errorMessage();
}
