#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The update feed: a JSON list of releases, each {"version": "1.5.0", "channel": "beta",
// "page": "https://..."} with "channel" optional (a release without one is for everybody).
// The checker only ever offers a release's page to open; it downloads and runs nothing.
namespace ostrel::UpdateFeed {

// A version of the form 1.4 or 1.4.0 or 1.5.0-beta.2: numbers joined by dots, then
// optionally "-" and dot-separated identifiers of letters, digits and hyphens. Compared as
// semantic versions: missing numbers count as 0, and a pre-release comes before its release.
class Version {
public:
    static std::optional<Version> parse(std::string_view text);

    // Negative, zero or positive as this version is below, equal to or above the other.
    int compare(const Version& other) const;
    bool operator<(const Version& other) const { return compare(other) < 0; }
    bool operator==(const Version& other) const { return compare(other) == 0; }

private:
    std::vector<std::uint64_t> numbers_;
    std::vector<std::string> preRelease_;
};

struct Release {
    std::string version;
    std::optional<std::string> channel;
    std::string page;

    bool operator==(const Release&) const = default;
};

// The feed's answer is not a list of releases.
class FeedError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The usable releases of a feed, in its order. An entry without a good version, with a
// channel that is not text, or whose page is not an http or https URL is left out. Throws
// FeedError when the text is not JSON or not a list.
std::vector<Release> parse(std::string_view body);

// The newest release above the running version among those without a channel or of an
// allowed channel; none when there is no such release or the running version is unreadable.
std::optional<Release> newestOffer(const std::vector<Release>& releases,
                                   std::string_view runningVersion,
                                   const std::set<std::string>& allowedChannels);

} // namespace ostrel::UpdateFeed
