/*
 * Parses the update feed and orders versions. parse turns the JSON text into Releases through
 * release(), which drops malformed entries, and newestOffer filters the releases by channel and
 * keeps the highest version above the running one. Version::parse splits the text at its first
 * hyphen into dot-separated numbers and pre-release identifiers. compare orders the numbers
 * numerically with missing ones counting as 0, then places a release after its pre-releases, then
 * compares the identifiers one by one.
 */
#include "AppShell/UpdateFeed.h"

#include "Common/URLText.h"

#include <algorithm>
#include <charconv>
#include <nlohmann/json.hpp>

namespace ostrel::UpdateFeed {
namespace {

// Always yields at least one piece: "" gives {""}, "1..2" gives {"1", "", "2"} and "1." gives
// {"1", ""}, so empty parts reach the callers' checks and are rejected there.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t end = text.find(separator);
        pieces.push_back(text.substr(0, end));
        if (end == std::string_view::npos) {
            return pieces;
        }
        text.remove_prefix(end + 1);
    }
}

// ASCII digits only; the empty string is not digits.
bool isDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool isIdentifier(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-';
    });
}

// Needs only operator<, and gives exactly -1, 0 or 1.
template <typename T> int sign(const T& left, const T& right) {
    return left < right ? -1 : (right < left ? 1 : 0);
}

// Numeric identifiers rank below alphanumeric ones and compare by value.
int compareIdentifiers(const std::string& left, const std::string& right) {
    const bool leftNumeric = isDigits(left);
    const bool rightNumeric = isDigits(right);
    if (leftNumeric && rightNumeric) {
        // Leading zeros are dropped, and an all-zero string becomes empty (npos is clamped to the
        // size), so "0" equals "00" and "007" equals "7".
        const auto trimmedLeft = left.substr(std::min(left.find_first_not_of('0'), left.size()));
        const auto trimmedRight =
            right.substr(std::min(right.find_first_not_of('0'), right.size()));
        // After trimming, a longer digit string is the larger number, so any length compares
        // without overflow: "10" against "9" gives 1.
        if (trimmedLeft.size() != trimmedRight.size()) {
            return sign(trimmedLeft.size(), trimmedRight.size());
        }
        return sign(trimmedLeft, trimmedRight);
    }
    if (leftNumeric != rightNumeric) {
        return leftNumeric ? -1 : 1;
    }
    // Both alphanumeric: byte order, so "alpha" < "beta", and any uppercase letter sorts before
    // every lowercase one ("Beta" < "alpha").
    return sign(left, right);
}

// An entry is kept only if it is an object with a parseable string version and a string page that
// URLText::isWebURL accepts; the version keeps its original text, such as "1.5".
std::optional<Release> release(const nlohmann::json& entry) {
    if (!entry.is_object()) {
        return std::nullopt;
    }
    const auto version = entry.find("version");
    const auto page = entry.find("page");
    const auto channel = entry.find("channel");
    if (version == entry.end() || !version->is_string() ||
        !Version::parse(version->get_ref<const std::string&>()) || page == entry.end() ||
        !page->is_string() || !URLText::isWebURL(page->get_ref<const std::string&>())) {
        return std::nullopt;
    }
    Release made{version->get<std::string>(), std::nullopt, page->get<std::string>()};
    // An absent or null channel leaves the release for everybody; a channel of any other
    // non-string type drops the whole entry.
    if (channel != entry.end() && !channel->is_null()) {
        if (!channel->is_string()) {
            return std::nullopt;
        }
        made.channel = channel->get<std::string>();
    }
    return made;
}

} // namespace

// Only the first hyphen splits, so "1.5.0-beta-2" has the single identifier "beta-2"; "1.5.0"
// gives numbers {1, 5, 0} and "1.5.0-beta.2" adds {"beta", "2"}.
std::optional<Version> Version::parse(std::string_view text) {
    const std::size_t hyphen = text.find('-');
    Version version;
    for (const std::string_view number : split(text.substr(0, hyphen), '.')) {
        std::uint64_t value = 0;
        const auto [end, error] =
            std::from_chars(number.data(), number.data() + number.size(), value);
        // The digit test rejects empty pieces and signs; from_chars reports a number above the
        // uint64 range as an error. Leading zeros pass: "01" reads as 1.
        if (!isDigits(number) || error != std::errc() || end != number.data() + number.size()) {
            return std::nullopt;
        }
        version.numbers_.push_back(value);
    }
    // A trailing hyphen, as in "1.5.0-", leaves one empty identifier and so fails.
    if (hyphen != std::string_view::npos) {
        for (const std::string_view identifier : split(text.substr(hyphen + 1), '.')) {
            if (!isIdentifier(identifier)) {
                return std::nullopt;
            }
            version.preRelease_.emplace_back(identifier);
        }
    }
    return version;
}

int Version::compare(const Version& other) const {
    // Walks the longer list, treating missing numbers as 0: "1.4" equals "1.4.0", and "1.4" is
    // below "1.4.1".
    const std::size_t count = std::max(numbers_.size(), other.numbers_.size());
    for (std::size_t index = 0; index < count; ++index) {
        const std::uint64_t left = index < numbers_.size() ? numbers_[index] : 0;
        const std::uint64_t right = index < other.numbers_.size() ? other.numbers_[index] : 0;
        if (left != right) {
            return sign(left, right);
        }
    }
    if (preRelease_.empty() != other.preRelease_.empty()) {
        // The release itself follows every pre-release of it.
        return preRelease_.empty() ? 1 : -1;
    }
    // Equal shared identifiers leave the longer list higher: "beta" < "beta.1".
    const std::size_t shared = std::min(preRelease_.size(), other.preRelease_.size());
    for (std::size_t index = 0; index < shared; ++index) {
        const auto order = compareIdentifiers(preRelease_[index], other.preRelease_[index]);
        if (order != 0) {
            return order;
        }
    }
    return sign(preRelease_.size(), other.preRelease_.size());
}

std::vector<Release> parse(std::string_view body) {
    // The non-throwing overload returns a discarded value on bad JSON instead of an exception.
    const nlohmann::json feed = nlohmann::json::parse(body, nullptr, false);
    if (feed.is_discarded()) {
        throw FeedError("The update feed is not valid JSON.");
    }
    if (!feed.is_array()) {
        throw FeedError("The update feed is not a list of releases.");
    }
    std::vector<Release> releases;
    // Bad entries are skipped silently; an empty list, or one with no usable entry, gives an empty
    // vector.
    for (const nlohmann::json& entry : feed) {
        if (auto made = release(entry)) {
            releases.push_back(std::move(*made));
        }
    }
    return releases;
}

std::optional<Release> newestOffer(const std::vector<Release>& releases,
                                   std::string_view runningVersion,
                                   const std::set<std::string>& allowedChannels) {
    const auto running = Version::parse(runningVersion);
    if (!running) {
        return std::nullopt;
    }
    std::optional<Release> best;
    std::optional<Version> bestVersion;
    for (const Release& candidate : releases) {
        // The match is exact: a release on "Beta" is not offered for an allowed "beta".
        if (candidate.channel && !allowedChannels.contains(*candidate.channel)) {
            continue;
        }
        const auto version = Version::parse(candidate.version);
        // Strict comparison keeps the earliest of equal versions in feed order, so with "1.5"
        // before "1.5.0" the "1.5" entry is offered.
        if (version && *running < *version && (!bestVersion || *bestVersion < *version)) {
            best = candidate;
            bestVersion = version;
        }
    }
    return best;
}

} // namespace ostrel::UpdateFeed
