/*
 * Starts a second test agent process that keeps writing the state database, and stops it when the
 * object is destroyed. The constructor spawns the agent with its timing arguments and two log
 * settings, the destructor sends it SIGTERM and waits for it, and writes() counts the "write"
 * records that the agent has logged so far.
 */
#include "Support/StateDatabaseWriter.h"

#include "Common/Spawn.h"
#include "Support/TestAgent.h"

#include <csignal>
#include <stdexcept>
#include <string>
#include <vector>

namespace ostrel::testing {

StateDatabaseWriter::StateDatabaseWriter(const std::filesystem::path& codexHome,
                                         std::filesystem::path log, std::chrono::milliseconds least,
                                         std::chrono::milliseconds most,
                                         std::chrono::milliseconds hold)
    : log_(std::move(log)) {
    std::vector<std::string> arguments = {
        testAgentPath(), "--keep-writing-state", std::to_string(least.count()),
        std::to_string(most.count()), std::to_string(hold.count())};
    // These two variables are the child's whole environment, so nothing else from the test process
    // reaches it.
    std::vector<std::string> environment = {"CODEX_HOME=" + codexHome.string(),
                                            "TEST_AGENT_LOG=" + log_.string()};
    // posix_spawn returns an error number rather than setting errno, so any nonzero result means
    // no child exists to stop later.
    if (::posix_spawn(&pid_, arguments[0].c_str(), nullptr, nullptr,
                      nullTerminated(arguments).data(), nullTerminated(environment).data()) != 0) {
        throw std::runtime_error("The state database's writer did not start.");
    }
}

// waitpid blocks until the child has exited, so destruction waits for the writer to handle
// SIGTERM.
StateDatabaseWriter::~StateDatabaseWriter() {
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
}

std::size_t StateDatabaseWriter::writes() const {
    // This rereads the whole log on each call, so the count covers every write logged up to this
    // moment.
    return recordsOfKind(readTestAgentLog(log_), "write").size();
}

} // namespace ostrel::testing
