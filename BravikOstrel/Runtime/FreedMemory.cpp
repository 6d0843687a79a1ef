#include "Runtime/FreedMemory.h"

#include "Runtime/Tasks.h"

#include <atomic>
#include <malloc.h>

namespace ostrel {
namespace {

// A trim is waiting for a worker: later calls are served by it.
std::atomic<bool> trimWaiting{false};

} // namespace

void giveFreedMemoryBack() {
    if (trimWaiting.exchange(true)) {
        return;
    }
    // Off the GUI thread: a trim takes milliseconds.
    Tasks::detach(Worker::pool, [] {
        trimWaiting = false;
        malloc_trim(0);
    });
}

} // namespace ostrel
