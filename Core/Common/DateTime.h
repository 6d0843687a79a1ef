#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

using TimePoint = std::chrono::system_clock::time_point;

// ISO-8601 internet date-time text, the one form in which the system writes and reads times.
namespace iso8601 {

// UTC with exactly three fractional digits (truncated) and "Z": 2026-03-01T14:05:09.123Z.
std::string formatMilliseconds(TimePoint time);

// Reads YYYY-MM-DDTHH:MM:SS, an optional fraction ("." and digits), and a zone that is
// "Z" or a signed "HH:MM" offset. Anything else (no zone, a blank for "T", a bare date,
// out-of-range fields, a moment that a TimePoint cannot hold) gives nothing.
std::optional<TimePoint> parse(std::string_view text);

} // namespace iso8601
} // namespace ostrel
