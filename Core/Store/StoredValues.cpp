#include "Store/StoredValues.h"

#include "Store/DatabaseDateText.h"
#include "Store/DatabaseError.h"

#include <limits>

namespace ostrel::StoredValues {
namespace {

const SQLValue* find(const SQLRow& row, const std::string& column) {
    const auto found = row.find(column);
    return found == row.end() ? nullptr : &found->second;
}

const std::string* textIn(const SQLRow& row, const std::string& column) {
    const auto* value = find(row, column);
    return value ? value->textValue() : nullptr;
}

const std::int64_t* integerIn(const SQLRow& row, const std::string& column) {
    const auto* value = find(row, column);
    return value ? value->integerValue() : nullptr;
}

} // namespace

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

std::string requiredText(const SQLRow& row, const std::string& column) {
    if (const auto* text = textIn(row, column)) {
        return *text;
    }
    throw DatabaseError::missingColumn(column);
}

std::int64_t requiredInteger(const SQLRow& row, const std::string& column) {
    if (const auto* number = integerIn(row, column)) {
        return *number;
    }
    throw DatabaseError::missingColumn(column);
}

Uuid requiredUuid(const SQLRow& row, const std::string& column) {
    if (const auto uuid = Uuid::parse(requiredText(row, column))) {
        return *uuid;
    }
    throw DatabaseError::missingColumn(column);
}

TimePoint requiredDate(const SQLRow& row, const std::string& column) {
    return DatabaseDateText::parse(requiredText(row, column));
}

std::optional<std::string> optionalText(const SQLRow& row, const std::string& column) {
    if (const auto* text = textIn(row, column)) {
        return *text;
    }
    return std::nullopt;
}

std::optional<std::int32_t> optionalInt32(const SQLRow& row, const std::string& column) {
    const auto* number = integerIn(row, column);
    if (!number) {
        return std::nullopt;
    }
    if (*number < std::numeric_limits<std::int32_t>::min() ||
        *number > std::numeric_limits<std::int32_t>::max()) {
        throw DatabaseError::missingColumn(column);
    }
    return static_cast<std::int32_t>(*number);
}

std::optional<Uuid> optionalUuid(const SQLRow& row, const std::string& column) {
    if (const auto* text = textIn(row, column)) {
        return Uuid::parse(*text);
    }
    return std::nullopt;
}

std::optional<TimePoint> optionalDate(const SQLRow& row, const std::string& column) {
    if (const auto* text = textIn(row, column)) {
        return DatabaseDateText::parse(*text);
    }
    return std::nullopt;
}

} // namespace ostrel::StoredValues
