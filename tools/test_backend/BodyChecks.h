#pragma once

#include "Common/Unicode.h"
#include "test_backend/MultipartParts.h"

#include <algorithm>
#include <nlohmann/json.hpp>

// The checks that the bug and comment routes share on what a request body holds.
namespace ostrel::testing {

constexpr const char* attachmentPartError =
    "an attachment needs a UTF-8 file name and content type";

// The key is absent, or present with a value of the kind.
inline bool absentOr(const nlohmann::json& object, const char* key,
                     bool (nlohmann::json::*isKind)() const noexcept) {
    const auto found = object.find(key);
    return found == object.end() || ((*found).*isKind)();
}

// A JSON object whose every value is a text.
inline bool isStringMap(const nlohmann::json& value) {
    return value.is_object() &&
           std::all_of(value.begin(), value.end(),
                       [](const nlohmann::json& member) { return member.is_string(); });
}

// An "attachments" part that names its file, with a file name and content type in UTF-8.
inline bool isValidAttachmentPart(const MultipartPart& part) {
    return part.filename && unicode::isValidUtf8(*part.filename) &&
           unicode::isValidUtf8(part.contentType.value_or(""));
}

} // namespace ostrel::testing
