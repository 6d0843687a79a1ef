#include "Backend/RequestURL.h"

#include "Backend/BackendError.h"

#include <algorithm>
#include <arpa/inet.h>
#include <curl/curl.h>
#include <memory>
#include <optional>
#include <strings.h>

namespace ostrel::RequestURL {
namespace {

// Lets a unique_ptr release a URL handle with libcurl's own cleanup call.
struct URLDeleter {
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
};
// Strings returned by curl_url_get must be released with curl_free, not delete or free.
struct CurlTextDeleter {
    void operator()(char* text) const { curl_free(text); }
};
using CurlText = std::unique_ptr<char, CurlTextDeleter>;
using CurlURL = std::unique_ptr<CURLU, URLDeleter>;

// The target parsed, whatever its scheme; null when it is no URL.
CurlURL parsed(std::string_view target) {
    // A NUL inside the text is refused because c_str would end the string there and libcurl would
    // parse only the text before it.
    CurlURL url(curl_url());
    const std::string text(target);
    if (!url || text.find('\0') != std::string::npos ||
        curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
            CURLUE_OK) {
        return nullptr;
    }
    return url;
}

// Any failure or absent part gives an empty string, so callers cannot tell a missing host from an
// empty one; the text is copied into the result before the temporary CurlText frees it.
std::string part(CURLU* url, CURLUPart which) {
    char* text = nullptr;
    if (curl_url_get(url, which, &text, 0) != CURLUE_OK || !text) {
        return {};
    }
    return CurlText(text).get();
}

// RFC 3986's unreserved set without ".", so "." and ".." are encoded and can never act as relative
// path segments.
bool isUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '~';
}

} // namespace

// Each byte is encoded on its own with uppercase hex: "a/b c" becomes "a%2Fb%20c", and a two-byte
// UTF-8 letter becomes two %XX triples.
std::string pathSegment(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const unsigned char c : text) {
        if (isUnreserved(c)) {
            encoded += static_cast<char>(c);
        } else {
            encoded += '%';
            encoded += hex[c >> 4];
            encoded += hex[c & 0xF];
        }
    }
    return encoded;
}

// Items keep their order and are not deduplicated; an empty list gives an empty string, and a
// space is written as %20, never "+", so ("q", "a&b") becomes "q=a%26b".
std::string query(const std::vector<std::pair<std::string, std::string>>& items) {
    std::string text;
    for (const auto& [name, value] : items) {
        if (!text.empty()) {
            text += '&';
        }
        text += pathSegment(name) + "=" + pathSegment(value);
    }
    return text;
}

bool isLoopbackHost(std::string_view host) {
    // Exactly nine characters compared without case, so "LOCALHOST" counts but "localhost." and
    // "sub.localhost" do not.
    if (host.size() == 9 && strncasecmp(host.data(), "localhost", 9) == 0) {
        return true;
    }
    if (host == "::1" || host == "[::1]") {
        return true;
    }
    // inet_pton needs a NUL-terminated string, which a string_view does not promise.
    const std::string terminated(host);
    in_addr address{};
    if (inet_pton(AF_INET, terminated.c_str(), &address) == 1) {
        return (ntohl(address.s_addr) >> 24) == 127;
    }
    in6_addr address6{};
    // A text that starts with "[" loses its first and last characters, so "[0:0:0:0:0:0:0:1]" also
    // parses and counts as loopback.
    const std::string unbracketed = terminated.size() > 2 && terminated.front() == '['
                                        ? terminated.substr(1, terminated.size() - 2)
                                        : terminated;
    return inet_pton(AF_INET6, unbracketed.c_str(), &address6) == 1 &&
           IN6_IS_ADDR_LOOPBACK(&address6);
}

namespace {

bool isSecure(const std::string& scheme, const std::string& host) {
    return strcasecmp(scheme.c_str(), "https") == 0 ||
           (strcasecmp(scheme.c_str(), "http") == 0 && isLoopbackHost(host));
}

} // namespace

bool isSecureTarget(std::string_view target) {
    const auto url = parsed(target);
    // An unreadable target is not secure; a missing host comes back empty, which isLoopbackHost
    // rejects.
    return url && isSecure(part(url.get(), CURLUPART_SCHEME), part(url.get(), CURLUPART_HOST));
}

bool isSameOrigin(std::string_view first, std::string_view second) {
    const auto origin = [](std::string_view target) -> std::optional<std::string> {
        const auto url = parsed(target);
        if (!url) {
            return std::nullopt;
        }
        char* port = nullptr;
        if (curl_url_get(url.get(), CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) != CURLUE_OK) {
            port = nullptr;
        }
        const CurlText ownedPort(port);
        std::string key = part(url.get(), CURLUPART_SCHEME) + "://" +
                          part(url.get(), CURLUPART_HOST) + ":" + (port ? port : "");
        std::transform(key.begin(), key.end(), key.begin(),
                       [](unsigned char c) { return static_cast<char>(tolower(c)); });
        return key;
    };
    const auto a = origin(first);
    // When the first target cannot be read the second is never parsed; when only the second fails,
    // comparing with nullopt gives false.
    return a && a == origin(second);
}

std::string make(std::string_view baseURL, std::string_view endpointPath,
                 std::string_view encodedQuery) {
    CurlURL url(curl_url());
    if (!url) {
        // Only the handle's allocation can fail here, and it is reported as bad_alloc rather than
        // as a bad URL.
        throw std::bad_alloc();
    }
    const std::string base(baseURL);
    // NUL, CR and LF are refused before parsing, so none can reach a request line or header.
    if (base.find_first_of(std::string_view("\0\r\n", 3)) != std::string::npos ||
        curl_url_set(url.get(), CURLUPART_URL, base.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
            CURLUE_OK) {
        throw BackendError::invalidURL();
    }
    const std::string scheme = part(url.get(), CURLUPART_SCHEME);
    const std::string host = part(url.get(), CURLUPART_HOST);
    // A URL without a host is invalidURL before security is judged, so it never reports
    // insecureURL.
    if (host.empty()) {
        throw BackendError::invalidURL();
    }
    if (!isSecure(scheme, host)) {
        throw BackendError::insecureURL();
    }

    // The endpoint path and query are appended as text: they are encoded already, and
    // libcurl would rewrite their percent-encodings when putting the URL back together.
    std::string path = part(url.get(), CURLUPART_PATH);
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    if (curl_url_set(url.get(), CURLUPART_PATH, path.empty() ? "/" : path.c_str(), 0) !=
            CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_QUERY, nullptr, 0) != CURLUE_OK ||
        curl_url_set(url.get(), CURLUPART_FRAGMENT, nullptr, 0) != CURLUE_OK) {
        throw BackendError::invalidURL();
    }
    std::string result = part(url.get(), CURLUPART_URL);
    if (result.empty()) {
        throw BackendError::invalidURL();
    }
    if (result.back() == '/') {
        result.pop_back();
    }
    result += endpointPath;
    // An empty query adds no "?".
    if (!encodedQuery.empty()) {
        result += '?';
        result += encodedQuery;
    }
    return result;
}

} // namespace ostrel::RequestURL
