#include "Agent/SessionLeftovers.h"

#include "Common/FileDescriptor.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <iterator>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace ostrel {
namespace {

// A killed process ends at once unless the kernel holds it; the bound keeps such a process
// from holding up the caller.
constexpr std::chrono::seconds killLimit(1);
constexpr std::chrono::milliseconds killRoundPause(5);

// Whether the signal went to the process that the entry names. The handle is taken before the
// start time is compared, so that it holds that very process however soon it ends (glibc
// 2.36's headers lack the wrappers, hence the system calls).
bool killProcess(const ProcessEntry& entry) {
    const FileDescriptor handle(static_cast<int>(::syscall(SYS_pidfd_open, entry.pid, 0)));
    if (!handle.isOpen()) {
        return false;
    }
    const auto now = readProcess(entry.pid);
    if (!now || now->startTime != entry.startTime) {
        return false;
    }
    return ::syscall(SYS_pidfd_send_signal, handle.get(), SIGKILL, nullptr, 0) == 0;
}

} // namespace

std::optional<AgentProcess> agentProcessOf(std::int32_t pid) {
    const auto entry = readProcess(pid);
    if (!entry) {
        return std::nullopt;
    }
    return AgentProcess{pid, entry->startTime, currentBootID()};
}

std::vector<ProcessEntry> sessionLeftovers(const ProcessTable& table, const AgentProcess& agent) {
    if (agent.pid <= 0 || table.bootID != agent.bootID) {
        return {};
    }
    const auto holder = std::ranges::find(table.processes, agent.pid, &ProcessEntry::pid);
    if (holder != table.processes.end() && holder->startTime != agent.startTime) {
        return {};
    }
    std::vector<ProcessEntry> members;
    std::ranges::copy_if(table.processes, std::back_inserter(members),
                         [&agent](const ProcessEntry& process) {
                             return process.sessionID == agent.pid && !process.hasEnded();
                         });
    return members;
}

void killSessionLeftovers(const std::vector<AgentProcess>& agents) {
    if (agents.empty()) {
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + killLimit;
    for (;;) {
        const ProcessTable table = readProcessTable();
        bool killed = false;
        for (const AgentProcess& agent : agents) {
            for (const ProcessEntry& process : sessionLeftovers(table, agent)) {
                killed = killProcess(process) || killed;
            }
        }
        if (!killed || std::chrono::steady_clock::now() >= deadline) {
            return;
        }
        std::this_thread::sleep_for(killRoundPause);
    }
}

} // namespace ostrel
