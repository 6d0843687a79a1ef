#pragma once

#include "QueueSession/SessionMetadataFile.h"
#include "Store/FileLocations.h"
#include "Store/SessionAttemptRepository.h"

#include <QCoro/QCoroTask>
#include <cstdint>
#include <filesystem>

// What both session buttons do alike when they start a manual-queue item's first session.
namespace ostrel::ManualAttempt {

struct Place {
    std::int64_t number = 0;
    std::filesystem::path folder; // made when missing
};

// The item's next attempt: its number from the store, its folder in the data folder.
QCoro::Task<Place> nextOfQueueItem(SessionAttemptRepository attempts,
                                   FileLocations::Environment environment, Uuid itemID);

// Writes "metadata.json" of a manual session, which is sent no goal: the record of
// `SessionMetadata::forQueueItem` with neither goal text nor completion marker.
QCoro::Task<> writeMetadata(std::filesystem::path folder, SessionMetadata metadata);

} // namespace ostrel::ManualAttempt
