/*
 * Checks GitWorktreeCleaner::cleanupImplementedBugWorktree, which deletes the worktree folder that
 * GitWorktreePreparer made for one bug under a configured root. Real repositories in a GitSandbox
 * cover registered worktrees, worktrees whose folder is gone, symbolic links and stray folders. A
 * ScriptedGit runner covers refused ids and failing removals. Each call answers with one of
 * Removed, NotFound, Skipped or Failed, carrying the path or a message.
 */
#include "Agent/GitWorktreeCleaner.h"
#include "Agent/GitWorktreePreparer.h"
#include "Support/GitSandbox.h"

#include <gtest/gtest.h>

using namespace ostrel;
using namespace ostrel::testing;
using Result = GitWorktreeCleanupResult;

namespace {

constexpr const char* appName = "Shop App";
constexpr const char* bugID = "3F2A9C1B-77D0";
// The folder name under the root that the tests expect for this app and bug: "Shop App" with bug
// 3F2A9C1B-77D0 gives Shop-App-3f2a9c1b.
constexpr const char* branch = "Shop-App-3f2a9c1b";

class GitWorktreeCleanup : public ::testing::Test {
protected:
    void SetUp() override { sandbox.makeOriginAndClone(); }

    // Creates the bug's worktree from main through the preparer with a null runner, and ends the
    // test unless it was newly created.
    void prepare() {
        const auto prepared = GitWorktreePreparer(nullptr).prepareBugWorktree(
            sandbox.work().string(), root.string(), appName, bugID, "main");
        ASSERT_TRUE(std::holds_alternative<GitWorktreePrepareResult::Created>(prepared.value));
    }
    Result clean(const std::string& repository) {
        return GitWorktreeCleaner(nullptr).cleanupImplementedBugWorktree(repository, root.string(),
                                                                         appName, bugID);
    }
    Result clean() { return clean(sandbox.work().string()); }
    std::string worktreePath() const { return (root / branch).string(); }
    // Whether git's porcelain worktree list mentions the bug's folder.
    bool listed() const {
        return sandbox.git(sandbox.work(), {"worktree", "list", "--porcelain"})
                   .find(worktreePath()) != std::string::npos;
    }

    GitSandbox sandbox;
    std::filesystem::path root = sandbox / "worktrees";
};

} // namespace

TEST_F(GitWorktreeCleanup, RemovesARegisteredWorktreeEvenWithChanges) {
    prepare();
    writeFile(std::filesystem::path(worktreePath()) / "scratch", "uncommitted\n");
    ASSERT_TRUE(listed());
    // Removal goes through despite an uncommitted file; a second clean finds nothing and reports
    // NotFound with the same path.
    EXPECT_EQ(clean(), (Result{Result::Removed{worktreePath()}}));
    EXPECT_FALSE(listed());
    EXPECT_FALSE(std::filesystem::exists(worktreePath()));
    EXPECT_EQ(clean(), (Result{Result::NotFound{worktreePath()}}));
}

TEST_F(GitWorktreeCleanup, ARegisteredWorktreeWhoseFolderIsGoneIsUnregistered) {
    prepare();
    // Only the folder goes while git keeps the registration, which the clean then drops.
    std::filesystem::remove_all(worktreePath());
    EXPECT_EQ(clean(), (Result{Result::Removed{worktreePath()}}));
    EXPECT_FALSE(listed());
}

TEST_F(GitWorktreeCleanup, ARootReachedThroughASymbolicLinkIsRecognised) {
    std::filesystem::create_directories(sandbox / "real");
    std::filesystem::create_directory_symlink(sandbox / "real", sandbox / "link");
    // The root is reached through a link, so the path given to the cleaner differs from the real
    // one by the link, and the worktree must still be found.
    root = sandbox / "link" / "worktrees";
    prepare();
    EXPECT_EQ(clean(), (Result{Result::Removed{worktreePath()}}));
    EXPECT_FALSE(sandbox.git(sandbox.work(), {"worktree", "list"}).find(branch) !=
                 std::string::npos);
}

// A link at the bug's path that leads to another bug's worktree: only the link goes, and
// the other worktree keeps its uncommitted file and its registration, whether or not git
// still registers the bug's own worktree at the path.
TEST_F(GitWorktreeCleanup, ALinkToAnotherBugsWorktreeRemovesOnlyTheLink) {
    const std::filesystem::path other = root / "Shop-App-eeeeeeee";
    ASSERT_EQ(GitWorktreePreparer(nullptr).prepareBugWorktree(
                  sandbox.work().string(), root.string(), appName, "eeeeeeee", "main"),
              (GitWorktreePrepareResult{
                  GitWorktreePrepareResult::Created{other.string(), "Shop-App-eeeeeeee"}}));
    writeFile(other / "scratch", "uncommitted\n");
    // The first pass never makes the bug's own worktree; the second makes it and deletes its
    // folder, so git still registers it, and the first pass's link is already gone by then.
    for (const bool ownRegistered : {false, true}) {
        SCOPED_TRACE(ownRegistered);
        if (ownRegistered) {
            prepare();
            std::filesystem::remove_all(worktreePath());
        }
        // The link stands where the bug's folder belongs and leads into the other bug's worktree.
        std::filesystem::create_directory_symlink(other, worktreePath());
        EXPECT_EQ(clean(), (Result{Result::Removed{worktreePath()}}));
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(worktreePath())));
        EXPECT_EQ(readFile(other / "scratch"), "uncommitted\n");
        EXPECT_NE(sandbox.git(sandbox.work(), {"worktree", "list", "--porcelain"})
                      .find("worktree " + other.string() + "\n"),
                  std::string::npos);
    }
}

TEST_F(GitWorktreeCleanup, UnregisteredFoldersAreDeletedOnlyWhenTheyLookLikeWorktrees) {
    // A plain folder with no .git entry is left in place and reported as Skipped.
    std::filesystem::create_directories(worktreePath());
    EXPECT_EQ(
        clean(),
        (Result{Result::Skipped{"Configured worktree path does not look like a git worktree: " +
                                worktreePath()}}));
    EXPECT_TRUE(std::filesystem::exists(worktreePath()));

    // A .git file is enough to look like a worktree, even with a gitdir that leads nowhere.
    writeFile(std::filesystem::path(worktreePath()) / ".git", "gitdir: elsewhere\n");
    // A repository that git cannot use does not stop the clean-up of a stray folder.
    EXPECT_EQ(clean((sandbox / "nothing").string()), (Result{Result::Removed{worktreePath()}}));
    EXPECT_FALSE(std::filesystem::exists(worktreePath()));

    // A link at the path is judged by what it points to, and only the link is deleted.
    const auto target = sandbox / "elsewhere";
    std::filesystem::create_directories(target);
    writeFile(target / ".git", "gitdir: elsewhere\n");
    std::filesystem::create_directory_symlink(target, worktreePath());
    EXPECT_EQ(clean(), (Result{Result::Removed{worktreePath()}}));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(worktreePath())));
    EXPECT_TRUE(std::filesystem::exists(target / ".git"));
    // A link that leads nowhere counts as no folder at all.
    std::filesystem::create_directory_symlink(sandbox / "missing", worktreePath());
    EXPECT_EQ(clean(), (Result{Result::NotFound{worktreePath()}}));
    std::filesystem::remove(worktreePath());

    // A regular file at the path is skipped, not deleted.
    writeFile(worktreePath(), "a file\n");
    EXPECT_EQ(clean(), (Result{Result::Skipped{"Configured worktree path is not a directory: " +
                                               worktreePath()}}));
    EXPECT_TRUE(std::filesystem::exists(worktreePath()));
}

// Both ids are refused before any git call. The one that climbs out of the root gets the
// outside-root message, and a/b, which stays inside the root, is refused as no single folder name.
TEST(GitWorktreeCleaner, RefusesUnsafeBugIDsWithoutRunningGit) {
    const struct {
        const char* bugID;
        const char* message;
    } cases[] = {
        {"/../..", "Refusing to clean worktree outside configured root: /tmp/worktrees/App-/../.."},
        {"a/b", "Refusing to clean worktree for a bug id that is not a safe folder name: "
                "/tmp/worktrees/App-a/b"},
    };
    for (const auto& c : cases) {
        ScriptedGit git;
        EXPECT_EQ(GitWorktreeCleaner(git.runner())
                      .cleanupImplementedBugWorktree("/repo", "/tmp/worktrees", "App", c.bugID),
                  (Result{Result::Failed{c.message}}));
        EXPECT_TRUE(git.calls().empty());
    }
}

// The scripted list registers the bug's folder, so the cleaner runs a forced remove, which fails
// with status 128. Git's output becomes the message; when that output is empty, a message naming
// the path is composed instead.
TEST(GitWorktreeCleaner, AFailingRemovalReportsGitsMessageOrAComposedOne) {
    TemporaryDirectory directory;
    const std::string root = (directory / "worktrees").string();
    const std::string path = root + "/App-bug1";
    for (const std::string& output : {std::string("fatal: refused"), std::string()}) {
        ScriptedGit git;
        git.answer("list", {0, "worktree /repo\nHEAD abc\n\nworktree " + path + "\nHEAD abc\n"});
        git.answer("remove", {128, output});
        EXPECT_EQ(GitWorktreeCleaner(git.runner())
                      .cleanupImplementedBugWorktree("/repo", root, "App", "bug1"),
                  (Result{Result::Failed{output.empty() ? "Failed to remove worktree " + path + "."
                                                        : output}}));
        EXPECT_EQ(git.calls().back(),
                  (std::vector<std::string>{"-C", "/repo", "worktree", "remove", "--force", path}));
    }
}
