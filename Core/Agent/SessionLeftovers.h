#pragma once

#include "Common/ProcessTable.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// An agent is started as the leader of a session of its own, so its session id is its pid.
// Whatever it starts keeps that session id, whatever process group it moves to, unless it
// calls setsid() itself: such a process leaves the session and is out of reach here.
namespace ostrel {

// An agent's process as recorded at its start, which names it (and its session) for good.
struct AgentProcess {
    std::int32_t pid = 0;
    std::uint64_t startTime = 0; // as in ProcessEntry
    std::string bootID;

    bool operator==(const AgentProcess&) const = default;
};

// The record of the process `pid`, which must be an unreaped child of the caller (so that the
// pid cannot have passed to another process); none when the system does not show it.
std::optional<AgentProcess> agentProcessOf(std::int32_t pid);

// What still runs of the agent's session in the table: its members, when the table is of the
// agent's boot and its pid is either gone or still the agent (the same start time). None when
// the pid now names another process: the agent's session has ended for good then, and a
// session with that id is another's. Ended processes (zombies) are not counted.
std::vector<ProcessEntry> sessionLeftovers(const ProcessTable& table, const AgentProcess& agent);

// Kills (SIGKILL) what still runs of the agents' sessions, and nothing else: rounds of reading
// the table and killing, so that a child started meanwhile goes too, until none is left, none
// can be killed, or about a second has passed. A process is signalled through a handle taken
// while it still showed the start time read, never by a pid that may have passed on.
void killSessionLeftovers(const std::vector<AgentProcess>& agents);

} // namespace ostrel
