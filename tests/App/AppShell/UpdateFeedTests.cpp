/*
 * Tests UpdateFeed: strict semantic-version parsing and ordering, reading a JSON feed into
 * releases while dropping unusable entries, errors for bodies that are not a list, and choosing
 * the newest offer above the running version among allowed channels.
 */
#include "AppShell/UpdateFeed.h"

#include <gtest/gtest.h>

using namespace ostrel;
using namespace ostrel::UpdateFeed;

TEST(UpdateFeed, VersionsOrderAsSemanticVersions) {
    // Each is below the next.
    const char* ascending[] = {"0.9",
                               "1.0.0-alpha",
                               "1.0.0-alpha.1",
                               "1.0.0-alpha.beta",
                               "1.0.0-beta",
                               "1.0.0-beta.2",
                               "1.0.0-beta.11",
                               "1.0.0-rc.1",
                               "1.0.0",
                               "1.0.1",
                               "1.2",
                               "1.10.0",
                               "18446744073709551615.0"};
    for (std::size_t index = 0; index + 1 < std::size(ascending); ++index) {
        const auto lower = Version::parse(ascending[index]);
        const auto higher = Version::parse(ascending[index + 1]);
        ASSERT_TRUE(lower && higher) << ascending[index];
        EXPECT_TRUE(*lower < *higher) << ascending[index] << " < " << ascending[index + 1];
        // The reverse check rules out an ordering that treats both sides as lower.
        EXPECT_FALSE(*higher < *lower) << ascending[index + 1];
    }
    EXPECT_EQ(*Version::parse("1.2"), *Version::parse("1.2.0"));
    // Leading zeros in a numeric identifier are read as the number, so 02 equals 2.
    EXPECT_EQ(*Version::parse("1.0.0-beta.02"), *Version::parse("1.0.0-beta.2"));
}

TEST(UpdateFeed, RefusesVersionsOfAnotherForm) {
    // The largest 64-bit value parses above, and one more overflows here and is refused. Build
    // metadata, empty identifiers, surrounding spaces and a leading "v" are all refused.
    for (const char* bad :
         {"", "v1.2.0", "1..2", "1.2.", ".1", "1.2.0-", "1.2.0-beta..1", "1.2.0-beta_1", "one",
          "1.2.0+build", " 1.2", "1.-2", "18446744073709551616"}) {
        EXPECT_EQ(Version::parse(bad), std::nullopt) << bad;
    }
}

TEST(UpdateFeed, KeepsOnlyUsableReleases) {
    // Entries survive only with a parseable string version, a string or null channel, and a page
    // that is https or http to 127.0.0.1. Entries that are not objects are dropped without failing
    // the whole feed.
    const auto releases = parse(R"json([
        {"version": "1.1.0", "page": "https://example.test/1.1.0"},
        {"version": "1.2.0-beta.1", "channel": "beta", "page": "http://127.0.0.1/b"},
        {"version": "1.3.0", "channel": null, "page": "https://example.test/1.3.0"},
        {"version": "bad", "page": "https://example.test/bad"},
        {"version": "2.0.0", "page": "file:///etc/passwd"},
        {"version": "2.0.0", "page": "javascript:alert(1)"},
        {"version": "2.0.0"},
        {"version": 2, "page": "https://example.test/2"},
        {"version": "2.0.0", "channel": 7, "page": "https://example.test/2"},
        "2.0.0",
        null
    ])json");
    const std::vector<Release> expected{
        {"1.1.0", std::nullopt, "https://example.test/1.1.0"},
        {"1.2.0-beta.1", "beta", "http://127.0.0.1/b"},
        {"1.3.0", std::nullopt, "https://example.test/1.3.0"},
    };
    EXPECT_EQ(releases, expected);
}

TEST(UpdateFeed, AFeedThatIsNoListIsAnError) {
    const struct {
        const char* body;
        const char* message;
    } cases[] = {
        {"<html>Not here</html>", "The update feed is not valid JSON."},
        {"", "The update feed is not valid JSON."},
        {R"({"releases": []})", "The update feed is not a list of releases."},
        {"\"1.2.0\"", "The update feed is not a list of releases."},
    };
    for (const auto& c : cases) {
        // Parse must throw FeedError; returning normally fails the case.
        try {
            parse(c.body);
            ADD_FAILURE() << c.body;
        } catch (const FeedError& error) {
            EXPECT_STREQ(error.what(), c.message) << c.body;
        }
    }
}

TEST(UpdateFeed, OffersTheNewestReleaseAboveTheRunningOneOfAllowedChannels) {
    const std::vector<Release> feed{
        {"1.0.0", std::nullopt, "https://e.test/1.0.0"},
        {"1.1.0", std::nullopt, "https://e.test/1.1.0"},
        {"1.2.0-beta.1", "beta", "https://e.test/1.2.0-beta.1"},
        {"1.3.0-alpha.1", "alpha", "https://e.test/1.3.0-alpha.1"},
        {"9.0.0", "nightly", "https://e.test/9"},
        {"9.0.0", "Beta", "https://e.test/9"},
    };
    const struct {
        const char* running;
        std::set<std::string> allowed;
        std::optional<std::string> offered;
    } cases[] = {
        {"1.0.0", {}, "1.1.0"},
        {"1.0.0", {"beta"}, "1.2.0-beta.1"},
        {"1.0.0", {"beta", "alpha"}, "1.3.0-alpha.1"},
        {"1.1.0", {}, std::nullopt},
        {"1.2.0-beta.1", {"beta"}, std::nullopt},
        // A pre-release build that never chose a channel moves on to the next release only.
        {"1.0.1-beta.1", {}, "1.1.0"},
        {"1.2.0-beta.1", {}, std::nullopt},
        {"2.0.0", {"beta", "alpha"}, std::nullopt},
        {"not a version", {}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto offer = newestOffer(feed, c.running, c.allowed);
        EXPECT_EQ(offer ? std::optional(offer->version) : std::nullopt, c.offered) << c.running;
    }
}
