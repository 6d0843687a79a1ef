#include "ManualSessions/ManualAttempt.h"

#include "Runtime/Tasks.h"

namespace ostrel::ManualAttempt {

QCoro::Task<Place> nextOfQueueItem(SessionAttemptRepository attempts,
                                   FileLocations::Environment environment, Uuid itemID) {
    Place place;
    place.number = co_await Tasks::run(
        Worker::store,
        [](SessionAttemptRepository& repository, const Uuid& item) {
            return repository.nextAttemptNumber(item);
        },
        attempts, itemID);
    place.folder = co_await Tasks::run(
        Worker::pool,
        [](const FileLocations::Environment& variables, const Uuid& item, std::int64_t number) {
            return FileLocations::sessionAttemptDirectory(FileLocations::ostrelHome(variables),
                                                          item, number);
        },
        environment, itemID, place.number);
    co_return place;
}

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
