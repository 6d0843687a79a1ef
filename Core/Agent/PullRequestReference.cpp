/*
 * Turns pull request URLs and git remote URLs into a normalized repository reference, and reads
 * `git remote -v` output into a list of remotes. URLs go through libcurl's URL parser, and
 * unique_ptrs with custom deleters free each handle and each returned string on every path. Path
 * segments are split with the empty ones dropped. Host, owner and repository are lowercased and
 * trimmed, so that different spellings of one repository compare equal.
 */
#include "Agent/PullRequestReference.h"

#include "Common/Unicode.h"

#include <curl/curl.h>
#include <limits>
#include <memory>
#include <sstream>

namespace ostrel::PullRequestReferences {
namespace {

struct URLParts {
    std::string host;
    std::string path;
};

// Lets unique_ptr release libcurl URL handles and returned strings with libcurl's own free
// functions.
struct CurlURLDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};

// Copies one part of a parsed URL into a std::string; gives nothing when libcurl reports an error
// or returns no text, and `owned` frees libcurl's buffer after the copy.
std::optional<std::string> urlPart(CURLU* url, CURLUPart part, unsigned int flags) {
    char* raw = nullptr;
    if (curl_url_get(url, part, &raw, flags) != CURLUE_OK || raw == nullptr) {
        return std::nullopt;
    }
    const std::unique_ptr<char, CurlTextDeleter> owned(raw);
    return std::string(raw);
}

// A URL with any scheme; nothing when the text is no URL or has no host.
std::optional<URLParts> parseURL(std::string_view text) {
    // CURLU_NON_SUPPORT_SCHEME also admits schemes libcurl cannot fetch, such as ssh; a null
    // handle from curl_url() counts as no URL.
    const std::unique_ptr<CURLU, CurlURLDeleter> url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, std::string(text).c_str(),
                             CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
        return std::nullopt;
    }
    auto host = urlPart(url.get(), CURLUPART_HOST, 0);
    if (!host || host->empty()) {
        return std::nullopt;
    }
    // The path is URL-decoded; a missing path becomes empty, which the callers' segment count then
    // rejects.
    return URLParts{*host, urlPart(url.get(), CURLUPART_PATH, CURLU_URLDECODE).value_or("")};
}

// Dropping empty pieces makes leading, trailing or doubled separators harmless: "/a//b/" gives
// {"a", "b"}. When no separator remains, `end` is clamped to the size, so the last piece is still
// read.
std::vector<std::string> nonEmptyParts(std::string_view text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find(separator, start), text.size());
        if (end > start) {
            parts.emplace_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

RepositoryReference normalForm(std::string host, std::string owner, std::string repo) {
    host = unicode::lowercased(host);
    if (host.starts_with("www.")) {
        host.erase(0, 4);
    }
    repo = unicode::lowercased(repo);
    if (repo.ends_with(".git")) {
        repo.erase(repo.size() - 4);
    }
    return {std::move(host), unicode::lowercased(owner), std::move(repo)};
}

// An optional sign and decimal digits only, within the signed 64-bit range.
std::optional<std::int64_t> parseDecimal(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) {
        return std::nullopt;
    }
    // The largest magnitude allowed: 2^63−1 for a positive number, 2^63 for a negative one, so the
    // int64 minimum can be reached.
    const std::uint64_t limit =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + (negative ? 1 : 0);
    std::uint64_t value = 0;
    for (const char character : text) {
        if (character < '0' || character > '9') {
            return std::nullopt;
        }
        const auto digit = static_cast<std::uint64_t>(character - '0');
        // Rejects the digit before the multiplication could pass `limit`. With the positive limit
        // 9223372036854775807 and value 922337203685477580, the digit 7 passes ((limit−7)/10
        // equals value) but the digit 8 fails.
        if (value > (limit - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    if (negative) {
        // The magnitude 2^63 has no positive int64, so the minimum is returned directly instead of
        // being negated.
        return value == limit ? std::numeric_limits<std::int64_t>::min()
                              : -static_cast<std::int64_t>(value);
    }
    return static_cast<std::int64_t>(value);
}

} // namespace

// Expects the first path segments to be owner, repository, "pull" and the number; later segments
// such as "/files" are ignored, and the number may carry a sign.
std::optional<PullRequestReference> parsePullRequestURL(std::string_view url) {
    const auto parts = parseURL(url);
    if (!parts) {
        return std::nullopt;
    }
    const std::vector<std::string> components = nonEmptyParts(parts->path, '/');
    if (components.size() < 4 || components[2] != "pull") {
        return std::nullopt;
    }
    const auto number = parseDecimal(components[3]);
    if (!number) {
        return std::nullopt;
    }
    return PullRequestReference{normalForm(parts->host, components[0], components[1]), *number};
}

std::optional<RepositoryReference> parseRemoteURL(std::string_view url) {
    const std::size_t at = url.find('@');
    if (at != std::string_view::npos) {
        const std::size_t colon = url.find(':', at + 1);
        if (colon != std::string_view::npos) {
            const std::vector<std::string> components = nonEmptyParts(url.substr(colon + 1), '/');
            if (components.size() >= 2) {
                return normalForm(std::string(url.substr(at + 1, colon - at - 1)),
                                  components[components.size() - 2], components.back());
            }
        }
    }
    const auto parts = parseURL(url);
    if (!parts) {
        return std::nullopt;
    }
    const std::vector<std::string> components = nonEmptyParts(parts->path, '/');
    if (components.size() < 2) {
        return std::nullopt;
    }
    // Takes the last two segments, so a path prefix before the owner is skipped:
    // "/scm/me/tool.git" gives me and tool.
    return normalForm(parts->host, components[components.size() - 2], components.back());
}

// Each line reads "name url (fetch)" or "(push)", split on whitespace. Only fetch lines whose URL
// parses are kept, in listing order, which the first-match lookup in the merge checker depends on.
std::vector<RemoteRef> parseRemoteList(std::string_view output) {
    std::vector<RemoteRef> remotes;
    std::istringstream lines{std::string(output)};
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fieldStream(line);
        std::vector<std::string> fields;
        for (std::string field; fieldStream >> field;) {
            fields.push_back(field);
        }
        if (fields.size() < 3 || fields[2] != "(fetch)") {
            continue;
        }
        if (auto reference = parseRemoteURL(fields[1])) {
            remotes.push_back({fields[0], *reference});
        }
    }
    return remotes;
}

} // namespace ostrel::PullRequestReferences
