/*
 * Decodes the fields of one JSON object of a backend answer by type, and turns every absent, null,
 * mistyped or malformed value into a DecodingError that names the dotted key path of the field.
 * Each typed accessor first finds the key, then lets required or optional decide how absence and
 * null are treated, and then hands the value to a free decoder that checks its type and form. The
 * reader keeps only a reference to the object, so the JSON must outlive the reader. Nested readers
 * built by the header's record and list templates extend the path, as in "bugs[2].id".
 */
#include "Backend/WireObjectReader.h"

#include "Common/URLText.h"

#include <cmath>
#include <limits>

namespace ostrel {
namespace {

using Kind = DecodingError::Kind;

// Only JSON strings pass; a number or boolean is never converted to text.
std::string decodeText(const nlohmann::json& value, const std::string& path) {
    if (!value.is_string()) {
        throw DecodingError(Kind::typeMismatch, path,
                            std::string("expected string, found ") + value.type_name());
    }
    return value.get<std::string>();
}

std::int64_t decodeInteger(const nlohmann::json& value, const std::string& path) {
    // nlohmann stores a parsed non-negative integer as unsigned, so this branch mostly takes
    // negative numbers.
    if (value.is_number_integer() && !value.is_number_unsigned()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_unsigned()) {
        const auto number = value.get<std::uint64_t>();
        // Unsigned values above INT64_MAX, such as 9223372036854775808, skip this return and reach
        // the dataCorrupted throw below.
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(number);
        }
    } else if (value.is_number_float()) {
        // A whole number written with a fraction or an exponent ("3.0", "1e3") still fits.
        const double number = value.get<double>();
        // The range is -2^63 inclusive to 2^63 exclusive, because 2^63 itself does not fit: 3.0
        // gives 3, 2.5 fails the trunc test, 1e19 fails the bound, and NaN fails because
        // trunc(NaN) never equals NaN.
        if (std::trunc(number) == number && number >= -0x1p63 && number < 0x1p63) {
            return static_cast<std::int64_t>(number);
        }
    } else {
        // A non-number is a typeMismatch, while a number that cannot be a whole int64 counts as
        // dataCorrupted.
        throw DecodingError(Kind::typeMismatch, path,
                            std::string("expected number, found ") + value.type_name());
    }
    throw DecodingError(Kind::dataCorrupted, path,
                        "The number " + value.dump() + " is not a 64-bit whole number.");
}

Uuid decodeUuid(const nlohmann::json& value, const std::string& path) {
    const std::string text = decodeText(value, path);
    if (auto uuid = Uuid::parse(text)) {
        return *uuid;
    }
    // A non-string has already failed as typeMismatch inside decodeText, so only an unparsable
    // string reaches this throw.
    throw DecodingError(Kind::dataCorrupted, path, "Invalid UUID: " + text);
}

TimePoint decodeDate(const nlohmann::json& value, const std::string& path) {
    const std::string text = decodeText(value, path);
    if (auto time = iso8601::parse(text)) {
        return *time;
    }
    throw DecodingError(Kind::dataCorrupted, path, "Invalid ISO-8601 date: " + text);
}

std::string decodeURL(const nlohmann::json& value, const std::string& path) {
    std::string text = decodeText(value, path);
    if (!isWireURL(text)) {
        // The text itself stays out of the message: such links may carry access signatures.
        throw DecodingError(Kind::dataCorrupted, path, "Invalid URL.");
    }
    return text;
}

} // namespace

bool isWireURL(const std::string& text) {
    // std::string can hold embedded NULs, which URLText would not see, so they are rejected before
    // the absolute-URL check.
    return text.find('\0') == std::string::npos && URLText::isAbsoluteURL(text);
}

WireObjectReader::WireObjectReader(const nlohmann::json& json, std::string keyPath)
    : object_(json), keyPath_(std::move(keyPath)) {
    if (json.is_null()) {
        // A null object is reported as a missing value, and any other non-object as a type
        // mismatch.
        throw DecodingError(Kind::valueNotFound, keyPath_, "expected object, found null");
    }
    if (!json.is_object()) {
        throwTypeMismatch(keyPath_, "object", json);
    }
}

std::string WireObjectReader::pathOf(std::string_view key) const {
    // The root path is empty, so a key read there gives "id" rather than ".id"; with keyPath "bug"
    // and key "title" the result is "bug.title".
    return keyPath_.empty() ? std::string(key) : keyPath_ + "." + std::string(key);
}

const nlohmann::json* WireObjectReader::find(std::string_view key) const {
    const auto found = object_.find(key);
    // The pointer refers into object_ and is valid only as long as that JSON lives.
    return found == object_.end() ? nullptr : &*found;
}

// Absence gives keyNotFound and null gives valueNotFound; the type of a present value is left for
// the caller's decoder to check.
const nlohmann::json& WireObjectReader::required(std::string_view key, const char* expected) const {
    const nlohmann::json* value = find(key);
    if (value == nullptr) {
        throw DecodingError(Kind::keyNotFound, pathOf(key), "key not found");
    }
    if (value->is_null()) {
        throw DecodingError(Kind::valueNotFound, pathOf(key),
                            std::string("expected ") + expected + ", found null");
    }
    return *value;
}

const nlohmann::json* WireObjectReader::optional(std::string_view key) const {
    const nlohmann::json* value = find(key);
    // Absent and null both give nullptr, but a present value of the wrong type still fails in the
    // decoder.
    return value == nullptr || value->is_null() ? nullptr : value;
}

void WireObjectReader::throwTypeMismatch(const std::string& path, const char* expected,
                                         const nlohmann::json& found) {
    throw DecodingError(Kind::typeMismatch, path,
                        std::string("expected ") + expected + ", found " + found.type_name());
}

std::string WireObjectReader::text(std::string_view key) const {
    return decodeText(required(key, "string"), pathOf(key));
}

std::optional<std::string> WireObjectReader::optionalText(std::string_view key) const {
    const auto* value = optional(key);
    return value ? std::optional(decodeText(*value, pathOf(key))) : std::nullopt;
}

std::int64_t WireObjectReader::integer(std::string_view key) const {
    return decodeInteger(required(key, "number"), pathOf(key));
}

std::optional<std::int64_t> WireObjectReader::optionalInteger(std::string_view key) const {
    const auto* value = optional(key);
    return value ? std::optional(decodeInteger(*value, pathOf(key))) : std::nullopt;
}

Uuid WireObjectReader::uuid(std::string_view key) const {
    return decodeUuid(required(key, "string"), pathOf(key));
}

std::optional<Uuid> WireObjectReader::optionalUuid(std::string_view key) const {
    const auto* value = optional(key);
    return value ? std::optional(decodeUuid(*value, pathOf(key))) : std::nullopt;
}

TimePoint WireObjectReader::date(std::string_view key) const {
    return decodeDate(required(key, "string"), pathOf(key));
}

std::optional<std::string> WireObjectReader::optionalURL(std::string_view key) const {
    const auto* value = optional(key);
    return value ? std::optional(decodeURL(*value, pathOf(key))) : std::nullopt;
}

JSONValue WireObjectReader::jsonValueAllowingNull(std::string_view key) const {
    // This goes through find rather than required, so a JSON null reaches JSONValue::fromJson and
    // becomes the null value, while a missing key still fails.
    const nlohmann::json* value = find(key);
    if (value == nullptr) {
        throw DecodingError(Kind::keyNotFound, pathOf(key), "key not found");
    }
    return JSONValue::fromJson(*value);
}

std::optional<JSONValue> WireObjectReader::optionalJSONValue(std::string_view key) const {
    const auto* value = optional(key);
    return value ? std::optional(JSONValue::fromJson(*value)) : std::nullopt;
}

} // namespace ostrel
