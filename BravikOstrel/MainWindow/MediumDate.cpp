/*
 * Formats time points with an ICU DateFormat held behind a private struct, so ICU types stay out
 * of the header. The constructors choose the date-only or the date-and-time medium style and apply
 * any named locale and time zone. `format` turns a time point into ICU's millisecond UDate and
 * copies the UTF-16 result into a QString.
 */
#include "MainWindow/MediumDate.h"

#include <chrono>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>
#include <unicode/unistr.h>

namespace ostrel {

struct MediumDate::Formatter {
    std::unique_ptr<icu::DateFormat> format;
};

MediumDate::MediumDate(const std::optional<std::string>& locale,
                       const std::optional<std::string>& timeZone)
    : MediumDate(false, locale, timeZone) {}

MediumDate MediumDate::withTime(const std::optional<std::string>& locale,
                                const std::optional<std::string>& timeZone) {
    return MediumDate(true, locale, timeZone);
}

MediumDate::MediumDate(bool withTime, const std::optional<std::string>& locale,
                       const std::optional<std::string>& timeZone)
    : format_(std::make_unique<Formatter>()) {
    const icu::Locale chosen =
        locale ? icu::Locale::createCanonical(locale->c_str()) : icu::Locale::getDefault();
    format_->format.reset(
        withTime ? icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium,
                                                           icu::DateFormat::kMedium, chosen)
                 : icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, chosen));
    // When ICU returns no formatter, no time zone is set, and `format` then returns an empty
    // string; `adoptTimeZone` takes ownership of the zone it is given.
    if (format_->format && timeZone) {
        format_->format->adoptTimeZone(
            icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(*timeZone)));
    }
}

MediumDate::~MediumDate() = default;
MediumDate::MediumDate(MediumDate&&) noexcept = default;
MediumDate& MediumDate::operator=(MediumDate&&) noexcept = default;

QString MediumDate::format(TimePoint time) const {
    // `format_` is null after a move, and the inner formatter is null if ICU could not create it;
    // either way the result is an empty string.
    if (!format_ || !format_->format) {
        return {};
    }
    // UDate counts milliseconds since the epoch, so a time one second after the epoch becomes
    // 1000.
    const auto milliseconds =
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count();
    icu::UnicodeString text;
    format_->format->format(static_cast<UDate>(milliseconds), text);
    // ICU's UTF-16 units are copied as they are into QChars, which are also 16 bits wide.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

} // namespace ostrel
