#pragma once

#include "Common/Uuid.h"

#include <optional>
#include <string>

namespace ostrel {

// What the user asked of the queue start under way. The start holds it and looks at it after
// each of its awaits; the model keeps only a weak reference, so a start that has ended leaves
// nothing behind.
struct QueueStartUnderWay {
    enum class Stop {
        none,
        paused,
        cancelled, // its item
    };
    std::optional<Uuid> itemID; // once the start has chosen its item
    Stop stop = Stop::none;

    // Why the attempt of a start stopped after it was stored failed: as the pause and the
    // interrupt of a running session say, else as a session the last stop cut off.
    static std::string attemptFailureReason(Stop stop) {
        switch (stop) {
        case Stop::paused:
            return "paused by user";
        case Stop::cancelled:
            return "interrupted by user";
        case Stop::none:
            break;
        }
        return "interrupted";
    }
};

} // namespace ostrel
