/*
 * Checks that runBoundedProcess ends whatever a program leaves running, whether the program exits
 * or reaches its time limit, and that keepGroupAfterExit spares such leftovers after a normal
 * exit. The LeftBehind fixture writes a shell script into a temporary folder and runs it with a
 * small environment. PIDFILE in that environment names the file where the script records the pid
 * of its background sleep, and leftBehind reads that pid back.
 */
#include "Common/BoundedProcess.h"
#include "Support/TestAgent.h" // processEnded, waitUntil

#include <csignal>
#include <gtest/gtest.h>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;
using Ending = BoundedProcessResult::Ending;

namespace {

// A program whose run leaves a `sleep` behind, its pid written to "left.pid".
class LeftBehind : public ::testing::Test {
protected:
    BoundedProcessResult run(const std::string& body, std::chrono::milliseconds limit,
                             bool keepGroupAfterExit = false) {
        const auto path = folder / "program";
        writeFile(path, "#!/bin/sh\n" + body);
        // owner_all makes the script executable by its owner; without that permission the run
        // could not start it.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        BoundedProcessOptions options;
        options.executable = path.string();
        options.environment = {"PATH=/usr/bin:/bin", "PIDFILE=" + (folder / "left.pid").string()};
        options.timeLimit = limit;
        options.keepGroupAfterExit = keepGroupAfterExit;
        return runBoundedProcess(options);
    }

    pid_t leftBehind() const { return std::stoi(readFile(folder / "left.pid")); }

    TemporaryDirectory folder;
};

} // namespace

TEST_F(LeftBehind, WhatTheProgramLeavesRunningEndsWithTheCallHoweverItEnds) {
    const struct {
        const char* what;
        std::string body;
        std::chrono::milliseconds limit;
        Ending ending;
        std::string output;
    } cases[] = {
        {"answers at once, a subshell's sleep holding the output",
         "echo 'codex-cli 1.2.3'\n(sleep 600 & echo $! > \"$PIDFILE\")\n", 20s, Ending::exited,
         "codex-cli 1.2.3\n"},
        {"answers, then its sleep outlives it with the output closed",
         "echo 'codex-cli 1.2.3'\nsleep 600 >/dev/null 2>&1 &\necho $! > \"$PIDFILE\"\n", 20s,
         Ending::exited, "codex-cli 1.2.3\n"},
        // Limits that leave a loaded machine the time to write the output and the pid first.
        {"closes its output and never ends (the read fails first)",
         "sleep 600 >/dev/null 2>&1 &\necho $! > \"$PIDFILE\"\nexec >&- 2>&-\nwait\n", 1s,
         Ending::timedOut, ""},
        {"holds the output past the limit",
         "echo partial\nsleep 600 &\necho $! > \"$PIDFILE\"\nwait\n", 1s, Ending::timedOut,
         "partial\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const BoundedProcessResult result = run(c.body, c.limit);
        EXPECT_EQ(result.ending, c.ending);
        EXPECT_EQ(result.output, c.output);
        const pid_t sleeper = leftBehind();
        // waitUntil allows the sleep some time to end instead of requiring it at once. The kill
        // below only removes a 600-second sleep that a failing case left, so it cannot outlast the
        // test.
        EXPECT_TRUE(waitUntil([&] { return processEnded(sleeper); })) << "the sleep was left";
        if (!processEnded(sleeper)) {
            ::kill(sleeper, SIGKILL);
        }
    }
}

TEST_F(LeftBehind, AHelperMeantToOutliveTheRunIsKeptAfterANormalExit) {
    const BoundedProcessResult result =
        run("sleep 600 >/dev/null 2>&1 &\necho $! > \"$PIDFILE\"\n", 20s, true);
    EXPECT_EQ(result.ending, Ending::exited);
    EXPECT_EQ(exitStatus(result.waitStatus), 0);
    const pid_t helper = leftBehind();
    // With keepGroupAfterExit the helper is still running when the call returns, so the test kills
    // it itself.
    EXPECT_FALSE(processEnded(helper));
    ::kill(helper, SIGKILL);
}
