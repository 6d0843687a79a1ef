#pragma once

#include <memory>
#include <optional>

namespace ostrel {

// Lets one task at a time through a stretch of awaits and turns the others away (an AsyncLock
// makes them wait instead):
//
//     const auto entered = queueStart_.tryEnter();
//     if (!entered) {
//         co_return; // another one is under way
//     }
//
// The guard lets the next one in when it goes, also when the task ends by an exception or a
// cancel, and outlives its owner safely. GUI thread only.
class ExclusiveRun {
public:
    class Guard {
    public:
        explicit Guard(std::shared_ptr<bool> busy) : busy_(std::move(busy)) { *busy_ = true; }
        Guard(Guard&& other) noexcept = default;
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        Guard& operator=(Guard&&) = delete;
        ~Guard() {
            if (busy_) {
                *busy_ = false;
            }
        }

    private:
        std::shared_ptr<bool> busy_;
    };

    // A guard when no run holds one, else none.
    std::optional<Guard> tryEnter() {
        if (*busy_) {
            return std::nullopt;
        }
        return std::optional<Guard>(std::in_place, busy_);
    }
    bool isBusy() const { return *busy_; }

private:
    std::shared_ptr<bool> busy_ = std::make_shared<bool>(false);
};

} // namespace ostrel
