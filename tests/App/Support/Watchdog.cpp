#include "App/Support/Watchdog.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace ostrel::testing {

void withinWatchdog(const std::function<void(const Step&)>& work) {
    std::mutex mutex;
    std::condition_variable moved;
    std::string step = "the start";
    std::uint64_t steps = 0;
    bool done = false;
    std::thread thread([&] {
        work([&](std::string name) {
            const std::lock_guard lock(mutex);
            step = std::move(name);
            ++steps;
            moved.notify_one();
        });
        const std::lock_guard lock(mutex);
        done = true;
        moved.notify_one();
    });
    // The limit is a step's, not the whole work's: the steps of a loaded machine add up to
    // more, while a single one that takes a minute does not end.
    std::unique_lock lock(mutex);
    while (!done) {
        const std::uint64_t seen = steps;
        if (!moved.wait_for(lock, std::chrono::seconds(60),
                            [&] { return done || steps != seen; })) {
            std::fprintf(stderr, "hangs at %s\n", step.c_str());
            std::_Exit(EXIT_FAILURE);
        }
    }
    lock.unlock();
    thread.join();
}

} // namespace ostrel::testing
