#pragma once

#include "Agent/CodexRunner.h"
#include "Common/Uuid.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace ostrel {

// Keeps the record of each queue session's agent (AgentProcessFile) up to date in its attempt's
// folder. After a crash the next launch can show a process to be of the agent's session only
// by a moment, at which the session was the agent's, later than that process's start; while
// the agent runs, each look sees its session anew. The looks run on a thread of their own, so
// that a GUI that hangs, as one often does before its run is killed, holds no record back.
// The record is not flushed to disk (FileDurability::throughProgramEnd): it is read only after
// this program was killed, never after the system went down, when no process of the session is
// left and the boot id differs anyway; so no write waits on the disk, nor wakes it every second.
class AgentProcessRecorder {
public:
    AgentProcessRecorder(std::shared_ptr<CodexRunner> runner, std::chrono::milliseconds interval);
    // Stops the looks. A thread inside a write (a disk that hangs) is left to end it alone,
    // counted in AbandonedThreads and without the runner, so that no write of a record holds
    // the program's end or the agents' hang-up.
    ~AgentProcessRecorder();
    AgentProcessRecorder(const AgentProcessRecorder&) = delete;
    AgentProcessRecorder& operator=(const AgentProcessRecorder&) = delete;

    // Records the session's agent in the folder at once, and again at every interval until
    // the record holds the agent's reaping. A record that cannot be written is logged, and
    // the session is no longer recorded.
    void record(const Uuid& sessionID, std::filesystem::path attemptFolder);

private:
    struct Shared;

    std::shared_ptr<Shared> shared_; // held by the thread too
    std::thread thread_;             // started with the first recording
};

} // namespace ostrel
