#pragma once

#include "Common/ProcessTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// An agent is started as the leader of a session of its own, so its session id is its pid.
// Whatever it starts keeps that session id, whatever process group it moves to, unless it
// calls setsid() itself: such a process leaves the session and is out of reach here.
//
// A session id alone does not show a process to be the agent's: once the agent is reaped
// and the last process of its session has ended, the pid may pass to a process that calls
// setsid(), and a daemon that it forks before it exits carries the same session id. What
// does show it: the kernel hands out no pid while a process still holds it as its pid or its
// session id. So a process that has carried the session id since a start before a moment at
// which the session was known to be the agent's has held the number without a break since
// then, and its session is still the agent's; so is every process that shares it now.
namespace ostrel {

// An agent's process as recorded at its start, which names it (and its session) for good.
struct AgentProcess {
    std::int32_t pid = 0;
    std::uint64_t startTime = 0; // as in ProcessEntry
    std::string bootID;
    // Clock ticks since the boot (as a start time) of the latest moment at which the session
    // was known to be the agent's: while the agent is unreaped its pid cannot pass on.
    std::uint64_t sessionSeenAt = 0;

    bool operator==(const AgentProcess&) const = default;
};

// An agent as the program that started it knows it.
struct StartedAgent {
    AgentProcess process;
    // Reaped: its session was last seen its own at the reaping, and `process` stays as it is.
    bool reaped = false;
};

// The record of the process `pid`, which must be an unreaped child of the caller (so that the
// pid cannot have passed to another process); none when the system does not show it.
std::optional<AgentProcess> agentProcessOf(std::int32_t pid);

// What a table shows of an agent's session, when the table shows the session to be the
// agent's.
struct SessionLeftovers {
    std::vector<ProcessEntry> processes; // its members that have not ended
    // A later moment at which the session was the agent's, for the next look.
    std::uint64_t sessionSeenAt = 0;
};

// The agent's session in the table, when the table is of the agent's boot and shows the
// session to be the agent's: its pid is still the agent (the same start time), or a member
// started before `sessionSeenAt`. None otherwise, and then for good: a later process cannot
// show it again.
std::optional<SessionLeftovers> sessionLeftovers(const ProcessTable& table,
                                                 const AgentProcess& agent);

// Kills (SIGKILL) what still runs of the agents' sessions, and nothing else. Rounds of
// reading the table stop what it shows of them, so that a child started meanwhile is found
// by the next round, until a round finds nothing new or about a second has passed; then all
// that was stopped is killed. A process is signalled through a handle taken while it still
// showed the start time read, never by a pid that may have passed on.
void killSessionLeftovers(std::vector<AgentProcess> agents);

} // namespace ostrel
