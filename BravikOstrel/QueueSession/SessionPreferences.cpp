/*
 * Turns stored preference values into waits in seconds, each with its own default and ceiling.
 * Integer preferences are converted to double so that one clamp serves all of them.
 */
#include "QueueSession/SessionPreferences.h"

#include <algorithm>
#include <cmath>

namespace ostrel::SessionPreferences {
namespace {

// Absent, NaN, infinite and non-positive values give the fallback. For example, 0 or -3 give 15 s
// for a poll, and 7200 is capped to 3600.
Seconds positiveOr(std::optional<double> stored, Seconds fallback, Seconds ceiling) {
    if (!stored || !std::isfinite(*stored) || *stored <= 0) {
        return fallback;
    }
    return std::min(Seconds(*stored), ceiling);
}

std::optional<double> asNumber(std::optional<std::int64_t> stored) {
    if (!stored) {
        return std::nullopt;
    }
    return static_cast<double>(*stored);
}

} // namespace

Seconds commentPollInterval(std::optional<std::int64_t> stored) {
    return positiveOr(asNumber(stored), Seconds(15), longestInterval);
}

Seconds watchdogInterval(std::optional<std::int64_t> stored) {
    return positiveOr(asNumber(stored), Seconds(5), longestInterval);
}

Seconds idleTimeout(std::optional<double> storedMinutes) {
    // Minutes are turned into seconds before the ceiling, which must not overflow.
    if (storedMinutes && std::isfinite(*storedMinutes) && *storedMinutes > 0) {
        // Capping the minutes at 86400 before multiplying keeps huge inputs such as 1e308 finite.
        // For example, 1.5 minutes gives 90 s, and 2000 minutes gives 120000 s, capped to 86400.
        return std::min(Seconds(std::min(*storedMinutes, longestTimeout.count()) * 60),
                        longestTimeout);
    }
    // Absent, NaN, infinite or non-positive minutes give 1200 s.
    return Seconds(20 * 60);
}

Seconds postExitCommentGrace(std::optional<double> storedSeconds) {
    return positiveOr(storedSeconds, Seconds(15), longestTimeout);
}

} // namespace ostrel::SessionPreferences
