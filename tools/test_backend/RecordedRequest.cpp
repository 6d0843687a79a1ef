/*
 * Turns a RecordedRequest into its JSON log entry and finds its headers by name without regard to
 * case. Header names and values, method, path, query and multipart names go through
 * replacingInvalidUtf8. Bodies go through bytesJSON, which keeps valid UTF-8 as text and
 * base64-encodes anything else. A body whose Content-Type yields a multipart boundary and which
 * parses is listed part by part; otherwise it is logged whole.
 */
#include "test_backend/RecordedRequest.h"

#include "Common/Unicode.h"
#include "test_backend/Base64.h"
#include "test_backend/MultipartParts.h"

#include <strings.h>

namespace ostrel::testing {
namespace {

// Bytes as JSON: their size, and the text itself when it is UTF-8, else its base64.
nlohmann::json bytesJSON(std::string_view bytes) {
    nlohmann::json value = {{"size", bytes.size()}};
    if (unicode::isValidUtf8(bytes)) {
        value["text"] = std::string(bytes);
    } else {
        value["base64"] = base64Encoded(bytes);
    }
    return value;
}

} // namespace

// Linear scan, so the first matching header wins. The size check comes first, so strncasecmp
// compares whole names and "Content-Type" never matches a longer name that begins with it.
std::optional<std::string> RecordedRequest::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key.size() == name.size() && strncasecmp(key.data(), name.data(), name.size()) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

nlohmann::json RecordedRequest::toJson() const {
    // Header lines, paths and queries are logged readable; a stray invalid byte there shows
    // as U+FFFD.
    nlohmann::json headerList = nlohmann::json::array();
    for (const auto& [key, value] : headers) {
        headerList.push_back(
            {unicode::replacingInvalidUtf8(key), unicode::replacingInvalidUtf8(value)});
    }
    nlohmann::json bodyJSON = bytesJSON(body);
    // A missing Content-Type gives "", which has no boundary. A body that does not parse as
    // multipart keeps the whole-body form set above.
    if (const auto boundary = multipartBoundary(header("Content-Type").value_or(""))) {
        if (const auto parts = parseMultipart(body, *boundary)) {
            // "size" here is the whole raw body; each part then carries its own size from
            // bytesJSON.
            bodyJSON = {{"size", body.size()}, {"parts", nlohmann::json::array()}};
            for (const auto& part : *parts) {
                nlohmann::json partJSON = bytesJSON(part.content);
                partJSON["name"] = unicode::replacingInvalidUtf8(part.name);
                if (part.filename) {
                    partJSON["filename"] = unicode::replacingInvalidUtf8(*part.filename);
                }
                if (part.contentType) {
                    partJSON["content_type"] = unicode::replacingInvalidUtf8(*part.contentType);
                }
                bodyJSON["parts"].push_back(std::move(partJSON));
            }
        }
    }
    nlohmann::json entry = {{"time", iso8601::formatMilliseconds(receivedAt)},
                            {"method", unicode::replacingInvalidUtf8(method)},
                            {"path", unicode::replacingInvalidUtf8(path)},
                            {"query", unicode::replacingInvalidUtf8(query)},
                            {"route", route},
                            {"headers", std::move(headerList)},
                            {"status", status},
                            {"body", std::move(bodyJSON)}};
    // The key is left out for a request that was answered, so readers must treat its absence as
    // false.
    if (dropped) {
        entry["dropped"] = true;
    }
    return entry;
}

} // namespace ostrel::testing
