#pragma once

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

// Absolute URLs held as text, parsed and built with libcurl's URL API.
namespace ostrel::URLText {

// Whether the text parses as an absolute URL with a scheme.
bool isAbsoluteURL(const std::string& text);

// Whether the text is an absolute http or https URL with a host: the only links that the
// application opens or fetches when they come from outside.
bool isWebURL(const std::string& text);

// The URL with its path extended by the components, each percent-encoded as one segment and
// joined with single slashes whatever the base path ends with: "https://h/api/" and
// {"v1", "bugs"} give "https://h/api/v1/bugs". Nothing when the base is no absolute URL.
std::optional<std::string>
appendingPathComponents(const std::string& baseURL,
                        std::initializer_list<std::string_view> components);

} // namespace ostrel::URLText
