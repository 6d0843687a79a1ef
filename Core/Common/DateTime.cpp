/*
 * Converts between TimePoint and ISO-8601 text. Formatting floors the moment to milliseconds and
 * to whole days, and takes the date and the time of day from those two values. Parsing moves one
 * position through the text, using helpers that consume fixed-width digits or one expected
 * character. It checks field ranges only after the whole text has matched, then builds the count
 * of clock units with overflow checks.
 */
#include "Common/DateTime.h"

#include <cstdio>

namespace ostrel::iso8601 {
namespace {

using namespace std::chrono;

// Reads exactly `count` decimal digits at `pos`, advancing it.
std::optional<int> readDigits(std::string_view text, std::size_t& pos, std::size_t count) {
    // Checked before any digit is read, so a text that is cut short fails without reading past its
    // end and leaves pos where it was.
    if (pos + count > text.size()) {
        return std::nullopt;
    }
    int value = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char c = text[pos + i];
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        value = value * 10 + (c - '0');
    }
    pos += count;
    return value;
}

bool expect(std::string_view text, std::size_t& pos, char wanted) {
    if (pos < text.size() && text[pos] == wanted) {
        ++pos;
        return true;
    }
    return false;
}

} // namespace

std::string formatMilliseconds(TimePoint time) {
    // Floor, not truncation toward zero: a moment 0.4 ms before 1970 gives
    // 1969-12-31T23:59:59.999, and the time of day below stays between 0 and 24 hours.
    const auto millis = floor<milliseconds>(time);
    const auto days = floor<std::chrono::days>(millis);
    const year_month_day date{days};
    const hh_mm_ss clock{millis - days};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02lld.%03lldZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(clock.hours().count()),
                  static_cast<int>(clock.minutes().count()),
                  static_cast<long long>(clock.seconds().count()),
                  static_cast<long long>(clock.subseconds().count()));
    return text;
}

std::optional<TimePoint> parse(std::string_view text) {
    std::size_t pos = 0;
    const auto y = readDigits(text, pos, 4);
    if (!y || !expect(text, pos, '-')) {
        return std::nullopt;
    }
    const auto mo = readDigits(text, pos, 2);
    if (!mo || !expect(text, pos, '-')) {
        return std::nullopt;
    }
    const auto d = readDigits(text, pos, 2);
    if (!d || !expect(text, pos, 'T')) {
        return std::nullopt;
    }
    const auto h = readDigits(text, pos, 2);
    if (!h || !expect(text, pos, ':')) {
        return std::nullopt;
    }
    const auto mi = readDigits(text, pos, 2);
    if (!mi || !expect(text, pos, ':')) {
        return std::nullopt;
    }
    const auto s = readDigits(text, pos, 2);
    if (!s) {
        return std::nullopt;
    }
    nanoseconds fraction{0};
    if (expect(text, pos, '.')) {
        const std::size_t start = pos;
        // Each digit is worth a tenth of the one before it, starting at 100'000'000 ns, so ".25"
        // gives 250'000'000 ns. After nine digits the scale is zero, so any further digits are
        // read and count for nothing.
        long long scale = 100'000'000;
        long long nanos = 0;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
            nanos += (text[pos] - '0') * scale;
            scale /= 10;
            ++pos;
        }
        if (pos == start) {
            return std::nullopt;
        }
        fraction = nanoseconds{nanos};
    }
    minutes offset{0};
    if (!expect(text, pos, 'Z')) {
        if (pos >= text.size() || (text[pos] != '+' && text[pos] != '-')) {
            return std::nullopt;
        }
        const int sign = text[pos] == '-' ? -1 : 1;
        ++pos;
        const auto oh = readDigits(text, pos, 2);
        if (!oh || !expect(text, pos, ':')) {
            return std::nullopt;
        }
        const auto om = readDigits(text, pos, 2);
        if (!om || *oh > 23 || *om > 59) {
            return std::nullopt;
        }
        // An offset says how far local time is ahead of UTC, so it is subtracted below:
        // 14:00+02:00 is 12:00Z.
        offset = minutes{sign * (*oh * 60 + *om)};
    }
    if (pos != text.size()) {
        return std::nullopt;
    }
    const year_month_day date{year{*y}, month{static_cast<unsigned>(*mo)},
                              day{static_cast<unsigned>(*d)}};
    // year_month_day::ok rejects days that a month lacks, such as February 30, and a seconds field
    // of 60 is refused as well.
    if (!date.ok() || *h > 23 || *mi > 59 || *s > 59) {
        return std::nullopt;
    }
    // Whole seconds cannot overflow for any four-digit year; the time point's nanoseconds
    // cover only about 1678 to 2261, so a date outside that is no date at all.
    const sys_seconds whole = sys_days{date} + hours{*h} + minutes{*mi} + seconds{*s} - offset;
    static_assert(TimePoint::period::num == 1);
    constexpr TimePoint::rep perSecond = TimePoint::period::den;
    auto wholeCount = whole.time_since_epoch().count();
    auto partCount = duration_cast<TimePoint::duration>(fraction).count();
    if (wholeCount < 0 && partCount > 0) { // so that the earliest moment itself fits
        // For 1969-12-31T23:59:58.5Z, whole is -2 s and the fraction is +0.5 s; after this step
        // they are -1 s and -0.5 s. The sum is still -1.5 s, but the whole part that gets
        // multiplied is smaller.
        wholeCount += 1;
        partCount -= perSecond;
    }
    TimePoint::rep count = 0;
    if (__builtin_mul_overflow(wholeCount, perSecond, &count) ||
        __builtin_add_overflow(count, partCount, &count)) {
        return std::nullopt;
    }
    return TimePoint{TimePoint::duration{count}};
}

} // namespace ostrel::iso8601
