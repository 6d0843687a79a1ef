#include "Backend/HTTPTransport.h"

#include "Backend/BackendError.h"
#include "Backend/RequestURL.h"
#include "Backend/TransportError.h"

#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace ostrel {
namespace {

struct EasyDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct HeaderListDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using HeaderList = std::unique_ptr<curl_slist, HeaderListDeleter>;

void initializeCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Watches a transfer: gives it up when no byte has moved for the idle limit, or when the
// caller cancelled it.
struct TransferWatch {
    std::chrono::milliseconds idleLimit;
    const std::atomic<bool>* cancelled;
    std::chrono::steady_clock::time_point lastMovement = std::chrono::steady_clock::now();
    curl_off_t bytesMoved = 0;
    bool idledOut = false;
    bool wasCancelled = false;
};

int onTransferProgress(void* context, curl_off_t, curl_off_t downloaded, curl_off_t,
                       curl_off_t uploaded) {
    auto& watch = *static_cast<TransferWatch*>(context);
    if (watch.cancelled && watch.cancelled->load()) {
        watch.wasCancelled = true;
        return 1;
    }
    const auto now = std::chrono::steady_clock::now();
    if (downloaded + uploaded != watch.bytesMoved) {
        watch.bytesMoved = downloaded + uploaded;
        watch.lastMovement = now;
    } else if (now - watch.lastMovement >= watch.idleLimit) {
        watch.idledOut = true;
        return 1;
    }
    return 0;
}

// Called on every hop before its request goes out: a redirect must meet the base URL's rule,
// or the request (its body too) would travel in clear to another computer.
struct HopCheck {
    CURL* curl;
    bool refused = false;
};

int onBeforeRequest(void* context, char*, char*, int, int) {
    auto& check = *static_cast<HopCheck*>(context);
    char* url = nullptr;
    curl_easy_getinfo(check.curl, CURLINFO_EFFECTIVE_URL, &url);
    if (url == nullptr || !RequestURL::isSecureTarget(url)) {
        check.refused = true;
        return CURL_PREREQFUNC_ABORT;
    }
    return CURL_PREREQFUNC_OK;
}

std::size_t onResponseData(char* data, std::size_t size, std::size_t count, void* context) {
    static_cast<std::string*>(context)->append(data, size * count);
    return size * count;
}

std::string describeIdleLimit(std::chrono::milliseconds limit) {
    if (limit.count() % 1000 == 0) {
        const auto seconds = limit.count() / 1000;
        return std::to_string(seconds) + (seconds == 1 ? " second" : " seconds");
    }
    return std::to_string(limit.count()) + " milliseconds";
}

HeaderList headerList(const HTTPRequest& request) {
    HeaderList list;
    const auto append = [&](const std::string& line) {
        curl_slist* extended = curl_slist_append(list.get(), line.c_str());
        if (!extended) {
            throw std::bad_alloc();
        }
        list.release();
        list.reset(extended);
    };
    for (const auto& [name, value] : request.headers) {
        append(name + ": " + value);
    }
    // Headers that libcurl would add of its own accord.
    append("Accept:");
    append("Expect:");
    return list;
}

} // namespace

HTTPResponse sendHTTPRequest(const HTTPRequest& request, const HTTPSession& session,
                             const std::atomic<bool>* cancelled) {
    initializeCurlOnce();
    std::unique_ptr<CURL, EasyDeleter> handle(curl_easy_init());
    if (!handle) {
        throw TransportError("The HTTP client could not be started.");
    }
    CURL* curl = handle.get();
    const HeaderList headers = headerList(request);
    HTTPResponse response;
    TransferWatch watch{session.idleLimit, cancelled};
    HopCheck hopCheck{curl};
    char errorText[CURL_ERROR_SIZE] = {};

    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, onBeforeRequest);
    curl_easy_setopt(curl, CURLOPT_PREREQDATA, &hopCheck);
    // The bearer token goes only to the origin it was meant for.
    curl_easy_setopt(curl, CURLOPT_UNRESTRICTED_AUTH, 0L);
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
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &response.body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
    if (request.body) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body->size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
    }
    if (request.method != "GET" && !(request.method == "POST" && request.body)) {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    const CURLcode result = curl_easy_perform(curl);
    if (result == CURLE_ABORTED_BY_CALLBACK && hopCheck.refused) {
        throw TransportError("The backend redirected the request to plain http on another "
                             "computer; it was not followed.");
    }
    if (result == CURLE_ABORTED_BY_CALLBACK && watch.idledOut) {
        throw TransportError("The backend request was given up: nothing was sent or received "
                             "for " +
                             describeIdleLimit(session.idleLimit) + ".");
    }
    if (result == CURLE_ABORTED_BY_CALLBACK && watch.wasCancelled) {
        throw TransportError("The backend request was cancelled.");
    }
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    // libcurl reports an answer that is not HTTP (HTTP/0.9 or an unknown version) as an
    // unsupported protocol; a refused redirect comes with the redirect's status.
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
    response.status = static_cast<int>(status);
    return response;
}

} // namespace ostrel
