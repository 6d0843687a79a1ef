#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace ostrel {

// Hands a session's output chunks, in order, from the thread that reads the terminal to the
// thread that stores and reports them, so that reading never waits for the transcripts. It is
// bounded: `push` waits while the chunks not yet taken reach the limit, and nothing is ever
// dropped. `finish` closes it with the child's wait status, once, after the last chunk.
//
// Pushing does not wake the taker by itself, so that a burst of chunks costs one wake-up:
// the reader calls `wake` when it has read what there was (`push` wakes it when the hand-off
// is full, and `finish` always does).
class OutputHandoff {
public:
    explicit OutputHandoff(std::size_t byteLimit);

    void push(std::string chunk);
    void wake();
    void finish(int waitStatus);
    // The next chunks in order, waiting for the first: as many as there are, up to `byteLimit`
    // bytes together (a larger first chunk comes alone); none once finished and every chunk
    // taken.
    std::vector<std::string> pop(std::size_t byteLimit);
    // The status given to `finish`; valid once `pop` gave nothing.
    int waitStatus() const;

private:
    const std::size_t byteLimit_;
    mutable std::mutex mutex_;
    std::condition_variable taken_;     // a chunk was taken: room for the pusher
    std::condition_variable available_; // chunks or the end are there for the taker
    std::deque<std::string> chunks_;
    std::size_t queuedBytes_ = 0;
    std::optional<int> waitStatus_;
};

} // namespace ostrel
