#include "Agent/SessionLeftovers.h"

#include <algorithm>
#include <gtest/gtest.h>

using namespace ostrel;

namespace {

// Started at tick 5000; its session was last seen its own at tick 6000.
const AgentProcess agent{100, 5000, "boot-1", 6000};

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

std::vector<ProcessEntry> without(std::vector<ProcessEntry> processes,
                                  std::initializer_list<std::int32_t> pids) {
    std::erase_if(processes, [pids](const ProcessEntry& process) {
        return std::ranges::find(pids, process.pid) != pids.end();
    });
    return processes;
}

// The agent reaped, and after it everything of its session but the child that ignores the
// hang-up.
const std::vector<ProcessEntry> leftAlone = without(running, {100, 102, 103});

// A table of the agent's boot, read after the last sight.
ProcessTable table(std::vector<ProcessEntry> processes, std::string bootID = "boot-1") {
    return {std::move(bootID), std::move(processes), 8000};
}

std::vector<std::int32_t> pids(const std::vector<ProcessEntry>& processes) {
    std::vector<std::int32_t> found;
    for (const ProcessEntry& process : processes) {
        found.push_back(process.pid);
    }
    return found;
}

} // namespace

TEST(SessionLeftovers, OnlyWhatCanBeShownToBeOfTheAgentsSession) {
    struct Shown {
        std::vector<std::int32_t> left;
        std::vector<std::int32_t> witnesses;
    };
    const struct {
        const char* what;
        AgentProcess agent;
        ProcessTable table;
        std::optional<Shown> shown; // none: not shown to be the agent's
    } cases[] = {
        {"the agent runs", agent, table(running), Shown{{100, 101, 102}, {100, 101, 102, 103}}},
        {"the agent has ended, unreaped", agent, table(with(running, {100, 100, 5000, 'Z'})),
         Shown{{101, 102}, {100, 101, 102, 103}}},
        {"the agent has been reaped", agent, table(without(running, {100})),
         Shown{{101, 102}, {101, 102, 103}}},
        // One member from before the last sight shows the session: a child that it started
        // since is of it too.
        {"a child started since the last sight, beside one from before", agent,
         table(with(leftAlone, {104, 100, 7000, 'S'})), Shown{{101, 104}, {101}}},
        {"an unreaped member from before shows it too", agent,
         table({{103, 100, 5300, 'Z'}, {105, 100, 7000, 'S'}}), Shown{{105}, {103}}},
        // Its main thread has ended, another runs on.
        {"a member that shows as a zombie with threads running", agent,
         table({{108, 100, 5400, 'Z', 2}, {109, 100, 7000, 'Z'}}), Shown{{108}, {108}}},
        // The session had ended and the pid passed to a process that called setsid(), forked
        // a daemon and exited: nothing holds the pid, and the daemon carries it as its session.
        {"a double-fork daemon on the reaped agent's pid", agent,
         table({{300, 100, 7000, 'S'}, {200, 200, 4000, 'S'}, {1, 1, 1, 'S'}}), std::nullopt},
        {"a member started in the tick of the last sight", agent,
         table({{106, 100, 6000, 'S'}, {200, 200, 4000, 'S'}}), std::nullopt},
        // Only once the whole session had ended could the pid pass on.
        {"the pid leads another session now", agent,
         table({{100, 100, 9000, 'S'}, {107, 100, 9100, 'S'}}), std::nullopt},
        {"the pid names another process now", agent,
         table({{100, 200, 9000, 'S'}, {200, 200, 4000, 'S'}}), std::nullopt},
        {"another boot", agent, table(running, "boot-2"), std::nullopt},
        // No record of this boot is of a moment to come; one that says so shows nothing.
        {"last seen after the table was read", AgentProcess{100, 5000, "boot-1", 8001},
         table(leftAlone), std::nullopt},
        {"no boot id on either side", AgentProcess{100, 5000, "", 6000}, table(running, ""),
         std::nullopt},
        {"nothing of it is left", agent, table({{200, 200, 4000, 'S'}}), std::nullopt},
        {"no pid recorded", AgentProcess{0, 0, "boot-1", 6000},
         table({{2, 0, 0, 'S'}, {3, 0, 0, 'I'}}), std::nullopt},
        {"init", AgentProcess{1, 1, "boot-1", 6000}, table(running), std::nullopt},
        {"a negative pid", AgentProcess{-100, 5000, "boot-1", 6000},
         table(with(running, {101, -100, 5100, 'S'})), std::nullopt},
    };
    for (const auto& c : cases) {
        const auto leftovers = sessionLeftovers(c.table, c.agent);
        ASSERT_EQ(leftovers.has_value(), c.shown.has_value()) << c.what;
        if (!leftovers) {
            continue;
        }
        EXPECT_EQ(pids(leftovers->processes), c.shown->left) << c.what;
        EXPECT_EQ(pids(leftovers->witnesses), c.shown->witnesses) << c.what;
    }
}

// A table read after the last sight moves it on to the table's time; an older one shows
// nothing.
TEST(SessionLeftovers, TheSessionIsSeenAnewAtTheTablesTime) {
    for (const auto& [readAt, seenAt] :
         {std::pair<std::uint64_t, std::optional<std::uint64_t>>{8000, 8000},
          {6000, 6000},
          {5999, std::nullopt}}) {
        const auto leftovers = sessionLeftovers({"boot-1", leftAlone, readAt}, agent);
        ASSERT_EQ(leftovers.has_value(), seenAt.has_value()) << readAt;
        if (leftovers) {
            EXPECT_EQ(leftovers->sessionSeenAt, *seenAt) << readAt;
        }
    }
}
