#pragma once

#include "Store/FileLocations.h"
#include "Store/SessionAttemptRepository.h"

#include <QCoro/QCoroTask>
#include <cstdint>
#include <filesystem>

namespace ostrel {

// Where a queue item's next session attempt goes: the queue's start and both session buttons.
struct AttemptPlace {
    std::int64_t number = 0;
    std::filesystem::path folder; // made when missing

    // The item's next attempt: its number from the store, its folder in the data folder.
    static QCoro::Task<AttemptPlace> next(SessionAttemptRepository attempts,
                                          FileLocations::Environment environment, Uuid itemID);
};

} // namespace ostrel
