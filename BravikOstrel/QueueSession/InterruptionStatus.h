#pragma once

#include <cstdint>

namespace ostrel {

// An agent's exit status that tells that it was stopped rather than that it ended: the
// interrupt or terminate signal, directly or as 128 plus the signal number (2, 15, 130, 143).
bool isInterruptionStatus(std::int32_t status);

} // namespace ostrel
