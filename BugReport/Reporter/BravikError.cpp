/*
 * Builds the two texts of a BravikError. describe produces the user-facing message, which is
 * stored as what() at construction, and caseDescription produces a compact log form that names the
 * kind and its payload. quoted escapes each payload so that the log form stays on one line.
 */
#include "Reporter/BravikError.h"

namespace bravik {
namespace {

// Each kind reads only the parameters it needs: status and body for server, valueName for
// invalidHeaderValue.
std::string describe(BravikError::Kind kind, int status, const std::string& body,
                     const std::string& valueName) {
    using Kind = BravikError::Kind;
    switch (kind) {
    case Kind::server:
        // Status 503 and body "busy" give "Bravik backend error (503): busy"; the body goes in
        // unescaped.
        return "Bravik backend error (" + std::to_string(status) + "): " + body;
    case Kind::missingIdentity:
        return "Bravik could not determine a bundle id or API key for this app.";
    case Kind::invalidResponse:
        return "Invalid response from Bravik backend.";
    case Kind::missingEndpoint:
        return "Bravik has no backend endpoint configured, so the report was not sent.";
    case Kind::unsafeEndpoint:
        return "The Bravik endpoint must be an https URL, or http to this computer, so the report "
               "was not sent.";
    case Kind::invalidHeaderValue:
        return "The Bravik " + valueName +
               " contains a carriage return, line feed or NUL character, so the report was not "
               "sent.";
    }
    // Reached only by a Kind value outside the enumerators, which then gets an empty message.
    return {};
}

// The text in double quotes, with what would break the line or the quotes escaped.
std::string quoted(const std::string& text) {
    // A text a"b followed by a line break becomes "a\"b\n", with the break written as backslash
    // and n.
    std::string result = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            result += "\\\"";
            break;
        case '\\':
            result += "\\\\";
            break;
        case '\n':
            result += "\\n";
            break;
        case '\r':
            result += "\\r";
            break;
        case '\0':
            result += "\\0";
            break;
        default:
            result += c;
        }
    }
    return result + "\"";
}

} // namespace

// The base is initialized before the members, so describe reads body and valueName before they are
// moved out.
BravikError::BravikError(Kind kind, int status, std::string body, std::string valueName)
    : std::runtime_error(describe(kind, status, body, valueName)), kind_(kind), status_(status),
      body_(std::move(body)), valueName_(std::move(valueName)) {}

BravikError BravikError::server(int status, std::string body) {
    return BravikError(Kind::server, status, std::move(body));
}

BravikError BravikError::invalidHeaderValue(std::string valueName) {
    // Status 0 and an empty body, because only the name of the value is kept.
    return BravikError(Kind::invalidHeaderValue, 0, {}, std::move(valueName));
}

std::string BravikError::caseDescription() const {
    switch (kind_) {
    case Kind::server:
        // A body of two lines comes out as one quoted line, with the break written as \n.
        return "server(status: " + std::to_string(status_) + ", body: " + quoted(body_) + ")";
    case Kind::missingIdentity:
        return "missingIdentity";
    case Kind::invalidResponse:
        return "invalidResponse";
    case Kind::missingEndpoint:
        return "missingEndpoint";
    case Kind::unsafeEndpoint:
        return "unsafeEndpoint";
    case Kind::invalidHeaderValue:
        return "invalidHeaderValue(" + quoted(valueName_) + ")";
    }
    return {};
}

} // namespace bravik
