/*
 * Tells whether an agent's exit status is SIGINT or SIGTERM, given raw or as 128 plus the signal.
 */
#include "QueueSession/InterruptionStatus.h"

#include <csignal>

namespace ostrel {

bool isInterruptionStatus(std::int32_t status) {
    return status == SIGINT || status == SIGTERM || status == 128 + SIGINT ||
           status == 128 + SIGTERM;
}

} // namespace ostrel
