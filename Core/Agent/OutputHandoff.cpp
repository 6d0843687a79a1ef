#include "Agent/OutputHandoff.h"

namespace ostrel {

OutputHandoff::OutputHandoff(std::size_t byteLimit) : byteLimit_(byteLimit) {}

void OutputHandoff::push(std::string chunk) {
    std::unique_lock lock(mutex_);
    // A chunk larger than the limit still goes, alone.
    if (queuedBytes_ >= byteLimit_) {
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

std::optional<std::string> OutputHandoff::pop() {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [&] { return !chunks_.empty() || waitStatus_; });
    if (chunks_.empty()) {
        return std::nullopt;
    }
    std::string chunk = std::move(chunks_.front());
    chunks_.pop_front();
    queuedBytes_ -= chunk.size();
    taken_.notify_one();
    return chunk;
}

int OutputHandoff::waitStatus() const {
    std::lock_guard lock(mutex_);
    return waitStatus_.value_or(0);
}

} // namespace ostrel
