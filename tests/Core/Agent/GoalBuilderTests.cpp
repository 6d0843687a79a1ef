/*
 * Checks the goal texts against golden files byte for byte, and the names that a GoalContext
 * derives from a padded bug id and an unnormalised worktree root. HOME is fixed to /home/tester so
 * that '~' in the root expands to a known path.
 */
#include "Agent/GoalBuilder.h"
#include "Support/GitSandbox.h"

#include <gtest/gtest.h>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

const std::filesystem::path golden =
    std::filesystem::path(OSTREL_TESTS_SOURCE_DIR) / "Core/Agent/Golden";

// The bug id is padded with spaces, and the root '~/worktrees/./old/../' needs both tilde
// expansion and normalisation; the checks below resolve it to /home/tester/worktrees.
GoalContext context(std::optional<std::string> prURL) {
    return GoalContext(*Uuid::parse("3F2504E0-4F89-11D3-9A0C-0305E82C3301"),
                       *Uuid::parse("A1B2C3D4-0000-4000-8000-00000000ABCD"), "Shop App",
                       "com.example.shop", " 3F2A9C1B-77D0-4E4F ",
                       "https://Bravik.Example.com/Bugs/3F2A9C1B?Share=ABC", "/src/shop",
                       "~/worktrees/./old/../", "develop", "/opt/bravik/INVESTIGATE.md",
                       "/opt/bravik/REPRODUCE.md", "/opt/bravik/COMPLETE.md", std::move(prURL));
}

class GoalTexts : public ::testing::Test {
protected:
    void SetUp() override { environment.set("HOME", "/home/tester"); }
    ScopedEnvironment environment;
};

} // namespace

TEST_F(GoalTexts, EqualTheGoldenTextsByteForByte) {
    const auto withPR = context("https://github.com/Owner/Shop/pull/12");
    const auto withoutPR = context(std::nullopt);
    EXPECT_EQ(GoalBuilder::build(withPR), readFile(golden / "fix-bug.txt"));
    // build() gives the same text with or without a PR URL; only the review follow-up differs.
    EXPECT_EQ(GoalBuilder::build(withoutPR), readFile(golden / "fix-bug.txt"));
    EXPECT_EQ(GoalBuilder::buildReviewFollowup(withPR),
              readFile(golden / "review-followup-with-pr.txt"));
    EXPECT_EQ(GoalBuilder::buildReviewFollowup(withoutPR),
              readFile(golden / "review-followup-without-pr.txt"));
    EXPECT_EQ(M3GoalTextBuilder::verificationGoal("Shop App", "develop", "Crash when Paying",
                                                  "https://Bravik.Example.com/Bugs/3F2A9C1B"),
              readFile(golden / "verification.txt"));
}

TEST_F(GoalTexts, ContextDerivesItsNames) {
    const auto goal = context(std::nullopt);
    EXPECT_EQ(goal.worktreeRootPath(), "/home/tester/worktrees");
    // From ' 3F2A9C1B-77D0-4E4F ': the spaces are trimmed and the first group is kept, lowercased.
    EXPECT_EQ(goal.shortBugID(), "3f2a9c1b");
    EXPECT_EQ(goal.worktreeBranchName(), "Shop-App-3f2a9c1b");
    EXPECT_EQ(goal.worktreePath(), "/home/tester/worktrees/Shop-App-3f2a9c1b");
    // The raw id is kept as given, padding included.
    EXPECT_EQ(goal.bugID(), " 3F2A9C1B-77D0-4E4F ");

    const GoalContext shortID(Uuid(), Uuid(), "App", "b", " AB12 ", "https://x", "/r", "/w", "main",
                              "i", "r", "c", std::nullopt);
    // An id without a hyphen, ' AB12 ', is trimmed and lowercased whole.
    EXPECT_EQ(shortID.shortBugID(), "ab12");
    EXPECT_NE(GoalBuilder::build(shortID).find("set bug ab12 to status"), std::string::npos);
}
