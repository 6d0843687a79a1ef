/*
 * Starts the desktop's terminal program detached, telling it to run the command through /bin/sh
 * -c, and watches it briefly. A start failure becomes a failed error with the system's message. A
 * non-zero exit within the watch becomes an exited error with its standard error.
 */
#include "ManualSessions/ExternalTerminalProgram.h"

#include "ManualSessions/ChildProcess.h"

#include <optional>
#include <system_error>

namespace ostrel {

void runExternalTerminalProgram(const std::string& program, const std::string& command,
                                ExternalTerminalApp app,
                                const FileLocations::Environment& environment,
                                std::chrono::milliseconds exitWatch) {
    // Kept as an optional so that only the start is caught here; errors from waitForExit propagate
    // as they are.
    std::optional<ChildProcess> child;
    try {
        child.emplace(
            ChildProcess::Launch{{program, "-e", "/bin/sh", "-c", command}, environment, true});
    } catch (const std::system_error& error) {
        throw ExternalTerminalLaunchError::failed(
            app, program + " could not be started: " + error.code().message() + ".");
    }
    const auto status = child->waitForExit(std::chrono::steady_clock::now() + exitWatch);
    if (status && *status != 0) {
        throw ExternalTerminalLaunchError::exited(app, program, *status, child->standardError());
    }
}

} // namespace ostrel
