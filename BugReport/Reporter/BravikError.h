#pragma once

#include <stdexcept>
#include <string>

namespace bravik {

// A report the library refused to send, or an answer that is not a stored report. `what()` is
// the text for the user. Failures of the connection itself come as the transport's errors.
class BravikError : public std::runtime_error {
public:
    enum class Kind {
        server,          // a status outside 200 to 299
        missingIdentity, // neither an API key nor a bundle id; nothing was sent
        invalidResponse, // the answer is not HTTP
        // Refused before sending:
        missingEndpoint,    // no backend is configured
        unsafeEndpoint,     // not https, and not plain http to this computer
        invalidHeaderValue, // a header value would break the request apart
    };

    // `body` is the answer's body as UTF-8 text (empty when it is not UTF-8).
    static BravikError server(int status, std::string body);
    static BravikError missingIdentity() { return BravikError(Kind::missingIdentity); }
    static BravikError invalidResponse() { return BravikError(Kind::invalidResponse); }
    static BravikError missingEndpoint() { return BravikError(Kind::missingEndpoint); }
    static BravikError unsafeEndpoint() { return BravikError(Kind::unsafeEndpoint); }
    // `valueName` names the value ("API key"); the value itself is never shown.
    static BravikError invalidHeaderValue(std::string valueName);

    Kind kind() const { return kind_; }
    int status() const { return status_; }
    const std::string& body() const { return body_; }

    // The case and its payload, as a log line names it: server(status: 500, body: "busy").
    std::string caseDescription() const;

private:
    explicit BravikError(Kind kind, int status = 0, std::string body = {},
                         std::string valueName = {});

    Kind kind_;
    int status_;
    std::string body_;
    std::string valueName_;
};

} // namespace bravik
