/*
 * Starts "/bin/sleep 600" with posix_spawn, in a new session and working in the given folder. The
 * process is killed and reaped when the object is released.
 */
#include "Support/OutsideProcess.h"

#include "Common/Spawn.h"
#include "Support/TestAgent.h"

#include <csignal>
#include <gtest/gtest.h>

extern char** environ;

namespace ostrel::testing {

OutsideProcess::OutsideProcess(const std::filesystem::path& folder) {
    std::vector<std::string> arguments = {"/bin/sleep", "600"};
    SpawnFileActions actions;
    SpawnAttributes attributes;
    posix_spawn_file_actions_addchdir_np(&actions.value, folder.c_str());
    posix_spawnattr_setflags(&attributes.value, POSIX_SPAWN_SETSID);
    // A failed spawn fails the test. The destructor and isRunning only act on a positive pid_.
    EXPECT_EQ(::posix_spawn(&pid_, arguments[0].c_str(), &actions.value, &attributes.value,
                            nullTerminated(arguments).data(), environ),
              0);
}

// waitpid after the kill, so no zombie is left behind.
OutsideProcess::~OutsideProcess() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
}

bool OutsideProcess::isRunning() const {
    return pid_ > 0 && !processEnded(pid_);
}

} // namespace ostrel::testing
