#pragma once

#include "Common/FileDescriptor.h"

#include <filesystem>
#include <string>

namespace ostrel {

// Keeps the application to one running instance per user, so that two queues never drive one
// database: an exclusive lock on "BravikOstrel.lock" in the data folder, held while the object
// lives. The system frees it when the process ends, however it ends.
class InstanceLock {
public:
    enum class Outcome {
        acquired,
        heldElsewhere, // another instance runs
        unavailable,   // the lock file cannot be made; see `error()`
    };

    static constexpr const char* fileName = "BravikOstrel.lock";

    explicit InstanceLock(const std::filesystem::path& dataFolder);

    Outcome outcome() const { return outcome_; }
    const std::string& error() const { return error_; }

private:
    FileDescriptor file_;
    Outcome outcome_ = Outcome::unavailable;
    std::string error_;
};

} // namespace ostrel
