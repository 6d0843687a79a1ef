/*
 * Formats the distance between two time points as localized relative text through ICU's
 * RelativeDateTimeFormatter, held behind a pimpl. The constructor builds the formatter for the
 * named locale or the default one, and leaves it null if ICU fails. format then returns an empty
 * string. Otherwise format picks the largest unit in the table that fits at least once and passes
 * ICU a whole count whose sign gives the direction.
 */
#include "BugDetail/RelativeTime.h"

#include <array>
#include <chrono>
#include <unicode/locid.h>
#include <unicode/reldatefmt.h>
#include <unicode/unistr.h>

namespace ostrel {
namespace {

// A unit's length in seconds, paired with ICU's unit.
struct Unit {
    std::int64_t seconds;
    URelativeDateTimeUnit unit;
};

// Largest first.
constexpr std::array<Unit, 7> units{{
    {365 * 86400, UDAT_REL_UNIT_YEAR},
    {30 * 86400, UDAT_REL_UNIT_MONTH},
    {7 * 86400, UDAT_REL_UNIT_WEEK},
    {86400, UDAT_REL_UNIT_DAY},
    {3600, UDAT_REL_UNIT_HOUR},
    {60, UDAT_REL_UNIT_MINUTE},
    {1, UDAT_REL_UNIT_SECOND},
}};

// Empty on failure; otherwise the UTF-16 buffer is copied into a QString.
QString qString(const icu::UnicodeString& text, UErrorCode status) {
    return U_FAILURE(status)
               ? QString()
               : QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace

struct RelativeTime::Formatter {
    std::unique_ptr<icu::RelativeDateTimeFormatter> format;
};

RelativeTime::RelativeTime(const std::optional<std::string>& locale)
    : format_(std::make_unique<Formatter>()) {
    UErrorCode status = U_ZERO_ERROR;
    format_->format = std::make_unique<icu::RelativeDateTimeFormatter>(
        locale ? icu::Locale::createCanonical(locale->c_str()) : icu::Locale::getDefault(), status);
    if (U_FAILURE(status)) {
        format_->format.reset();
    }
}

RelativeTime::~RelativeTime() = default;
RelativeTime::RelativeTime(RelativeTime&&) noexcept = default;
RelativeTime& RelativeTime::operator=(RelativeTime&&) noexcept = default;

QString RelativeTime::format(TimePoint time, TimePoint now) const {
    // format_ is null in a moved-from object; the formatter is null after an ICU failure.
    if (!format_ || !format_->format) {
        return {};
    }
    const std::int64_t elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(now - time).count();
    // The magnitude of the difference; elapsed keeps the sign for the direction.
    const std::int64_t size = elapsed < 0 ? -elapsed : elapsed;
    icu::UnicodeString text;
    UErrorCode status = U_ZERO_ERROR;
    // Exactly zero seconds reads as ICU's "now".
    if (size == 0) {
        format_->format->format(UDAT_DIRECTION_PLAIN, UDAT_ABSOLUTE_NOW, text, status);
        return qString(text, status);
    }
    // Months count as 30 days and years as 365. The loop takes the first unit no longer than size.
    // Example: 5400 s is below 86400 but at least 3600, so the unit is hours with a count of
    // 5400/3600 = 1 by integer division.
    Unit chosen = units.back();
    for (const Unit& unit : units) {
        if (size >= unit.seconds) {
            chosen = unit;
            break;
        }
    }
    // Whole units only; a past time counts backwards.
    const double count = static_cast<double>(size / chosen.seconds) * (elapsed < 0 ? 1.0 : -1.0);
    format_->format->formatNumeric(count, chosen.unit, text, status);
    return qString(text, status);
}

} // namespace ostrel
