#include "Common/ProcessTable.h"

#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace ostrel;

namespace {

// A line of /proc/PID/stat as the system writes it, with the name, state, session and start
// time given and the other fields of a sleeping shell.
std::string statLine(const std::string& name, char state, int session, std::uint64_t start) {
    return "4321 (" + name + ") " + state + " 1 4321 " + std::to_string(session) +
           " 34817 4321 4194560 913 0 0 0 1 2 0 0 20 0 1 0 " + std::to_string(start) +
           " 9363456 1251 18446744073709551615 1 1 0 0 0 0 65536 3686404 1266761467 0 0 0 17 "
           "3 0 0 0 0 0";
}

} // namespace

// The name may hold anything, the fields that follow it included.
TEST(ProcessTable, TheFieldsAreCountedFromTheNamesEnd) {
    for (const std::string name : {"bash", "Web Content", "a) (b", "x) Z 1 2 3", "))", "("}) {
        const auto entry = parseProcessStat(statLine(name, 'S', 4000, 123456789012));
        ASSERT_TRUE(entry) << name;
        EXPECT_EQ(*entry, (ProcessEntry{4321, 4000, 123456789012, 'S'})) << name;
    }
    const auto zombie = parseProcessStat(statLine("sh", 'Z', 7, 8));
    ASSERT_TRUE(zombie);
    EXPECT_TRUE(zombie->hasEnded());

    const std::string whole = statLine("sh", 'S', 7, 8);
    for (const std::string& broken : {std::string(), std::string("4321"), std::string("4321 (sh)"),
                                      whole.substr(0, whole.find(" 8 9363456")), "x" + whole,
                                      std::string("4321 (sh) SS 1 4321 7")}) {
        EXPECT_FALSE(parseProcessStat(broken)) << broken;
    }
}

TEST(ProcessTable, TheTableShowsThisProcessAsItIs) {
    const ProcessTable table = readProcessTable();
    EXPECT_EQ(table.bootID.size(), 36u) << table.bootID;
    const auto self = std::ranges::find(table.processes, ::getpid(), &ProcessEntry::pid);
    ASSERT_NE(self, table.processes.end());
    EXPECT_EQ(self->sessionID, ::getsid(0));
    const auto again = readProcess(::getpid());
    ASSERT_TRUE(again);
    EXPECT_EQ(again->startTime, self->startTime);
    EXPECT_FALSE(readProcess(-1));
}

// A start time is read on the clock that ticksSinceBoot reads, in its unit; the next tick
// comes after every start so far.
TEST(ProcessTable, StartTimesAreTicksOfTheBootClock) {
    const std::uint64_t before = ticksSinceBoot();
    const pid_t child = ::fork();
    if (child == 0) {
        ::pause();
        ::_exit(0);
    }
    const std::uint64_t after = ticksSinceBoot();
    const auto started = readProcess(child);
    const std::uint64_t next = nextTickSinceBoot();
    const ProcessTable table = readProcessTable();
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(started);
    EXPECT_LE(before, started->startTime);
    EXPECT_LE(started->startTime, after);
    EXPECT_LT(started->startTime, next);
    EXPECT_LE(next, table.readAt);
}
