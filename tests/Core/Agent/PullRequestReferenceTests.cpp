#include "Agent/PullRequestReference.h"

#include <gtest/gtest.h>

using namespace ostrel;

// The path segment must be exactly the lowercase "pull". The number may carry a "+" or "-" sign,
// and anything after it past a slash is ignored. It must fit a signed 64-bit integer:
// 9223372036854775807 is the largest accepted, and one more gives nothing. Relative paths, plain
// text and the empty string give nothing too.
TEST(PullRequestReferences, PullRequestURLs) {
    const RepositoryReference shop{"github.com", "owner", "shop"};
    const struct {
        const char* url;
        std::optional<PullRequestReference> expected;
    } cases[] = {
        {"https://github.com/owner/shop/pull/12", PullRequestReference{shop, 12}},
        {"https://WWW.GitHub.com/Owner/Shop.git/pull/12/files?x=1#y",
         PullRequestReference{shop, 12}},
        {"https://github.com:8443//owner//shop/pull/+7", PullRequestReference{shop, 7}},
        {"https://github.com/owner/shop/pull/-3", PullRequestReference{shop, -3}},
        {"https://github.com/owner/shop/pull/9223372036854775807",
         PullRequestReference{shop, 9223372036854775807}},
        {"https://github.com/owner/shop/pull/9223372036854775808", std::nullopt},
        {"https://github.com/owner/shop/pulls/12", std::nullopt},
        {"https://github.com/owner/shop/Pull/12", std::nullopt},
        {"https://github.com/owner/shop/issues/12", std::nullopt},
        {"https://github.com/owner/shop/pull/12a", std::nullopt},
        {"https://github.com/owner/shop/pull/", std::nullopt},
        {"/owner/shop/pull/12", std::nullopt},
        {"not a url", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        // The input is streamed into the failure message so that a failing row names its URL.
        EXPECT_EQ(PullRequestReferences::parsePullRequestURL(c.url), c.expected) << c.url;
    }
}

// Remotes in scp form, https and ssh all reduce to host, owner and repository. With a deeper path
// such as "group/owner/shop", the last two segments are taken. Local paths, file URLs and paths
// with a single segment give nothing.
TEST(PullRequestReferences, RemoteURLs) {
    const RepositoryReference shop{"github.com", "owner", "shop"};
    const struct {
        const char* url;
        std::optional<RepositoryReference> expected;
    } cases[] = {
        {"git@GitHub.com:Owner/Shop.git", shop},
        {"git@github.com:/owner/shop/", shop},
        {"https://github.com/owner/shop.git", shop},
        {"https://www.github.com/owner/shop", shop},
        {"ssh://git@github.com/owner/shop.git", shop},
        {"ssh://git@github.com:22/group/owner/shop.git", shop},
        {"/home/me/src/shop.git", std::nullopt},
        {"file:///home/me/owner/shop.git", std::nullopt},
        {"git@github.com:shop.git", std::nullopt},
        {"https://github.com/shop", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PullRequestReferences::parseRemoteURL(c.url), c.expected) << c.url;
    }
}

// Only lines that end in "(fetch)" and whose URL names a repository yield a remote, in input
// order. Push-only, local, empty and tab-less lines are dropped, so "origin" appears once although
// it has two lines.
TEST(PullRequestReferences, OnlyFetchLinesOfRemotesThatNameARepositoryCount) {
    const auto remotes =
        PullRequestReferences::parseRemoteList("local\t/home/me/shop.git (fetch)\n"
                                               "local\t/home/me/shop.git (push)\n"
                                               "pushonly\tgit@github.com:owner/shop.git (push)\n"
                                               "\n"
                                               "fork\thttps://github.com/me/shop.git (fetch)\n"
                                               "origin\tgit@github.com:owner/shop.git (fetch)\n"
                                               "origin\tgit@github.com:owner/shop.git (push)\n"
                                               "broken\n");
    EXPECT_EQ(remotes, (std::vector<RemoteRef>{{"fork", {"github.com", "me", "shop"}},
                                               {"origin", {"github.com", "owner", "shop"}}}));
}
