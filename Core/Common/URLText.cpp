/*
 * Tests and extends URL texts. A hand-written check for the plain web shape answers first, and
 * only texts outside that shape go to libcurl's parser, which accepts any scheme. The parsed
 * handle and every string libcurl returns are held in unique_ptrs, so each is released through
 * libcurl on every path.
 */
#include "Common/URLText.h"

#include <algorithm>
#include <curl/curl.h>
#include <memory>

namespace ostrel::URLText {
namespace {

struct URLFree {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
struct TextFree {
    void operator()(char* text) const { curl_free(text); }
};
using OwnedURL = std::unique_ptr<CURLU, URLFree>;
using OwnedText = std::unique_ptr<char, TextFree>;

// The parse accepts any scheme; a failed parse or a failed allocation of the handle gives null.
OwnedURL parse(const std::string& text) {
    OwnedURL url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
                    CURLUE_OK) {
        return nullptr;
    }
    return url;
}

bool isHostNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool isPlainPathCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/' || c == '%';
}

// "http(s)://" and a host name of lower-case labels (the last one beginning with a letter, so
// it is no address), then nothing or a path of unreserved characters, slashes and percent
// signs: the shape of every link the system makes, which libcurl always accepts.
bool hasPlainWebShape(std::string_view text) {
    constexpr std::size_t longest = 2048;
    std::string_view rest;
    if (text.starts_with("https://")) {
        rest = text.substr(8);
    } else if (text.starts_with("http://")) {
        rest = text.substr(7);
    } else {
        return false;
    }
    const std::size_t hostEnd = std::min(rest.find('/'), rest.size());
    const std::string_view host = rest.substr(0, hostEnd);
    const std::size_t lastLabel = host.rfind('.') + 1; // 0 when there is no dot
    if (text.size() > longest || host.empty() || lastLabel == host.size() ||
        host[lastLabel] < 'a' || host[lastLabel] > 'z' || host.front() == '.' ||
        host.find("..") != std::string_view::npos) {
        return false;
    }
    return std::all_of(host.begin(), host.end(),
                       [](char c) { return c == '.' || isHostNameCharacter(c); }) &&
           std::all_of(rest.begin() + static_cast<std::ptrdiff_t>(hostEnd), rest.end(),
                       isPlainPathCharacter);
}

std::string escapedSegment(std::string_view segment) {
    // Every byte outside the unreserved set is percent-encoded, so "a b" becomes "a%20b" and a "/"
    // inside a component becomes %2F rather than splitting it. A failed escape gives an empty
    // segment.
    OwnedText escaped(curl_easy_escape(nullptr, segment.data(), static_cast<int>(segment.size())));
    return escaped ? escaped.get() : std::string();
}

} // namespace

bool isAbsoluteURL(const std::string& text) {
    return hasPlainWebShape(text) || parse(text) != nullptr;
}

bool isWebURL(const std::string& text) {
    if (hasPlainWebShape(text)) {
        return true;
    }
    // libcurl reads "https:///x" as the host "x"; a browser would not.
    const std::size_t authority = text.find("://");
    // Refuses a text with nothing after "://", and one with an embedded NUL, because only the part
    // before the NUL would reach libcurl through c_str.
    if (authority == std::string::npos || authority + 3 >= text.size() ||
        text[authority + 3] == '/' || text.find('\0') != std::string::npos) {
        return false;
    }
    const auto url = parse(text);
    if (!url) {
        return false;
    }
    char* rawScheme = nullptr;
    char* rawHost = nullptr;
    const bool hasScheme =
        curl_url_get(url.get(), CURLUPART_SCHEME, &rawScheme, 0) == CURLUE_OK && rawScheme;
    const OwnedText scheme(rawScheme);
    const bool hasHost =
        curl_url_get(url.get(), CURLUPART_HOST, &rawHost, 0) == CURLUE_OK && rawHost;
    const OwnedText host(rawHost);
    if (!hasScheme || !hasHost || *host.get() == '\0') {
        return false;
    }
    const std::string_view name(scheme.get());
    return name == "http" || name == "https";
}

std::optional<std::string>
appendingPathComponents(const std::string& baseURL,
                        std::initializer_list<std::string_view> components) {
    const auto url = parse(baseURL);
    if (!url) {
        return std::nullopt;
    }
    char* rawPath = nullptr;
    std::string path;
    if (curl_url_get(url.get(), CURLUPART_PATH, &rawPath, 0) == CURLUE_OK && rawPath) {
        path = OwnedText(rawPath).get();
    }
    // Trailing slashes are stripped so that exactly one slash joins each component: a base path of
    // "/" becomes empty, and {"v1"} then gives "/v1".
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    for (const auto component : components) {
        path += '/';
        path += escapedSegment(component);
    }
    char* rawURL = nullptr;
    // Only the path is replaced, and the whole URL is read back, so the base's scheme, host, query
    // and fragment stay as they were.
    if (curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK ||
        curl_url_get(url.get(), CURLUPART_URL, &rawURL, 0) != CURLUE_OK || !rawURL) {
        return std::nullopt;
    }
    return std::string(OwnedText(rawURL).get());
}

} // namespace ostrel::URLText
