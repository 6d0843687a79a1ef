#pragma once

#include "Common/DateTime.h"
#include "Common/Uuid.h"
#include "Store/SQLValue.h"

#include <cstdint>
#include <optional>
#include <string>

// How record fields become SQL bindings and how row columns become fields again, shared by
// every repository. A required column that is missing, NULL, of another kind, or whose
// content cannot be what the field holds fails with DatabaseError::missingColumn naming it;
// an optional column of another kind reads as absent.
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

std::string requiredText(const SQLRow& row, const std::string& column);
std::int64_t requiredInteger(const SQLRow& row, const std::string& column);
// Text that does not parse as a UUID fails like a missing column.
Uuid requiredUuid(const SQLRow& row, const std::string& column);
// Text is read with DatabaseDateText::parse, which never fails.
TimePoint requiredDate(const SQLRow& row, const std::string& column);

std::optional<std::string> optionalText(const SQLRow& row, const std::string& column);
// An integer outside the 32-bit signed range is a broken row and fails like a missing column.
std::optional<std::int32_t> optionalInt32(const SQLRow& row, const std::string& column);
// Text that is no UUID reads as absent.
std::optional<Uuid> optionalUuid(const SQLRow& row, const std::string& column);
std::optional<TimePoint> optionalDate(const SQLRow& row, const std::string& column);

} // namespace ostrel::StoredValues
