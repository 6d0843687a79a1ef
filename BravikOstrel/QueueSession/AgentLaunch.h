#pragma once

#include "Common/Uuid.h"
#include "Store/FileLocations.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How the agent is started: its argument vector under the login shell, its environment, and
// the one command line that an external terminal runs. Pure functions; the model feeds them
// its preferences and process environment.
namespace ostrel::AgentLaunch {

inline constexpr std::string_view bypassFlag = "--dangerously-bypass-approvals-and-sandbox";

// The size every agent's terminal starts with; its environment says the same.
inline constexpr std::int64_t terminalColumns = 120;
inline constexpr std::int64_t terminalRows = 40;

// The token in single quotes for a POSIX shell; a quote inside becomes '\''.
std::string shellQuoted(std::string_view token);

// The preference "codexArguments" split at each blank (U+0020 only), empty pieces dropped;
// quotes are not interpreted.
std::vector<std::string> splitArguments(std::string_view text);

// The login shell's flags that run the agent's command: login, interactive, command.
inline constexpr std::string_view loginShellFlags = "-lic";

// [shell, "-lic", "exec " + quoted tokens]: the agent path, "resume" when resuming, the
// arguments (the user's own when `codexArguments` is set and not empty, else the bypass flag,
// "--no-alt-screen", "-C" and the working folder), and last the resumed session's id.
std::vector<std::string> launchCommand(const std::string& shell, const std::string& agentPath,
                                       const std::optional<std::string>& codexArguments,
                                       const std::string& workingDirectory,
                                       const std::optional<Uuid>& resumeSessionID);

// The arguments of a launch in an external terminal: the user's pieces, or "-C" and the
// folder when there are none; the bypass flag first unless present; "-C" and the folder last
// unless "-C" or "--cd" is among them.
std::vector<std::string> userArguments(const std::optional<std::string>& codexArguments,
                                       const std::string& workingDirectory);

// Whether the command starts the agent through a login shell, as `launchCommand` makes it;
// a command that names the agent itself runs the agent from its first instruction.
bool startsThroughLoginShell(const std::vector<std::string>& command);

// shellQuoted(shell) + " -lic " + shellQuoted("exec " + quoted agent path and arguments).
std::string externalTerminalCommand(const std::string& shell, const std::string& agentPath,
                                    const std::vector<std::string>& arguments);

// The head of a session's transcript: "$ ", the command's words joined by blanks, a blank
// line, the banner and a line break.
std::string sessionHeader(const std::vector<std::string>& command, std::string_view banner);

// The agent's environment: the application's, without the variables of macOS's sandbox and
// logging and without those named CODEX_... except CODEX_HOME (which the session lookup
// reads too), with PATH prefixed (Homebrew's folders on Linux, the one in the home when HOME is
// set, then the system's), the terminal's type and size, and the admin token trimmed when
// there is one.
FileLocations::Environment environment(const FileLocations::Environment& process,
                                       std::string_view adminToken);

} // namespace ostrel::AgentLaunch
