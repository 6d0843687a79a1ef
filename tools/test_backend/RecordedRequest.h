#pragma once

#include "Common/DateTime.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ostrel::testing {

// One request as the backend received it, before any decoding, and how it was answered.
struct RecordedRequest {
    TimePoint receivedAt;
    std::string method;
    std::string path;  // percent-encoding kept, as sent
    std::string query; // without "?", percent-encoding kept
    std::string route; // e.g. "GET /v1/bugs/{id}"; empty for a path the API does not know
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body; // every byte as received
    int status = 0;   // the answer's status; 0 while unanswered, and for a dropped connection
    bool dropped = false;

    // The first header of that name, compared without regard to case.
    std::optional<std::string> header(std::string_view name) const;

    // The log form, one JSON object: "time", "method", "path", "query", "route", "headers"
    // (a list of [name, value]), "status", "dropped" when true, and "body": {"size", then
    // "text" when the bytes are UTF-8, else "base64"}. A multipart body gives its "size" and
    // its "parts" instead, each with "name", "filename" and "content_type" when present,
    // "size" and "text" or "base64".
    nlohmann::json toJson() const;
};

} // namespace ostrel::testing
