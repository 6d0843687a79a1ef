/*
 * Checks how a bug's worktree is prepared, first against real repositories and then against
 * scripted git answers. The fixture gives each test a sandbox with an origin and a working clone.
 * Its prepare() runs the preparer, built with nullptr, on that clone under a root inside the
 * sandbox for one fixed app and bug, so the expected folder is the root joined with the branch
 * name. Results are compared whole as Created, AlreadyExists or Failed. The scripted tests also
 * check which git calls ran, their order and arguments, and the messages that stand in for empty
 * git output.
 */
#include "Agent/GitWorktreePreparer.h"
#include "Agent/WorktreeNaming.h"
#include "Support/GitSandbox.h"

#include <gtest/gtest.h>

using namespace ostrel;
using namespace ostrel::testing;
using Result = GitWorktreePrepareResult;

namespace {

constexpr const char* appName = "Shop App";
constexpr const char* bugID = "3F2A9C1B-77D0";
// Expected name of both the branch and the folder: 'Shop App' with '3F2A9C1B-77D0' gives
// 'Shop-App-3f2a9c1b', the space turned into a hyphen and the id's first group lowercased.
constexpr const char* branch = "Shop-App-3f2a9c1b";

class GitWorktreePreparation : public ::testing::Test {
protected:
    // Each test starts from a fresh origin and a clone of it, and every prepare() call acts on
    // that clone.
    void SetUp() override { sandbox.makeOriginAndClone(); }

    // Defaults to the fixed bug and to base main; passing a different base drives the failure
    // cases.
    Result prepare(const std::string& bug = bugID, const std::string& base = "main") {
        return GitWorktreePreparer(nullptr).prepareBugWorktree(sandbox.work().string(),
                                                               root.string(), appName, bug, base);
    }
    // Built from root at call time, so a test that reassigns root gets the matching expected path.
    std::string worktreePath() const { return (root / branch).string(); }
    // Porcelain output has one 'worktree <path>' line per registration, which the tests search to
    // prove that git knows a folder.
    std::string worktreeList() const {
        return sandbox.git(sandbox.work(), {"worktree", "list", "--porcelain"});
    }

    GitSandbox sandbox;
    // Initialised from sandbox, which is declared first and so is constructed first; swapping the
    // two members would read a sandbox not yet built.
    std::filesystem::path root = sandbox / "worktrees";
};

} // namespace

// Another clone pushes a newer commit, leaving the working clone's main behind origin; the new
// worktree must start at origin's commit, so preparation fetches before branching.
TEST_F(GitWorktreePreparation, CreatesTheWorktreeAtOriginsNewestBaseThenFindsIt) {
    const auto pusher = sandbox.cloneOrigin("pusher");
    const std::string newest = sandbox.commitFile(pusher, "feature", "new\n", "Newer on origin");
    sandbox.git(pusher, {"push", "--quiet", "origin", "main"});

    EXPECT_EQ(prepare(), (Result{Result::Created{worktreePath(), branch}}));
    EXPECT_EQ(sandbox.head(worktreePath(), "HEAD"), newest);
    EXPECT_EQ(sandbox.git(worktreePath(), {"branch", "--show-current"}), branch);
    // The registration must name the exact worktree path.
    EXPECT_NE(worktreeList().find("worktree " + worktreePath()), std::string::npos);

    // A second call finds the registered worktree and creates nothing.
    EXPECT_EQ(prepare(), (Result{Result::AlreadyExists{worktreePath(), branch}}));
}

// The root is reached through a link to another folder, so recognising the worktree on the second
// call must cope with the link in the given path.
TEST_F(GitWorktreePreparation, ARootReachedThroughASymbolicLinkIsRecognised) {
    std::filesystem::create_directories(sandbox / "real");
    std::filesystem::create_directory_symlink(sandbox / "real", sandbox / "link");
    root = sandbox / "link" / "worktrees";
    EXPECT_EQ(prepare(), (Result{Result::Created{worktreePath(), branch}}));
    EXPECT_EQ(prepare(), (Result{Result::AlreadyExists{worktreePath(), branch}}));
}

// Git's registration decides, even when the folder has been deleted meanwhile.
TEST_F(GitWorktreePreparation, ARegisteredWorktreeWhoseFolderIsGoneAlreadyExists) {
    // ASSERT stops the test here if the first call did not create, since the rest depends on it.
    ASSERT_TRUE(std::holds_alternative<Result::Created>(prepare().value));
    // Git keeps its registration after the folder is removed.
    std::filesystem::remove_all(worktreePath());
    EXPECT_EQ(prepare(), (Result{Result::AlreadyExists{worktreePath(), branch}}));
}

// A worktree of the user's own outside the root, its folder away for a moment (an unmounted
// volume), keeps its registration: preparation touches nothing outside the root.
TEST_F(GitWorktreePreparation, LeavesWorktreesOutsideTheRootAlone) {
    const auto own = sandbox / "own-worktree";
    // Registered outside the root on its own branch, then moved away so that its registered folder
    // is missing.
    sandbox.git(sandbox.work(), {"worktree", "add", "--quiet", "-b", "own", own.string()});
    std::filesystem::rename(own, sandbox / "unmounted");
    EXPECT_EQ(prepare(), (Result{Result::Created{worktreePath(), branch}}));
    // The trailing newline makes the match cover the whole line, so it is the original path that
    // stays registered and not merely a longer one.
    EXPECT_NE(worktreeList().find("worktree " + own.string() + "\n"), std::string::npos);
}

TEST_F(GitWorktreePreparation, AnExistingBranchIsCheckedOutAsItIs) {
    // The clone's commit before anything is pushed; the branch made next points at it.
    const std::string older = sandbox.head(sandbox.work(), "HEAD");
    // Creates the bug's branch ahead of time; the push that follows moves only origin's main.
    sandbox.git(sandbox.work(), {"branch", branch});
    const auto pusher = sandbox.cloneOrigin("pusher");
    sandbox.commitFile(pusher, "feature", "new\n", "Newer on origin");
    sandbox.git(pusher, {"push", "--quiet", "origin", "main"});

    EXPECT_EQ(prepare(), (Result{Result::Created{worktreePath(), branch}}));
    // The branch is used where it stands, not moved to origin's newer commit.
    EXPECT_EQ(sandbox.head(worktreePath(), "HEAD"), older);
}

TEST_F(GitWorktreePreparation, WithoutARemoteStartsAtTheLocalBase) {
    // With no remote to fetch from, the base resolves to the clone's own main, including a commit
    // that exists only locally.
    sandbox.git(sandbox.work(), {"remote", "remove", "origin"});
    const std::string local = sandbox.commitFile(sandbox.work(), "local", "x\n", "Local only");
    EXPECT_EQ(prepare(), (Result{Result::Created{worktreePath(), branch}}));
    EXPECT_EQ(sandbox.head(worktreePath(), "HEAD"), local);
}

TEST_F(GitWorktreePreparation, WhatIsAlreadyAtThePathDecides) {
    // A folder holding a ".git" entry passes for the bug's worktree and is left alone.
    writeFile(std::filesystem::path(worktreePath()) / ".git", "gitdir: elsewhere\n");
    // A .git entry alone is enough; its content is not checked.
    EXPECT_EQ(prepare(), (Result{Result::AlreadyExists{worktreePath(), branch}}));

    std::filesystem::remove_all(worktreePath());
    // An empty directory without .git is refused, with its path in the message.
    std::filesystem::create_directories(worktreePath());
    EXPECT_EQ(prepare(), (Result{Result::Failed{
                             "Configured worktree path already exists but is not a git worktree: " +
                             worktreePath()}}));

    std::filesystem::remove_all(worktreePath());
    // A regular file at the path gets a different message from a directory.
    writeFile(worktreePath(), "a file\n");
    EXPECT_EQ(prepare(), (Result{Result::Failed{"Configured worktree path is not a directory: " +
                                                worktreePath()}}));
}

TEST_F(GitWorktreePreparation, FailuresCarryGitsMessage) {
    // Returns a marker for results that did not fail, so find() on it fails the EXPECT instead of
    // reading a missing message.
    const auto failure = [](const Result& result) {
        const auto* failed = std::get_if<Result::Failed>(&result.value);
        return failed ? failed->message : std::string("(not failed)");
    };
    // An unknown base while origin exists: the message mentions the branch.
    EXPECT_NE(failure(prepare(bugID, "no-such-branch")).find("no-such-branch"), std::string::npos);

    // Origin now points at a repository that does not exist, so the fetch fails and its message
    // carries the URL.
    sandbox.git(sandbox.work(), {"remote", "set-url", "origin", (sandbox / "gone.git").string()});
    EXPECT_NE(failure(prepare()).find("gone.git"), std::string::npos);

    sandbox.git(sandbox.work(), {"remote", "remove", "origin"});
    // Without a remote the base goes through local resolution, and git's own 'Needed a single
    // revision' surfaces.
    EXPECT_NE(failure(prepare(bugID, "no-such-branch")).find("Needed a single revision"),
              std::string::npos);

    // A repository path that does not exist makes git itself fail to change into it.
    const auto notRepository = GitWorktreePreparer(nullptr).prepareBugWorktree(
        (sandbox / "nothing").string(), root.string(), appName, bugID, "main");
    EXPECT_NE(failure(notRepository).find("cannot change to"), std::string::npos);
}

// Unsafe ids are refused before any git call. Each message shows the candidate path: the root,
// then '/App-', then the id. '/../..' also contains a slash yet gets the outside-root message, so
// the outside-root check comes before the folder-name check. 'a/b' stays inside the root but is no
// single folder name, and '' leaves only 'App-'.
TEST(GitWorktreePreparer, RefusesUnsafeBugIDsWithoutRunningGit) {
    // The git result comes last: ahead of the other members it draws a false
    // -Wmaybe-uninitialized from GCC 12 at -O3.
    const struct {
        const char* bugID;
        const char* message;
    } cases[] = {
        {"/../..",
         "Refusing to create worktree outside configured root: /tmp/worktrees/App-/../.."},
        {"a/b", "Refusing to create worktree for a bug id that is not a safe folder name: "
                "/tmp/worktrees/App-a/b"},
        {"", "Refusing to create worktree for a bug id that is not a safe folder name: "
             "/tmp/worktrees/App-"},
    };
    for (const auto& c : cases) {
        // A new ScriptedGit for each case, so calls() holds only that case's calls.
        ScriptedGit git;
        EXPECT_EQ(GitWorktreePreparer(git.runner())
                      .prepareBugWorktree("/repo", "/tmp/worktrees", "App", c.bugID, "main"),
                  (Result{Result::Failed{c.message}}))
            << c.bugID;
        EXPECT_TRUE(git.calls().empty()) << c.bugID;
    }
}

// Choosing the remote: origin wins whenever it is listed, even after upstream; otherwise the first
// listed wins, upstream before fork, also when the last line lacks its newline. The fetch
// force-updates the remote-tracking main. A fetch failing with empty output yields a composed
// message and ends preparation after three calls. A successful run makes five calls, the fifth
// adding the worktree with -b on the fetched tracking ref; show-ref is answered with 1 for this.
TEST(GitWorktreePreparer, FetchesThePreferredRemoteAndComposesEmptyMessages) {
    TemporaryDirectory directory;
    const std::string root = (directory / "worktrees").string();
    const std::string path = root + "/App-bug1";
    const struct {
        const char* remotes;
        std::vector<std::string> fetchCall;
        Result result;
        GitCommandResult fetch;
    } cases[] = {
        {"upstream\norigin\n",
         {"-C", "/repo", "fetch", "--quiet", "origin", "+refs/heads/main:refs/remotes/origin/main"},
         {Result::Created{path, "App-bug1"}},
         {0, ""}},
        {"upstream\nfork",
         {"-C", "/repo", "fetch", "--quiet", "upstream",
          "+refs/heads/main:refs/remotes/upstream/main"},
         {Result::Created{path, "App-bug1"}},
         {0, ""}},
        {"origin",
         {"-C", "/repo", "fetch", "--quiet", "origin", "+refs/heads/main:refs/remotes/origin/main"},
         {Result::Failed{"Unable to fetch latest main from origin."}},
         {128, ""}},
    };
    for (const auto& c : cases) {
        ScriptedGit git;
        git.answer("remote", {0, c.remotes});
        git.answer("fetch", c.fetch);
        git.answer("show-ref", {1, ""});
        EXPECT_EQ(GitWorktreePreparer(git.runner())
                      .prepareBugWorktree("/repo", root, "App", "bug1", "main"),
                  c.result);
        // Five calls on success and three when the fetch fails: nothing runs after a failed fetch.
        ASSERT_EQ(git.calls().size(), c.fetch.status == 0 ? 5u : 3u);
        EXPECT_EQ(git.calls()[2], c.fetchCall);
        if (c.fetch.status == 0) {
            // Element 4 of the fetch call is the remote's name.
            const auto& remote = c.fetchCall[4];
            EXPECT_EQ(git.calls()[4],
                      (std::vector<std::string>{"-C", "/repo", "worktree", "add", "-b", "App-bug1",
                                                path, "refs/remotes/" + remote + "/main"}));
        }
    }
}

TEST(GitWorktreePreparer, EmptyMessagesOfGitAreReplaced) {
    TemporaryDirectory directory;
    const std::string root = (directory / "worktrees").string();
    ScriptedGit noRemote;
    // A 'remote' call failing with 128 still leads to local resolution, whose empty failure
    // becomes 'Unable to resolve local main.'
    noRemote.answer("remote", {128, ""});
    noRemote.answer("rev-parse", {128, ""});
    EXPECT_EQ(GitWorktreePreparer(noRemote.runner())
                  .prepareBugWorktree("/repo", root, "App", "bug1", "main"),
              (Result{Result::Failed{"Unable to resolve local main."}}));

    ScriptedGit addFails;
    // Only add is scripted to fail; the message names the worktree path and ends with a period.
    addFails.answer("add", {128, ""});
    EXPECT_EQ(GitWorktreePreparer(addFails.runner())
                  .prepareBugWorktree("/repo", root, "App", "bug1", "main"),
              (Result{Result::Failed{"Unable to create worktree " + root + "/App-bug1."}}));
}

TEST(GitWorktreePreparer, ARootThatCannotBeMadeFailsWithTheReason) {
    TemporaryDirectory directory;
    writeFile(directory / "file", "not a folder\n");
    // A regular file sits where a folder of the root would have to be, so the root cannot be made
    // and the system's reason follows after a colon.
    const std::string root = (directory / "file" / "worktrees").string();
    ScriptedGit git;
    EXPECT_EQ(
        GitWorktreePreparer(git.runner()).prepareBugWorktree("/repo", root, "App", "bug1", "main"),
        (Result{Result::Failed{"Unable to create worktree root " + root + ": Not a directory"}}));
}
