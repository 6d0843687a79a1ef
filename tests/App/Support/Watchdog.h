#pragma once

#include <functional>
#include <string>

namespace ostrel::testing {

// Names the step that work is at.
using Step = std::function<void(std::string)>;

// Runs `work` on a thread of its own, which names each step it takes: if a step never ends (a
// minute passes without the next), the test program ends with its name instead of holding ctest
// until its time-out.
void withinWatchdog(const std::function<void(const Step&)>& work);

} // namespace ostrel::testing
