#pragma once

#include "Backend/HTTPSession.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {

struct HTTPRequest {
    static constexpr std::size_t standardMaxAnswerBytes = 64 * 1024 * 1024;
    static constexpr std::chrono::minutes standardTimeLimit{5};
    // For a request that carries files: a report, a comment's attachments, a download.
    static constexpr std::chrono::minutes fileTransferTimeLimit{30};

    std::string method; // "GET", "POST", "PATCH" or "DELETE"
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::optional<std::string> body;
    // An answer whose body, kept in memory, would grow past this is refused as soon as it
    // announces or sends more. A 2xx body given to a sink is not kept, so not bounded.
    std::size_t maxAnswerBytes = standardMaxAnswerBytes;
    // The request, redirects included, is given up after this long, however steadily bytes
    // move.
    std::chrono::milliseconds timeLimit = standardTimeLimit;
};

struct HTTPResponse {
    int status = 0;
    std::string body;
};

// Takes the pieces of a body as they arrive.
using HTTPBodySink = std::function<void(std::string_view piece)>;

// Sends one request over libcurl and returns whatever HTTP answer came back, whatever its
// status. TLS peers are verified; no proxy is used for loopback hosts. Besides the given
// headers and the transport's own ("Host", "Content-Length"), nothing is sent; the body is
// sent from where it lies, not copied.
//
// Redirects (301, 302, 303, 307, 308; at most 10) are followed as browsers do: 303, and 301 or
// 302 after a POST, go on with GET and no body. Every hop must be https or plain http to a
// loopback host. A hop to another origin (scheme, host or port) than the first carries no
// "Authorization" and no "x-api-key" header.
//
// With `successBody`, the body of a 2xx answer goes to it piece by piece as it arrives (a
// download into a file) instead of into the response; other answers' bodies stay in the
// response. What it throws ends the request and comes out of this call.
//
// Throws BackendError::insecureURL when the URL itself breaks that rule, TransportError when no
// answer came (its text says why, naming the idle limit when nothing moved for that long, the
// time limit, the bound of an answer too large, the cancellation when `cancelled` became true
// or all requests were cancelled, or a redirect it would not follow) and
// BackendError::invalidResponse when the answer is not HTTP.
HTTPResponse sendHTTPRequest(const HTTPRequest& request, const HTTPSession& session,
                             const std::atomic<bool>* cancelled = nullptr,
                             const HTTPBodySink& successBody = {});

// Cancels every request, those in flight within about a second (at libcurl's next progress
// report) and those sent later before they connect, until `resumeAllRequests`. For the end of
// the application, when nobody waits for their answers any more.
void cancelAllRequests();
void resumeAllRequests();

// False when the header value holds a carriage return, line feed or NUL: it would end the
// header line early and smuggle in more.
bool isHeaderSafe(std::string_view value);

} // namespace ostrel
