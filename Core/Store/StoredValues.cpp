/*
 * Converts record fields to SQL values and reads columns back through SQLRowReader for all
 * repositories. Required readers throw DatabaseError::missingColumn when a column is absent or of
 * the wrong kind. Optional readers return nothing in that case.
 */
#include "Store/StoredValues.h"

#include "Common/Unicode.h"
#include "Store/DatabaseDateText.h"
#include "Store/DatabaseError.h"

#include <limits>

namespace ostrel::StoredValues {

SQLValue toSQL(const std::string& text) {
    return SQLValue::text(text);
}

SQLValue toSQL(const std::optional<std::string>& text) {
    return text ? SQLValue::text(*text) : SQLValue::null();
}

SQLValue toSQL(std::int64_t number) {
    return SQLValue::integer(number);
}

SQLValue toSQL(const std::optional<std::int32_t>& number) {
    return number ? SQLValue::integer(*number) : SQLValue::null();
}

SQLValue toSQL(const Uuid& uuid) {
    return SQLValue::text(uuid.toString());
}

SQLValue toSQL(const std::optional<Uuid>& uuid) {
    return uuid ? toSQL(*uuid) : SQLValue::null();
}

SQLValue toSQL(TimePoint time) {
    return SQLValue::text(DatabaseDateText::format(time));
}

SQLValue toSQL(const std::optional<TimePoint>& time) {
    return time ? toSQL(*time) : SQLValue::null();
}

// Repair happens only here and in optionalText. The row's view is copied into a new string with
// ill-formed UTF-8 replaced.
std::string requiredText(const SQLRowReader& row, std::string_view column) {
    if (const auto text = row.text(column)) {
        return unicode::replacingInvalidUtf8(*text);
    }
    throw DatabaseError::missingColumn(std::string(column));
}

std::int64_t requiredInteger(const SQLRowReader& row, std::string_view column) {
    if (const auto number = row.integer(column)) {
        return *number;
    }
    throw DatabaseError::missingColumn(std::string(column));
}

// Parses the stored bytes as they are, without UTF-8 repair. A present but unparsable value throws
// like a missing one.
Uuid requiredUuid(const SQLRowReader& row, std::string_view column) {
    if (const auto text = row.text(column)) {
        if (const auto uuid = Uuid::parse(*text)) {
            return *uuid;
        }
    }
    throw DatabaseError::missingColumn(std::string(column));
}

TimePoint requiredDate(const SQLRowReader& row, std::string_view column) {
    if (const auto text = row.text(column)) {
        return DatabaseDateText::parse(*text);
    }
    throw DatabaseError::missingColumn(std::string(column));
}

std::optional<std::string> optionalText(const SQLRowReader& row, std::string_view column) {
    if (const auto text = row.text(column)) {
        return unicode::replacingInvalidUtf8(*text);
    }
    return std::nullopt;
}

// The range check keeps the cast from wrapping. For example, 2147483648 throws, while 2147483647
// passes.
std::optional<std::int32_t> optionalInt32(const SQLRowReader& row, std::string_view column) {
    const auto number = row.integer(column);
    if (!number) {
        return std::nullopt;
    }
    if (*number < std::numeric_limits<std::int32_t>::min() ||
        *number > std::numeric_limits<std::int32_t>::max()) {
        throw DatabaseError::missingColumn(std::string(column));
    }
    return static_cast<std::int32_t>(*number);
}

// A parse failure also gives nullopt, so absent and malformed values look the same.
std::optional<Uuid> optionalUuid(const SQLRowReader& row, std::string_view column) {
    if (const auto text = row.text(column)) {
        return Uuid::parse(*text);
    }
    return std::nullopt;
}

std::optional<TimePoint> optionalDate(const SQLRowReader& row, std::string_view column) {
    if (const auto text = row.text(column)) {
        return DatabaseDateText::parse(*text);
    }
    return std::nullopt;
}

// Decodes each row as the query delivers it. Rows without a parsable UUID are skipped, not failed.
std::vector<Uuid> presentUuids(Database& database, const std::string& sql,
                               const SQLBindings& bindings, std::string_view column) {
    std::vector<Uuid> uuids;
    database.query(sql, bindings, [&](const SQLRowReader& row) {
        if (const auto uuid = optionalUuid(row, column)) {
            uuids.push_back(*uuid);
        }
    });
    return uuids;
}

} // namespace ostrel::StoredValues
