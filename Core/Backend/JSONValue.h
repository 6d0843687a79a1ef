#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ostrel {

// A free-form JSON value, as the backend sends in the metadata of bugs and comments.
// Immutable; nested objects and arrays are shared, so copies are cheap.
class JSONValue {
public:
    using Object = std::map<std::string, JSONValue>;
    using Array = std::vector<JSONValue>;
    enum class Kind { object, array, string, number, boolean, null };

    JSONValue() = default; // null
    static JSONValue object(Object members);
    static JSONValue array(Array elements);
    static JSONValue string(std::string text);
    static JSONValue number(double value);
    static JSONValue boolean(bool value);
    static JSONValue null() { return {}; }

    // Every JSON number, integral or not, becomes a `number` holding a double.
    static JSONValue fromJson(const nlohmann::json& json);

    Kind kind() const;

    const Object* objectValue() const;
    const Array* arrayValue() const;
    std::optional<std::string> stringValue() const;
    std::optional<bool> boolValue() const;
    // A whole number that fits a signed 64-bit integer; anything else gives nothing.
    std::optional<std::int64_t> intValue() const;
    std::optional<double> numberValue() const;

    // Same kind and equal payloads; strings compare by canonical equivalence, objects
    // ignore key order.
    friend bool operator==(const JSONValue& a, const JSONValue& b);

private:
    using Storage = std::variant<std::monostate, std::shared_ptr<const Object>,
                                 std::shared_ptr<const Array>, std::string, double, bool>;
    explicit JSONValue(Storage storage) : storage_(std::move(storage)) {}

    Storage storage_;
};

} // namespace ostrel
