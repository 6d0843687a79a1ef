/*
 * Thin wrappers over the ISO 8601 helpers; parse turns unreadable text into a default-constructed
 * TimePoint.
 */
#include "Store/DatabaseDateText.h"

namespace ostrel::DatabaseDateText {

std::string format(TimePoint time) {
    return iso8601::formatMilliseconds(time);
}

TimePoint parse(std::string_view text) {
    return iso8601::parse(text).value_or(TimePoint{});
}

} // namespace ostrel::DatabaseDateText
