#include "Agent/LocalPTYCodexRunner.h"
#include "Store/Database.h"
#include "Support/SlowFile.h"
#include "Support/TestAgent.h"

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

using namespace std::chrono_literals;

const std::string marker = "\xE2\x80\xBA";

LocalPTYCodexRunner::Timing fastTiming() {
    LocalPTYCodexRunner::Timing timing;
    timing.readiness = {Seconds(0.3), Seconds(20), marker, true, true, Seconds(8)};
    timing.readinessPollInterval = 10ms;
    timing.initialInputPause = 100ms;
    timing.process.exitDrainQuiet = 50ms;
    return timing;
}

void expectMissingSession(const std::function<void()>& act, const Uuid& sessionID) {
    try {
        act();
        ADD_FAILURE() << "expected a missing session";
    } catch (const RunnerError& error) {
        EXPECT_EQ(error.what(), "No active runner session for " + sessionID.toString() + ".");
    }
}

} // namespace

TEST(LocalPTYCodexRunner, ListenerSeesTheWholeSessionInOrder) {
    LocalPTYCodexRunner runner(fastTiming());
    EXPECT_TRUE(runner.activeSessions().empty());
    TestAgentFolder agent;
    const auto request = agent.request();
    RunnerEventRecorder first;
    RunnerEventRecorder second;
    RunnerEventRecorder stopped;
    runner.events(request.sessionID, first.listener());
    runner.events(request.sessionID, second.listener());
    // This consumer stops listening while it handles `started`: it sees nothing after it.
    RunnerListenerID stoppedID = 0;
    stoppedID = runner.events(request.sessionID, [&](const RunnerEvent& event) {
        stopped.record(event);
        runner.stopListening(request.sessionID, stoppedID);
    });
    const auto response = runner.startSession(request);
    EXPECT_EQ(runner.activeSessions(), (std::vector<RunnerSessionSnapshot>{
                                           {request.sessionID, response.pid, response.startedAt}}));
    ASSERT_FALSE(agent.waitForRecord("prompt").empty());
    expectLaunchedAsRequested(agent.log().front(), request, response.pid);

    runner.sendInput("y\n", request.sessionID);
    ASSERT_TRUE(waitUntil([&] { return recordsOfKind(agent.log(), "input").size() == 1; }));
    EXPECT_EQ(fromHex(recordsOfKind(agent.log(), "input")[0].at("hex")), "y\r");
    runner.sendInput("\x1b[200~pasted text\x1b[201~\r", request.sessionID);
    ASSERT_TRUE(waitUntil([&] {
        return readFile(agent.written()).find("Working on: pasted text") != std::string::npos;
    }));
    runner.resize(request.sessionID, 90, 20);
    ASSERT_FALSE(agent.waitForRecord("winsize").empty());
    EXPECT_EQ(agent.waitForRecord("winsize").back().at("winsize"),
              (nlohmann::json{{"columns", 90}, {"rows", 20}}));
    runner.terminate(request.sessionID, TerminationMode::requestExitCommand);

    const auto exited = first.waitForExit();
    ASSERT_TRUE(exited);
    EXPECT_EQ(exited->exitCode, 0);
    ASSERT_TRUE(second.waitForExit());
    const auto events = first.events();
    EXPECT_EQ(events, second.events());
    EXPECT_EQ(events.front(), (RunnerEvent{RunnerEvent::Started{request.sessionID, response.pid,
                                                                response.startedAt}}));
    for (std::size_t index = 1; index + 1 < events.size(); ++index) {
        EXPECT_TRUE(events[index].as<RunnerEvent::Output>()) << index;
    }
    EXPECT_EQ(first.output(), readFile(agent.written()));
    EXPECT_EQ(readFile(agent.transcriptANSI()), readFile(agent.written()));
    EXPECT_EQ(stopped.events(), std::vector<RunnerEvent>{events.front()});

    EXPECT_TRUE(runner.activeSessions().empty());
    expectMissingSession([&] { runner.sendInput("x", request.sessionID); }, request.sessionID);
    expectMissingSession([&] { runner.resize(request.sessionID, 1, 1); }, request.sessionID);
    expectMissingSession([&] { runner.terminate(request.sessionID, TerminationMode::kill); },
                         request.sessionID);
}

TEST(LocalPTYCodexRunner, ListenerAfterTheEndWaitsForTheNextSessionOfTheId) {
    LocalPTYCodexRunner runner(fastTiming());
    TestAgentFolder agent;
    auto request = agent.request({{"TEST_AGENT_EXIT_CODE", "4"}});
    RunnerEventRecorder firstRun;
    runner.events(request.sessionID, firstRun.listener());
    runner.startSession(request);
    ASSERT_TRUE(firstRun.waitForExit());
    EXPECT_EQ(firstRun.waitForExit()->exitCode, 4);

    RunnerEventRecorder late;
    runner.events(request.sessionID, late.listener());
    EXPECT_TRUE(late.events().empty());
    request.environment["TEST_AGENT_EXIT_CODE"] = "5";
    const auto second = runner.startSession(request);
    const auto exited = late.waitForExit();
    ASSERT_TRUE(exited);
    EXPECT_EQ(exited->exitCode, 5);
    EXPECT_EQ(late.events().front(),
              (RunnerEvent{RunnerEvent::Started{request.sessionID, second.pid, second.startedAt}}));
    const auto firstEvents = firstRun.events();
    EXPECT_TRUE(firstEvents.back().as<RunnerEvent::Exited>()); // finished: nothing after it
    EXPECT_EQ(firstEvents.back().as<RunnerEvent::Exited>()->exitCode, 4);
}

TEST(LocalPTYCodexRunner, InitialInputComesAfterThePromptAndTheQuietTime) {
    const auto timing = fastTiming();
    LocalPTYCodexRunner runner(timing);
    TestAgentFolder agent;
    auto request = agent.request();
    request.initialInput = "Fix the bug\nplease";
    RunnerEventRecorder recorder;
    runner.events(request.sessionID, recorder.listener());
    runner.startSession(request);
    // The two writes, which the agent may read as one chunk when it is slow.
    ASSERT_TRUE(waitUntil([&] { return agent.typed() == "Fix the bug\rplease\r\r"; }));
    const auto log = agent.log();
    const auto prompt = recordsOfKind(log, "prompt").front();
    const auto inputs = recordsOfKind(log, "input");
    EXPECT_TRUE(fromHex(inputs[0].at("hex")).starts_with("Fix the bug\rplease\r"));
    const auto micros = [](const nlohmann::json& record) {
        return record.at("time").get<long long>();
    };
    // Not before the quiet time (the agent notes the prompt a moment after printing it).
    EXPECT_GE(micros(inputs[0]) - micros(prompt), 250'000);

    // The agent names its conversation after the first line it was given.
    const auto thread = recordsOfKind(log, "thread").front();
    Database database(thread.at("database").get<std::string>());
    const auto rows = database.query("SELECT id, cwd, title, source, created_at FROM threads");
    ASSERT_EQ(rows.size(), 1u);
    const auto text = [&](const char* column) {
        return *rows[0].at(column).textValue();
    };
    EXPECT_EQ(text("id"), thread.at("id"));
    EXPECT_EQ(text("cwd"), agent.log().front().at("cwd"));
    EXPECT_EQ(text("title"), "Fix the bug");
    EXPECT_EQ(text("source"), "cli");
    EXPECT_EQ(*rows[0].at("created_at").integerValue(), thread.at("createdAt"));

    runner.terminate(request.sessionID, TerminationMode::requestExitCommand);
    ASSERT_TRUE(recorder.waitForExit());
}

TEST(LocalPTYCodexRunner, WithoutInitialInputNothingIsTyped) {
    LocalPTYCodexRunner runner(fastTiming());
    TestAgentFolder agent;
    const auto request = agent.request();
    RunnerEventRecorder recorder;
    runner.events(request.sessionID, recorder.listener());
    runner.startSession(request);
    ASSERT_FALSE(agent.waitForRecord("prompt").empty());
    std::this_thread::sleep_for(500ms); // past the quiet time in which input would come
    EXPECT_TRUE(recordsOfKind(agent.log(), "input").empty());
    runner.terminate(request.sessionID, TerminationMode::terminate);
    ASSERT_TRUE(recorder.waitForExit());
    EXPECT_EQ(recorder.waitForExit()->exitCode, 143);
}

TEST(LocalPTYCodexRunner, InitialInputWithoutPromptWaitsForTheLimit) {
    auto timing = fastTiming();
    timing.readiness.maxDelay = Seconds(0.4);
    LocalPTYCodexRunner runner(timing);
    TestAgentFolder agent;
    auto request = agent.request({{"TEST_AGENT_NO_PROMPT", "1"}});
    request.initialInput = "go";
    RunnerEventRecorder recorder;
    runner.events(request.sessionID, recorder.listener());
    runner.startSession(request);
    // On a loaded machine the agent may not have left the terminal's line mode when the
    // limit passes; the line discipline then reads each return as a line feed.
    EXPECT_TRUE(waitUntil([&] {
        auto typed = agent.typed();
        std::replace(typed.begin(), typed.end(), '\n', '\r');
        return typed == "go\r\r";
    }));
    runner.terminate(request.sessionID, TerminationMode::kill);
    ASSERT_TRUE(recorder.waitForExit());
}

// Starting a session under an id that is still registered replaces the old process: the old
// one is hung up and reports nothing more, and its end leaves the new one registered.
TEST(LocalPTYCodexRunner, OlderSessionsEndLeavesTheNewerOneRegistered) {
    LocalPTYCodexRunner runner(fastTiming());
    TestAgentFolder olderAgent;
    TestAgentFolder newerAgent;
    auto older = olderAgent.request();
    auto newer = newerAgent.request();
    newer.sessionID = older.sessionID;
    RunnerEventRecorder recorder;
    runner.events(older.sessionID, recorder.listener());
    const auto olderResponse = runner.startSession(older);
    ASSERT_FALSE(olderAgent.waitForRecord("prompt").empty());
    const auto newerResponse = runner.startSession(newer);
    ASSERT_FALSE(newerAgent.waitForRecord("prompt").empty());

    // Hung up: the terminal's hang-up signal ends it, and it is reaped.
    ASSERT_TRUE(waitUntil([&] { return ::kill(olderResponse.pid, 0) != 0; }));
    EXPECT_EQ(runner.activeSessions(),
              (std::vector<RunnerSessionSnapshot>{
                  {newer.sessionID, newerResponse.pid, newerResponse.startedAt}}));
    runner.sendInput("/exit\n", newer.sessionID);
    const auto exited = recorder.waitForExit();
    ASSERT_TRUE(exited);
    EXPECT_EQ(exited->exitCode, 0);
    std::size_t startedCount = 0;
    std::size_t exitedCount = 0;
    for (const auto& event : recorder.events()) {
        startedCount += event.as<RunnerEvent::Started>() != nullptr;
        exitedCount += event.as<RunnerEvent::Exited>() != nullptr;
    }
    EXPECT_EQ(startedCount, 2u);
    EXPECT_EQ(exitedCount, 1u);
}

// The child ends at once and leaves behind a process that ignores the hang-up and writes to
// the terminal every 0.1 s for good: the session still ends, within the drain limit, and from
// the child's end on it is not listed and takes no input.
TEST(LocalPTYCodexRunner, ALeftBehindWriterDoesNotHoldBackTheEnd) {
    auto timing = fastTiming();
    timing.process.exitDrainQuiet = 60s; // the writer is never this quiet
    timing.process.exitDrainLimit = 200ms;
    LocalPTYCodexRunner runner(timing);
    TestAgentFolder agent;
    auto request = agent.request();
    request.launchCommand = {"/bin/sh", "-c",
                             "trap '' HUP; (while :; do echo tick; sleep 0.1; done) & exit 0"};
    RunnerEventRecorder recorder;
    runner.events(request.sessionID, recorder.listener());
    const auto response = runner.startSession(request);
    struct KillLeftBehind {
        pid_t group;
        ~KillLeftBehind() { ::kill(-group, SIGKILL); }
    } killLeftBehind{response.pid};

    // Reaped, not merely a zombie: from here on the session is over for its callers.
    ASSERT_TRUE(waitUntil(
        [&] { return !std::filesystem::exists("/proc/" + std::to_string(response.pid)); }));
    EXPECT_TRUE(runner.activeSessions().empty());
    try {
        runner.sendInput("x\n", request.sessionID);
        ADD_FAILURE() << "an ended session took input";
    } catch (const PTYProcessError& error) {
        EXPECT_STREQ(error.what(), "Session is not running.");
    } catch (const RunnerError&) {
        // `exited` came already
    }
    const auto exited = recorder.waitForExit();
    ASSERT_TRUE(exited);
    EXPECT_EQ(exited->exitCode, 0);
    expectMissingSession([&] { runner.sendInput("x\n", request.sessionID); }, request.sessionID);
}

TEST(LocalPTYCodexRunner, FailedStartRegistersNothing) {
    LocalPTYCodexRunner runner(fastTiming());
    TestAgentFolder agent;
    auto request = agent.request();
    request.launchCommand.clear();
    RunnerEventRecorder recorder;
    runner.events(request.sessionID, recorder.listener());
    EXPECT_THROW(runner.startSession(request), PTYProcessError);
    EXPECT_TRUE(recorder.events().empty());
    EXPECT_TRUE(runner.activeSessions().empty());
    expectMissingSession([&] { runner.sendInput("x", request.sessionID); }, request.sessionID);
}

// The program's end releases the runner, which hangs up its terminals: a login shell that
// still reads its start-up files (and ignores SIGTERM, as interactive shells do) obeys the
// hang-up, and the agent it was to start never starts.
TEST(LocalPTYCodexRunner, ReleasingItEndsALoginShellBeforeItStartsTheAgent) {
    TestAgentFolder agent;
    std::ofstream(agent.folder() / ".bash_profile") << "echo $$ > \"$HOME/shell.pid\"\nsleep 30\n";
    auto request = agent.request();
    request.launchCommand = {"/bin/bash", "-lic", "exec '" + testAgentPath() + "'"};
    auto runner = std::make_unique<LocalPTYCodexRunner>(fastTiming());
    runner->startSession(request);
    int shell = 0;
    ASSERT_TRUE(waitUntil([&] {
        const std::string noted = readFile(agent.folder() / "shell.pid");
        shell = noted.ends_with('\n') ? std::stoi(noted) : 0;
        return shell != 0 && processesOfSession(shell).size() == 2; // the shell and its sleep
    }));

    runner.reset();
    EXPECT_TRUE(waitUntil([&] { return processesOfSession(shell).empty(); }));
    EXPECT_TRUE(recordsOfKind(agent.log(), "start").empty());
}

// Releasing the runner hangs up its terminals, and its sessions still store all that they read:
// once their threads have ended, both transcripts hold it. The transcripts lie on a slow disk,
// so that megabytes wait in the hand-off when the runner goes.
TEST(LocalPTYCodexRunner, AReleasedRunnerStoresAllThatWasReadBeforeItsThreadsEnd) {
    TestAgentFolder agent;
    std::filesystem::create_directories(agent.transcriptANSI().parent_path());
    SlowFile ansi(agent.transcriptANSI(), 4ms);
    SlowFile text(agent.transcriptText(), 4ms);
    auto runner = std::make_unique<LocalPTYCodexRunner>(fastTiming());
    runner->startSession(agent.request({{"TEST_AGENT_NUMBERED_FLOOD", "1"}}));
    // The agent gets ahead of the transcripts by the hand-off's 4 MiB at most.
    ASSERT_TRUE(waitUntil([&] {
        return std::filesystem::exists(agent.written()) &&
               std::filesystem::file_size(agent.written()) > 6 * 1024 * 1024;
    }));

    runner.reset();
    ASSERT_TRUE(PTYProcess::waitForSessionThreads(20s));
    // Both closed by then: what they hold is all they will.
    const auto raw = ansi.finish();
    const auto plain = text.finish();
    EXPECT_TRUE(raw.closed);
    EXPECT_TRUE(plain.closed);
    EXPECT_TRUE(holdsNumberedFlood(raw.bytes, readFile(agent.written())));
    EXPECT_TRUE(plain.bytes == raw.bytes); // the flood's plain text is itself
}
