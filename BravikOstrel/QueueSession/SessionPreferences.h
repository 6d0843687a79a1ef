#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

namespace ostrel {

// The waits of a queue session as the user's preferences set them, in seconds of the
// preferences: a value that is absent, not a number, zero or less gives the default, a huge
// one is held to a ceiling (a wait must stay something a timer can count).
namespace SessionPreferences {

using Seconds = std::chrono::duration<double>;

// A wait between two polls or two watchdog cycles is at most an hour; a time-out or grace at
// most a day.
inline constexpr Seconds longestInterval{3600};
inline constexpr Seconds longestTimeout{86400};

// `commentPollIntervalSeconds`: 15.
Seconds commentPollInterval(std::optional<std::int64_t> stored);
// `timeoutWatchdogIntervalSeconds`: 5.
Seconds watchdogInterval(std::optional<std::int64_t> stored);
// `idleTimeoutMinutes` (fractions count): 20 minutes.
Seconds idleTimeout(std::optional<double> storedMinutes);
// `postExitCommentGraceSeconds` (fractions count): 15.
Seconds postExitCommentGrace(std::optional<double> storedSeconds);

} // namespace SessionPreferences
} // namespace ostrel
