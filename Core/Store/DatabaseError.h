/*
 * One exception type for every store failure, made only through the named factories, which record
 * a kind and a text and set the user-facing what(); equality compares kind and text.
 */
#pragma once

#include <stdexcept>
#include <string>

namespace ostrel {

// Every failure of the local store. `what()` is the text shown to the user.
class DatabaseError : public std::runtime_error {
public:
    enum class Kind { openFailed, prepareFailed, stepFailed, bindFailed, missingColumn };

    static DatabaseError openFailed(std::string message) { return {Kind::openFailed, message}; }
    static DatabaseError prepareFailed(std::string message) {
        return {Kind::prepareFailed, message};
    }
    static DatabaseError stepFailed(std::string message) { return {Kind::stepFailed, message}; }
    static DatabaseError bindFailed(std::string message) { return {Kind::bindFailed, message}; }
    static DatabaseError missingColumn(std::string column) { return {Kind::missingColumn, column}; }

    Kind kind() const { return kind_; }
    // The SQLite message, or the column name for `missingColumn`.
    const std::string& text() const { return text_; }

    // what() is left out of the comparison because it follows from kind and text.
    friend bool operator==(const DatabaseError& a, const DatabaseError& b) {
        return a.kind_ == b.kind_ && a.text_ == b.text_;
    }

private:
    // For missingColumn, what() wraps the name, so "app_id" reads "Missing SQLite column app_id."
    // while text() keeps "app_id"; every other kind shows its message unchanged.
    DatabaseError(Kind kind, const std::string& text)
        : std::runtime_error(kind == Kind::missingColumn ? "Missing SQLite column " + text + "."
                                                         : text),
          kind_(kind), text_(text) {}

    Kind kind_;
    std::string text_;
};

} // namespace ostrel
