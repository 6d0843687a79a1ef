#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace ostrel {

// The channels a build is published on. The user opts into the pre-release channels on the
// settings window's Updates page, which stores the raw value under "UpdateChannel".
enum class UpdateChannel { release, beta, alpha };

inline constexpr std::array allUpdateChannels = {UpdateChannel::release, UpdateChannel::beta,
                                                 UpdateChannel::alpha};

// "release", "beta", "alpha".
std::string_view rawValue(UpdateChannel channel);
// Exact, letter case included: "Beta" is no channel.
std::optional<UpdateChannel> parseUpdateChannel(std::string_view text);
// "Release", "Beta", "Alpha".
std::string_view title(UpdateChannel channel);

namespace UpdateChannels {

// The version the build system gave this program, such as "1.4.0" or "1.5.0-beta.2".
std::string_view runningVersion();

// "-alpha" anywhere, in any letter case, is alpha; else "-beta" is beta; else release.
UpdateChannel channelForVersion(std::string_view version);

// The channel of the running build.
UpdateChannel current();

// The channels whose releases are offered besides those published without one, from the
// stored "UpdateChannel" value: "beta" gives {"beta"}, "alpha" {"beta", "alpha"}, anything
// else (absent, "release", "Alpha", "nightly") nothing.
std::set<std::string> allowedUpdateChannels(const std::optional<std::string>& stored);

// The Updates page's line under the channel picker, for the stored value.
std::string description(std::string_view stored);

// The warning the Updates page shows when the chosen channel is below the running build's,
// so that the next update of the chosen channel is a switch rather than a newer build; none
// otherwise. A stored value that is no raw value counts as "release".
std::optional<std::string> channelSwitchWarning(std::string_view stored, UpdateChannel running);

} // namespace UpdateChannels
} // namespace ostrel
