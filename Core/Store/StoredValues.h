#pragma once

#include "Common/DateTime.h"
#include "Common/Uuid.h"
#include "Store/Database.h"
#include "Store/SQLRowReader.h"
#include "Store/SQLValue.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// How record fields become SQL bindings and how row columns become fields again, shared by
// every repository. A required column that is missing, NULL, of another kind, or whose
// content cannot be what the field holds fails with DatabaseError::missingColumn naming it;
// an optional column of another kind reads as absent. Texts come out with ill-formed UTF-8
// repaired; values parsed from text (UUIDs, dates) are read from the stored bytes, which no
// repair could make parse.
namespace ostrel::StoredValues {

SQLValue toSQL(const std::string& text);
SQLValue toSQL(const std::optional<std::string>& text);
SQLValue toSQL(std::int64_t number);
SQLValue toSQL(const std::optional<std::int32_t>& number);
// Upper-case canonical text.
SQLValue toSQL(const Uuid& uuid);
SQLValue toSQL(const std::optional<Uuid>& uuid);
// DatabaseDateText.
SQLValue toSQL(TimePoint time);
SQLValue toSQL(const std::optional<TimePoint>& time);

std::string requiredText(const SQLRowReader& row, std::string_view column);
std::int64_t requiredInteger(const SQLRowReader& row, std::string_view column);
// Text that does not parse as a UUID fails like a missing column.
Uuid requiredUuid(const SQLRowReader& row, std::string_view column);
// Text is read with DatabaseDateText::parse, which never fails.
TimePoint requiredDate(const SQLRowReader& row, std::string_view column);

std::optional<std::string> optionalText(const SQLRowReader& row, std::string_view column);
// An integer outside the 32-bit signed range is a broken row and fails like a missing column.
std::optional<std::int32_t> optionalInt32(const SQLRowReader& row, std::string_view column);
// Text that is no UUID reads as absent.
std::optional<Uuid> optionalUuid(const SQLRowReader& row, std::string_view column);
std::optional<TimePoint> optionalDate(const SQLRowReader& row, std::string_view column);

// Runs the query and decodes its first row, or gives nothing when it yields none.
template <typename Decode>
auto firstRow(Database& database, const std::string& sql, const SQLBindings& bindings,
              Decode decode) -> std::optional<decltype(decode(std::declval<SQLRowReader>()))> {
    std::optional<decltype(decode(std::declval<SQLRowReader>()))> first;
    database.query(sql, bindings, [&](const SQLRowReader& row) {
        if (!first) {
            first = decode(row);
        }
    });
    return first;
}

// Runs the query and decodes every row in order; the first row that fails fails it all.
template <typename Decode>
auto allRows(Database& database, const std::string& sql, const SQLBindings& bindings, Decode decode)
    -> std::vector<decltype(decode(std::declval<SQLRowReader>()))> {
    std::vector<decltype(decode(std::declval<SQLRowReader>()))> rows;
    database.query(sql, bindings, [&](const SQLRowReader& row) { rows.push_back(decode(row)); });
    return rows;
}

// Runs the query and gives the column's UUIDs in row order, skipping the rows where it holds
// none (absent, or text that is no UUID).
std::vector<Uuid> presentUuids(Database& database, const std::string& sql,
                               const SQLBindings& bindings, std::string_view column);

} // namespace ostrel::StoredValues
