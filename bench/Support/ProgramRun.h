#pragma once

#include "test_backend/TestBackendProcess.h"

#include "Support/Measure.h"

#include <filesystem>
#include <functional>
#include <map>
#include <string>

// The program itself, for the benchmarks that measure it as its user runs it: its own entry
// point (the one `main` calls) runs in the benchmark's process (offscreen on a screen of 1920 by
// 1200 unless QT_QPA_PLATFORM says otherwise), with its real intervals, its
// keyring (a Secret Service must run: see scripts/with-keyring.sh), its preferences file and data
// folder in a scratch folder, signed in to the test backend program, the test agent as its agent
// and a git repository with an origin as the mapped app's. The automatic queue holds the first
// bugs of the backend and starts once they are listed, through the program's seam for tests
// (BRAVIK_OSTREL_TEST_START_QUEUE). The benchmark drives and measures it from its GUI thread.
namespace ostrel::bench {

struct ProgramSettings {
    // The backend's bugs, all of the mapped app; the first `queued` of them wait in the
    // automatic queue.
    int bugs = 1;
    int queued = 1;
    // For the program and, through it, its agent (the test agent's TEST_AGENT_... settings).
    std::map<std::string, std::string> environment;
    // Preferences besides the backend's address and the agent's path.
    std::map<std::string, std::string> preferences;
};

class ProgramRun {
public:
    explicit ProgramRun(ProgramSettings settings);
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Runs the program until it quits; `drive` runs on its GUI thread as soon as its event loop
    // turns. Returns the program's exit status.
    int run(int argc, char** argv, std::function<void()> drive);

    const std::filesystem::path& dataFolder() const { return dataFolder_; }
    std::filesystem::path databasePath() const;
    const testing::TestBackendProcess& backend() const { return backend_; }

private:
    ScratchFolder folder_;
    std::filesystem::path dataFolder_;
    testing::TestBackendProcess backend_;
};

} // namespace ostrel::bench
