#pragma once

#include "Common/ProcessTable.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

namespace ostrel {

// What the kill of agents' leftovers does to the machine's processes. Tests drive the kill
// through a machine of their own, on which processes start, end and hand their pids on
// between any two steps.
class ProcessControl {
public:
    // Names the process that held the pid when it was taken for as long as it is open,
    // however soon that pid passes on.
    using Handle = int;

    struct Hold {
        std::optional<Handle> handle;
        // No handle for want of descriptors; otherwise no process holds the pid.
        bool noDescriptors = false;
    };

    virtual ~ProcessControl() = default;

    virtual ProcessTable readTable() = 0;
    virtual std::optional<ProcessEntry> read(std::int32_t pid) = 0;
    // A handle on the process that holds the pid now.
    virtual Hold hold(std::int32_t pid) = 0;
    virtual void release(Handle handle) = 0;
    // Sends the signal (0 sends none) through the handle; false once its process has been
    // reaped.
    virtual bool signal(Handle handle, int signal) = 0;
    // Whether the held process, on `pid`, has stopped in every thread, or ended.
    virtual bool hasStopped(Handle handle, std::int32_t pid) = 0;
    // Waits for the next clock tick and gives it: every process started before the call shows
    // an earlier start time.
    virtual std::uint64_t nextTick() = 0;
    // Pauses before the next round; false, without pausing, once the time for rounds is up.
    virtual bool nextRound() = 0;
};

// This machine, through /proc and pidfds. Its rounds end once the limit has passed since it
// was made, and it holds at most half the descriptors that were free then, leaving the rest
// to the program.
std::unique_ptr<ProcessControl> systemProcessControl(std::chrono::milliseconds roundsLimit);

} // namespace ostrel
