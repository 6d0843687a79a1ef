/*
 * Writes a manual session's metadata file from a copy whose goal text and completion marker are
 * cleared; the write runs through the worker pool.
 */
#include "ManualSessions/ManualAttempt.h"

#include "Runtime/Tasks.h"

namespace ostrel::ManualAttempt {

QCoro::Task<> writeMetadata(std::filesystem::path folder, SessionMetadata metadata) {
    metadata.goalText.clear();
    metadata.completionMarker.clear();
    co_await Tasks::run(
        Worker::pool,
        [](const std::filesystem::path& attemptFolder, const SessionMetadata& written) {
            SessionMetadataFile::write(attemptFolder, written);
        },
        folder, metadata);
}

} // namespace ostrel::ManualAttempt
