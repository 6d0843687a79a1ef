#pragma once

#include "QueueSession/SessionMetadataFile.h"

#include <QCoro/QCoroTask>
#include <filesystem>

// What both session buttons do alike when they start a manual-queue item's first session.
namespace ostrel::ManualAttempt {

// Writes "metadata.json" of a manual session, which is sent no goal: the record of
// `SessionMetadata::forQueueItem` with neither goal text nor completion marker.
QCoro::Task<> writeMetadata(std::filesystem::path folder, SessionMetadata metadata);

} // namespace ostrel::ManualAttempt
