#include "App/Support/Watchdog.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace ostrel::testing {

void withinWatchdog(const std::function<void(const Step&)>& work) {
    std::mutex mutex;
    std::condition_variable ended;
    std::string step = "the start";
    bool done = false;
    std::thread thread([&] {
        work([&](std::string name) {
            const std::lock_guard lock(mutex);
            step = std::move(name);
        });
        const std::lock_guard lock(mutex);
        done = true;
        ended.notify_one();
    });
    std::unique_lock lock(mutex);
    if (!ended.wait_for(lock, std::chrono::seconds(60), [&] { return done; })) {
        std::fprintf(stderr, "hangs at %s\n", step.c_str());
        std::_Exit(EXIT_FAILURE);
    }
    lock.unlock();
    thread.join();
}

} // namespace ostrel::testing
