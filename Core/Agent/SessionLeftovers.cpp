#include "Agent/SessionLeftovers.h"

#include "Common/FileDescriptor.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iterator>
#include <optional>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace ostrel {
namespace {

// The rounds of stopping end by then, so that neither a session that keeps starting processes
// nor a process that the kernel holds can hold up the caller.
constexpr std::chrono::seconds stopLimit(1);
constexpr std::chrono::milliseconds stopRoundPause(5);

// A process of an agent's session, stopped and held by a handle until it is killed.
struct HeldProcess {
    ProcessEntry entry;
    FileDescriptor handle;
};

// The handle of the process that the entry names, stopped; none when the entry no longer
// names a process or it cannot be signalled. The handle is taken before the start time is
// compared, so that it holds that very process however soon it ends (glibc 2.36's headers
// lack the wrappers, hence the system calls).
std::optional<HeldProcess> stopProcess(const ProcessEntry& entry) {
    FileDescriptor handle(static_cast<int>(::syscall(SYS_pidfd_open, entry.pid, 0)));
    if (!handle.isOpen()) {
        return std::nullopt;
    }
    const auto now = readProcess(entry.pid);
    if (!now || now->startTime != entry.startTime ||
        ::syscall(SYS_pidfd_send_signal, handle.get(), SIGSTOP, nullptr, 0) != 0) {
        return std::nullopt;
    }
    return HeldProcess{entry, std::move(handle)};
}

bool isHeld(const std::vector<HeldProcess>& held, const ProcessEntry& entry) {
    return std::ranges::any_of(held, [&entry](const HeldProcess& process) {
        return process.entry.pid == entry.pid && process.entry.startTime == entry.startTime;
    });
}

} // namespace

std::optional<AgentProcess> agentProcessOf(std::int32_t pid) {
    const auto entry = readProcess(pid);
    if (!entry) {
        return std::nullopt;
    }
    return AgentProcess{pid, entry->startTime, currentBootID(), ticksSinceBoot()};
}

std::optional<SessionLeftovers> sessionLeftovers(const ProcessTable& table,
                                                 const AgentProcess& agent) {
    // No agent is init.
    if (agent.pid <= 1 || table.bootID != agent.bootID) {
        return std::nullopt;
    }
    const auto holder = std::ranges::find(table.processes, agent.pid, &ProcessEntry::pid);
    if (holder != table.processes.end() && holder->startTime != agent.startTime) {
        return std::nullopt; // the pid has passed on, so the session had ended
    }
    std::vector<ProcessEntry> members;
    std::ranges::copy_if(
        table.processes, std::back_inserter(members),
        [&agent](const ProcessEntry& process) { return process.sessionID == agent.pid; });
    // An unreaped member still holds the number, so a zombie shows it too.
    const bool isTheAgents = holder != table.processes.end() ||
                             std::ranges::any_of(members, [&agent](const ProcessEntry& process) {
                                 return process.startTime < agent.sessionSeenAt;
                             });
    if (!isTheAgents) {
        return std::nullopt;
    }
    std::erase_if(members, [](const ProcessEntry& process) { return process.hasEnded(); });
    return SessionLeftovers{std::move(members), std::max(agent.sessionSeenAt, table.readAt)};
}

void killSessionLeftovers(std::vector<AgentProcess> agents) {
    if (agents.empty()) {
        return;
    }
    // Stopped rather than killed at once: a stopped process starts nothing more, and, still
    // there, shows the session to be the agent's to the next round, which finds a child that
    // it started before it stopped.
    std::vector<HeldProcess> held;
    const auto deadline = std::chrono::steady_clock::now() + stopLimit;
    for (;;) {
        const ProcessTable table = readProcessTable();
        bool stoppedMore = false;
        for (AgentProcess& agent : agents) {
            const auto leftovers = sessionLeftovers(table, agent);
            if (!leftovers) {
                continue;
            }
            agent.sessionSeenAt = leftovers->sessionSeenAt;
            for (const ProcessEntry& process : leftovers->processes) {
                if (isHeld(held, process)) {
                    continue;
                }
                if (auto stopped = stopProcess(process)) {
                    held.push_back(std::move(*stopped));
                    stoppedMore = true;
                }
            }
        }
        if (!stoppedMore || std::chrono::steady_clock::now() >= deadline) {
            break;
        }
        std::this_thread::sleep_for(stopRoundPause);
    }
    for (const HeldProcess& process : held) {
        ::syscall(SYS_pidfd_send_signal, process.handle.get(), SIGKILL, nullptr, 0);
    }
}

} // namespace ostrel
