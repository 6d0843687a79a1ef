/*
 * Works out where a queue item's next session attempt goes, in two steps. First the repository
 * gives the next attempt number, run through Tasks::run on Worker::store. Then that number, the
 * item and the home folder taken from the environment name the attempt folder, run on
 * Worker::pool.
 */
#include "QueueSession/AttemptPlace.h"

#include "Runtime/Tasks.h"

namespace ostrel {

QCoro::Task<AttemptPlace> AttemptPlace::next(SessionAttemptRepository attempts,
                                             FileLocations::Environment environment, Uuid itemID) {
    AttemptPlace place;
    place.number = co_await Tasks::run(
        Worker::store,
        [](SessionAttemptRepository& repository, const Uuid& item) {
            return repository.nextAttemptNumber(item);
        },
        attempts, itemID);
    // The folder step waits for the number, because the folder is named from it.
    place.folder = co_await Tasks::run(
        Worker::pool,
        [](const FileLocations::Environment& variables, const Uuid& item, std::int64_t number) {
            return FileLocations::sessionAttemptDirectory(FileLocations::ostrelHome(variables),
                                                          item, number);
        },
        environment, itemID, place.number);
    co_return place;
}

} // namespace ostrel
