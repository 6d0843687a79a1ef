/*
 * Builds the user-facing message of a BackendError from its kind and details, once, at
 * construction.
 */
#include "Backend/BackendError.h"

namespace ostrel {
namespace {

std::string describe(BackendError::Kind kind, int status, const std::string& body,
                     const std::string& valueName) {
    using Kind = BackendError::Kind;
    switch (kind) {
    case Kind::invalidURL:
        return "Invalid backend URL.";
    case Kind::invalidResponse:
        return "The backend returned an invalid response.";
    case Kind::server:
        // A server error without a body, such as 404, reads 'The backend returned HTTP 404.'; when
        // there is a body, it follows a colon.
        if (body.empty()) {
            return "The backend returned HTTP " + std::to_string(status) + ".";
        }
        return "The backend returned HTTP " + std::to_string(status) + ": " + body;
    case Kind::insecureURL:
        return "The backend URL must use https; plain http is allowed only for this computer "
               "(localhost).";
    case Kind::invalidHeaderValue:
        return "The " + valueName +
               " contains a carriage return, line feed or NUL character and cannot be sent.";
    case Kind::emptyBugID:
        return "The bug id is empty.";
    }
    // Reached only by a value outside the listed kinds, which gets an empty message.
    return {};
}

} // namespace

// The base, and with it describe, runs before body and valueName are moved into the members, so
// the message sees their content.
BackendError::BackendError(Kind kind, int status, std::string body, std::string valueName)
    : std::runtime_error(describe(kind, status, body, valueName)), kind_(kind), status_(status),
      body_(std::move(body)), valueName_(std::move(valueName)) {}

} // namespace ostrel
