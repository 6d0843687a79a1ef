/*
 * Reads backend answers on a fast path through simdjson. A WireFastReader indexes one object's
 * fields, and its typed accessors either give exactly what the reference reader would or throw
 * Refused, which decodeFast turns into an empty result so the answer is read again the slow way.
 * One process-wide parser, made on first use and guarded by a mutex that is never destroyed, is
 * handed out with that lock held; the elements read point into its buffer, so they are valid only
 * while the lock is kept. Keys are matched by a packed tag before their text, scanning from the
 * end so a repeated key's last value wins.
 */
#include "Backend/WireFastReader.h"

#include "Backend/WireObjectReader.h"

#include <limits>

namespace ostrel {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;

// As deep as nlohmann's parse lets an answer nest; anything deeper is left to it.
constexpr std::size_t maximumDepth = 512;

// Length in the high bits, then first and last byte: "id" gives 2 << 16 | 'i' << 8 | 'd'; lengths
// of 65536 or more lose bits, which is harmless because the key text is still compared afterwards.
std::uint32_t tagOf(std::string_view key) {
    if (key.empty()) {
        return 0;
    }
    return static_cast<std::uint32_t>(key.size()) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(key.front())) << 8 |
           static_cast<unsigned char>(key.back());
}

std::string_view viewOf(element value) {
    std::string_view text;
    // A value that is not a string is refused, never described, so the reference reader names the
    // fault.
    if (value.get_string().get(text) != simdjson::SUCCESS) {
        throw WireFastReader::Refused{};
    }
    return text;
}

std::string textOf(element value) {
    return std::string(viewOf(value));
}

// Whole numbers written as such and within 64 bits; the rest (fractions, exponents, larger
// numbers) is left to the reference reader, which knows which of them still fit.
std::int64_t integerOf(element value) {
    // INT64 is taken as is; UINT64 only up to the int64 maximum, so 9223372036854775808 is
    // refused, and 3.0 or 1e3 arrive as DOUBLE and are refused too.
    if (value.type() == element_type::INT64) {
        return std::int64_t(value);
    }
    if (value.type() == element_type::UINT64) {
        const auto number = std::uint64_t(value);
        if (number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(number);
        }
    }
    throw WireFastReader::Refused{};
}

Uuid uuidOf(element value) {
    // Text that does not parse as a UUID, here or as a date below, is refused instead of reported.
    if (const auto uuid = Uuid::parse(viewOf(value))) {
        return *uuid;
    }
    throw WireFastReader::Refused{};
}

TimePoint dateOf(element value) {
    if (const auto time = iso8601::parse(viewOf(value))) {
        return *time;
    }
    throw WireFastReader::Refused{};
}

std::string urlOf(element value) {
    std::string text = textOf(value);
    // A string that isWireURL rejects is refused, leaving the error to the reference reader.
    if (!isWireURL(text)) {
        throw WireFastReader::Refused{};
    }
    return text;
}

// Numbers become doubles as JSONValue::fromJson makes them from nlohmann's integers and
// floats: both parsers round the decimal text to the nearest double.
JSONValue jsonValueOf(element value) {
    switch (value.type()) {
    case element_type::NULL_VALUE:
        return JSONValue::null();
    case element_type::BOOL:
        return JSONValue::boolean(bool(value));
    case element_type::INT64:
        return JSONValue::number(static_cast<double>(std::int64_t(value)));
    case element_type::UINT64:
        return JSONValue::number(static_cast<double>(std::uint64_t(value)));
    case element_type::DOUBLE:
        return JSONValue::number(double(value));
    case element_type::STRING:
        return JSONValue::string(textOf(value));
    case element_type::ARRAY: {
        const simdjson::dom::array array = value;
        JSONValue::Array elements;
        elements.reserve(array.size());
        for (const element member : array) {
            elements.push_back(jsonValueOf(member));
        }
        return JSONValue::array(std::move(elements));
    }
    case element_type::OBJECT: {
        const simdjson::dom::object object = value;
        JSONValue::Object members;
        for (const auto field : object) {
            // insert_or_assign lets a repeated key inside a nested object keep its last value, the
            // same rule find follows.
            members.insert_or_assign(std::string(field.key), jsonValueOf(field.value));
        }
        return JSONValue::object(std::move(members));
    }
    }
    // A type not handled above is refused.
    throw WireFastReader::Refused{};
}

} // namespace

SharedParser sharedParser() {
    // The parser is allocated for 64 KiB at first and enlarges itself for larger answers.
    constexpr std::size_t initialCapacity = 64 * 1024; // grows with the largest answer
    // Never destroyed: a worker left running at the end may still be reading an answer.
    static auto* const mutex = new std::mutex;
    std::unique_lock lock(*mutex);
    static auto* const parser = new simdjson::dom::parser;
    // allocate is tried only once; if it fails every later call gets a null parser and decodeFast
    // always returns nothing.
    static const bool allocated =
        parser->allocate(initialCapacity, maximumDepth) == simdjson::SUCCESS;
    // The lock moves into the result, so the caller keeps the parser to itself until the
    // SharedParser is destroyed.
    return {std::move(lock), allocated ? parser : nullptr};
}

WireFastReader::WireFastReader(element json) {
    simdjson::dom::object object;
    // A value that is not an object is refused; the stored keys and values are views into the
    // parser's buffer.
    if (json.get_object().get(object) != simdjson::SUCCESS) {
        throw Refused{};
    }
    fields_.reserve(object.size());
    for (const auto field : object) {
        fields_.push_back({tagOf(field.key), field.key, field.value});
    }
}

std::optional<element> WireFastReader::find(std::string_view key) const {
    const std::uint32_t tag = tagOf(key);
    // Scanning backwards makes the last of several equal keys win, as nlohmann's objects do; the
    // tag check skips most full comparisons.
    for (auto field = fields_.rbegin(); field != fields_.rend(); ++field) {
        if (field->tag == tag && field->key == key) {
            return field->value;
        }
    }
    return std::nullopt;
}

element WireFastReader::required(std::string_view key) const {
    const auto value = find(key);
    // JSON null counts as absent for a required value.
    if (!value || value->is_null()) {
        throw Refused{};
    }
    return *value;
}

std::optional<element> WireFastReader::optional(std::string_view key) const {
    const auto value = find(key);
    if (!value || value->is_null()) {
        return std::nullopt;
    }
    return value;
}

std::string WireFastReader::text(std::string_view key) const {
    return textOf(required(key));
}

std::optional<std::string> WireFastReader::optionalText(std::string_view key) const {
    const auto value = optional(key);
    return value ? std::optional(textOf(*value)) : std::nullopt;
}

std::int64_t WireFastReader::integer(std::string_view key) const {
    return integerOf(required(key));
}

std::optional<std::int64_t> WireFastReader::optionalInteger(std::string_view key) const {
    const auto value = optional(key);
    return value ? std::optional(integerOf(*value)) : std::nullopt;
}

Uuid WireFastReader::uuid(std::string_view key) const {
    return uuidOf(required(key));
}

std::optional<Uuid> WireFastReader::optionalUuid(std::string_view key) const {
    const auto value = optional(key);
    return value ? std::optional(uuidOf(*value)) : std::nullopt;
}

TimePoint WireFastReader::date(std::string_view key) const {
    return dateOf(required(key));
}

std::optional<std::string> WireFastReader::optionalURL(std::string_view key) const {
    const auto value = optional(key);
    return value ? std::optional(urlOf(*value)) : std::nullopt;
}

JSONValue WireFastReader::jsonValueAllowingNull(std::string_view key) const {
    const auto value = find(key);
    // Only an absent key is refused; JSON null becomes JSONValue::null.
    if (!value) {
        throw Refused{};
    }
    return jsonValueOf(*value);
}

std::optional<JSONValue> WireFastReader::optionalJSONValue(std::string_view key) const {
    const auto value = optional(key);
    return value ? std::optional(jsonValueOf(*value)) : std::nullopt;
}

} // namespace ostrel
