#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel {

// Forming the URLs of the backend's REST API from the base URL the user entered.
namespace RequestURL {

// The text percent-encoded so that it is exactly one path segment: everything but ASCII
// letters, digits, "-", "_" and "~" is encoded, "/" and "." included, so no id can climb
// to another route.
std::string pathSegment(std::string_view text);

// "name=value" items joined by "&", names and values percent-encoded like path segments.
std::string query(const std::vector<std::pair<std::string, std::string>>& items);

// Whether the host names this computer: "localhost", an address in 127.0.0.0/8, or ::1
// (with or without brackets).
bool isLoopbackHost(std::string_view host);

// Whether a request may go to the URL: https, or plain http to a loopback host. The rule
// for the base URL and for every redirect.
bool isSecureTarget(std::string_view url);

// Whether the two URLs have one origin: the same scheme, host and port (a missing port is the
// scheme's default), without regard to case. False when either cannot be read.
bool isSameOrigin(std::string_view first, std::string_view second);

// The base URL's path prefix followed by the endpoint path (already encoded, beginning with
// "/v1/") and the query. Throws BackendError: invalidURL when the base URL cannot be read,
// insecureURL when it is not https and not plain http to a loopback host.
std::string make(std::string_view baseURL, std::string_view endpointPath,
                 std::string_view encodedQuery = {});

} // namespace RequestURL
} // namespace ostrel
