#include "Agent/GitProcess.h"
#include "Support/GitSandbox.h"
#include "Support/TestAgent.h" // processEnded, waitUntil

#include <gtest/gtest.h>
#include <sys/stat.h>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// A git alias that runs a shell snippet, so that a test decides what "git" writes.
GitCommandResult runShellAlias(const std::string& snippet, const GitProcessOptions& options = {}) {
    return runGitProcess({"-c", "alias.probe=!" + snippet, "probe"}, options);
}

void writeExecutable(const std::filesystem::path& path, const std::string& content) {
    writeFile(path, content);
    ::chmod(path.c_str(), 0755);
}

} // namespace

TEST(GitProcess, CombinesOutputInOrderAndTrimsItsEnds) {
    GitSandbox sandbox;
    const GitCommandResult result =
        runShellAlias("printf '  \\n out\\n'; echo err >&2; printf 'last  \\n\\n'; exit 3");
    EXPECT_EQ(result, (GitCommandResult{3, "out\nerr\nlast"}));
}

TEST(GitProcess, InvalidUtf8GivesEmptyOutputButKeepsTheStatus) {
    GitSandbox sandbox;
    EXPECT_EQ(runShellAlias("printf 'ok \\377'; exit 2"), (GitCommandResult{2, ""}));
}

TEST(GitProcess, DrainsOutputLargerThanAPipeHolds) {
    GitSandbox sandbox;
    const GitCommandResult result = runShellAlias("head -c 1000000 /dev/zero | tr '\\000' x");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.output, std::string(1000000, 'x'));
}

TEST(GitProcess, ALaunchFailureIsStatusOneWithTheReason) {
    GitProcessOptions options;
    options.executable = "/nonexistent/git";
    EXPECT_EQ(runGitProcess({"--version"}, options),
              (GitCommandResult{1, "Unable to run /nonexistent/git: No such file or directory"}));
}

TEST(GitProcess, GitReadsNoTerminalAndNoInput) {
    GitSandbox sandbox;
    // "cat" ends at once on empty input; opening the controlling terminal fails.
    const GitCommandResult result = runShellAlias(
        "cat; if (exec </dev/tty) 2>/dev/null; then echo terminal; else echo no-terminal; fi; "
        "echo prompt=$GIT_TERMINAL_PROMPT");
    EXPECT_EQ(result, (GitCommandResult{0, "no-terminal\nprompt=0"}));
}

TEST(GitProcess, ACommandPastItsTimeLimitIsStoppedWithItsChildren) {
    GitSandbox sandbox;
    GitProcessOptions options;
    // Long enough for a loaded machine to start the background child and note its pid first.
    options.timeLimit = std::chrono::seconds(1);
    options.stopGrace = std::chrono::milliseconds(300);
    const auto pidFile = sandbox / "child.pid";
    // The shell and its background child ignore the polite stop, so the process group has to
    // be killed; the child would otherwise run on and keep the pipe open.
    const GitCommandResult result = runShellAlias(
        "trap '' TERM; sleep 600 & echo $! > '" + pidFile.string() + "'; sleep 30", options);
    EXPECT_NE(result.status, 0);
    EXPECT_NE(result.status, 1);
    EXPECT_EQ(result.output, "git probe did not finish within 1 second and was stopped.");
    const pid_t child = std::stoi(readFile(pidFile));
    EXPECT_TRUE(waitUntil([&] { return processEnded(child); })) << "the child was left running";
}

TEST(GitProcess, AnExitedGitIsNotKeptWaitingByAChildThatHoldsTheOutput) {
    GitSandbox sandbox;
    GitProcessOptions options;
    options.timeLimit = std::chrono::seconds(20);
    const GitCommandResult result = runShellAlias("echo done; sleep 5 &", options);
    EXPECT_EQ(result, (GitCommandResult{0, "done"}));
}

// Fetches over ssh run ssh in batch mode unless the user chose an ssh command; a fake
// "ssh" on PATH records how it was called.
class GitProcessSsh : public ::testing::Test {
protected:
    void SetUp() override {
        const auto bin = sandbox / "bin";
        writeExecutable(bin / "ssh", "#!/bin/sh\necho \"$@\" > " + (sandbox / "ssh-args").string() +
                                         "\nexit 255\n");
        sandbox.environment().set("PATH", bin.string() + ":" + std::getenv("PATH"));
        sandbox.git({"init", "--quiet", repository.string()});
        sandbox.git(repository, {"remote", "add", "origin", "git@example.invalid:owner/repo.git"});
    }

    std::string fetchAndReadSshArguments() {
        const GitCommandResult result =
            runGitProcess({"-C", repository.string(), "fetch", "--quiet", "origin"});
        EXPECT_NE(result.status, 0);
        return readFile(sandbox / "ssh-args");
    }

    GitSandbox sandbox;
    std::filesystem::path repository = sandbox / "repo";
};

TEST_F(GitProcessSsh, RunsSshInBatchModeByDefault) {
    EXPECT_NE(fetchAndReadSshArguments().find("-o BatchMode=yes"), std::string::npos);
}

TEST_F(GitProcessSsh, KeepsTheUsersConfiguredSshCommand) {
    sandbox.git(repository, {"config", "core.sshCommand", "ssh -o UserChoice=1"});
    const std::string arguments = fetchAndReadSshArguments();
    EXPECT_NE(arguments.find("-o UserChoice=1"), std::string::npos);
    EXPECT_EQ(arguments.find("BatchMode"), std::string::npos);
}

TEST_F(GitProcessSsh, KeepsTheUsersSshCommandFromTheEnvironment) {
    sandbox.environment().set("GIT_SSH_COMMAND", "ssh -o FromEnvironment=1");
    const std::string arguments = fetchAndReadSshArguments();
    EXPECT_NE(arguments.find("-o FromEnvironment=1"), std::string::npos);
    EXPECT_EQ(arguments.find("BatchMode"), std::string::npos);
}
