#pragma once

#include "AppModel/AppModelTypes.h"
#include "Store/FileLocations.h"

#include <chrono>
#include <string>

// The external terminal driven through AppleScript, where osascript exists (macOS).
namespace ostrel {

// The script that opens a window of the terminal application running the command line; the
// command is escaped as an AppleScript string literal.
std::string externalTerminalAppleScript(const std::string& command, ExternalTerminalApp app);

// Runs the script with osascript and waits for it, reading its error output meanwhile, for
// `exitWatch` at most: one still running then (waiting on a prompt, say) is taken to have
// opened the window, as a terminal program is. A failure to start is thrown as it is
// (std::system_error); a failure status as ExternalTerminalLaunchError.
void runExternalTerminalAppleScript(const std::string& osascript, const std::string& command,
                                    ExternalTerminalApp app,
                                    const FileLocations::Environment& environment,
                                    std::chrono::milliseconds exitWatch);

} // namespace ostrel
