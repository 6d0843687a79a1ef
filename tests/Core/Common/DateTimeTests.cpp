#include "Common/DateTime.h"
#include "Store/DatabaseDateText.h"

#include <gtest/gtest.h>

using namespace ostrel;
using namespace std::chrono;

namespace {

TimePoint utc(int y, unsigned mo, unsigned d, int h, int mi, int s, nanoseconds extra = {}) {
    return time_point_cast<TimePoint::duration>(sys_days{year{y} / month{mo} / day{d}} + hours{h} +
                                                minutes{mi} + seconds{s} + extra);
}

} // namespace

TEST(DateTime, FormatsUtcWithTruncatedMilliseconds) {
    EXPECT_EQ(iso8601::formatMilliseconds(utc(2026, 3, 1, 14, 5, 9, microseconds{123400})),
              "2026-03-01T14:05:09.123Z");
    EXPECT_EQ(iso8601::formatMilliseconds(utc(2026, 3, 1, 14, 5, 9, microseconds{999900})),
              "2026-03-01T14:05:09.999Z");
    EXPECT_EQ(iso8601::formatMilliseconds(TimePoint{}), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(iso8601::formatMilliseconds(TimePoint{} - milliseconds{1}),
              "1969-12-31T23:59:59.999Z");
}

TEST(DateTime, ParsesAcceptedForms) {
    const auto base = utc(2026, 3, 1, 10, 20, 30);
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
    for (const char* text :
         {"2026-03-01 10:20:30Z", "2026-03-01", "2026-03-01T10:20:30", "2026-03-01T10:20:30.Z",
          "2026-13-01T10:20:30Z", "2023-02-29T10:20:30Z", "2026-03-01T24:00:00Z", "yesterday", "",
          "2026-03-01T10:20:30+0200", "2026-03-01T10:20:30Zjunk"}) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(iso8601::parse(text).has_value());
    }
}

TEST(DatabaseDateText, RoundTripsAndFallsBackToEpoch) {
    const auto time = utc(2026, 3, 1, 14, 5, 9, milliseconds{123});
    EXPECT_EQ(DatabaseDateText::parse(DatabaseDateText::format(time)), time);
    EXPECT_EQ(DatabaseDateText::parse("2026-03-01T16:05:09+02:00"), utc(2026, 3, 1, 14, 5, 9));
    EXPECT_EQ(DatabaseDateText::parse("yesterday"), TimePoint{});
}
