/*
 * Bounded, ordered queue of output chunks between one pushing thread and one taking thread,
 * guarded by one mutex with two condition variables; the taker's empty pop after `finish` reveals
 * the status.
 */
#include "Agent/OutputHandoff.h"

namespace ostrel {

OutputHandoff::OutputHandoff(std::size_t byteLimit) : byteLimit_(byteLimit) {}

void OutputHandoff::push(std::string chunk) {
    std::unique_lock lock(mutex_);
    // A chunk larger than the limit still goes, alone.
    if (queuedBytes_ >= byteLimit_) {
        // Wakes the taker before blocking, since `push` otherwise never does and a full queue
        // could wait forever.
        available_.notify_one();
        taken_.wait(lock, [&] { return queuedBytes_ < byteLimit_; });
    }
    queuedBytes_ += chunk.size();
    chunks_.push_back(std::move(chunk));
}

void OutputHandoff::wake() {
    std::lock_guard lock(mutex_);
    if (!chunks_.empty()) {
        available_.notify_one();
    }
}

void OutputHandoff::finish(int waitStatus) {
    std::lock_guard lock(mutex_);
    waitStatus_ = waitStatus;
    available_.notify_one();
}

std::vector<std::string> OutputHandoff::pop(std::size_t byteLimit) {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [&] { return !chunks_.empty() || waitStatus_; });
    std::vector<std::string> taken;
    std::size_t takenBytes = 0;
    // The first chunk is always taken, later ones only while the sum fits: with a limit of 10 and
    // chunks of 6, 3 and 5, it takes 6 and 3.
    while (!chunks_.empty() &&
           (taken.empty() || takenBytes + chunks_.front().size() <= byteLimit)) {
        takenBytes += chunks_.front().size();
        taken.push_back(std::move(chunks_.front()));
        chunks_.pop_front();
    }
    if (!taken.empty()) {
        // Only taking frees room, so the pusher is woken here.
        queuedBytes_ -= takenBytes;
        taken_.notify_one();
    }
    return taken;
}

int OutputHandoff::waitStatus() const {
    std::lock_guard lock(mutex_);
    return waitStatus_.value_or(0);
}

} // namespace ostrel
