#include "Agent/SessionLeftovers.h"

#include <algorithm>
#include <iterator>

namespace ostrel {

std::optional<AgentProcess> agentProcessOf(std::int32_t pid) {
    const auto entry = readProcess(pid);
    if (!entry) {
        return std::nullopt;
    }
    return AgentProcess{pid, entry->startTime, currentBootID(), ticksSinceBoot()};
}

bool showsAgentsSession(const ProcessEntry& process, const AgentProcess& agent) {
    if (process.sessionID != agent.pid) {
        return false;
    }
    // The pid alone may pass on only once the whole session has ended.
    return process.pid == agent.pid ? process.startTime == agent.startTime
                                    : process.startTime < agent.sessionSeenAt;
}

std::optional<SessionLeftovers> sessionLeftovers(const ProcessTable& table,
                                                 const AgentProcess& agent) {
    // No agent is init. An unknown boot, or a moment not yet come, which no record of this
    // boot holds, shows nothing.
    if (agent.pid <= 1 || agent.bootID.empty() || table.bootID != agent.bootID ||
        agent.sessionSeenAt > table.readAt) {
        return std::nullopt;
    }
    const auto holder = std::ranges::find(table.processes, agent.pid, &ProcessEntry::pid);
    if (holder != table.processes.end() && holder->startTime != agent.startTime) {
        return std::nullopt; // the pid has passed on, so the session had ended
    }
    SessionLeftovers leftovers;
    // An unreaped member still holds the number, so a zombie is a witness too.
    std::ranges::copy_if(
        table.processes, std::back_inserter(leftovers.witnesses),
        [&agent](const ProcessEntry& process) { return showsAgentsSession(process, agent); });
    if (leftovers.witnesses.empty()) {
        return std::nullopt;
    }
    std::ranges::copy_if(table.processes, std::back_inserter(leftovers.processes),
                         [&agent](const ProcessEntry& process) {
                             return process.sessionID == agent.pid && !process.hasEnded();
                         });
    leftovers.sessionSeenAt = table.readAt;
    return leftovers;
}

} // namespace ostrel
