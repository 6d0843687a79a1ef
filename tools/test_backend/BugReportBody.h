#pragma once

#include "test_backend/RecordedRequest.h"

#include <nlohmann/json.hpp>
#include <string>
#include <variant>
#include <vector>

namespace ostrel::testing {

struct ReportedFile {
    std::string filename;
    std::string contentType;
    std::string bytes;
};

// What a new bug's request carries: its fields in the backend's keys ("title", and those of
// "description", "reporter", "logs", "metadata", "app_version", "os_version", "device_model"
// and "occurred_at" that were sent) and its attached files.
struct BugReportBody {
    nlohmann::json fields = nlohmann::json::object();
    std::vector<ReportedFile> files;
};

// Reads the body of "POST /v1/bugs": a JSON object, or a multipart report whose text parts are
// the fields, with "metadata" as JSON text, "logs" as a file of UTF-8 text and any number of
// "attachments" files. Parts of other names are ignored. What a real backend would refuse (no
// title, text that is not UTF-8, metadata that is no object of texts, an "occurred_at" that is
// no ISO-8601 time) gives the message of its 400 instead.
std::variant<BugReportBody, std::string> readBugReportBody(const RecordedRequest& request);

} // namespace ostrel::testing
