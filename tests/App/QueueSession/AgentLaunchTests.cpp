/*
 * Tests how agent launch commands are built. Each token is single-quoted and run with exec in a
 * login interactive shell. The user's argument preference replaces the default flags. Separately,
 * userArguments always supplies the bypass flag and a directory option. The external-terminal line
 * quotes the whole command once more, and one test runs that line through real shells to show the
 * arguments arrive unchanged. Other tests cover the environment given to the agent and the choice
 * of login shell.
 */
#include "QueueSession/AgentLaunch.h"
#include "QueueSession/LoginShell.h"
#include "Support/GitSandbox.h" // writeFile
#include "Support/TemporaryDirectory.h"

#include <array>
#include <cstdio>
#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

const std::string shell = "/bin/bash";
const std::string agent = "/opt/codex";
// A fixed session id. Resume commands print it in upper case.
const Uuid resumeID = *Uuid::parse("0f2e3d4c-5b6a-4978-8695-a4b3c2d1e0f9");

struct LaunchCase {
    const char* name;
    std::optional<std::string> codexArguments;
    std::optional<Uuid> resume;
    std::string commandText;
};

} // namespace

TEST(AgentLaunchTest, TheCommandTextQuotesEveryTokenAndTheUsersArgumentsReplaceTheDefaults) {
    // Empty text counts as no preference, but text of blanks only gives no arguments at all rather
    // than the defaults. Splitting happens on runs of spaces only, so a tab stays inside a token
    // and double quotes are not interpreted.
    const std::vector<LaunchCase> cases{
        {"defaults", std::nullopt, std::nullopt,
         "exec '/opt/codex' '--dangerously-bypass-approvals-and-sandbox' '--no-alt-screen' '-C' "
         "'/w'"},
        {"empty preference is absent", "", std::nullopt,
         "exec '/opt/codex' '--dangerously-bypass-approvals-and-sandbox' '--no-alt-screen' '-C' "
         "'/w'"},
        {"resume", std::nullopt, resumeID,
         "exec '/opt/codex' 'resume' '--dangerously-bypass-approvals-and-sandbox' "
         "'--no-alt-screen' '-C' '/w' '0F2E3D4C-5B6A-4978-8695-A4B3C2D1E0F9'"},
        {"two words, two blanks", "--model  o3", std::nullopt, "exec '/opt/codex' '--model' 'o3'"},
        {"blanks only", "   ", std::nullopt, "exec '/opt/codex'"},
        {"blanks only, resuming", "   ", resumeID,
         "exec '/opt/codex' 'resume' '0F2E3D4C-5B6A-4978-8695-A4B3C2D1E0F9'"},
        {"tabs and quotes stay inside pieces", "a\tb \"c d\"", std::nullopt,
         "exec '/opt/codex' 'a\tb' '\"c' 'd\"'"},
    };
    for (const LaunchCase& c : cases) {
        // The result is always the shell, -lic and one command string. When resuming, "resume"
        // comes right after the agent and the id comes last.
        EXPECT_EQ(AgentLaunch::launchCommand(shell, agent, c.codexArguments, "/w", c.resume),
                  (std::vector<std::string>{shell, "-lic", c.commandText}))
            << c.name;
    }
}

TEST(AgentLaunchTest, AQuoteABlankOrADollarInAPathReachesTheShellAsOneLiteralToken) {
    EXPECT_EQ(AgentLaunch::shellQuoted(""), "''");
    // Inside single quotes, $ and backticks stay literal. An embedded quote becomes '\'' which
    // closes the quoting, adds one escaped quote and reopens.
    EXPECT_EQ(AgentLaunch::shellQuoted("it's $HOME `x`"), "'it'\\''s $HOME `x`'");

    const std::string folder = "/tmp/it's a $dir";
    const auto command =
        AgentLaunch::launchCommand(shell, "/opt/my agent's", std::nullopt, folder, std::nullopt);
    EXPECT_EQ(command[2], "exec '/opt/my agent'\\''s' '--dangerously-bypass-approvals-and-sandbox' "
                          "'--no-alt-screen' '-C' '/tmp/it'\\''s a $dir'");
}

TEST(AgentLaunchTest, UserArgumentsAlwaysHoldTheBypassFlagAndADirectoryOption) {
    const std::string flag(AgentLaunch::bypassFlag);
    // "--cd /other" already names a directory, so no -C /w is added. "-C/joined" is not recognised
    // as one, so -C /w is appended. A bypass flag already present is neither repeated nor moved to
    // the front.
    const std::vector<std::pair<std::optional<std::string>, std::vector<std::string>>> cases{
        {std::nullopt, {flag, "-C", "/w"}},
        {"", {flag, "-C", "/w"}},
        {"   ", {flag, "-C", "/w"}},
        {"--model  o3", {flag, "--model", "o3", "-C", "/w"}},
        {"--cd /other --search", {flag, "--cd", "/other", "--search"}},
        {"--search " + flag, {"--search", flag, "-C", "/w"}},
        {"-C/joined", {flag, "-C/joined", "-C", "/w"}},
    };
    for (const auto& [preference, expected] : cases) {
        EXPECT_EQ(AgentLaunch::userArguments(preference, "/w"), expected)
            << preference.value_or("(absent)");
    }
}

TEST(AgentLaunchTest, TheExternalTerminalLineQuotesTheInnerTextOnceMore) {
    // The inner command is quoted again as the single argument of -lic, so each inner '\'' grows
    // into a longer escape.
    EXPECT_EQ(AgentLaunch::externalTerminalCommand("/bin/zsh", "/opt/it's", {"-C", "/w"}),
              "'/bin/zsh' -lic 'exec '\\''/opt/it'\\''\\'\\'''\\''s'\\'' '\\''-C'\\'' "
              "'\\''/w'\\'''");
}

TEST(AgentLaunchTest, ThroughBothQuotingLevelsTheAgentGetsItsArgumentsUnchanged) {
    // With "%s|", printf prints the second argument followed by a bar, so any change made by
    // either shell level would show in the output.
    const std::vector<std::string> arguments{"%s|", "it's a $HOME `x` \\ \"q\""};
    const std::string line =
        AgentLaunch::externalTerminalCommand("/bin/sh", "/usr/bin/printf", arguments);
    // popen gives the line to sh -c, which removes the outer quoting. The launched /bin/sh -lic
    // then removes the inner quoting.
    FILE* shellOutput = ::popen(line.c_str(), "r");
    ASSERT_NE(shellOutput, nullptr);
    std::string printed;
    char buffer[256];
    while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, shellOutput)) {
        printed.append(buffer, count);
    }
    ::pclose(shellOutput);
    EXPECT_EQ(printed, "it's a $HOME `x` \\ \"q\"|");
}

TEST(AgentLaunchTest, TheEnvironmentDropsCodexVariablesButItsHomeAndTrimsTheToken) {
    // Upper-case CODEX_ variables other than CODEX_HOME are dropped, while the lower-case one is
    // kept. __CF and OS_ACTIVITY variables go, the XPC ones, TERM, COLUMNS and LINES are forced,
    // and PATH gets a fixed prefix before the process's own entries.
    const FileLocations::Environment process{
        {"CODEX_HOME", "/home/u/.codex"},
        {"CODEX_SANDBOX", "seatbelt"},
        {"codex_lower", "kept"},
        {"__CFBundleIdentifier", "x"},
        {"OS_ACTIVITY_TOOLS_PRIVACY", "x"},
        {"XPC_FLAGS", "0x7"},
        {"TERM", "dumb"},
        {"PATH", "/usr/bin:/custom"},
        {"HOME", "/home/u"},
    };
    const FileLocations::Environment expected{
        {"CODEX_HOME", "/home/u/.codex"},
        {"codex_lower", "kept"},
        {"XPC_SERVICE_NAME", "0"},
        {"XPC_FLAGS", "0x0"},
        {"TERM", "xterm-256color"},
        {"COLUMNS", "120"},
        {"LINES", "40"},
        {"PATH", "/home/linuxbrew/.linuxbrew/bin:/home/u/.linuxbrew/bin:/usr/local/bin:/usr/bin:"
                 "/bin:/usr/sbin:/sbin:/usr/bin:/custom"},
        {"HOME", "/home/u"},
        {"BRAVIK_ADMIN_TOKEN", "secret"},
    };
    // The token is trimmed of its blank and newline before it is added.
    EXPECT_EQ(AgentLaunch::environment(process, " secret\n"), expected);
}

// Without a home, Homebrew's folder in it is left out.
TEST(AgentLaunchTest, WithoutPATHOrTokenTheAgentGetsThePrefixAloneAndNoToken) {
    // A token that is empty or holds only blanks is left out entirely.
    for (const char* token : {"", " \n"}) {
        // An empty HOME and an unset one both leave out the home folder's entry. With an empty
        // PATH, only the fixed prefix remains.
        for (const char* home : std::array<const char*, 2>{"", nullptr}) {
            FileLocations::Environment process{{"PATH", ""}};
            if (home) {
                process["HOME"] = home;
            }
            const auto environment = AgentLaunch::environment(process, token);
            EXPECT_EQ(
                environment.at("PATH"),
                "/home/linuxbrew/.linuxbrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
            EXPECT_FALSE(environment.contains("BRAVIK_ADMIN_TOKEN"));
        }
    }
}

TEST(LoginShellTest, AnExecutableZshOrBashFromSHELLElseTheFirstExecutableCandidate) {
    TemporaryDirectory folder;
    // Writes an executable script at the path, creating its folders first.
    const auto executable = [&](const std::string& name) {
        const auto path = folder / name;
        std::filesystem::create_directories(path.parent_path());
        writeFile(path, "#!/bin/sh\n");
        ::chmod(path.c_str(), 0755);
        return path.string();
    };
    const std::string zsh = executable("local/zsh");
    const std::string bash = executable("bin/bash");
    const std::string fish = executable("bin/fish");
    const std::string missingZsh = (folder / "bin/zsh").string();
    const std::vector<std::string> candidates{missingZsh, bash, "/bin/sh"};

    // SHELL is used only when it is an executable zsh or bash. Fish, a missing zsh, an empty value
    // or no value fall back to the first executable candidate: bash, because missingZsh does not
    // exist.
    const std::vector<std::pair<std::optional<std::string>, std::string>> cases{
        {zsh, zsh},         {bash, bash}, {fish, bash},
        {missingZsh, bash}, {"", bash},   {std::nullopt, bash},
    };
    for (const auto& [value, expected] : cases) {
        FileLocations::Environment environment;
        if (value) {
            environment["SHELL"] = *value;
        }
        EXPECT_EQ(LoginShell::path(environment, candidates), expected) << value.value_or("unset");
    }
    // When no candidate is executable, the first candidate is returned as it is.
    EXPECT_EQ(LoginShell::path({}, {missingZsh}), missingZsh);
}
