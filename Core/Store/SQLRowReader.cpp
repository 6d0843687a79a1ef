/*
 * Reads the current row of a prepared SQLite statement by column name. Each duplicated name maps
 * to the last column that has it, so name lookups and values() agree on which value wins. The
 * accessors give nothing for an unknown column or a value of another kind, rather than converting
 * it.
 */
#include "Store/SQLRowReader.h"

#include "Common/Unicode.h"

#include <sqlite3.h>

namespace ostrel {

SQLRowReader::SQLRowReader(sqlite3_stmt* statement) : statement_(statement) {
    const int count = sqlite3_column_count(statement);
    for (int index = 0; index < count; ++index) {
        const char* name = sqlite3_column_name(statement, index);
        names_.emplace_back(name ? name : "");
        countingIndex_.push_back(index);
    }
    // Each earlier copy of a repeated name points to the last later copy: columns id, x, id give
    // [2, 1, 2], so "id" always reads column 2.
    for (int index = 0; index < count; ++index) {
        for (int later = index + 1; later < count; ++later) {
            if (names_[later] == names_[index]) {
                countingIndex_[index] = later;
            }
        }
    }
}

// The search starts just after the last match, so reading columns in select order takes one step
// each. With no columns the loop never runs and -1 comes back without a modulo by zero.
int SQLRowReader::columnIndex(std::string_view column) const {
    const std::size_t count = names_.size();
    for (std::size_t step = 0; step < count; ++step) {
        const std::size_t index = (nextGuess_ + step) % count;
        if (names_[index] == column) {
            nextGuess_ = index + 1;
            return countingIndex_[index];
        }
    }
    return -1;
}

SQLValue::Kind SQLRowReader::kindAt(int index) const {
    // BLOB and NULL both come back as null, so a blob column reads like a missing one.
    switch (sqlite3_column_type(statement_, index)) {
    case SQLITE_TEXT:
        return SQLValue::Kind::text;
    case SQLITE_FLOAT:
        return SQLValue::Kind::real;
    case SQLITE_INTEGER:
        return SQLValue::Kind::integer;
    default:
        return SQLValue::Kind::null;
    }
}

SQLValue::Kind SQLRowReader::kind(std::string_view column) const {
    const int index = columnIndex(column);
    return index < 0 ? SQLValue::Kind::null : kindAt(index);
}

std::optional<std::string_view> SQLRowReader::text(std::string_view column) const {
    const int index = columnIndex(column);
    if (index < 0 || kindAt(index) != SQLValue::Kind::text) {
        return std::nullopt;
    }
    // Unlike values(), invalid UTF-8 is passed through unchanged.
    const auto* bytes = sqlite3_column_text(statement_, index);
    return bytes ? std::string_view(reinterpret_cast<const char*>(bytes)) : std::string_view();
}

std::optional<std::int64_t> SQLRowReader::integer(std::string_view column) const {
    const int index = columnIndex(column);
    // A REAL value gives nothing, even when it is whole.
    if (index < 0 || kindAt(index) != SQLValue::Kind::integer) {
        return std::nullopt;
    }
    return sqlite3_column_int64(statement_, index);
}

SQLRow SQLRowReader::values() const {
    SQLRow row;
    for (int index = 0; index < static_cast<int>(names_.size()); ++index) {
        SQLValue value;
        switch (kindAt(index)) {
        case SQLValue::Kind::text: {
            const auto* bytes = sqlite3_column_text(statement_, index);
            value = SQLValue::text(
                unicode::replacingInvalidUtf8(bytes ? reinterpret_cast<const char*>(bytes) : ""));
            break;
        }
        case SQLValue::Kind::real:
            value = SQLValue::real(sqlite3_column_double(statement_, index));
            break;
        case SQLValue::Kind::integer:
            value = SQLValue::integer(sqlite3_column_int64(statement_, index));
            break;
        case SQLValue::Kind::null:
            break;
        }
        // A later duplicate overwrites an earlier one, the same last-wins rule as countingIndex_.
        row.insert_or_assign(names_[index], std::move(value));
    }
    return row;
}

} // namespace ostrel
