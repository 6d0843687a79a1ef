#pragma once

#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ostrel {

// Why an answer of the backend could not be read as the record it should hold. Nothing of a
// failed answer survives: the whole decode fails.
class DecodingError : public std::runtime_error {
public:
    enum class Kind {
        keyNotFound,   // a required key is absent
        valueNotFound, // JSON null where a value is required
        typeMismatch,  // a value of another JSON type
        dataCorrupted, // malformed text (date, UUID, URL), an unfit number, or a body that is no
                       // JSON
    };

    // `keyPath` is the path of the offending value, such as "bugs[2].app_name" (empty for the
    // whole body); `description` says what was wrong with it.
    DecodingError(Kind kind, std::string keyPath, std::string description);

    Kind kind() const { return kind_; }
    const std::string& keyPath() const { return keyPath_; }
    // What was wrong, without the key path: for a rejected date "Invalid ISO-8601 date: " and the
    // text as received.
    const std::string& description() const { return description_; }

private:
    Kind kind_;
    std::string keyPath_;
    std::string description_;
};

// Parses a response body as JSON. An empty body or one that is not JSON is a dataCorrupted
// error.
nlohmann::json parseBackendBody(std::string_view body);

// Decodes a whole response body as the record T, one of the wire records, failing as
// parseBackendBody and T::fromJson do.
template <typename T> T decodeBackendBody(std::string_view body);

} // namespace ostrel
