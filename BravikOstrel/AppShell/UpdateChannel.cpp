/*
 * Maps update channels to and from their stored names and titles, and derives the running build's
 * channel from its version string. A stored preference is turned into the set of pre-release
 * channels to accept, a description, and a warning when the choice lies below the running build.
 */
#include "AppShell/UpdateChannel.h"

#include "Common/RawValueTable.h"
#include "Common/Unicode.h"

namespace ostrel {
namespace {

// parseUpdateChannel reads stored text through this table, so these names are the stored
// spellings.
constexpr RawValueTable<UpdateChannel, 3> channelNames{{{
    {UpdateChannel::release, "release"},
    {UpdateChannel::beta, "beta"},
    {UpdateChannel::alpha, "alpha"},
}}};

constexpr RawValueTable<UpdateChannel, 3> channelTitles{{{
    {UpdateChannel::release, "Release"},
    {UpdateChannel::beta, "Beta"},
    {UpdateChannel::alpha, "Alpha"},
}}};

} // namespace

std::string_view rawValue(UpdateChannel channel) {
    return channelNames.name(channel);
}

std::optional<UpdateChannel> parseUpdateChannel(std::string_view text) {
    return channelNames.parse(text);
}

std::string_view title(UpdateChannel channel) {
    return channelTitles.name(channel);
}

namespace UpdateChannels {

std::string_view runningVersion() {
    return OSTREL_VERSION;
}

UpdateChannel channelForVersion(std::string_view version) {
    // Lowercased first, so "-Beta" counts as well. Alpha is checked before beta: "2.0-alpha" is
    // alpha, "1.0-beta.2" is beta, and a version with neither is release.
    const std::string lowered = unicode::lowercased(version);
    if (lowered.find("-alpha") != std::string::npos) {
        return UpdateChannel::alpha;
    }
    if (lowered.find("-beta") != std::string::npos) {
        return UpdateChannel::beta;
    }
    return UpdateChannel::release;
}

UpdateChannel current() {
    return channelForVersion(runningVersion());
}

std::set<std::string> allowedUpdateChannels(const std::optional<std::string>& stored) {
    // A missing or unreadable value counts as release, which yields the empty set. The set lists
    // only pre-release channels: beta accepts beta, and alpha accepts beta and alpha.
    switch (parseUpdateChannel(stored.value_or("")).value_or(UpdateChannel::release)) {
    case UpdateChannel::beta:
        return {"beta"};
    case UpdateChannel::alpha:
        return {"beta", "alpha"};
    case UpdateChannel::release:
        break;
    }
    return {};
}

std::string description(std::string_view stored) {
    // An unknown or empty name gets the release description.
    switch (parseUpdateChannel(stored).value_or(UpdateChannel::release)) {
    case UpdateChannel::beta:
        return "Polished pre-release builds. You'll also receive Release updates.";
    case UpdateChannel::alpha:
        return "Bleeding-edge builds. You'll also receive Beta and Release updates.";
    case UpdateChannel::release:
        break;
    }
    return "Stable builds only.";
}

std::optional<std::string> channelSwitchWarning(std::string_view stored, UpdateChannel running) {
    const UpdateChannel selected = parseUpdateChannel(stored).value_or(UpdateChannel::release);
    std::string_view target;
    // Warns only when the choice lies below the running build: beta on an alpha build, or release
    // on a beta or alpha build. Stored "release" on a beta build gives "…running a Beta build.
    // You'll switch to Release on the next Release update…".
    if (selected == UpdateChannel::beta && running == UpdateChannel::alpha) {
        target = "Beta";
    } else if (selected == UpdateChannel::release && running != UpdateChannel::release) {
        target = "Release";
    } else {
        return std::nullopt;
    }
    // Past the checks above, running is never release, so only alpha or beta needs a title here.
    const std::string_view runningTitle = running == UpdateChannel::alpha ? "Alpha" : "Beta";
    return "You're currently running a " + std::string(runningTitle) + " build. You'll switch to " +
           std::string(target) + " on the next " + std::string(target) +
           " update \u2014 updates never downgrade the installed build in place.";
}

} // namespace UpdateChannels
} // namespace ostrel
