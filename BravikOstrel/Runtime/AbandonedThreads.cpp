/*
 * Counts abandoned threads in one process-wide atomic. add raises it, count reads it, and nothing
 * here lowers it.
 */
#include "Runtime/AbandonedThreads.h"

#include <atomic>

namespace ostrel::AbandonedThreads {
namespace {

std::atomic<int> abandoned{0};

} // namespace

void add() {
    ++abandoned;
}

int count() {
    return abandoned.load();
}

} // namespace ostrel::AbandonedThreads
