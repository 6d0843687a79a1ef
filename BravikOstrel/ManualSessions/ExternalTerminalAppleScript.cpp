/*
 * Builds an AppleScript that opens a terminal window running a command line, and runs it with
 * osascript through ChildProcess. The command enters the script as a single string literal escaped
 * by appleScriptLiteral. For the Terminal application it is handed to do script. For the other
 * application a new window is opened and the command is written as text into its session. Only a
 * non-zero exit status seen within the exit watch is reported as an error.
 */
#include "ManualSessions/ExternalTerminalAppleScript.h"

#include "ManualSessions/ChildProcess.h"

namespace ostrel {
namespace {

// Backslash first, so that the escapes added after it stay single.
std::string appleScriptLiteral(const std::string& text) {
    std::string literal = "\"";
    for (const char character : text) {
        switch (character) {
        case '\\':
            literal += "\\\\";
            break;
        case '"':
            literal += "\\\"";
            break;
        case '\r':
            literal += "\\r";
            break;
        case '\n':
            literal += "\\n";
            break;
        default:
            literal += character;
        }
    }
    return literal + "\"";
}

} // namespace

std::string externalTerminalAppleScript(const std::string& command, ExternalTerminalApp app) {
    const std::string quoted = appleScriptLiteral(command);
    // Any app value other than terminal gets the second script.
    if (app == ExternalTerminalApp::terminal) {
        return "tell application id \"com.apple.Terminal\"\n"
               "    activate\n"
               "    do script " +
               quoted + "\nend tell";
    }
    return "tell application id \"com.googlecode.iterm2\"\n"
           "    activate\n"
           "    create window with default profile\n"
           "    tell current session of current window\n"
           "        write text " +
           quoted +
           "\n"
           "    end tell\n"
           "end tell";
}

void runExternalTerminalAppleScript(const std::string& osascript, const std::string& command,
                                    ExternalTerminalApp app,
                                    const FileLocations::Environment& environment,
                                    std::chrono::milliseconds exitWatch) {
    // Not detached: osascript keeps this process's standard input and output, and only its error
    // output goes to the pipe.
    ChildProcess child(
        {{osascript, "-e", externalTerminalAppleScript(command, app)}, environment, false});
    const auto status = child.waitForExit(std::chrono::steady_clock::now() + exitWatch);
    // No status, because osascript still runs at the deadline, counts as success. The child's
    // destructor then keeps reaping it.
    if (status && *status != 0) {
        throw ExternalTerminalLaunchError::exited(app, "osascript", *status, child.standardError());
    }
}

} // namespace ostrel
