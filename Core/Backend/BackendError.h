#pragma once

#include <stdexcept>
#include <string>

namespace ostrel {

// A failure of the backend client itself: a request it refuses to send, or an answer that
// is not a success. `what()` is the text shown to the user.
class BackendError : public std::runtime_error {
public:
    enum class Kind {
        invalidURL,
        invalidResponse,
        server,
        // Refused before sending: the admin token would travel without TLS.
        insecureURL,
        // Refused before sending: a header value would break the request apart.
        invalidHeaderValue,
        // Refused before sending: an empty bug id would name the bug collection instead.
        emptyBugID,
    };

    static BackendError invalidURL() { return BackendError(Kind::invalidURL, 0, {}, {}); }
    static BackendError invalidResponse() { return BackendError(Kind::invalidResponse, 0, {}, {}); }
    static BackendError server(int status, std::string body) {
        return BackendError(Kind::server, status, std::move(body), {});
    }
    static BackendError insecureURL() { return BackendError(Kind::insecureURL, 0, {}, {}); }
    // `valueName` names the value for the user ("admin token"); the value itself is never shown.
    static BackendError invalidHeaderValue(std::string valueName) {
        return BackendError(Kind::invalidHeaderValue, 0, {}, std::move(valueName));
    }
    static BackendError emptyBugID() { return BackendError(Kind::emptyBugID, 0, {}, {}); }

    Kind kind() const { return kind_; }
    // For `server`: the HTTP status and the response body (empty when it was not UTF-8).
    int status() const { return status_; }
    const std::string& body() const { return body_; }
    const std::string& valueName() const { return valueName_; }

    friend bool operator==(const BackendError& a, const BackendError& b) {
        return a.kind_ == b.kind_ && a.status_ == b.status_ && a.body_ == b.body_ &&
               a.valueName_ == b.valueName_;
    }

private:
    BackendError(Kind kind, int status, std::string body, std::string valueName);

    Kind kind_;
    int status_;
    std::string body_;
    std::string valueName_;
};

} // namespace ostrel
