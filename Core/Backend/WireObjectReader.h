#pragma once

#include "Backend/JSONValue.h"
#include "Backend/WireDecoding.h"
#include "Common/DateTime.h"
#include "Common/Uuid.h"

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Whether a text is what a URL field of a wire record must hold: an absolute URL, with no NUL
// inside.
bool isWireURL(const std::string& text);

// Reads the fields of one JSON object of a backend answer strictly: a required field must be
// present and not null, an optional one may be absent or null, and a present value must be of
// the field's type. Every failure is a DecodingError naming the field's key path.
class WireObjectReader {
public:
    // Fails with typeMismatch when `json` is not an object.
    WireObjectReader(const nlohmann::json& json, std::string keyPath);

    std::string text(std::string_view key) const;
    std::optional<std::string> optionalText(std::string_view key) const;
    std::int64_t integer(std::string_view key) const;
    std::optional<std::int64_t> optionalInteger(std::string_view key) const;
    Uuid uuid(std::string_view key) const;
    std::optional<Uuid> optionalUuid(std::string_view key) const;
    TimePoint date(std::string_view key) const;
    // An absolute URL, kept as its text.
    std::optional<std::string> optionalURL(std::string_view key) const;
    // The key must be present; JSON null gives the null value.
    JSONValue jsonValueAllowingNull(std::string_view key) const;
    // Absent or JSON null gives nothing.
    std::optional<JSONValue> optionalJSONValue(std::string_view key) const;

    template <typename Record> Record record(std::string_view key) const {
        return Record::read(WireObjectReader(required(key, "object"), pathOf(key)));
    }

    template <typename Record> std::vector<Record> list(std::string_view key) const {
        const auto& array = required(key, "array");
        const std::string path = pathOf(key);
        if (!array.is_array()) {
            throwTypeMismatch(path, "array", array);
        }
        std::vector<Record> records;
        records.reserve(array.size());
        for (std::size_t index = 0; index < array.size(); ++index) {
            records.push_back(Record::read(
                WireObjectReader(array[index], path + "[" + std::to_string(index) + "]")));
        }
        return records;
    }

private:
    std::string pathOf(std::string_view key) const;
    const nlohmann::json* find(std::string_view key) const;
    // The present, non-null value of the key.
    const nlohmann::json& required(std::string_view key, const char* expected) const;
    // The value of the key, or null when it is absent or JSON null.
    const nlohmann::json* optional(std::string_view key) const;
    [[noreturn]] static void throwTypeMismatch(const std::string& path, const char* expected,
                                               const nlohmann::json& found);

    const nlohmann::json& object_;
    std::string keyPath_;
};

} // namespace ostrel
