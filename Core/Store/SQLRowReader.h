#pragma once

#include "Store/SQLValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace ostrel {

// The current row of a running query, read in place by column name: nothing is copied
// until a decoder takes a value. Made once the first row is there (a statement may be
// prepared again by its first step) and valid while the statement is. Names are the statement's
// (the alias where it gives one); when two columns share a name the later one counts, as in the map
// that `values` gives.
class SQLRowReader {
public:
    explicit SQLRowReader(sqlite3_stmt* statement);

    // Null for a column the row lacks, and for NULL and BLOB values.
    SQLValue::Kind kind(std::string_view column) const;
    // The bytes of a TEXT value up to its first NUL, as stored: they may be ill-formed
    // UTF-8. Nothing for a missing column or a value of another kind.
    std::optional<std::string_view> text(std::string_view column) const;
    // Nothing for a missing column or a value of another kind.
    std::optional<std::int64_t> integer(std::string_view column) const;

    // Every column as a map; texts with ill-formed UTF-8 repaired.
    SQLRow values() const;

private:
    int columnIndex(std::string_view column) const;
    SQLValue::Kind kindAt(int index) const;

    sqlite3_stmt* statement_;
    std::vector<std::string> names_;
    std::vector<int> countingIndex_;    // for each column, the last column of the same name
    mutable std::size_t nextGuess_ = 0; // decoders read the columns in order, mostly
};

} // namespace ostrel
