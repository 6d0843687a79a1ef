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
// does show it: the kernel hands out no pid while a process, running or unreaped, still holds
// it as its pid or its session id, and a process gets a session id only from its parent or as
// its own pid. So a process read with the session id, that started before a moment at which
// the session was known to be the agent's (a witness), has held the number without a break
// from then until it was read, and the session was the agent's all that time.
//
// The table is read one process after another, over milliseconds, so a witness shows the
// session only up to the moment it was read: a witness that still shows it after every other
// process was read shows the session to have been the agent's while each was read. Likewise a
// process is stopped through a handle taken before its session id is read again, and a
// witness is read after that: the stop succeeding shows that the handle held the process that
// was read, and the witness that the session was still the agent's then.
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

// Whether the process, as read at one moment, shows that the agent's session was the agent's
// from `agent.sessionSeenAt` until that moment: it is the agent itself, or a member of the
// session that started in an earlier tick.
bool showsAgentsSession(const ProcessEntry& process, const AgentProcess& agent);

// What a table shows of an agent's session, when the table shows the session to be the
// agent's.
struct SessionLeftovers {
    std::vector<ProcessEntry> processes; // its members that still run
    // Its members that showed the session to be the agent's as they were read.
    std::vector<ProcessEntry> witnesses;
    // A later moment at which the session was the agent's, for the next look.
    std::uint64_t sessionSeenAt = 0;
};

// The agent's session in the table, when the table shows it to be the agent's: the table is
// of the agent's boot (a known one), not older than the moment the session was last seen, the
// agent's pid is free or still the agent's, and a witness is in it. None otherwise, and then,
// when the table is whole, for good: a later process cannot show it again.
std::optional<SessionLeftovers> sessionLeftovers(const ProcessTable& table,
                                                 const AgentProcess& agent);

class ProcessControl;

// Kills (SIGKILL) what still runs of the agents' sessions, and nothing else. Rounds of
// reading the table stop what it shows of them, so that a child started meanwhile is found
// by the next round, until every process stopped has stopped and a round finds nothing new, or
// the control's time for rounds is up; then all that was stopped is killed. A process is
// signalled only through a handle, never by a pid that may have passed on.
void killSessionLeftovers(std::vector<AgentProcess> agents, ProcessControl& control);
// The same on this machine, for about a second at most.
void killSessionLeftovers(std::vector<AgentProcess> agents);

} // namespace ostrel
