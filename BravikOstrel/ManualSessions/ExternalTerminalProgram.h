#pragma once

#include "AppModel/AppModelTypes.h"
#include "Store/FileLocations.h"

#include <chrono>
#include <string>

// The external terminal where there is no osascript (Linux): the desktop's terminal emulator.
namespace ostrel {

// Starts [program, "-e", "/bin/sh", "-c", command], the rule of Debian's x-terminal-emulator,
// without a shell of ours, in a session of its own with the given environment, and does not
// wait for it to end: it failed when it exits with a failure status within `exitWatch`. A
// failure to start or a failure status is thrown as ExternalTerminalLaunchError.
void runExternalTerminalProgram(const std::string& program, const std::string& command,
                                ExternalTerminalApp app,
                                const FileLocations::Environment& environment,
                                std::chrono::milliseconds exitWatch);

} // namespace ostrel
