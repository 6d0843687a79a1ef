#include "Agent/ProcessControl.h"
#include "Agent/SessionLeftovers.h"

#include <algorithm>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <set>

using namespace ostrel;

namespace {

// A machine whose processes start, end and hand their pids on exactly when a test says: after
// the table has read a process, before a handle is taken, or as a stop reaches a process.
class Machine final : public ProcessControl {
public:
    struct Process {
        ProcessEntry entry;
        // Started by it as its stop reaches it, once the next table has been read: it was
        // inside fork() when the stop came.
        std::optional<ProcessEntry> forksAsItStops;
        bool stopping = false;
        bool stopped = false;
        int serial = 0; // tells apart two processes that hold one pid in one tick
    };

    // Of the boot "boot-1"; the clock stands at tick 10000 until the kill waits for a tick.
    std::uint64_t tick = 10000;
    std::size_t handleLimit = 1000;
    std::function<void(Machine&, std::int32_t pid)> afterReading;
    std::function<void(Machine&, std::int32_t pid)> beforeHolding;

    int start(ProcessEntry entry) {
        const int serial = ++serials_;
        processes_[entry.pid] = {entry, std::nullopt, false, false, serial};
        return serial;
    }

    // Ends the process on the pid, and reaps it.
    void end(std::int32_t pid) { processes_.erase(pid); }

    Process& operator[](std::int32_t pid) { return processes_.at(pid); }

    std::set<int> killed() const { return killed_; }
    bool isStopped(int serial) const {
        return std::ranges::any_of(processes_, [serial](const auto& held) {
            return held.second.serial == serial && held.second.stopped;
        });
    }
    std::size_t openHandles() const { return handles_.size(); }

    ProcessTable readTable() override {
        ProcessTable table{"boot-1", {}, tick};
        // In the order of the pids, as /proc lists them; what changes behind the reading
        // is missed.
        for (auto next = processes_.begin(); next != processes_.end();) {
            const ProcessEntry entry = next->second.entry;
            table.processes.push_back(entry);
            if (afterReading) {
                afterReading(*this, entry.pid);
            }
            next = processes_.upper_bound(entry.pid);
        }
        std::vector<ProcessEntry> forked;
        for (auto& [pid, process] : processes_) {
            if (process.stopping) {
                process.stopping = false;
                process.stopped = true;
                if (process.forksAsItStops) {
                    forked.push_back(*process.forksAsItStops);
                }
            }
        }
        for (const ProcessEntry& child : forked) {
            start(child);
        }
        return table;
    }

    std::optional<ProcessEntry> read(std::int32_t pid) override {
        const auto found = processes_.find(pid);
        return found == processes_.end() ? std::nullopt : std::optional(found->second.entry);
    }

    Hold hold(std::int32_t pid) override {
        if (beforeHolding) {
            beforeHolding(*this, pid);
        }
        if (handles_.size() >= handleLimit) {
            return {std::nullopt, true};
        }
        const auto found = processes_.find(pid);
        if (found == processes_.end()) {
            return {};
        }
        handles_[++lastHandle_] = found->second.serial;
        return {lastHandle_, false};
    }

    void release(Handle handle) override { ASSERT_EQ(handles_.erase(handle), 1u); }

    bool signal(Handle handle, int signal) override {
        const auto process = held(handle);
        if (process == processes_.end()) {
            return false;
        }
        if (signal == SIGKILL) {
            killed_.insert(process->second.serial);
            processes_.erase(process);
        } else if (signal == SIGSTOP && !process->second.stopped) {
            process->second.stopping = process->second.forksAsItStops.has_value();
            process->second.stopped = !process->second.stopping;
        }
        return true;
    }

    bool hasStopped(Handle handle, std::int32_t) override {
        const auto process = held(handle);
        return process == processes_.end() || process->second.stopped;
    }

    std::uint64_t nextTick() override { return ++tick; }

    // Rounds enough for any case here; more would be a kill that never settles.
    bool nextRound() override { return ++rounds_ < 50; }

private:
    std::map<std::int32_t, Process>::iterator held(Handle handle) {
        const auto serial = handles_.at(handle);
        return std::ranges::find_if(
            processes_, [serial](const auto& process) { return process.second.serial == serial; });
    }

    std::map<std::int32_t, Process> processes_;
    std::map<Handle, int> handles_;
    std::set<int> killed_;
    Handle lastHandle_ = 2;
    int serials_ = 0;
    int rounds_ = 0;
};

// Reaped, its session last seen its own at tick 6000.
const AgentProcess agent{100, 5000, "boot-1", 6000};

} // namespace

// The witness is read first; before the rest of the table is read it ends, the session
// empties, and the agent's pid passes to a process that forks a daemon and exits. The daemon,
// read with the agent's session id, is left alone.
TEST(SessionLeftoversKill, AWitnessThatEndedWhileTheTableWasReadShowsNothingReadAfterIt) {
    Machine machine;
    machine.start({150, 100, 5100, 'S'});
    const int user = machine.start({200, 200, 4000, 'S'});
    int daemon = 0;
    machine.afterReading = [&daemon](Machine& m, std::int32_t pid) {
        if (pid == 150 && daemon == 0) {
            m.end(150);
            daemon = m.start({300, 100, 10000, 'S'});
        }
    };

    killSessionLeftovers({agent}, machine);

    EXPECT_TRUE(machine.killed().empty());
    EXPECT_FALSE(machine.isStopped(daemon));
    EXPECT_FALSE(machine.isStopped(user));
    EXPECT_EQ(machine.openHandles(), 0u);
}

// A member ends once the table has read it, and its pid passes, in the same tick, to a process
// of another session: the handle taken on the pid holds that process, which is left alone.
TEST(SessionLeftoversKill, APidThatPassedOnBeforeItsHandleWasTakenIsLeftAlone) {
    Machine machine;
    const int witness = machine.start({150, 100, 5100, 'S'});
    const int member = machine.start({160, 100, 10000, 'S'});
    int other = 0;
    machine.beforeHolding = [&other](Machine& m, std::int32_t pid) {
        if (pid == 160 && other == 0) {
            m.end(160);
            other = m.start({160, 400, 10000, 'S'});
        }
    };

    killSessionLeftovers({agent}, machine);

    EXPECT_EQ(machine.killed(), (std::set<int>{witness}));
    EXPECT_NE(machine.killed().count(member), 1u);
    EXPECT_FALSE(machine.isStopped(other));
}

// A member inside fork() as its stop comes starts its child after the next table was read,
// and only then stops: the rounds go on until it has stopped, and find the child.
TEST(SessionLeftoversKill, AChildForkedAsItsParentStopsIsKilled) {
    Machine machine;
    const int parent = machine.start({150, 100, 5100, 'S'});
    machine[150].forksAsItStops = ProcessEntry{151, 100, 10000, 'R'};
    const int user = machine.start({200, 200, 4000, 'S'});

    killSessionLeftovers({agent}, machine);

    EXPECT_EQ(machine.killed(), (std::set<int>{parent, parent + 2}));
    EXPECT_FALSE(machine.isStopped(user));
    EXPECT_EQ(machine.openHandles(), 0u);
}

// A session larger than the descriptors the kill may hold: it kills what it holds but one, and
// goes on, until nothing of the session is left. Among its members some started after the last
// sight, and the witness from before it is among the first killed.
TEST(SessionLeftoversKill, ASessionLargerThanTheDescriptorsIsKilledWhole) {
    Machine machine;
    machine.handleLimit = 3;
    std::set<int> session;
    for (std::int32_t pid = 150; pid < 170; ++pid) {
        session.insert(machine.start({pid, 100, pid == 150 ? 5100u : 10000u, 'S'}));
    }
    const int user = machine.start({200, 200, 4000, 'S'});

    killSessionLeftovers({agent}, machine);

    EXPECT_EQ(machine.killed(), session);
    EXPECT_FALSE(machine.isStopped(user));
    EXPECT_EQ(machine.openHandles(), 0u);
}
