#include "Agent/SessionLeftovers.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace ostrel;

namespace {

const AgentProcess agent{100, 5000, "boot-1"};

// The agent running, with what it started: a child that ignores the hang-up in its group, one
// moved to a group of its own, and one that has ended; beside them the user's shell in the
// same worktree (a session of its own) and init.
const std::vector<ProcessEntry> running = {
    {100, 100, 5000, 'S'}, {101, 100, 5100, 'S'}, {102, 100, 5200, 'R'},
    {103, 100, 5300, 'Z'}, {200, 200, 4000, 'S'}, {1, 1, 1, 'S'},
};

std::vector<ProcessEntry> with(std::vector<ProcessEntry> processes, ProcessEntry changed) {
    const auto found = std::ranges::find(processes, changed.pid, &ProcessEntry::pid);
    if (found == processes.end()) {
        processes.push_back(changed);
    } else {
        *found = changed;
    }
    return processes;
}

std::vector<ProcessEntry> without(std::vector<ProcessEntry> processes, std::int32_t pid) {
    std::erase_if(processes, [pid](const ProcessEntry& process) { return process.pid == pid; });
    return processes;
}

} // namespace

TEST(SessionLeftovers, OnlyWhatRunsOfTheAgentsOwnSession) {
    const struct {
        const char* what;
        AgentProcess agent;
        ProcessTable table;
        std::vector<std::int32_t> left;
    } cases[] = {
        {"the agent runs", agent, {"boot-1", running}, {100, 101, 102}},
        {"the agent has ended, unreaped",
         agent,
         {"boot-1", with(running, {100, 100, 5000, 'Z'})},
         {101, 102}},
        {"the agent has been reaped", agent, {"boot-1", without(running, 100)}, {101, 102}},
        // Only once the whole session had ended could the pid pass on.
        {"the pid leads another session now",
         agent,
         {"boot-1", with(without(without(running, 101), 102), {100, 100, 9000, 'S'})},
         {}},
        {"the pid names another process now",
         agent,
         {"boot-1", {{100, 200, 9000, 'S'}, {200, 200, 4000, 'S'}}},
         {}},
        {"another boot", agent, {"boot-2", running}, {}},
        {"nothing of it is left", agent, {"boot-1", {{200, 200, 4000, 'S'}}}, {}},
        {"no pid recorded",
         AgentProcess{0, 0, "boot-1"},
         {"boot-1", {{2, 0, 0, 'S'}, {3, 0, 0, 'I'}}},
         {}},
    };
    for (const auto& c : cases) {
        std::vector<std::int32_t> left;
        for (const ProcessEntry& process : sessionLeftovers(c.table, c.agent)) {
            left.push_back(process.pid);
        }
        EXPECT_EQ(left, c.left) << c.what;
    }
}
