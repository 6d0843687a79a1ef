/*
 * Builds and inspects immutable JSON values held in one variant, with objects and arrays behind
 * shared pointers to const so that copies share them. `fromJson` converts a parsed nlohmann tree
 * recursively and turns every number into a double. Each typed accessor gives nothing or null when
 * the value holds another kind. Equality first compares kinds, then payloads, with strings
 * compared by canonical equivalence.
 */
#include "Backend/JSONValue.h"

#include "Common/Unicode.h"

#include <cmath>
#include <nlohmann/json.hpp>

namespace ostrel {

JSONValue JSONValue::object(Object members) {
    return JSONValue(Storage(std::make_shared<const Object>(std::move(members))));
}

JSONValue JSONValue::array(Array elements) {
    return JSONValue(Storage(std::make_shared<const Array>(std::move(elements))));
}

JSONValue JSONValue::string(std::string text) {
    return JSONValue(Storage(std::move(text)));
}
JSONValue JSONValue::number(double value) {
    return JSONValue(Storage(value));
}
JSONValue JSONValue::boolean(bool value) {
    return JSONValue(Storage(value));
}

JSONValue JSONValue::fromJson(const nlohmann::json& json) {
    switch (json.type()) {
    case nlohmann::json::value_t::null:
        return null();
    case nlohmann::json::value_t::boolean:
        return boolean(json.get<bool>());
    case nlohmann::json::value_t::number_integer:
        // Integers go through double, so magnitudes above 2^53 may round: 2^53 + 1 becomes 2^53.
        return number(static_cast<double>(json.get<std::int64_t>()));
    case nlohmann::json::value_t::number_unsigned:
        return number(static_cast<double>(json.get<std::uint64_t>()));
    case nlohmann::json::value_t::number_float:
        return number(json.get<double>());
    case nlohmann::json::value_t::string:
        return string(json.get<std::string>());
    case nlohmann::json::value_t::array: {
        Array elements;
        elements.reserve(json.size());
        for (const auto& element : json) {
            elements.push_back(fromJson(element));
        }
        return array(std::move(elements));
    }
    case nlohmann::json::value_t::object: {
        Object members;
        // The std::map keeps members sorted by key, so the order in the source text is not kept.
        for (const auto& [key, value] : json.items()) {
            members.emplace(key, fromJson(value));
        }
        return object(std::move(members));
    }
    case nlohmann::json::value_t::binary:
    case nlohmann::json::value_t::discarded:
        break;
    }
    // Binary and discarded values have no JSON counterpart, so they fall through to this type
    // error.
    throw nlohmann::json::type_error::create(302, "value is not a JSON value", &json);
}

JSONValue::Kind JSONValue::kind() const {
    // The indices follow the order of the Storage alternatives, with 0 (monostate) meaning null;
    // reordering Storage means changing this switch.
    switch (storage_.index()) {
    case 1:
        return Kind::object;
    case 2:
        return Kind::array;
    case 3:
        return Kind::string;
    case 4:
        return Kind::number;
    case 5:
        return Kind::boolean;
    default:
        return Kind::null;
    }
}

const JSONValue::Object* JSONValue::objectValue() const {
    // The pointer refers into shared storage and stays valid only while some JSONValue still holds
    // that storage.
    const auto* boxed = std::get_if<std::shared_ptr<const Object>>(&storage_);
    return boxed ? boxed->get() : nullptr;
}

const JSONValue::Array* JSONValue::arrayValue() const {
    const auto* boxed = std::get_if<std::shared_ptr<const Array>>(&storage_);
    return boxed ? boxed->get() : nullptr;
}

std::optional<std::string> JSONValue::stringValue() const {
    if (const auto* text = std::get_if<std::string>(&storage_)) {
        return *text;
    }
    return std::nullopt;
}

std::optional<bool> JSONValue::boolValue() const {
    if (const auto* value = std::get_if<bool>(&storage_)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<double> JSONValue::numberValue() const {
    if (const auto* value = std::get_if<double>(&storage_)) {
        return *value;
    }
    return std::nullopt;
}

std::optional<std::int64_t> JSONValue::intValue() const {
    const auto value = numberValue();
    // A fraction such as 2.5 fails here because trunc gives 2.0, and NaN fails because it never
    // equals itself. Infinities pass this test but fail the range test below.
    if (!value || std::trunc(*value) != *value) {
        return std::nullopt;
    }
    // 2^63 itself is exactly representable and already out of range.
    constexpr double limit = 9223372036854775808.0;
    // The lower bound is inclusive: -9223372036854775808.0 converts to the int64 minimum, while
    // +9223372036854775808.0 is refused.
    if (*value >= limit || *value < -limit) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(*value);
}

bool operator==(const JSONValue& a, const JSONValue& b) {
    if (a.kind() != b.kind()) {
        return false;
    }
    switch (a.kind()) {
    case JSONValue::Kind::null:
        return true;
    case JSONValue::Kind::boolean:
        // The kinds already match, so both optionals hold values.
        return *a.boolValue() == *b.boolValue();
    case JSONValue::Kind::number:
        // JSON 1 and 1.0 are both stored as the double 1.0, so they compare equal.
        return *a.numberValue() == *b.numberValue();
    case JSONValue::Kind::string:
        return unicode::canonicallyEqual(std::get<std::string>(a.storage_),
                                         std::get<std::string>(b.storage_));
    case JSONValue::Kind::array:
        return *a.arrayValue() == *b.arrayValue();
    case JSONValue::Kind::object:
        // Map equality walks the sorted pairs, which makes key order irrelevant. Keys themselves
        // compare byte for byte, not canonically.
        return *a.objectValue() == *b.objectValue();
    }
    return false;
}

} // namespace ostrel
