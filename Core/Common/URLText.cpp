#include "Common/URLText.h"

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

OwnedURL parse(const std::string& text) {
    OwnedURL url(curl_url());
    if (!url || curl_url_set(url.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) !=
                    CURLUE_OK) {
        return nullptr;
    }
    return url;
}

std::string escapedSegment(std::string_view segment) {
    OwnedText escaped(curl_easy_escape(nullptr, segment.data(), static_cast<int>(segment.size())));
    return escaped ? escaped.get() : std::string();
}

} // namespace

bool isAbsoluteURL(const std::string& text) {
    return parse(text) != nullptr;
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
    while (!path.empty() && path.back() == '/') {
        path.pop_back();
    }
    for (const auto component : components) {
        path += "/" + escapedSegment(component);
    }
    char* rawURL = nullptr;
    if (curl_url_set(url.get(), CURLUPART_PATH, path.c_str(), 0) != CURLUE_OK ||
        curl_url_get(url.get(), CURLUPART_URL, &rawURL, 0) != CURLUE_OK || !rawURL) {
        return std::nullopt;
    }
    return std::string(OwnedText(rawURL).get());
}

} // namespace ostrel::URLText
