#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace ostrel {

// One value going into or coming out of SQL.
class SQLValue {
public:
    enum class Kind { text, integer, real, null };

    SQLValue() = default; // null
    static SQLValue text(std::string value) { return SQLValue(Storage(std::move(value))); }
    static SQLValue integer(std::int64_t value) { return SQLValue(Storage(value)); }
    static SQLValue real(double value) { return SQLValue(Storage(value)); }
    static SQLValue null() { return {}; }

    Kind kind() const { return static_cast<Kind>(storage_.index()); }
    bool isNull() const { return kind() == Kind::null; }
    const std::string* textValue() const { return std::get_if<std::string>(&storage_); }
    const std::int64_t* integerValue() const { return std::get_if<std::int64_t>(&storage_); }
    const double* realValue() const { return std::get_if<double>(&storage_); }

    friend bool operator==(const SQLValue&, const SQLValue&) = default;

private:
    using Storage = std::variant<std::string, std::int64_t, double, std::monostate>;
    explicit SQLValue(Storage storage) : storage_(std::move(storage)) {}

    Storage storage_{std::monostate{}};
};

// A result row: column name (the alias where the statement gives one) to value.
using SQLRow = std::map<std::string, SQLValue>;
using SQLBindings = std::vector<SQLValue>;

} // namespace ostrel
