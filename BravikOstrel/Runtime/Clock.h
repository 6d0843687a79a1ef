#pragma once

#include "Common/DateTime.h"

#include <functional>

namespace ostrel {

// "Now" for the times the application stores and shows (waits use a monotonic clock instead,
// through Tasks::sleep). Tests give a clock of their own.
using Clock = std::function<TimePoint()>;

inline Clock systemClock() {
    return [] {
        return std::chrono::system_clock::now();
    };
}

} // namespace ostrel
