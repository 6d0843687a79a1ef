#include "Backend/HTTPTransport.h"

#include "Backend/AnswerBody.h"
#include "Backend/BackendError.h"
#include "Backend/RequestURL.h"
#include "Backend/TransportError.h"

#include <algorithm>
#include <cstdint>
#include <curl/curl.h>
#include <exception>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <strings.h>

namespace ostrel {
namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct MultiDeleter {
    void operator()(CURLM* handle) const { curl_multi_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

constexpr int maxRedirects = 10;

// libcurl's own loop looks at a transfer about once a second while nothing moves; this one
// looks this often, so that a cancellation ends a waiting transfer at once.
constexpr int watchIntervalMs = 50;

void initializeCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Set while every request is to end as cancelled.
std::atomic<bool> allRequestsCancelled{false};

using Clock = std::chrono::steady_clock;

// Watches a transfer: gives it up when no byte has moved for the idle limit, when the
// request's time is up, or when the caller cancelled it.
struct TransferWatch {
    std::chrono::milliseconds idleLimit;
    Clock::time_point deadline;
    const std::atomic<bool>* cancelled;
    Clock::time_point lastMovement = Clock::now();
    curl_off_t bytesMoved = 0;
    bool idledOut = false;
    bool timedOut = false;
    bool wasCancelled = false;
};

bool isCancelled(const std::atomic<bool>* cancelled) {
    return allRequestsCancelled.load() || (cancelled && cancelled->load());
}

TransportError cancellation() {
    return TransportError("The backend request was cancelled.");
}

int onTransferProgress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t,
                       curl_off_t uploaded) {
    auto& watch = *static_cast<TransferWatch*>(context);
    if (isCancelled(watch.cancelled)) {
        watch.wasCancelled = true;
        return 1;
    }
    const auto now = Clock::now();
    if (now >= watch.deadline) {
        watch.timedOut = true;
        return 1;
    }
    if (downloaded + uploaded != watch.bytesMoved) {
        watch.bytesMoved = downloaded + uploaded;
        watch.lastMovement = now;
    } else if (now - watch.lastMovement >= watch.idleLimit) {
        watch.idledOut = true;
        return 1;
    }
    return 0;
}

// Where the body of an answer goes: into the response, up to the request's bound, or, for a
// 2xx answer, to the caller's sink.
struct BodyReceiver {
    CURL* curl;
    AnswerBody* body;
    const HTTPBodySink* successBody;
    std::exception_ptr sinkError;
    bool tooLarge = false;
};

std::size_t onResponseData(char* data, std::size_t size, std::size_t count, void* context) {
    auto& receiver = *static_cast<BodyReceiver*>(context);
    const std::size_t length = size * count;
    long status = 0;
    curl_easy_getinfo(receiver.curl, CURLINFO_RESPONSE_CODE, &status);
    if (!*receiver.successBody || status < 200 || status > 299) {
        curl_off_t announced = -1;
        curl_easy_getinfo(receiver.curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
        const bool announcedTooLarge =
            announced > 0 && static_cast<std::uint64_t>(announced) > receiver.body->bound();
        if (announcedTooLarge || !receiver.body->append(std::string_view(data, length))) {
            receiver.tooLarge = true;
            return 0; // any other count than the one given ends the transfer
        }
        return length;
    }
    try {
        (*receiver.successBody)(std::string_view(data, length));
    } catch (...) {
        receiver.sinkError = std::current_exception();
        return 0;
    }
    return length;
}

std::string describeDuration(std::chrono::milliseconds duration) {
    const auto count = duration.count();
    const auto unit = [](long long amount, const char* one) {
        return std::to_string(amount) + " " + one + (amount == 1 ? "" : "s");
    };
    if (count % 60'000 == 0) {
        return unit(count / 60'000, "minute");
    }
    if (count % 1000 == 0) {
        return unit(count / 1000, "second");
    }
    return unit(count, "millisecond");
}

std::string describeSize(std::size_t bytes) {
    constexpr std::size_t mebibyte = 1024 * 1024;
    if (bytes % mebibyte == 0) {
        return std::to_string(bytes / mebibyte) + " MiB";
    }
    if (bytes % 1024 == 0) {
        return std::to_string(bytes / 1024) + " KiB";
    }
    return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
}

// Runs the transfer set up on the handle to its end, as curl_easy_perform does.
CURLcode perform(CURL* curl) {
    const std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi) {
        throw TransportError("The HTTP client could not be started.");
    }
    CURLMcode failure = curl_multi_add_handle(multi.get(), curl);
    for (int running = 1; failure == CURLM_OK && running > 0;) {
        failure = curl_multi_perform(multi.get(), &running);
        if (failure == CURLM_OK && running > 0) {
            failure = curl_multi_poll(multi.get(), nullptr, 0, watchIntervalMs, nullptr);
        }
    }
    CURLcode result = CURLE_OK;
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE) {
            result = message->data.result;
        }
    }
    curl_multi_remove_handle(multi.get(), curl);
    if (failure != CURLM_OK) {
        throw TransportError(std::string("The HTTP client failed: ") +
                             curl_multi_strerror(failure));
    }
    return result;
}

// One request on the way to its answer: the first, or one that a redirect asks for. The body
// stays where the caller keeps it.
struct Hop {
    std::string method;
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    const std::string* body = nullptr;
};

HeaderList headerList(const Hop& hop) {
    HeaderList list;
    const auto append = [&](const std::string& line) {
        curl_slist* extended = curl_slist_append(list.get(), line.c_str());
        if (!extended) {
            throw std::bad_alloc();
        }
        list.release();
        list.reset(extended);
    };
    for (const auto& [name, value] : hop.headers) {
        // libcurl drops a header written "Name: " with nothing after it; "Name;" sends it empty.
        append(value.empty() ? name + ";" : name + ": " + value);
    }
    // Headers that libcurl would add of its own accord.
    append("Accept:");
    append("Expect:");
    return list;
}

bool isNamed(const std::string& name, const char* wanted) {
    return strcasecmp(name.c_str(), wanted) == 0;
}

void removeHeaders(Hop& hop, std::initializer_list<const char*> names) {
    std::erase_if(hop.headers, [&](const auto& header) {
        return std::any_of(names.begin(), names.end(),
                           [&](const char* name) { return isNamed(header.first, name); });
    });
}

std::optional<std::string> redirectTarget(CURL* curl, long status) {
    if (status != 301 && status != 302 && status != 303 && status != 307 && status != 308) {
        return std::nullopt;
    }
    char* target = nullptr;
    curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &target);
    return target ? std::optional<std::string>(target) : std::nullopt;
}

// The request of the next hop, as browsers make it: 303, and 301 or 302 after a POST, ask
// for the target with GET and no body. Credentials travel only to the origin they were
// meant for.
void redirect(Hop& hop, long status, std::string target, const std::string& firstURL) {
    if ((status == 303 && hop.method != "HEAD") ||
        ((status == 301 || status == 302) && hop.method == "POST")) {
        hop.method = "GET";
        hop.body = nullptr;
        removeHeaders(hop, {"Content-Type"});
    }
    hop.url = std::move(target);
    if (!RequestURL::isSameOrigin(hop.url, firstURL)) {
        removeHeaders(hop, {"Authorization", "x-api-key"});
    }
}

struct HopAnswer {
    HTTPResponse response;
    std::optional<std::string> redirectTarget;
};

// One request over the handle, with no redirect followed.
HopAnswer sendOnce(CURL* curl, const Hop& hop, const HTTPRequest& request,
                   Clock::time_point deadline, const HTTPSession& session,
                   const std::atomic<bool>* cancelled, const HTTPBodySink& successBody) {
    curl_easy_reset(curl);
    const HeaderList headers = headerList(hop);
    AnswerBody body(request.maxAnswerBytes);
    TransferWatch watch{session.idleLimit, deadline, cancelled};
    BodyReceiver receiver{curl, &body, &successBody, nullptr};
    char errorText[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, hop.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // A proxy would see the token of a plain-http loopback request.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "localhost,127.0.0.0/8,::1");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(session.idleLimit.count()));
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, onTransferProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &watch);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onResponseData);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &receiver);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    if (hop.body) {
        // The body is sent from where it lies, never copied.
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(hop.body->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, hop.body->data());
    }
    if (hop.method != "GET" && !(hop.method == "POST" && hop.body)) {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    }

    const CURLcode result = perform(curl);
    if (receiver.sinkError) {
        std::rethrow_exception(receiver.sinkError);
    }
    if (receiver.tooLarge) {
        throw TransportError("The backend's answer is larger than " +
                             describeSize(request.maxAnswerBytes) + "; it was not read.");
    }
    if (result == CURLE_ABORTED_BY_CALLBACK && watch.idledOut) {
        throw TransportError("The backend request was given up: nothing was sent or received "
                             "for " +
                             describeDuration(session.idleLimit) + ".");
    }
    if (result == CURLE_ABORTED_BY_CALLBACK && watch.timedOut) {
        throw TransportError("The backend request was given up: it did not end within " +
                             describeDuration(request.timeLimit) + ".");
    }
    if (result == CURLE_ABORTED_BY_CALLBACK && watch.wasCancelled) {
        throw cancellation();
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // libcurl reports an answer that is not HTTP (HTTP/0.9 or an unknown version) as an
    // unsupported protocol.
    if (result == CURLE_WEIRD_SERVER_REPLY ||
        (result == CURLE_UNSUPPORTED_PROTOCOL && status == 0)) {
        throw BackendError::invalidResponse();
    }
    if (result != CURLE_OK) {
        const std::string detail = errorText[0] ? errorText : curl_easy_strerror(result);
        throw TransportError("The backend could not be reached: " + detail);
    }
    if (status <= 0) {
        throw BackendError::invalidResponse();
    }
    HTTPResponse response{static_cast<int>(status), std::move(body).take()};
    return {std::move(response), redirectTarget(curl, status)};
}

} // namespace

HTTPResponse sendHTTPRequest(const HTTPRequest& request, const HTTPSession& session,
                             const std::atomic<bool>* cancelled, const HTTPBodySink& successBody) {
    if (!RequestURL::isSecureTarget(request.url)) {
        throw BackendError::insecureURL();
    }
    const auto deadline = Clock::now() + request.timeLimit;
    initializeCurlOnce();
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) {
        throw TransportError("The HTTP client could not be started.");
    }
    // Redirects are followed here rather than by libcurl, which would carry every header
    // but "Authorization" to any origin.
    Hop hop{request.method, request.url, request.headers, request.body ? &*request.body : nullptr};
    for (int redirects = 0;; ++redirects) {
        if (isCancelled(cancelled)) {
            throw cancellation();
        }
        HopAnswer answer =
            sendOnce(handle.get(), hop, request, deadline, session, cancelled, successBody);
        auto& target = answer.redirectTarget;
        if (!target) {
            return std::move(answer.response);
        }
        if (redirects == maxRedirects) {
            throw TransportError("The backend could not be reached: it redirected the request " +
                                 std::to_string(maxRedirects) + " times.");
        }
        // Every hop meets the base URL's rule, or the request (its body too) would travel in
        // clear to another computer.
        if (!RequestURL::isSecureTarget(*target)) {
            throw TransportError(
                strncasecmp(target->c_str(), "http://", 7) == 0
                    ? "The backend redirected the request to plain http on another computer; "
                      "it was not followed."
                    : "The backend redirected the request to a URL that is neither http nor "
                      "https; it was not followed.");
        }
        redirect(hop, answer.response.status, std::move(*target), request.url);
    }
}

void cancelAllRequests() {
    allRequestsCancelled = true;
}

void resumeAllRequests() {
    allRequestsCancelled = false;
}

bool isHeaderSafe(std::string_view value) {
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

} // namespace ostrel
