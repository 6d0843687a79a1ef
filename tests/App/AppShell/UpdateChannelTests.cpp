/*
 * Checks the update-channel helpers: raw names, titles, the channel a version string implies, the
 * channels a stored preference opts into, and the description and warning texts. In every case,
 * only an exact lowercase stored name counts as a channel.
 */
#include "AppShell/UpdateChannel.h"

#include <gtest/gtest.h>

using namespace ostrel;
using namespace ostrel::UpdateChannels;

TEST(UpdateChannel, RawValuesMatchExactly) {
    for (const UpdateChannel channel : allUpdateChannels) {
        // Every channel's raw value parses back to that channel.
        EXPECT_EQ(parseUpdateChannel(rawValue(channel)), channel);
    }
    EXPECT_EQ(title(UpdateChannel::beta), "Beta");
    // Parsing is exact: a different case, a leading space or an unknown name gives no channel.
    for (const char* other : {"Beta", "ALPHA", " release", "nightly", ""}) {
        EXPECT_EQ(parseUpdateChannel(other), std::nullopt) << other;
    }
}

// The pre-release text after the first hyphen names the channel, without regard to case. An alpha
// mention wins over a beta one, as in "2.0.0-beta-alpha". With no hyphen, as in "2.0.0beta1", or
// an empty string, the version is release.
TEST(UpdateChannel, AVersionNamesItsChannelAlphaFirst) {
    const struct {
        const char* version;
        UpdateChannel channel;
    } cases[] = {
        {"2.0.0", UpdateChannel::release},      {"2.0.0-Beta.1", UpdateChannel::beta},
        {"2.0.0-alpha", UpdateChannel::alpha},  {"2.0.0-beta-alpha", UpdateChannel::alpha},
        {"2.0.0beta1", UpdateChannel::release}, {"", UpdateChannel::release},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(channelForVersion(c.version), c.channel) << c.version;
    }
    EXPECT_EQ(current(), channelForVersion(runningVersion()));
}

// Alpha opts into beta as well. Absent, release, wrongly cased or unknown values opt into nothing
// beyond release.
TEST(UpdateChannel, OnlyTheExactPreReleaseNamesOptIntoMoreChannels) {
    const struct {
        std::optional<std::string> stored;
        std::set<std::string> allowed;
    } cases[] = {
        {std::nullopt, {}},
        {"release", {}},
        {"Alpha", {}},
        {"nightly", {}},
        {"", {}},
        {"beta", {"beta"}},
        {"alpha", {"beta", "alpha"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(allowedUpdateChannels(c.stored), c.allowed) << c.stored.value_or("(absent)");
    }
}

TEST(UpdateChannel, DescriptionFollowsTheStoredValue) {
    EXPECT_EQ(description("beta"),
              "Polished pre-release builds. You'll also receive Release updates.");
    EXPECT_EQ(description("alpha"),
              "Bleeding-edge builds. You'll also receive Beta and Release updates.");
    // Anything other than the exact pre-release names reads as release.
    for (const char* other : {"release", "Beta", "", "nightly"}) {
        EXPECT_EQ(description(other), "Stable builds only.") << other;
    }
}

// A stored value that is not an exact channel name counts as release. The warning appears only
// when the stored channel ranks below the running one, naming both. For example, "beta" on an
// alpha build names Beta in the switch sentence, while "alpha" on a beta build gives none.
TEST(UpdateChannel, WarnsOnlyWhenTheChosenChannelIsBelowTheRunningBuild) {
    const std::string closing =
        " update \u2014 updates never downgrade the installed build in place.";
    const struct {
        const char* stored;
        UpdateChannel running;
        std::optional<std::string> warning;
    } cases[] = {
        {"release", UpdateChannel::beta,
         "You're currently running a Beta build. You'll switch to Release on the next Release" +
             closing},
        {"Beta", UpdateChannel::beta,
         "You're currently running a Beta build. You'll switch to Release on the next Release" +
             closing},
        {"", UpdateChannel::alpha,
         "You're currently running a Alpha build. You'll switch to Release on the next Release" +
             closing},
        {"beta", UpdateChannel::alpha,
         "You're currently running a Alpha build. You'll switch to Beta on the next Beta" +
             closing},
        {"beta", UpdateChannel::beta, std::nullopt},
        {"alpha", UpdateChannel::beta, std::nullopt},
        {"alpha", UpdateChannel::alpha, std::nullopt},
        {"release", UpdateChannel::release, std::nullopt},
        {"beta", UpdateChannel::release, std::nullopt},
        {"alpha", UpdateChannel::release, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(channelSwitchWarning(c.stored, c.running), c.warning)
            << c.stored << " on " << rawValue(c.running);
    }
}
