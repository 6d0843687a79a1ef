/*
 * Tests the iso8601 parser and millisecond formatter and the DatabaseDateText wrapper over them.
 * The cases cover accepted and rejected spellings, offsets, leap days and the edges of the 64-bit
 * nanosecond TimePoint range. A seeded random sweep checks that parse and format agree to the
 * millisecond.
 */
#include "Common/DateTime.h"
#include "Store/DatabaseDateText.h"

#include <gtest/gtest.h>
#include <random>

using namespace ostrel;
using namespace std::chrono;

namespace {

// Builds a UTC time point from calendar fields via sys_days plus an extra sub-second part, then
// casts it to the TimePoint's own duration.
TimePoint utc(int y, unsigned mo, unsigned d, int h, int mi, int s, nanoseconds extra = {}) {
    return time_point_cast<TimePoint::duration>(sys_days{year{y} / month{mo} / day{d}} + hours{h} +
                                                minutes{mi} + seconds{s} + extra);
}

} // namespace

TEST(DateTime, FormatsUtcWithTruncatedMilliseconds) {
    // Formatting drops the digits past milliseconds instead of rounding: 999900 µs gives .999, not
    // the next second.
    EXPECT_EQ(iso8601::formatMilliseconds(utc(2026, 3, 1, 14, 5, 9, microseconds{123400})),
              "2026-03-01T14:05:09.123Z");
    EXPECT_EQ(iso8601::formatMilliseconds(utc(2026, 3, 1, 14, 5, 9, microseconds{999900})),
              "2026-03-01T14:05:09.999Z");
    EXPECT_EQ(iso8601::formatMilliseconds(TimePoint{}), "1970-01-01T00:00:00.000Z");
    // Before 1970 the time is floored, so one millisecond before the epoch formats as 23:59:59.999
    // of the previous day, not as a negative fraction.
    EXPECT_EQ(iso8601::formatMilliseconds(TimePoint{} - milliseconds{1}),
              "1969-12-31T23:59:59.999Z");
}

TEST(DateTime, ParsesAcceptedForms) {
    const auto base = utc(2026, 3, 1, 10, 20, 30);
    // An offset of -01:30 means local time is behind UTC, so 08:50:30 plus 1:30 gives 10:20:30. A
    // nine-digit fraction keeps every nanosecond.
    const struct {
        const char* text;
        TimePoint expected;
    } cases[] = {
        {"2026-03-01T10:20:30Z", base},
        {"2026-03-01T10:20:30.250Z", base + milliseconds{250}},
        {"2026-03-01T12:20:30+02:00", base},
        {"2026-03-01T08:50:30-01:30", base},
        {"2026-03-01T10:20:30.123456789Z", base + nanoseconds{123456789}},
        {"2024-02-29T00:00:00Z", utc(2024, 2, 29, 0, 0, 0)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = iso8601::parse(c.text);
        ASSERT_TRUE(parsed.has_value());
        EXPECT_EQ(*parsed, c.expected);
    }
}

TEST(DateTime, RejectsOtherForms) {
    // An offset without a colon, a leap day in a non-leap year, hour 24 and trailing text are
    // refused along with the plainly malformed texts.
    for (const char* text :
         {"2026-03-01 10:20:30Z", "2026-03-01", "2026-03-01T10:20:30", "2026-03-01T10:20:30.Z",
          "2026-13-01T10:20:30Z", "2023-02-29T10:20:30Z", "2026-03-01T24:00:00Z", "yesterday", "",
          "2026-03-01T10:20:30+0200", "2026-03-01T10:20:30Zjunk"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(iso8601::parse(text).has_value());
    }
}

// A time point holds nanoseconds since 1970 in 64 bits: from 1677-09-21T00:12:43.145224192Z
// to 2262-04-11T23:47:16.854775807Z. Moments outside are refused, never wrapped around.
TEST(DateTime, MomentsOutsideTheTimePointsRangeAreRefused) {
    for (const char* text :
         {"2300-01-01T00:00:00Z", "9999-12-31T23:59:59.999Z", "9999-12-31T23:59:59Z",
          "0001-01-01T00:00:00Z", "0000-01-01T00:00:00Z", "0000-01-01T00:00:00.5+23:59",
          "2262-04-11T23:47:16.854775808Z", "2262-04-11T23:47:17Z",
          "2262-04-12T01:47:16.854775808+02:00", "1677-09-21T00:12:43.145224191Z",
          "1677-09-21T00:12:43Z", "1677-09-21T00:00:00.999999999-00:12"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(iso8601::parse(text).has_value());
    }
    const struct {
        const char* text;
        TimePoint expected;
    } edges[] = {
        {"2262-04-11T23:47:16.854775807Z", TimePoint::max()},
        {"2262-04-12T01:47:16.854775807+02:00", TimePoint::max()},
        {"1677-09-21T00:12:43.145224192Z", TimePoint::min()},
        {"1677-09-21T00:00:43.145224192-00:12", TimePoint::min()},
    };
    // The offset is applied before the range check: 01:47:16.854775807+02:00 is exactly the
    // maximum, and 00:00:43.145224192-00:12 plus twelve minutes is exactly the minimum.
    for (const auto& edge : edges) {
        SCOPED_TRACE(edge.text);
        EXPECT_EQ(iso8601::parse(edge.text), edge.expected);
    }
    // The extreme values format with their sub-millisecond digits cut off.
    EXPECT_EQ(iso8601::formatMilliseconds(TimePoint::max()), "2262-04-11T23:47:16.854Z");
    EXPECT_EQ(iso8601::formatMilliseconds(TimePoint::min()), "1677-09-21T00:12:43.145Z");
}

// Random texts near the accepted form: the parser never misbehaves (the sanitizers watch),
// and whatever it accepts formats to a text that reads back as the same millisecond.
TEST(DateTime, RandomTextsParseSafelyAndRoundTrip) {
    // A fixed seed makes the sweep the same on every run.
    std::mt19937 random(20260301);
    // '9' appears twice in the alphabet, so it is drawn twice as often as each other character.
    const std::string alphabet = "0123456789-T:.Z+ 9";
    const std::string templates[] = {"2026-03-01T10:20:30.123Z", "9999-12-31T23:59:59.999999+14:00",
                                     "0000-01-01T00:00:00-23:59", "2262-04-11T23:47:16.854775807Z"};
    std::size_t accepted = 0;
    for (int round = 0; round < 100000; ++round) {
        std::string text = templates[random() % std::size(templates)];
        const int edits = 1 + static_cast<int>(random() % 4);
        for (int edit = 0; edit < edits; ++edit) {
            // at may equal the size, where only an insert has an effect; replace and erase then
            // leave the text unchanged.
            const std::size_t at = random() % (text.size() + 1);
            const char c = alphabet[random() % alphabet.size()];
            switch (random() % 3) {
            case 0:
                if (at < text.size()) {
                    text[at] = c;
                }
                break;
            case 1:
                text.insert(at, 1, c);
                break;
            default:
                if (at < text.size()) {
                    text.erase(at, 1);
                }
            }
        }
        // For the minimum, the fraction .145224192 floors to .145, which lies before the range, so
        // such times are skipped below.
        const auto parsed = iso8601::parse(text);
        // The range's first millisecond formats to a text just before the range.
        if (!parsed || *parsed < TimePoint::min() + milliseconds{1}) {
            continue;
        }
        ++accepted;
        const auto again = iso8601::parse(iso8601::formatMilliseconds(*parsed));
        ASSERT_TRUE(again) << text;
        // Formatting drops sub-millisecond digits, so the reparse must equal the parsed time
        // floored to whole milliseconds.
        EXPECT_EQ(*again, floor<milliseconds>(*parsed)) << text;
    }
    EXPECT_GT(accepted, 0u); // the sweep reaches the accepting paths too
}

TEST(DatabaseDateText, RoundTripsAndFallsBackToEpoch) {
    const auto time = utc(2026, 3, 1, 14, 5, 9, milliseconds{123});
    // Formatting and parsing round-trip at millisecond precision, and an offset is converted to
    // UTC.
    EXPECT_EQ(DatabaseDateText::parse(DatabaseDateText::format(time)), time);
    EXPECT_EQ(DatabaseDateText::parse("2026-03-01T16:05:09+02:00"), utc(2026, 3, 1, 14, 5, 9));
    // Text that does not parse, and a moment outside the range, both give the epoch instead of an
    // error.
    EXPECT_EQ(DatabaseDateText::parse("yesterday"), TimePoint{});
    EXPECT_EQ(DatabaseDateText::parse("2300-01-01T00:00:00.000Z"), TimePoint{});
}
