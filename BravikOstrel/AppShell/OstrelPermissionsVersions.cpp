/*
 * Reads and compares versions of the agent CLI. executableVersion runs the program with
 * "--version" through runBoundedProcess, passing the application's whole environment, and hands
 * the output to parseVersion; versionsMatch and versionMatchDetail then build the text of the
 * checklist's version-match item from two paths and two versions.
 */
#include "AppShell/OstrelPermissions.h"
#include "Common/BoundedProcess.h"
#include "Common/Unicode.h"

// The process environment, copied entry by entry into the child's options.
extern char** environ;

namespace ostrel::OstrelPermissions {
namespace {

// Removes exactly one lower-case "v": "vv1" becomes "v1", "V1" stays as it is.
std::string withoutLeadingV(std::string text) {
    if (text.starts_with('v')) {
        text.erase(0, 1);
    }
    return text;
}

// The six ASCII white-space characters; other Unicode spaces count as part of a word.
bool isWhiteSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

std::optional<std::string> executableVersion(const std::string& path,
                                             std::chrono::milliseconds limit) {
    BoundedProcessOptions options;
    options.executable = path;
    options.arguments = {"--version"};
    for (char** entry = environ; *entry != nullptr; ++entry) {
        options.environment.emplace_back(*entry);
    }
    options.timeLimit = limit;
    const BoundedProcessResult run = runBoundedProcess(options);
    // Output counts as UTF-8 only when replacing invalid sequences leaves it unchanged.
    if (run.ending != BoundedProcessResult::Ending::exited || exitStatus(run.waitStatus) != 0 ||
        unicode::replacingInvalidUtf8(run.output) != run.output) {
        return std::nullopt;
    }
    return parseVersion(run.output);
}

std::optional<std::string> parseVersion(std::string_view output) {
    // Skips trailing white space, then walks back to the word's start: "codex-cli 1.2.3\n" ends at
    // "3", starts after the space and gives "1.2.3"; an output of "v\n" leaves nothing and gives
    // none.
    std::size_t end = output.size();
    while (end > 0 && isWhiteSpace(output[end - 1])) {
        --end;
    }
    std::size_t begin = end;
    while (begin > 0 && !isWhiteSpace(output[begin - 1])) {
        --begin;
    }
    std::string version = withoutLeadingV(std::string(output.substr(begin, end - begin)));
    if (version.empty()) {
        return std::nullopt;
    }
    return version;
}

bool versionsMatch(const std::optional<std::string>& left,
                   const std::optional<std::string>& right) {
    if (!left || !right) {
        return false;
    }
    return withoutLeadingV(unicode::trimWhitespaceAndNewlines(*left)) ==
           withoutLeadingV(unicode::trimWhitespaceAndNewlines(*right));
}

std::string versionMatchDetail(const std::optional<std::string>& cliPath,
                               const std::optional<std::string>& cliVersion,
                               const std::optional<std::string>& appCLIPath,
                               const std::optional<std::string>& appVersion) {
    // Missing paths are reported before unreadable versions, so a missing CLI is named even when
    // the app's version was read.
    if (!cliPath) {
        return "The Codex CLI executable was not found.";
    }
    if (!appCLIPath) {
        return "Codex.app's bundled codex executable was not found.";
    }
    if (!cliVersion) {
        return "Unable to read the Codex CLI version at " + *cliPath + ".";
    }
    if (!appVersion) {
        return "Unable to read the Codex.app bundled CLI version at " + *appCLIPath + ".";
    }
    // Matching ignores surrounding white space and one "v", so "v1.2.3" and "1.2.3 " match; the
    // message quotes the CLI's version as read.
    if (versionsMatch(cliVersion, appVersion)) {
        return "Both report " + *cliVersion + ". CLI: " + *cliPath + ". App: " + *appCLIPath + ".";
    }
    return "CLI " + *cliVersion + " at " + *cliPath + "; Codex.app " + *appVersion + " at " +
           *appCLIPath + ". Update one or point Ostrel at Codex.app's bundled CLI.";
}

} // namespace ostrel::OstrelPermissions
