/*
 * Checks how an app name and an ID become a slug, a branch name and a worktree path. It also
 * checks path standardizing, with "~" expanded to homeFolder().
 */
#include "Agent/WorktreeNaming.h"
#include "Common/HomeFolder.h"

#include <gtest/gtest.h>

using namespace ostrel;

// Runs of spaces, punctuation, underscores or emoji collapse to one hyphen, while accented letters
// are kept. Hyphens at either end are trimmed, and an empty result becomes "app".
TEST(WorktreeNaming, Slugs) {
    const struct {
        const char* name;
        const char* slug;
    } cases[] = {
        {"My Cool App!", "My-Cool-App"},
        {"  Ünïcode Äpp ", "Ünïcode-Äpp"},
        {"a--b", "a-b"},
        {"a - b", "a-b"},
        {"a_b", "a-b"},
        {"-a-", "a"},
        {"", "app"},
        {" !? ", "app"},
        {"Café😀Bar", "Café-Bar"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WorktreeNaming::appSlug(c.name), c.slug) << c.name;
    }
}

// The ID is trimmed, lowercased and cut at its first hyphen, so " 3F2A9C1B-77D0-4E4F " gives
// "3f2a9c1b". All three roots standardize to the same folder.
TEST(WorktreeNaming, BranchAndPath) {
    EXPECT_EQ(WorktreeNaming::branchName("My Cool App!", " 3F2A9C1B-77D0-4E4F "),
              "My-Cool-App-3f2a9c1b");
    EXPECT_EQ(WorktreeNaming::branchName("", "AbC"), "app-abc");
    const auto expected = homeFolder() + "/git/worktrees/My-Cool-App-3f2a9c1b";
    for (const char* root : {"~/git/worktrees", "~/git/worktrees/", "~/git/./x/../worktrees"}) {
        EXPECT_EQ(WorktreeNaming::worktreePath(root, "My Cool App!", "3F2A9C1B"), expected) << root;
    }
    // The branch name is appended unchanged, without a trailing slash.
    EXPECT_EQ(WorktreeNaming::worktreePath("/r", "A", "b/../c/"), "/r/A-b/../c");
}

// ".." removes the preceding component, while "." and a trailing slash are dropped, and "/" stays
// as it is. The default root is a sibling folder named after the repository folder plus
// "-worktrees".
TEST(WorktreeNaming, StandardizesPaths) {
    EXPECT_EQ(WorktreeNaming::standardizedPath("~"), homeFolder());
    EXPECT_EQ(WorktreeNaming::standardizedPath("/a/b/../c/./"), "/a/c");
    EXPECT_EQ(WorktreeNaming::standardizedPath("/"), "/");
    EXPECT_EQ(WorktreeNaming::defaultRootPath("/Users/me/src/shop"),
              "/Users/me/src/shop-worktrees");
    EXPECT_EQ(WorktreeNaming::defaultRootPath("/Users/me/src/shop/"),
              "/Users/me/src/shop-worktrees");
}
