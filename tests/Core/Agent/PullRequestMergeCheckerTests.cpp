/*
 * Tests a checker that reports whether a pull request is merged into a base branch and whether it
 * would merge without conflicts, each as a variant that may be Unknown with a message. The fixture
 * runs real git: a script set as the ssh command serves the sandbox's bare origin, so fetches
 * through a hosted-style remote work offline, and a second clone pushes pull request heads and
 * commits to main. Each check builds a checker with a null runner, so real git answers. The last
 * test scripts git's answers instead, to pin which remote is chosen, the exact fetch command and
 * every failure message.
 */
#include "Agent/PullRequestMergeChecker.h"
#include "Support/GitSandbox.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ostrel;
using namespace ostrel::testing;
using Merge = PullRequestMergeState;
using Conflict = PullRequestConflictState;

namespace {

// This URL differs from the clone's hosted remote in a www prefix, letter case and a .git suffix,
// so the checker must match through all three.
constexpr const char* pullRequest12 = "https://www.github.com/Owner/Shop.git/pull/12";

// The clone's remote names a hosted repository ("git@github.com:owner/shop.git"); an ssh
// stand-in serves it from the bare origin, so fetches are real. The user's grep settings
// are set to what would break the history search if they were followed.
class PullRequestChecks : public ::testing::Test {
protected:
    void SetUp() override {
        sandbox.makeOriginAndClone();
        // The script ignores the arguments git gives it and runs upload-pack on the bare origin;
        // it needs the executable bit set just below.
        const auto ssh = sandbox / "serve-origin";
        writeFile(ssh,
                  "#!/bin/sh\nexec /usr/bin/git upload-pack " + sandbox.origin().string() + "\n");
        ::chmod(ssh.c_str(), 0755);
        sandbox.environment().set("GIT_SSH_COMMAND", ssh.string());
        // With the simple variant git passes only the host and command to the script, without
        // extra ssh options.
        sandbox.environment().set("GIT_SSH_VARIANT", "simple");
        sandbox.git(sandbox.work(), {"remote", "add", "hosted", "git@GitHub.com:owner/SHOP.git"});
        sandbox.git(sandbox.work(), {"config", "grep.patternType", "fixed"});
        pusher = sandbox.cloneOrigin("pusher");
    }

    // Pushes a branch off main with one commit as pull request 12; returns its commit.
    std::string openPullRequest(const std::string& file, const std::string& content) {
        // Branched from origin/main and pushed to refs/pull/12/head, the commit is fetched from
        // the pull request ref like a hosted one.
        sandbox.git(pusher, {"checkout", "--quiet", "-b", "feature", "origin/main"});
        const std::string head = sandbox.commitFile(pusher, file, content, "Work on the fix");
        sandbox.git(pusher, {"push", "--quiet", "origin", "HEAD:refs/pull/12/head"});
        sandbox.git(pusher, {"checkout", "--quiet", "main"});
        return head;
    }
    void commitToMain(const std::string& file, const std::string& content,
                      const std::string& message) {
        sandbox.commitFile(pusher, file, content, message);
        sandbox.git(pusher, {"push", "--quiet", "origin", "main"});
    }

    Merge mergeState(const std::string& url = pullRequest12) {
        return PullRequestMergeChecker(nullptr).mergeState(url, sandbox.work().string(), "main");
    }
    Conflict conflictState(const std::string& url = pullRequest12) {
        return PullRequestMergeChecker(nullptr).conflictState(url, sandbox.work().string(), "main");
    }

    GitSandbox sandbox;
    std::filesystem::path pusher;
};

} // namespace

TEST_F(PullRequestChecks, AFastForwardIsMerged) {
    const std::string head = openPullRequest("fix", "fixed\n");
    // Moving main to the pull request head makes that head an ancestor of main, which counts as
    // merged with no message check.
    sandbox.git(pusher, {"push", "--quiet", "origin", head + ":refs/heads/main"});
    EXPECT_EQ(mergeState(), Merge{Merge::Merged{}});
}

TEST_F(PullRequestChecks, ABaseCommitNamingThePullRequestWholeCountsAsMerged) {
    // A message counts only when it names the number whole, as "(#12)" or after "pull request" in
    // any letter case; "#123" and "(#12 and" do not.
    const struct {
        const char* message;
        bool merged;
    } cases[] = {
        {"Fix the crash (#12)", true},
        {"Merge pull request #12 from someone/fix", true},
        {"Tidy up\n\nSquashed from PULL REQUEST #12", true},
        {"Merge pull request #12", true},
        {"Fix another crash (#123)", false},
        {"Merge pull request #123 from someone/other", false},
        {"Refer to (#12 and #120)", false},
        {"Unrelated", false},
    };
    openPullRequest("fix", "fixed\n");
    for (const auto& c : cases) {
        // Each case resets main to the clone's HEAD, from before any case, and force-pushes one
        // commit carrying the case's message, so only that message decides.
        sandbox.git(pusher, {"reset", "--quiet", "--hard", sandbox.head(sandbox.work(), "HEAD")});
        sandbox.commitFile(pusher, "squashed", c.message, c.message);
        sandbox.git(pusher, {"push", "--quiet", "--force", "origin", "main"});
        EXPECT_EQ(mergeState(), c.merged ? Merge{Merge::Merged{}} : Merge{Merge::NotMerged{}})
            << c.message;
    }
}

TEST_F(PullRequestChecks, TellsACleanMergeFromAConflict) {
    openPullRequest("README", "changed by the pull request\n");
    commitToMain("other", "unrelated\n", "Unrelated change");
    EXPECT_EQ(conflictState(), Conflict{Conflict::Clean{}});

    // Both sides now change README, so it conflicts; main also gained commits the pull request
    // lacks and no message naming it, so it is not merged.
    commitToMain("README", "changed on main\n", "Competing change");
    EXPECT_EQ(conflictState(), Conflict{Conflict::Conflicts{}});
    EXPECT_EQ(mergeState(), Merge{Merge::NotMerged{}});
}

TEST_F(PullRequestChecks, UnansweredQuestionsSayWhy) {
    openPullRequest("fix", "fixed\n");
    const auto message = [](const Merge& state) {
        const auto* unknown = std::get_if<Merge::Unknown>(&state.value);
        return unknown ? unknown->message : std::string("(answered)");
    };
    // An issue URL is rejected as unsupported, another repository matches no remote, and a missing
    // pull request number reports the ref it could not fetch.
    EXPECT_EQ(message(mergeState("https://github.com/owner/shop/issues/12")),
              "Unsupported pull request URL: https://github.com/owner/shop/issues/12");
    EXPECT_EQ(message(mergeState("https://github.com/owner/other/pull/12")),
              "No git remote in " + sandbox.work().string() + " matches github.com/owner/other.");
    EXPECT_NE(
        message(mergeState("https://github.com/owner/shop/pull/99")).find("refs/pull/99/head"),
        std::string::npos);
    const auto conflict =
        PullRequestMergeChecker(nullptr).conflictState(pullRequest12, "/nonexistent", "main");
    EXPECT_EQ(conflict, (Conflict{Conflict::Unknown{
                            "No git remote in /nonexistent matches github.com/owner/shop."}}));
}

TEST(PullRequestMergeChecker, UsesTheFirstMatchingRemoteAndComposesEmptyMessages) {
    const std::string remotes = "mirror\t/srv/shop.git (fetch)\n"
                                "upstream\thttps://github.com/owner/shop (fetch)\n"
                                "origin\tgit@github.com:owner/shop.git (fetch)\n";
    // The git result comes last: ahead of the other members it draws a false
    // -Wmaybe-uninitialized from GCC 12 at -O3.
    const struct {
        int ancestor;
        Merge expected;
        GitCommandResult log;
    } cases[] = {
        {0, Merge{Merge::Merged{}}, {}},
        {1, Merge{Merge::Merged{}}, {0, "Fix (#12)"}},
        {1, Merge{Merge::NotMerged{}}, {0, ""}},
        {1, Merge{Merge::Unknown{"Unable to inspect main history for PR 12."}}, {128, ""}},
        {128, Merge{Merge::Unknown{"Unable to compare PR 12 with main."}}, {}},
    };
    for (const auto& c : cases) {
        ScriptedGit git;
        // The listing offers a local path, then an https remote, then an ssh one; the first that
        // matches the URL is upstream, which the fetch must name.
        git.answer("-v", {0, remotes});
        // An ancestor exit of 0 means merged without reading the log; exit 1 falls back to the log
        // search, where a naming message merges, an empty log does not, and a failing log is
        // Unknown; other exits are Unknown.
        git.answer("--is-ancestor", {c.ancestor, ""});
        git.answer("log", c.log);
        EXPECT_EQ(PullRequestMergeChecker(git.runner()).mergeState(pullRequest12, "/repo", "main"),
                  c.expected);
        // The second call, after listing remotes, force-fetches main and the pull request head
        // into that remote's tracking refs.
        EXPECT_EQ(git.calls()[1], (std::vector<std::string>{
                                      "-C", "/repo", "fetch", "--quiet", "upstream",
                                      "+refs/heads/main:refs/remotes/upstream/main",
                                      "+refs/pull/12/head:refs/remotes/upstream/pull/12/head"}));
    }

    ScriptedGit failingFetch;
    failingFetch.answer("-v", {0, remotes});
    // A failed fetch ends the conflict check with its own message; a failed merge-tree below gives
    // a different one.
    failingFetch.answer("fetch", {128, ""});
    EXPECT_EQ(PullRequestMergeChecker(failingFetch.runner())
                  .conflictState(pullRequest12, "/repo", "main"),
              (Conflict{Conflict::Unknown{"Unable to fetch PR 12."}}));

    ScriptedGit failingMerge;
    failingMerge.answer("-v", {0, remotes});
    failingMerge.answer("merge-tree", {128, ""});
    EXPECT_EQ(PullRequestMergeChecker(failingMerge.runner())
                  .conflictState(pullRequest12, "/repo", "main"),
              (Conflict{Conflict::Unknown{"Unable to check PR 12 for conflicts."}}));
}
