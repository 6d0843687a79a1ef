/*
 * Builds the command lines and environment that start the agent. launchCommand puts the agent, its
 * arguments and an optional resume id into one exec line, run by the shell with the login flags.
 * externalTerminalCommand builds the same kind of line as a single quoted string for a terminal
 * window, from arguments that userArguments has completed with the bypass flag and a working
 * directory. environment copies this process's environment, removes some names, puts extra binary
 * folders at the front of PATH, and sets the terminal type and size and an optional admin token.
 */
#include "QueueSession/AgentLaunch.h"

#include "Common/Joined.h"
#include "Common/Unicode.h"

#include <algorithm>
#include <array>
#include <filesystem>

namespace ostrel::AgentLaunch {
namespace {

constexpr std::string_view homebrewFolder = "/home/linuxbrew/.linuxbrew/bin";
constexpr std::string_view systemFolders = "/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

// Homebrew's shared folder, the one in the home (without a home, none), then the system's.
std::string pathPrefix(const FileLocations::Environment& process) {
    // Example: with HOME=/u the prefix is /home/linuxbrew/.linuxbrew/bin:/u/.linuxbrew/bin:
    // followed by the system folders.
    std::string prefix(homebrewFolder);
    prefix += ':';
    if (const auto home = process.find("HOME"); home != process.end() && !home->second.empty()) {
        prefix += (std::filesystem::path(home->second) / ".linuxbrew/bin").string();
        prefix += ':';
    }
    return prefix + std::string(systemFolders);
}

// Names erased from the agent's environment before the CODEX_ variables are filtered.
constexpr std::array<std::string_view, 5> removedNames{
    "__CFBundleIdentifier", "APP_SANDBOX_CONTAINER_ID", "CFLOG_FORCE_DISABLE_STDERR",
    "OS_ACTIVITY_TOOLS_OVERSIZE", "OS_ACTIVITY_TOOLS_PRIVACY"};

bool contains(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Each token is single-quoted so the shell passes it as one word. exec then replaces the shell
// with the agent instead of keeping the shell as its parent.
std::string execText(const std::vector<std::string>& tokens) {
    std::string text = "exec";
    for (const std::string& token : tokens) {
        text += ' ';
        text += shellQuoted(token);
    }
    return text;
}

} // namespace

// Each ' becomes '\'' (close, escaped quote, reopen), so it's becomes 'it'\''s'. An empty token
// gives ''.
std::string shellQuoted(std::string_view token) {
    std::string result = "'";
    for (const char character : token) {
        if (character == '\'') {
            result += "'\\''";
        } else {
            result += character;
        }
    }
    return result + "'";
}

// Splits on single spaces only, and quotes are not interpreted. A blank at the front is skipped,
// so runs of spaces give no empty pieces: "a  b " gives a and b.
std::vector<std::string> splitArguments(std::string_view text) {
    std::vector<std::string> pieces;
    while (!text.empty()) {
        const auto blank = text.find(' ');
        if (blank != 0) {
            pieces.emplace_back(text.substr(0, blank));
        }
        text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
    }
    return pieces;
}

// Non-empty codexArguments replace the default flags entirely, -C included. "resume" follows the
// agent and the id comes last. Example: resume with no arguments gives agent resume, the bypass
// flag, --no-alt-screen, -C dir, then the id.
std::vector<std::string> launchCommand(const std::string& shell, const std::string& agentPath,
                                       const std::optional<std::string>& codexArguments,
                                       const std::string& workingDirectory,
                                       const std::optional<Uuid>& resumeSessionID) {
    std::vector<std::string> tokens{agentPath};
    if (resumeSessionID) {
        tokens.emplace_back("resume");
    }
    if (codexArguments && !codexArguments->empty()) {
        const auto pieces = splitArguments(*codexArguments);
        tokens.insert(tokens.end(), pieces.begin(), pieces.end());
    } else {
        tokens.insert(tokens.end(),
                      {std::string(bypassFlag), "--no-alt-screen", "-C", workingDirectory});
    }
    if (resumeSessionID) {
        tokens.push_back(resumeSessionID->toString());
    }
    return {shell, std::string(loginShellFlags), execText(tokens)};
}

// Recognizes the shape launchCommand returns: three items with loginShellFlags in the middle.
bool startsThroughLoginShell(const std::vector<std::string>& command) {
    return command.size() == 3 && command[1] == loginShellFlags;
}

// Here the user's arguments are kept but completed: the bypass flag is put first if missing, and
// -C dir is appended if neither -C nor --cd appears. Example: "--model x" gives bypass, --model,
// x, -C, dir; empty or absent arguments give bypass, -C, dir.
std::vector<std::string> userArguments(const std::optional<std::string>& codexArguments,
                                       const std::string& workingDirectory) {
    std::vector<std::string> arguments;
    if (codexArguments) {
        arguments = splitArguments(*codexArguments);
    }
    if (arguments.empty()) {
        arguments = {"-C", workingDirectory};
    }
    if (!contains(arguments, bypassFlag)) {
        // Built in place: inserting a moved temporary here draws a false -Warray-bounds from
        // GCC 12 at -O3.
        arguments.emplace(arguments.begin(), bypassFlag);
    }
    if (!contains(arguments, "-C") && !contains(arguments, "--cd")) {
        arguments.insert(arguments.end(), {"-C", workingDirectory});
    }
    return arguments;
}

std::string externalTerminalCommand(const std::string& shell, const std::string& agentPath,
                                    const std::vector<std::string>& arguments) {
    std::vector<std::string> tokens{agentPath};
    tokens.insert(tokens.end(), arguments.begin(), arguments.end());
    // The exec line is quoted again as one word, because the terminal receives a single command
    // string for the shell.
    return shellQuoted(shell) + " " + std::string(loginShellFlags) + " " +
           shellQuoted(execText(tokens));
}

// The command is joined with plain spaces and no quoting, then followed by a blank line and the
// banner.
std::string sessionHeader(const std::vector<std::string>& command, std::string_view banner) {
    return "$ " + joined(command, " ") + "\n\n" + std::string(banner) + "\n";
}

FileLocations::Environment environment(const FileLocations::Environment& process,
                                       std::string_view adminToken) {
    FileLocations::Environment result = process;
    for (const std::string_view name : removedNames) {
        result.erase(std::string(name));
    }
    std::erase_if(result, [](const auto& entry) {
        return entry.first.starts_with("CODEX_") && entry.first != "CODEX_HOME";
    });
    result.insert_or_assign("XPC_SERVICE_NAME", "0");
    result.insert_or_assign("XPC_FLAGS", "0x0");
    // Built from the process's HOME, which the copy leaves unchanged.
    const std::string prefix = pathPrefix(process);
    const auto path = result.find("PATH");
    // The prefix goes before an inherited PATH, so its folders are searched first; a missing or
    // empty PATH gets only the prefix.
    if (path != result.end() && !path->second.empty()) {
        path->second = prefix + ':' + path->second;
    } else {
        result["PATH"] = prefix;
    }
    result.insert_or_assign("TERM", "xterm-256color");
    // COLUMNS and LINES are overwritten with terminalColumns and terminalRows, whatever was
    // inherited.
    result["COLUMNS"] = std::to_string(terminalColumns);
    result["LINES"] = std::to_string(terminalRows);
    // The token is trimmed, and one that is blank after trimming leaves any inherited
    // BRAVIK_ADMIN_TOKEN in place.
    if (const std::string token = unicode::trimWhitespaceAndNewlines(adminToken); !token.empty()) {
        result["BRAVIK_ADMIN_TOKEN"] = token;
    }
    return result;
}

} // namespace ostrel::AgentLaunch
