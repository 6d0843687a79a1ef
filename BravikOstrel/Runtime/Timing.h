#pragma once

#include "Agent/LocalPTYCodexRunner.h"

#include <chrono>

namespace ostrel {

// Every interval of the application, in one value: the defaults are the real ones, and tests
// give milliseconds. A flow that waits or times out takes its interval from here (through the
// model's `timing()`), never from a literal; a new interval is a new field with its real
// default and a line in the test harness's fast timing.
struct Timing {
    // Pacing of the agent sessions' terminals (readiness polls, the pause before the final
    // carriage return of an initial input, reading).
    LocalPTYCodexRunner::Timing runner;
    // A backend request is given up when nothing has moved for this long.
    std::chrono::milliseconds backendIdleLimit = std::chrono::seconds(60);
};

} // namespace ostrel
