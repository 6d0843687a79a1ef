#include "Agent/ProcessControl.h"
#include "Agent/SessionLeftovers.h"

#include <algorithm>
#include <csignal>

namespace ostrel {
namespace {

// The rounds end by then, so that neither a session that keeps starting processes nor a
// process that the kernel holds can hold up the caller.
constexpr std::chrono::seconds roundsLimit(1);

// A process shown to be of an agent's session, stopped, and held until it is killed.
struct HeldProcess {
    ProcessEntry entry;
    ProcessControl::Handle handle;
    bool seenStopped = false;
};

struct SessionKill {
    AgentProcess agent;
    std::vector<HeldProcess> held;
    bool lost = false; // no longer shown to be the agent's, for good
};

// What a round did.
struct Round {
    bool stoppedMore = false;
    // Taken and read, but not stopped: no witness showed the session any more.
    bool unconfirmed = false;
    bool noDescriptors = false;

    bool changedAnything() const { return stoppedMore || unconfirmed || noDescriptors; }
};

class Rounds {
public:
    Rounds(std::vector<AgentProcess> agents, ProcessControl& control) : control_(control) {
        for (AgentProcess& agent : agents) {
            sessions_.push_back({std::move(agent), {}, false});
        }
    }

    ~Rounds() {
        for (const SessionKill& session : sessions_) {
            for (const HeldProcess& process : session.held) {
                control_.release(process.handle);
            }
        }
    }

    Rounds(const Rounds&) = delete;
    Rounds& operator=(const Rounds&) = delete;

    // A stopped process starts nothing more, and, still there, keeps its session's number
    // held, so that what it started before it stopped is found by a later round and shown to
    // be the agent's. The rounds end once a round that began with every held process stopped
    // finds nothing new: a process inside fork() stops only once its child is in the table.
    void run() {
        bool shortOfDescriptors = false;
        for (;;) {
            const bool allStopped = everyHeldProcessHasStopped();
            if (allStopped && shortOfDescriptors) {
                makeRoom();
            }
            const ProcessTable table = control_.readTable();
            Round round;
            for (SessionKill& session : sessions_) {
                if (!session.lost) {
                    look(session, table, round);
                }
            }
            shortOfDescriptors = round.noDescriptors;
            if ((allStopped && !round.changedAnything()) || !control_.nextRound()) {
                return;
            }
        }
    }

    void killHeldProcesses() {
        for (const SessionKill& session : sessions_) {
            for (const HeldProcess& process : session.held) {
                control_.signal(process.handle, SIGKILL);
            }
        }
    }

private:
    bool isHeld(const ProcessEntry& entry) const {
        return std::ranges::any_of(sessions_, [&entry](const SessionKill& session) {
            return std::ranges::any_of(session.held, [&entry](const HeldProcess& process) {
                return process.entry.pid == entry.pid && process.entry.startTime == entry.startTime;
            });
        });
    }

    bool everyHeldProcessHasStopped() {
        bool all = true;
        for (SessionKill& session : sessions_) {
            for (HeldProcess& process : session.held) {
                process.seenStopped =
                    process.seenStopped || control_.hasStopped(process.handle, process.entry.pid);
                all = all && process.seenStopped;
            }
        }
        return all;
    }

    // Whether one of the witnesses, read again now, still shows the session.
    bool stillShown(const std::vector<ProcessEntry>& witnesses, const AgentProcess& agent) {
        return std::ranges::any_of(witnesses, [this, &agent](const ProcessEntry& witness) {
            const auto now = control_.read(witness.pid);
            return now && showsAgentsSession(*now, agent);
        });
    }

    // Stops the members that the table shows and no round has stopped yet.
    void look(SessionKill& session, const ProcessTable& table, Round& round) {
        const auto leftovers = sessionLeftovers(table, session.agent);
        if (!leftovers) {
            session.lost = table.whole;
            return;
        }
        session.agent.sessionSeenAt = leftovers->sessionSeenAt;
        std::vector<HeldProcess> taken;
        for (const ProcessEntry& process : leftovers->processes) {
            if (isHeld(process)) {
                continue;
            }
            const ProcessControl::Hold hold = control_.hold(process.pid);
            if (!hold.handle) {
                round.noDescriptors = round.noDescriptors || hold.noDescriptors;
                if (hold.noDescriptors) {
                    break;
                }
                continue;
            }
            // Read once the handle is taken: a process that ended since the table was read
            // may have handed its pid on, within the same tick even.
            const auto now = control_.read(process.pid);
            if (now && now->startTime == process.startTime && now->sessionID == session.agent.pid) {
                taken.push_back({process, *hold.handle});
            } else {
                control_.release(*hold.handle);
            }
        }
        if (taken.empty()) {
            return;
        }
        const bool shown = stillShown(leftovers->witnesses, session.agent);
        round.unconfirmed = round.unconfirmed || !shown;
        for (const HeldProcess& process : taken) {
            if (shown && control_.signal(process.handle, SIGSTOP)) {
                session.held.push_back(process);
                round.stoppedMore = true;
            } else {
                control_.release(process.handle);
            }
        }
    }

    // Gives back the descriptors of every session's held processes but one, killing them:
    // they have stopped, so what they started is in the next table, and started before a tick
    // after now at which the one kept still shows the session. That moment becomes the last
    // sight, so that each of those children witnesses the session, and the one kept does so
    // for good.
    void makeRoom() {
        const std::uint64_t tick = control_.nextTick();
        for (SessionKill& session : sessions_) {
            if (session.held.size() < 2) {
                continue;
            }
            const auto kept = std::ranges::find_if(session.held, [&](const HeldProcess& process) {
                const auto now = control_.read(process.entry.pid);
                return now && now->startTime == process.entry.startTime &&
                       now->sessionID == session.agent.pid && control_.signal(process.handle, 0);
            });
            if (kept != session.held.end()) {
                session.agent.sessionSeenAt = std::max(session.agent.sessionSeenAt, tick);
                std::iter_swap(session.held.begin(), kept);
            }
            for (auto process = session.held.begin() + 1; process != session.held.end();
                 ++process) {
                control_.signal(process->handle, SIGKILL);
                control_.release(process->handle);
            }
            session.held.resize(1);
        }
    }

    ProcessControl& control_;
    std::vector<SessionKill> sessions_;
};

} // namespace

void killSessionLeftovers(std::vector<AgentProcess> agents, ProcessControl& control) {
    if (agents.empty()) {
        return;
    }
    Rounds rounds(std::move(agents), control);
    rounds.run();
    rounds.killHeldProcesses();
}

void killSessionLeftovers(std::vector<AgentProcess> agents) {
    if (agents.empty()) {
        return;
    }
    killSessionLeftovers(std::move(agents), *systemProcessControl(roundsLimit));
}

} // namespace ostrel
