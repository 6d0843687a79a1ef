#pragma once

#include "Backend/HTTPSession.h"

#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

struct HTTPRequest {
    std::string method; // "GET", "POST", "PATCH" or "DELETE"
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
};

struct HTTPResponse {
    int status = 0;
    std::string body;
};

// Sends one request over libcurl and returns whatever HTTP answer came back, whatever its
// status. Only http and https are spoken, redirects included; TLS peers are verified; a
// redirect to another origin (host, port or scheme) drops the "Authorization" header; no
// proxy is used for loopback hosts. Besides the given headers and the transport's own
// ("Host", "Content-Length"), nothing is sent.
//
// Throws TransportError when no answer came (its text says why, naming the idle limit when
// nothing moved for that long, or the cancellation when `cancelled` became true) and
// BackendError::invalidResponse when the answer is not HTTP.
HTTPResponse sendHTTPRequest(const HTTPRequest& request, const HTTPSession& session,
                             const std::atomic<bool>* cancelled = nullptr);

} // namespace ostrel
