#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// What the system shows of one process in /proc/PID/stat that tells it apart from any other.
struct ProcessEntry {
    std::int32_t pid = 0;
    std::int32_t sessionID = 0;
    // Clock ticks since the boot at which it started: with the pid, it names the process for
    // as long as the machine runs, though the pid alone is handed out again once it has ended.
    std::uint64_t startTime = 0;
    char state = '?'; // of its main thread: 'Z' for a zombie, 'X' for one being torn down
    // Its threads, the main thread counted until the process is reaped.
    std::int32_t threads = 1;

    // Ended, though maybe not yet reaped: it runs nothing any more. A main thread that has
    // ended while other threads run shows 'Z' too.
    bool hasEnded() const { return (state == 'Z' || state == 'X') && threads <= 1; }

    bool operator==(const ProcessEntry&) const = default;
};

// The processes of this machine, read one after another, and the boot they belong to.
struct ProcessTable {
    std::string bootID;
    std::vector<ProcessEntry> processes;
    // Clock ticks since the boot, as a start time, read before the first process: each
    // process was as the table shows it at this moment or later.
    std::uint64_t readAt = 0;
    // False when /proc, or a process listed in it that had not ended, could not be read (for
    // want of descriptors, say): a process that ran may be missing.
    bool whole = true;
};

// The entry of a line of /proc/PID/stat; none when the line is not one. The name, in
// parentheses after the pid, may hold anything (spaces and parentheses too), so the fields
// are counted from its last closing parenthesis.
std::optional<ProcessEntry> parseProcessStat(std::string_view line);

// The process as the system shows it now; none when it is gone.
std::optional<ProcessEntry> readProcess(std::int32_t pid);
// Every process the system shows now, of every user.
ProcessTable readProcessTable();
// Whether every thread of the process `pid` has stopped (or ended), so that it runs nothing
// and starts nothing until it is continued; true when it is gone.
bool hasStopped(std::int32_t pid);
// Clock ticks since the boot now, on the clock and in the unit of a process's start time.
std::uint64_t ticksSinceBoot();
// Waits for the next clock tick and gives it: every process started before the call shows
// an earlier start time.
std::uint64_t nextTickSinceBoot();
// This boot's id (/proc/sys/kernel/random/boot_id); empty when it cannot be read.
std::string currentBootID();

} // namespace ostrel
