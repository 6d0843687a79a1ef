#include "Agent/WorktreeNaming.h"
#include "App/QueueSession/QueueSessionTest.h"
#include "Store/MappingRepository.h"
#include "Support/GitSandbox.h"

#include <sys/stat.h>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

// Bugs in review with pull requests 12 and 13 of the hosted repository, and one already
// implemented; all of the app mapped to a real clone. Its remote names the hosted repository
// ("git@github.com:owner/shop.git"), which an ssh stand-in serves from the bare origin.
const std::string mergedBugID = "e1000001-0000-4000-8000-000000000001";
const std::string conflictingBugID = "e2000002-0000-4000-8000-000000000002";
const std::string implementedBugID = "e3000003-0000-4000-8000-000000000003";
// Its pull request is of a repository that no remote names: nothing is recorded for it.
const std::string elsewhereBugID = "e4000004-0000-4000-8000-000000000004";

class InReviewMonitorTest : public QueueSessionTest {
protected:
    InReviewMonitorTest() {
        harness.timing.backgroundLoops = true;
        harness.timing.backendPollInterval = 1h;
        harness.timing.inReviewMonitorInterval = 1h;
    }

    void SetUp() override {
        git.makeOriginAndClone();
        const auto ssh = git / "serve-origin";
        writeFile(ssh, "#!/bin/sh\nexec /usr/bin/git upload-pack " + git.origin().string() + "\n");
        ::chmod(ssh.c_str(), 0755);
        git.environment().set("GIT_SSH_COMMAND", ssh.string());
        git.environment().set("GIT_SSH_VARIANT", "simple");
        git.git(git.work(), {"remote", "add", "hosted", "git@github.com:owner/shop.git"});
        pusher = git.cloneOrigin("pusher");
    }

    static nlohmann::json inReview(const std::string& id, int pullRequest) {
        nlohmann::json summary = bug(id, "in_review");
        summary["pr_url"] = "https://github.com/owner/shop/pull/" + std::to_string(pullRequest);
        return summary;
    }

    // Pushes a commit changing the file, on top of `base`, as the head of the pull request.
    void pushPullRequest(int number, const std::string& base, const std::string& file,
                         const std::string& content) {
        git.git(pusher, {"fetch", "--quiet", "origin"});
        git.git(pusher, {"checkout", "--quiet", "--detach", base});
        git.commitFile(pusher, file, content, "Pull request " + std::to_string(number));
        git.git(pusher, {"push", "--quiet", "--force", "origin",
                         "HEAD:refs/pull/" + std::to_string(number) + "/head"});
    }
    void commitToMain(const std::string& file, const std::string& content,
                      const std::string& message) {
        git.git(pusher, {"fetch", "--quiet", "origin"});
        git.git(pusher, {"checkout", "--quiet", "--detach", "origin/main"});
        git.commitFile(pusher, file, content, message);
        git.git(pusher, {"push", "--quiet", "origin", "HEAD:main"});
    }
    // The bug's worktree, as the queue session makes it.
    std::filesystem::path addWorktree(const std::string& bugID) {
        const std::filesystem::path path =
            WorktreeNaming::worktreePath(worktreeRoot().string(), "Notes", bugID);
        git.git(git.work(), {"worktree", "add", "--quiet", "-b",
                             WorktreeNaming::branchName("Notes", bugID), path.string(), "main"});
        return path;
    }
    std::filesystem::path worktreeRoot() const { return git / "worktrees"; }

    // Runs one pass at once, as the monitor does.
    void pass(AppModel& model) {
        runTask(model, [&] { return model.checkMergedInReviewBugs(); });
    }

    GitSandbox git;
    std::filesystem::path pusher;
};

} // namespace

TEST_F(InReviewMonitorTest, MergedPullRequestsAreImplementedAndCleanedConflictsPublished) {
    pushPullRequest(12, "origin/main", "fix12", "fixed\n");
    pushPullRequest(13, "origin/main", "README", "changed by the pull request\n");
    commitToMain("README", "changed on main\n", "Fix another crash (#123)");

    nlohmann::json elsewhere = inReview(elsewhereBugID, 5);
    elsewhere["pr_url"] = "https://github.com/owner/other/pull/5";
    AppModel& model = signedInWithQueue({inReview(mergedBugID, 12), inReview(conflictingBugID, 13),
                                         bug(implementedBugID), elsewhere},
                                        {mergedBugID, implementedBugID});
    // The launch's own pass is over.
    ASSERT_TRUE(eventually([&] { return !model.isCheckingMergedInReviewBugs(); }));
    model.setWorktreeRootPathString(worktreeRoot().string());
    MappingRepository(model.database())
        .upsert(AppMapping{"com.example.notes", Uuid::parse(testAppID), "Notes",
                           git.work().string(), std::nullopt, "main", "default"});
    const auto mergedWorktree = addWorktree(mergedBugID);
    const auto followUpWorktree = addWorktree(implementedBugID);
    // The implemented bug's follow-up session works in its worktree.
    const Uuid followUp = item(model, implementedBugID).id;
    model.queueManager()->markStarting(followUp, Uuid::random());
    model.queueManager()->markRunning(followUp, Uuid::random());
    harness.seedBugs({inReview(mergedBugID, 12), inReview(conflictingBugID, 13),
                      bug(implementedBugID, "implemented"), elsewhere});
    runTask(model, [&] { return model.refresh(); });
    runTask(model, [&] { return model.selectBug(mergedBugID, true); });
    harness.backend.clearRequests();

    // The first pass runs as polling starts; "(#123)" on the base is another pull request.
    model.startPolling();
    ASSERT_TRUE(eventually([&] { return !model.conflictingPullRequestBugIDs().empty(); }));
    ASSERT_TRUE(eventually([&] { return !model.isCheckingMergedInReviewBugs(); }));
    EXPECT_EQ(model.conflictingPullRequestBugIDs(), std::set<std::string>{conflictingBugID});
    EXPECT_TRUE(writes().empty());
    EXPECT_TRUE(std::filesystem::exists(mergedWorktree));
    EXPECT_TRUE(std::filesystem::exists(followUpWorktree));
    EXPECT_EQ(item(model, implementedBugID).status, QueueItemStatus::running);
    EXPECT_EQ(model.bugs().size(), 3u);
    // Only the monitor's lists: the polling loop's refresh comes after its wait.
    EXPECT_EQ(requestLines(harness.backend),
              (std::vector<std::string>{"GET /v1/bugs?status=in_review&limit=500",
                                        "GET /v1/bugs?status=implemented&limit=500"}));

    // Pull request 12 lands squashed; 13 is brought up to date.
    commitToMain("fix12", "fixed\n", "Fix the crash (#12)");
    pushPullRequest(13, "origin/main", "README", "changed by the pull request on top\n");
    pass(model);

    EXPECT_EQ(model.errorMessage(), std::nullopt);
    EXPECT_TRUE(model.conflictingPullRequestBugIDs().empty());
    EXPECT_EQ(writes(),
              (std::vector<std::string>{"PATCH /v1/bugs/" + BugID::normalized(mergedBugID) +
                                        " {\"status\":\"implemented\"}"}));
    EXPECT_EQ(harness.backend.storedBug(BugID::normalized(mergedBugID))->at("status"),
              "implemented");
    EXPECT_FALSE(std::filesystem::exists(mergedWorktree));
    EXPECT_FALSE(QueueRepository(model.database()).item(BugID::normalized(mergedBugID)));
    EXPECT_EQ(model.bugs().size(), 2u);
    EXPECT_EQ(model.selectedBugID(), model.bugs().front().id);
    // The new selection's detail follows it.
    EXPECT_TRUE(eventually([&] {
        return model.selectedDetail() && model.selectedDetail()->bug.id == model.bugs().front().id;
    }));
    // The follow-up still works: its item and its worktree stay, for a later pass.
    EXPECT_TRUE(std::filesystem::exists(followUpWorktree));
    EXPECT_EQ(item(model, implementedBugID).status, QueueItemStatus::running);
    EXPECT_EQ(model.queueItems().size(), 1u);
}

TEST_F(QueueSessionTest, PollingRefreshesAfterEachWaitWhileTheMonitorsFirstPassRunsAtOnce) {
    harness.timing.backgroundLoops = true;
    harness.timing.backendPollInterval = 600ms;
    harness.timing.inReviewMonitorInterval = 1h;
    AppModel& model = signedInWithQueue({});
    ASSERT_TRUE(eventually([&] { return !model.isCheckingMergedInReviewBugs(); }));
    const TimePoint started = std::chrono::system_clock::now();
    model.startPolling();
    // The loops that the sign-in started may have sent theirs meanwhile on a slow machine: only
    // what came after this start is of these loops.
    std::vector<TimePoint> refreshes;
    std::optional<TimePoint> monitorPass;
    ASSERT_TRUE(eventually([&] {
        refreshes.clear();
        monitorPass.reset();
        for (const RecordedRequest& request : harness.backend.requests()) {
            if (request.receivedAt < started) {
                continue;
            }
            if (request.route == "GET /v1/apps") {
                refreshes.push_back(request.receivedAt);
            } else if (request.query.starts_with("status=in_review&") && !monitorPass) {
                monitorPass = request.receivedAt;
            }
        }
        return refreshes.size() >= 2;
    }));
    ASSERT_TRUE(monitorPass);
    EXPECT_LT(*monitorPass, refreshes[0]);
    EXPECT_GE(refreshes[0] - started, 600ms);
    EXPECT_GE(refreshes[1] - refreshes[0], 600ms);

    // Sign-out ends both loops.
    model.signOut();
    EXPECT_FALSE(model.pollTask().isRunning());
    EXPECT_FALSE(model.inReviewMonitorTask().isRunning());
}
