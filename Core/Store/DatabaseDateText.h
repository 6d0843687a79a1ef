#pragma once

#include "Common/DateTime.h"

#include <string>
#include <string_view>

namespace ostrel::DatabaseDateText {

// The one conversion between time points and their stored text: UTC, three fractional
// digits, "Z" (2026-03-01T14:05:09.123Z). Such texts sort in time order.
std::string format(TimePoint time);

// Reads stored text with or without fractional seconds ("Z" or a numeric offset); text
// that is no date reads as the Unix epoch. Never fails.
TimePoint parse(std::string_view text);

} // namespace ostrel::DatabaseDateText
