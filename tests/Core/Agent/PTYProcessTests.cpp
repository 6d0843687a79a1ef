/*
 * Exercises PTYProcess directly. A test agent is started on a pseudo-terminal, and the tests check
 * what it inherits and the events it sends: Started first, then Output or Failed, and Exited last.
 * They also cover both transcripts, exit codes, the killing of processes that ended sessions leave
 * behind, and failed starts. makeProcess wires each process to a transcript writer for the
 * request's two paths and to a recorder's listener. The agent logs JSON records such as start,
 * prompt, input, winsize and grandchild, which the tests read back. openDescriptorCount and
 * InheritableSignalState supply before-and-after checks for leaked descriptors and inherited
 * signal state.
 */
#include "Agent/ANSIPlainTextConverter.h"
#include "Agent/PTYProcess.h"
#include "Agent/ProcessControl.h"
#include "Support/DaemonOnPID.h"
#include "Support/TestAgent.h"

#include <csignal>
#include <dirent.h>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/resource.h>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

std::unique_ptr<PTYProcess> makeProcess(const StartSessionRequest& request,
                                        RunnerEventRecorder& recorder) {
    // The raw transcript gets the bytes as read and the text transcript their plain text; the
    // tests compare both with what the agent wrote.
    return std::make_unique<PTYProcess>(request,
                                        std::make_unique<ANSITranscriptWriter>(
                                            request.transcriptANSIPath, request.transcriptTextPath),
                                        recorder.listener(),
                                        PTYProcessTiming{std::chrono::milliseconds(50)});
}

// Counts the entries of /proc/self/fd other than '.' and '..'. The count includes the descriptor
// that opendir itself holds, which is the same in every call, so two counts compare fairly.
std::size_t openDescriptorCount() {
    std::size_t count = 0;
    DIR* folder = ::opendir("/proc/self/fd");
    while (const dirent* entry = ::readdir(folder)) {
        count += entry->d_name[0] != '.';
    }
    ::closedir(folder);
    return count;
}

// The test program's own signal state that a child must not inherit.
class InheritableSignalState {
public:
    // Blocks SIGUSR1 in the calling thread and ignores SIGUSR2 for the process, and a child
    // started meanwhile must show neither. The destructor restores the handler, then the mask.
    InheritableSignalState() {
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGUSR1);
        // pthread_sigmask changes only this thread, which is the thread that calls start() inside
        // the scope.
        pthread_sigmask(SIG_BLOCK, &blocked, &previousMask_);
        previousHandler_ = std::signal(SIGUSR2, SIG_IGN);
    }
    ~InheritableSignalState() {
        std::signal(SIGUSR2, previousHandler_);
        pthread_sigmask(SIG_SETMASK, &previousMask_, nullptr);
    }

private:
    sigset_t previousMask_;
    void (*previousHandler_)(int);
};

} // namespace

TEST(PTYProcess, ChildRunsInItsOwnSessionOnTheTerminalWithExactlyTheRequest) {
    TestAgentFolder agent;
    auto request = agent.request({{"ZED", "last"}, {"A_FIRST", "x=y"}});
    // Out-of-range sizes, zero columns and negative rows, which the start record shows as 1 by 1.
    request.columns = 0;
    request.rows = -5;
    RunnerEventRecorder recorder;
    auto process = makeProcess(request, recorder);
    StartSessionResponse response;
    {
        // The signal state holds only around start() and is restored before anything else runs.
        InheritableSignalState state;
        response = process->start();
    }
    EXPECT_EQ(response.sessionID, request.sessionID);
    EXPECT_EQ(process->startedAt(), response.startedAt);
    EXPECT_EQ(process->processID(), response.pid);
    EXPECT_TRUE(process->isRunning());

    const auto start =
        agent.waitForRecord("prompt").empty() ? nlohmann::json() : agent.log().front();
    ASSERT_EQ(start.at("kind"), "start");
    expectLaunchedAsRequested(start, request, response.pid);
    // A_FIRST heads the child's environment although ZED was listed first, and a value containing
    // '=' is kept whole.
    EXPECT_EQ(start.at("environment").front(), "A_FIRST=x=y");
    // Sixteen hex digits of zero: no signal is blocked in the child.
    EXPECT_EQ(start.at("signalsBlocked"), "0000000000000000");
    // glibc's spawn leaves its two internal real-time signals (32 and 33) ignored; of the
    // signals that a program uses, none may be.
    const auto ignored = std::stoull(start.at("signalsIgnored").get<std::string>(), nullptr, 16);
    // The mask 0x7FFFFFFF covers bits 0 to 30, that is signals 1 to 31 when bit n-1 stands for
    // signal n; signals 32 and 33 fall on bits 31 and 32, outside it.
    EXPECT_EQ(ignored & 0x7FFFFFFFull, 0u) << start.at("signalsIgnored");
    EXPECT_EQ(start.at("winsize"), (nlohmann::json{{"columns", 1}, {"rows", 1}}));

    process->resize(132, 70000);
    const auto sizes = agent.waitForRecord("winsize");
    ASSERT_FALSE(sizes.empty());
    // 70000 rows exceed the 16-bit winsize field and come out as 65535.
    EXPECT_EQ(sizes.back().at("winsize"), (nlohmann::json{{"columns", 132}, {"rows", 65535}}));

    // Asks the agent to exit by typing a command, which the input record shows as '/exit' and a
    // carriage return.
    process->terminate(TerminationMode::requestExitCommand);
    const auto exited = recorder.waitForExit();
    ASSERT_TRUE(exited);
    EXPECT_EQ(exited->exitCode, 0);
    const auto inputs = recordsOfKind(agent.log(), "input");
    ASSERT_EQ(inputs.size(), 1u);
    EXPECT_EQ(fromHex(inputs[0].at("hex")), "/exit\r");

    const auto events = recorder.events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front(), (RunnerEvent{RunnerEvent::Started{request.sessionID, response.pid,
                                                                response.startedAt}}));
    std::string plain;
    // Everything between Started and Exited is Output for this session; their plain text, joined,
    // must equal the text transcript.
    for (std::size_t index = 1; index + 1 < events.size(); ++index) {
        const auto* output = events[index].as<RunnerEvent::Output>();
        ASSERT_TRUE(output) << index;
        EXPECT_EQ(output->sessionID, request.sessionID);
        plain += ANSIPlainTextConverter::plainText(output->bytes);
    }
    EXPECT_EQ(recorder.output(), readFile(agent.written()));
    EXPECT_EQ(readFile(agent.transcriptANSI()), readFile(agent.written()));
    EXPECT_EQ(readFile(agent.transcriptText()), plain);
    EXPECT_NE(plain.find("model: test-model loading\n\n"), std::string::npos);

    EXPECT_FALSE(process->isRunning());
    EXPECT_EQ(process->processID(), response.pid);
    // After the end, write, resize and a polite terminate each throw sessionNotRunning.
    for (const auto& act : std::vector<std::function<void()>>{
             [&] { process->write("late\n"); }, [&] { process->resize(80, 24); },
             [&] {
                 process->terminate(TerminationMode::requestExitCommand);
             }}) {
        try {
            act();
            ADD_FAILURE() << "an ended session took input";
        } catch (const PTYProcessError& error) {
            EXPECT_EQ(error.kind(), PTYProcessError::Kind::sessionNotRunning);
            EXPECT_STREQ(error.what(), "Session is not running.");
        }
    }
    // A kill after the end throws nothing, since the reaped pid may already belong to another
    // process.
    process->terminate(TerminationMode::kill); // the reaped pid is left alone
}

TEST(PTYProcess, BareProgramNameIsFoundThroughTheChildsPath) {
    TestAgentFolder agent;
    // PATH holds only the agent's folder, so 'test_agent' can be found only by searching the
    // child's PATH.
    auto request =
        agent.request({{"PATH", std::filesystem::path(testAgentPath()).parent_path().string()}});
    request.launchCommand = {"test_agent", "--flag"};
    RunnerEventRecorder recorder;
    auto process = makeProcess(request, recorder);
    process->start();
    const auto prompt = agent.waitForRecord("prompt");
    ASSERT_FALSE(prompt.empty());
    // argv keeps the bare name as given.
    EXPECT_EQ(agent.log().front().at("argv"), (std::vector<std::string>{"test_agent", "--flag"}));
    process->write("/exit\n");
    ASSERT_TRUE(recorder.waitForExit());
    EXPECT_EQ(recorder.waitForExit()->exitCode, 0);

    // A name that env cannot find is no launch failure: the session ends at once.
    TestAgentFolder missing;
    auto unknown = missing.request();
    unknown.launchCommand = {"no-such-agent-program"};
    RunnerEventRecorder unknownEvents;
    auto unknownProcess = makeProcess(unknown, unknownEvents);
    unknownProcess->start();
    const auto exited = unknownEvents.waitForExit();
    ASSERT_TRUE(exited);
    // 127 is the exit status of a command that was not found, reported here as an ordinary end.
    EXPECT_EQ(exited->exitCode, 127);
}

// Exit codes follow the rule of 128 plus the signal: SIGABRT 6 gives 134, SIGTERM 15 gives 143,
// SIGKILL 9 gives 137 and SIGINT 2 gives 130. The last case ignores SIGTERM, is sent terminate
// first, and ends only by kill with 137.
TEST(PTYProcess, ExitCodes) {
    const struct {
        std::map<std::string, std::string> settings;
        std::optional<TerminationMode> mode;
        int exitCode;
    } cases[] = {
        {{{"TEST_AGENT_EXIT_CODE", "3"}}, std::nullopt, 3},
        {{{"TEST_AGENT_CRASH", "1"}}, std::nullopt, 128 + SIGABRT},
        {{}, TerminationMode::terminate, 143},
        {{}, TerminationMode::kill, 137},
        {{}, TerminationMode::interrupt, 130},
        {{{"TEST_AGENT_IGNORE_SIGTERM", "1"}}, TerminationMode::kill, 137},
    };
    for (const auto& c : cases) {
        TestAgentFolder agent;
        RunnerEventRecorder recorder;
        auto process = makeProcess(agent.request(c.settings), recorder);
        process->start();
        if (c.mode) {
            // Signals are sent only once the agent has printed its prompt.
            ASSERT_FALSE(agent.waitForRecord("prompt").empty());
            if (c.settings.contains("TEST_AGENT_IGNORE_SIGTERM")) {
                process->terminate(TerminationMode::terminate);
            }
            process->terminate(*c.mode);
        }
        const auto exited = recorder.waitForExit();
        ASSERT_TRUE(exited) << c.exitCode;
        EXPECT_EQ(exited->exitCode, c.exitCode);
        // Exited must be the last event recorded.
        EXPECT_EQ(recorder.events().back(), RunnerEvent{*exited}) << c.exitCode;
    }
}

// A child that prints and ends at once: every byte is read before `exited` is sent.
TEST(PTYProcess, OutputOfAChildThatEndsAtOnceIsReadBeforeItsExit) {
    // Repeated because the race between reading and reaping may not show in a single round.
    for (int round = 0; round < 5; ++round) {
        TestAgentFolder agent;
        RunnerEventRecorder recorder;
        auto process = makeProcess(
            agent.request({{"TEST_AGENT_EXIT_CODE", "0"}, {"TEST_AGENT_FLOOD_BYTES", "100000"}}),
            recorder);
        process->start();
        ASSERT_TRUE(recorder.waitForExit());
        // All 100000 bytes arrive, although the child ends right after writing them.
        EXPECT_EQ(recorder.output().size(), 100000u) << round;
        EXPECT_EQ(readFile(agent.transcriptANSI()), readFile(agent.written()));
        const auto events = recorder.events();
        EXPECT_TRUE(events.front().as<RunnerEvent::Started>());
        EXPECT_TRUE(events.back().as<RunnerEvent::Exited>());
    }
}

TEST(PTYProcess, TerminateEndsTheWholeProcessGroup) {
    TestAgentFolder agent;
    RunnerEventRecorder recorder;
    auto process = makeProcess(agent.request({{"TEST_AGENT_GRANDCHILD", "1"}}), recorder);
    const auto response = process->start();
    const auto grandchildren = agent.waitForRecord("grandchild");
    ASSERT_FALSE(grandchildren.empty());
    const int grandchild = grandchildren.front().at("child");
    // The grandchild shares the agent's process group, whose id is the agent's pid, so terminating
    // the group must end it too.
    EXPECT_EQ(grandchildren.front().at("pgid"), response.pid);
    ASSERT_FALSE(agent.waitForRecord("prompt").empty());
    process->terminate(TerminationMode::terminate);
    const auto exited = recorder.waitForExit();
    ASSERT_TRUE(exited);
    EXPECT_EQ(exited->exitCode, 143);
    // The grandchild may outlive the agent briefly, hence the wait.
    EXPECT_TRUE(waitUntil([&] { return processEnded(grandchild); }));
}

// Two agents have ended, at once after their start: one left a child that ignores the
// hang-up, the other nothing, and its pid has passed to a daemon's start. Killing what is left
// of every session kills the child and leaves the daemon.
TEST(PTYProcess, WhatEndedAgentsLeftIsKilledButNotADaemonOnTheirPids) {
    TestAgentFolder leaving;
    TestAgentFolder leavingNothing;
    RunnerEventRecorder leavingEvents;
    RunnerEventRecorder leavingNothingEvents;
    auto first = makeProcess(
        leaving.request({{"TEST_AGENT_NOHUP_CHILD", "1"}, {"TEST_AGENT_EXIT_CODE", "3"}}),
        leavingEvents);
    auto second =
        makeProcess(leavingNothing.request({{"TEST_AGENT_EXIT_CODE", "3"}}), leavingNothingEvents);
    // Both agents end right after starting; the first leaves a child that ignores the hang-up.
    first->start();
    const auto ended = second->start();
    ASSERT_TRUE(leavingEvents.waitForExit());
    ASSERT_TRUE(leavingNothingEvents.waitForExit());
    const int child = leaving.waitForRecord("grandchild").front().at("child");
    ASSERT_FALSE(processEnded(child));
    // Tries to start a daemon under the second agent's freed pid; placing it can fail, and that is
    // checked only after the kill.
    const auto daemon = DaemonOnPID::place(ended.pid);

    // Killed whether or not the daemon could be placed, so that the child does not outlive
    // a failed test.
    PTYProcess::killLeftoversOfAllSessions();
    EXPECT_TRUE(waitUntil([&] { return processEnded(child); }));
    ASSERT_TRUE(daemon);
    // The daemon now holds the pid that the ended session had, and must survive the kill.
    EXPECT_TRUE(daemon->isRunning());
}

// A child whose main thread has ended while another thread runs on shows as a zombie; it is
// killed all the same.
TEST(PTYProcess, AChildWhoseMainThreadHasEndedIsKilled) {
    TestAgentFolder agent;
    RunnerEventRecorder recorder;
    auto process = makeProcess(
        agent.request({{"TEST_AGENT_THREADED_CHILD", "1"}, {"TEST_AGENT_EXIT_CODE", "3"}}),
        recorder);
    process->start();
    ASSERT_TRUE(recorder.waitForExit());
    const int child = agent.waitForRecord("grandchild").front().at("child");
    ASSERT_TRUE(waitUntil([&] {
        const auto shown = readProcess(child);
        // State 'Z' with two threads: the main thread has ended but the other still runs, so the
        // process looks like a zombie.
        return shown && shown->state == 'Z' && shown->threads == 2;
    }));

    PTYProcess::killLeftoversOfAllSessions();
    EXPECT_TRUE(waitUntil([&] {
        const auto shown = readProcess(child);
        // Success means the process is gone or its other thread has ended.
        return !shown || shown->threads < 2;
    })) << "its thread runs on";
    ::kill(child, SIGKILL);
}

// An agent's session holds more processes than the descriptors that the program may still
// open: the kill, which holds each process it stops by a descriptor, kills them all. (Given
// time enough for its rounds, so that only the descriptors could stop it.)
TEST(PTYProcess, ASessionLargerThanTheFreeDescriptorsIsKilledWhole) {
    TestAgentFolder agent;
    RunnerEventRecorder recorder;
    auto request = agent.request();
    // The shell starts 40 sleepers in its session, all ignoring the hang-up, then exits with 3.
    request.launchCommand = {"/bin/sh", "-c",
                             "trap '' HUP; i=0; while [ $i -lt 40 ]; do /bin/sleep 600 & "
                             "i=$((i+1)); done; exit 3"};
    auto process = makeProcess(request, recorder);
    const auto response = process->start();
    ASSERT_TRUE(recorder.waitForExit());
    ASSERT_EQ(processesOfSession(response.pid).size(), 40u);
    // The session is still found by its id after its agent has exited.
    const auto started = PTYProcess::startedAgent(request.sessionID);
    ASSERT_TRUE(started);

    rlimit descriptors{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &descriptors), 0);
    rlimit tight = descriptors;
    // Allows only 16 descriptors beyond those open now, fewer than the 40 processes, so the kill
    // must release descriptors as it goes.
    tight.rlim_cur = openDescriptorCount() + 16;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    // The one-minute argument is the time given for the kill's rounds.
    killSessionLeftovers({started->process}, *systemProcessControl(std::chrono::minutes(1)));
    ::setrlimit(RLIMIT_NOFILE, &descriptors);

    EXPECT_TRUE(waitUntil([&] { return processesOfSession(response.pid).empty(); }));
    // Kills any sleeper left, so that a failure does not leave 40 processes behind.
    for (const int left : processesOfSession(response.pid)) {
        ::kill(left, SIGKILL);
    }
}

// A child started in the agent's last moment (ignoring the hang-up that the agent's end
// brings), most likely in the clock tick in which it was reaped, still shows to be of its
// session and is killed.
TEST(PTYProcess, AChildStartedAsTheAgentEndsIsOfItsSession) {
    TestAgentFolder agent;
    RunnerEventRecorder recorder;
    auto request = agent.request();
    // '$!' is the sleeper's pid, echoed as the only output just before the shell exits.
    request.launchCommand = {"/bin/sh", "-c", "trap '' HUP; /bin/sleep 600 & echo $!; exit 3"};
    auto process = makeProcess(request, recorder);
    const auto response = process->start();
    ASSERT_TRUE(recorder.waitForExit());
    // stoi reads the pid and stops at the trailing newline.
    const int child = std::stoi(recorder.output());
    // The sleeper is the sole process left in the agent's session.
    ASSERT_EQ(processesOfSession(response.pid), std::vector<int>{child});

    PTYProcess::killLeftoversOfAllSessions();
    EXPECT_TRUE(waitUntil([&] { return processEnded(child); }));
    // Clean-up in case the wait above gave up.
    if (!processEnded(child)) {
        ::kill(child, SIGKILL);
    }
}

TEST(PTYProcess, UnwritableTranscriptsTurnOutputIntoFailures) {
    TestAgentFolder agent;
    std::ofstream(agent.folder() / "file") << "x";
    auto request = agent.request();
    // The ANSI transcript is placed under a regular file, so it cannot be opened.
    request.transcriptANSIPath = (agent.folder() / "file/t.ansi").string();
    RunnerEventRecorder recorder;
    auto process = makeProcess(request, recorder);
    process->start();
    // More than one event means that output has been read past Started.
    ASSERT_TRUE(waitUntil([&] { return recorder.events().size() > 1; }));
    process->write("/exit\n");
    ASSERT_TRUE(recorder.waitForExit());
    const auto events = recorder.events();
    // Each read now yields a Failed event carrying the system's reason instead of Output.
    for (std::size_t index = 1; index + 1 < events.size(); ++index) {
        const auto* failed = events[index].as<RunnerEvent::Failed>();
        ASSERT_TRUE(failed) << index;
        EXPECT_NE(failed->message.find("Not a directory"), std::string::npos) << failed->message;
    }
    // No bytes reach listeners, yet the agent still exits normally with 0.
    EXPECT_EQ(recorder.output(), "");
    EXPECT_EQ(recorder.waitForExit()->exitCode, 0);
}

// Three failures: an empty command, a program that does not exist, and a missing working folder,
// the last two reporting the same system error. None may send events, leave a descriptor open or
// keep a pid.
TEST(PTYProcess, FailedStartsReportNothingAndLeaveNothingOpen) {
    TestAgentFolder agent;
    const struct {
        std::vector<std::string> command;
        std::string repo;
        std::string message;
    } cases[] = {
        {{}, agent.repo().string(), "Codex launch command is empty."},
        {{"/no/such/program"},
         agent.repo().string(),
         "Unable to launch Codex: No such file or directory"},
        {{testAgentPath()},
         (agent.folder() / "missing").string(),
         "Unable to launch Codex: No such file or directory"},
    };
    for (const auto& c : cases) {
        auto request = agent.request();
        request.launchCommand = c.command;
        request.repoPath = c.repo;
        RunnerEventRecorder recorder;
        auto process = makeProcess(request, recorder);
        // An earlier test's session threads may still be closing theirs.
        ASSERT_TRUE(PTYProcess::waitForSessionThreads(std::chrono::minutes(1)));
        const std::size_t descriptors = openDescriptorCount();
        try {
            process->start();
            ADD_FAILURE() << c.message;
        } catch (const PTYProcessError& error) {
            EXPECT_EQ(error.what(), c.message);
        }
        // The descriptor count after the failed start equals the count before it.
        EXPECT_EQ(openDescriptorCount(), descriptors) << c.message;
        EXPECT_TRUE(recorder.events().empty());
        // -1 marks a process that never started.
        EXPECT_EQ(process->processID(), -1);
        process->terminate(TerminationMode::kill); // never started: nothing to signal
        EXPECT_THROW(process->write("x"), PTYProcessError);
    }
}
