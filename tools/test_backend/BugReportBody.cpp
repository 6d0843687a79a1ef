/*
 * Turns the body of a new bug's request into its fields and files, or into the message for a 400.
 * readBugReportBody picks the reader by whether Content-Type names a multipart boundary. fromJSON
 * copies the known keys as they are, and fromMultipart checks each part as it reads it. Both
 * results then pass the same checks on the title and the field types. A multipart result can fail
 * only the title check, since its parts are stored as texts and its metadata was already checked.
 */
#include "test_backend/BugReportBody.h"

#include "Common/DateTime.h"
#include "Common/Unicode.h"
#include "test_backend/BodyChecks.h"
#include "test_backend/MultipartParts.h"

#include <algorithm>
#include <array>
#include <string_view>

namespace ostrel::testing {
namespace {

using json = nlohmann::json;
using Result = std::variant<BugReportBody, std::string>;

// Part names stored as text fields once their content is UTF-8; "logs" is read the same way, and
// "metadata" and "attachments" have their own branches.
constexpr std::array<std::string_view, 7> reportTextParts = {
    "title", "description", "reporter", "app_version", "os_version", "device_model", "occurred_at"};

Result fromJSON(const std::string& text) {
    // Parsing does not throw: text that is not JSON gives a discarded value, which is no object
    // and gets the same message.
    json body = json::parse(text, nullptr, false);
    if (!body.is_object()) {
        return std::string("the body must be a JSON object");
    }
    BugReportBody report;
    // Only these five keys are kept, so a JSON body's "app_version" or "occurred_at" is dropped;
    // readBugReportBody checks their types.
    for (const char* key : {"title", "description", "reporter", "logs", "metadata"}) {
        if (body.contains(key)) {
            report.fields[key] = std::move(body[key]);
        }
    }
    return report;
}

Result fromMultipart(std::string_view text, std::string_view boundary) {
    auto parts = parseMultipart(text, boundary);
    if (!parts) {
        return std::string("malformed multipart body");
    }
    BugReportBody report;
    for (auto& part : *parts) {
        const bool isText = std::find(reportTextParts.begin(), reportTextParts.end(), part.name) !=
                            reportTextParts.end();
        if (part.name == "attachments") {
            // An attachment needs a file name; a missing content type becomes
            // "application/octet-stream" below.
            if (!isValidAttachmentPart(part)) {
                return std::string(attachmentPartError);
            }
            report.files.push_back({*part.filename,
                                    part.contentType.value_or("application/octet-stream"),
                                    std::move(part.content)});
        } else if (part.name == "metadata") {
            // Unparsable metadata becomes a discarded value, which isStringMap refuses.
            json metadata = json::parse(part.content, nullptr, false);
            if (!isStringMap(metadata)) {
                return std::string("metadata must be a JSON object of texts");
            }
            report.fields["metadata"] = std::move(metadata);
        } else if (isText || part.name == "logs") {
            if (!unicode::isValidUtf8(part.content)) {
                return part.name + " must be UTF-8 text";
            }
            report.fields[part.name] = std::move(part.content);
        }
    }
    // "occurred_at" can only come from a text part here, so it holds a string when present.
    if (report.fields.contains("occurred_at") &&
        !iso8601::parse(report.fields["occurred_at"].get<std::string>())) {
        return std::string("occurred_at must be an ISO-8601 time");
    }
    return report;
}

} // namespace

std::variant<BugReportBody, std::string> readBugReportBody(const RecordedRequest& request) {
    // Without a boundary, including when there is no Content-Type header, the body is read as
    // JSON.
    const auto boundary = multipartBoundary(request.header("Content-Type").value_or(""));
    Result result = boundary ? fromMultipart(request.body, *boundary) : fromJSON(request.body);
    auto* report = std::get_if<BugReportBody>(&result);
    // A reader's message is returned unchanged.
    if (!report) {
        return result;
    }
    const json& fields = report->fields;
    // The title must be present and a string; an empty string passes.
    if (!fields.contains("title") || !fields["title"].is_string()) {
        return std::string("title required");
    }
    if (!absentOr(fields, "description", &json::is_string) ||
        !absentOr(fields, "reporter", &json::is_string) ||
        !absentOr(fields, "logs", &json::is_string) ||
        (fields.contains("metadata") && !isStringMap(fields["metadata"]))) {
        return std::string(
            "description, reporter and logs must be texts, metadata an object of texts");
    }
    return result;
}

} // namespace ostrel::testing
