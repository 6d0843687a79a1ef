/*
 * Drives a CodexTerminalView over a ScriptedRunner and a RecordingSessionModel. The runner records
 * starts, subscriptions, writes, resizes and terminations, and lets a test hold starts or writes
 * and emit output and events. The model records each call the host makes to it as a line of text
 * such as "output <id> <bytes>". Each test builds a tab through the fixture and makes a host for
 * it, then waits with eventually for the asynchronous start, batch or write to show up in those
 * records. The checks cover one start per session, output batching and back-pressure, ordered
 * input, interrupts, terminations, links and the clipboard.
 */
#include "App/Support/AppTest.h"
#include "App/Support/RecordingSessionModel.h"
#include "App/Support/ScriptedRunner.h"
#include "Runtime/WebLinks.h"
#include "TerminalTabs/CodexTerminalView.h"

#include <QApplication>
#include <QClipboard>
#include <algorithm>
#include <atomic>
#include <thread>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

// A host over a runner that starts nothing and a model that records what it is told.
class TerminalHostTest : public AppTest {
protected:
    // Anything the runner still holds back is released before the host goes. The host is destroyed
    // before the model because makeHost gives it a reference to *model.
    void TearDown() override {
        runner->releaseWrites();
        runner->releaseStarts();
        host.reset();
        model.reset();
        AppTest::TearDown();
    }

    // Registers a new tab with the model's tab list and returns what addTab gives back. The
    // defaults ask for a 120x40 session and set an initial input, so tests can see whether the
    // start request carries it.
    std::shared_ptr<TerminalTab>
    makeTab(std::vector<std::string> launchCommand = {"/bin/sh", "-lic", "exec a"},
            std::int64_t columns = 120, std::int64_t rows = 40) {
        TerminalTab::Setup setup;
        setup.bugID = "3f2a9c1b";
        setup.request.sessionID = Uuid::random();
        setup.request.launchCommand = std::move(launchCommand);
        setup.request.initialInput = "/goal typed by the runner";
        setup.request.columns = columns;
        setup.request.rows = rows;
        return model->terminalTabs().addTab(std::make_shared<TerminalTab>(std::move(setup)));
    }

    // The new host shares the runner and refers to the model. Tests that make a second host reset
    // the old one first.
    CodexTerminalView& makeHost(std::shared_ptr<TerminalTab> shown) {
        tab = std::move(shown);
        host = std::make_unique<CodexTerminalView>(tab, *model, runner);
        return *host;
    }

    // A host whose session has started.
    CodexTerminalView& started() {
        CodexTerminalView& made = makeHost(makeTab());
        // Starting is asynchronous, so this waits for exactly one recorded start. It uses EXPECT
        // rather than ASSERT because gtest's ASSERT macros can only return from a function
        // returning void.
        EXPECT_TRUE(eventually([&] { return runner->starts().size() == 1; }));
        return made;
    }

    // The session id comes from the tab, and id() gives its text form as it appears in the model's
    // recorded calls.
    Uuid session() const { return tab->sessionID(); }
    std::string id() const { return session().toString(); }

    // Just the bytes of each recorded write, in the order the runner received them.
    std::vector<std::string> writtenBytes() const {
        std::vector<std::string> bytes;
        for (const auto& write : runner->writes()) {
            bytes.push_back(write.bytes);
        }
        return bytes;
    }

    // The model is built from runner, and members are initialised in declaration order, so runner
    // must stay declared above model.
    std::shared_ptr<ScriptedRunner> runner = std::make_shared<ScriptedRunner>();
    std::unique_ptr<RecordingSessionModel> model = std::make_unique<RecordingSessionModel>(runner);
    std::shared_ptr<TerminalTab> tab;
    std::unique_ptr<CodexTerminalView> host;
};

// Each request gets a fresh random id. The host writes a request once per id, so the same data
// under a new id is written again.
TerminalInputRequest request(std::string data, TerminalInputRequest::Delivery delivery) {
    return {Uuid::random(), std::move(data), delivery};
}

} // namespace

// Five refreshes with change announcements before the start is seen, and five after, must still
// yield one subscription and one start. The start carries the tab's launch command but an empty
// initial input, although makeTab sets one.
TEST_F(TerminalHostTest, ManyRefreshesStartTheSessionOnceWithoutInitialInput) {
    CodexTerminalView& made = makeHost(makeTab());
    for (int refresh = 0; refresh < 5; ++refresh) {
        made.refresh();
        model->announceChange();
    }
    ASSERT_TRUE(eventually([&] { return !runner->starts().empty(); }));
    for (int refresh = 0; refresh < 5; ++refresh) {
        made.refresh();
    }
    // Gives any extra start time to appear before the counts are checked.
    QTest::qWait(20);

    EXPECT_EQ(runner->subscriptions(), std::vector<Uuid>{session()});
    ASSERT_EQ(runner->starts().size(), 1U);
    EXPECT_EQ(runner->starts()[0].initialInput, "");
    EXPECT_EQ(runner->starts()[0].launchCommand, tab->request().launchCommand);
    EXPECT_EQ(made.coordinator().startedSessionID(), session());
    EXPECT_EQ(made.terminal().sessionID, session());
}

// Two cases are refused: a command with no words, and one whose program word is empty. Each pass
// clears the calls and drops the previous host, so the model must hear exactly one failure naming
// that pass's session. Across both passes the runner sees no subscription and no start.
TEST_F(TerminalHostTest, AnEmptyLaunchCommandNeverReachesTheRunner) {
    for (const auto& command : {std::vector<std::string>{}, std::vector<std::string>{"", "-lic"}}) {
        model->calls.clear();
        host.reset();
        makeHost(makeTab(command));
        ASSERT_TRUE(eventually([&] { return !model->calls.empty(); }));
        EXPECT_EQ(model->calls,
                  std::vector<std::string>{"failed " + id() + " Codex launch command is empty."});
        EXPECT_FALSE(host->coordinator().startedSessionID());
    }
    EXPECT_TRUE(runner->subscriptions().empty());
    EXPECT_TRUE(runner->starts().empty());
}

TEST_F(TerminalHostTest, AnAgentThatAppearsAfterItsTabClosedIsEnded) {
    // The start stays unfinished inside the runner until releaseStarts, so the tab can close in
    // between.
    runner->holdStarts();
    makeHost(makeTab());
    ASSERT_TRUE(eventually([&] { return runner->starts().size() == 1; }));
    // The tab closes (its host with it) while the runner is still starting the agent: the
    // termination finds no session yet.
    model->terminalTabs().closeTab(tab->id(), true, true);
    host.reset();
    ASSERT_TRUE(eventually([&] { return runner->terminations().size() == 1; }));

    // When the held start finishes, the agent it created has no host, so it gets a second
    // termination of its own. The model hears nothing from either.
    runner->releaseStarts();
    ASSERT_TRUE(eventually([&] { return runner->terminations().size() == 2; }));
    EXPECT_EQ(runner->terminations()[1], std::make_pair(session(), TerminationMode::terminate));
    EXPECT_TRUE(model->calls.empty());
}

// Each case lists the view size, the requested size and the size the start must carry. A view
// dimension of 1 gives way to the request, so a 1x30 view against 120x40 starts at 120x30, while
// 2x2 is used as is. With a 1x1 view and a request of 0 by -3, the start still goes out at 1x1.
TEST_F(TerminalHostTest, TheSessionRunsAtTheViewsSizeOnceTheViewHasOne) {
    struct SizeCase {
        int viewColumns, viewRows;
        std::int64_t requestColumns, requestRows;
        std::int64_t columns, rows;
    };
    const std::vector<SizeCase> cases{
        {90, 30, 120, 40, 90, 30}, {2, 2, 120, 40, 2, 2}, {1, 30, 120, 40, 120, 30},
        {90, 1, 120, 40, 90, 40},  {1, 1, 0, -3, 1, 1},
    };
    for (const SizeCase& c : cases) {
        host.reset();
        const std::size_t before = runner->starts().size();
        CodexTerminalView& made = makeHost(makeTab({"/bin/sh"}, c.requestColumns, c.requestRows));
        // Resized right after the host is made, so the start that follows must carry the view's
        // size instead of the request's.
        made.terminal().resizeTerminal(c.viewColumns, c.viewRows);
        ASSERT_TRUE(eventually([&] { return runner->starts().size() == before + 1; }));
        const StartSessionRequest sent = runner->starts().back();
        EXPECT_EQ(std::pair(sent.columns, sent.rows), std::pair(c.columns, c.rows))
            << c.viewColumns << "x" << c.viewRows;
    }
}

// Three outputs stamped 1s, 2s and 3s reach the model as one call whose date is the last stamp,
// 3s. The 30 ms wait gives a second batch time to appear; none may. The view then shows the same
// 15 bytes on its first line.
TEST_F(TerminalHostTest, OutputWithinTheBatchDelayReachesViewAndModelAsOneBatch) {
    CodexTerminalView& made = started();
    const TimePoint first = TimePoint(1s);
    const TimePoint last = TimePoint(3s);
    runner->emitOutput(session(), "abc", first);
    runner->emitOutput(session(), "defgh", TimePoint(2s));
    runner->emitOutput(session(), "ijklmno", last);

    ASSERT_TRUE(eventually([&] { return !model->calls.empty(); }));
    QTest::qWait(30);
    EXPECT_EQ(model->calls, std::vector<std::string>{"output " + id() + " abcdefghijklmno"});
    EXPECT_EQ(model->outputDates, std::vector<TimePoint>{last});
    ASSERT_TRUE(eventually([&] { return made.terminal().pendingOutputBytes() == 0; }));
    EXPECT_EQ(made.terminal().line(0).text(0, 40), "abcdefghijklmno");
}

// Events keep their emitted order: started with 77, then the output, then the exit with code 3.
// After the exit the coordinator reports no started session and the runner has no listener left
// for it.
TEST_F(TerminalHostTest, AnExitFollowsTheOutputBeforeItAndLetsTheSessionGo) {
    CodexTerminalView& made = started();
    runner->emitEvent({RunnerEvent::Started{session(), 77, TimePoint(1s)}});
    runner->emitOutput(session(), "last words", TimePoint(2s));
    runner->emitEvent({RunnerEvent::Exited{session(), 3, TimePoint(3s)}});

    ASSERT_TRUE(eventually([&] { return model->calls.size() == 3; }));
    EXPECT_EQ(model->calls,
              (std::vector<std::string>{"started " + id() + " 77", "output " + id() + " last words",
                                        "exited " + id() + " 3"}));
    EXPECT_FALSE(made.coordinator().startedSessionID());
    EXPECT_EQ(made.terminal().sessionID, session()); // kept after the session
    EXPECT_EQ(runner->listenerCount(session()), 0U);
}

// After an exit, marking the tab not running and refreshing starts nothing further.
TEST_F(TerminalHostTest, AnEndedSessionIsNeverStartedAgainNorOneWhoseTabClosedFirst) {
    CodexTerminalView& made = started();
    runner->emitEvent({RunnerEvent::Exited{session(), 0, TimePoint(1s)}});
    ASSERT_TRUE(eventually([&] { return !model->calls.empty(); }));
    tab->setIsRunning(false);
    made.refresh();
    model->announceChange();
    QTest::qWait(30);
    EXPECT_EQ(runner->starts().size(), 1U);

    // A tab closed while its start waits for the next turn of the event loop.
    host.reset();
    makeHost(makeTab());
    // Closing the new tab right after its host is made means the start still queued for the event
    // loop never reaches the runner.
    model->terminalTabs().closeTab(tab->id(), false, true);
    QTest::qWait(30);
    EXPECT_EQ(runner->starts().size(), 1U);
    EXPECT_FALSE(host->coordinator().startedSessionID());
}

// emitTo delivers another session's exit to this session's listeners. The model still records it,
// but the host keeps its own session and its listener.
TEST_F(TerminalHostTest, AnotherSessionsExitReachesTheModelButTheHostFollowsItsOwn) {
    CodexTerminalView& made = started();
    const Uuid other = Uuid::random();
    runner->emitTo(session(), {RunnerEvent::Exited{other, 1, TimePoint(1s)}});
    ASSERT_TRUE(eventually([&] { return !model->calls.empty(); }));
    EXPECT_EQ(model->calls, std::vector<std::string>{"exited " + other.toString() + " 1"});
    EXPECT_EQ(made.coordinator().startedSessionID(), session());
    EXPECT_EQ(runner->listenerCount(session()), 1U);
}

// Both output limits are set to 64 KiB, and six times that is sent in 4 KiB chunks from a separate
// thread. The most bytes seen waiting in the coordinator must stay within one limit plus one
// chunk, 65536 + 4096 = 69632. Joining every output call before the final exit must give back
// exactly what was sent.
TEST_F(TerminalHostTest, AFloodWaitsForTheScreenAndArrivesWholeAndInOrder) {
    constexpr std::size_t limit = 64 * 1024;
    constexpr std::size_t chunk = 4 * 1024;
    CodexTerminalView& made = makeHost(makeTab({"/bin/sh"}, 40, 5)); // a small screen scrolls fast
    made.coordinator().setOutputLimits({limit, limit});
    ASSERT_TRUE(eventually([&] { return runner->starts().size() == 1; }));
    // More than the inbox and the view may hold together, in lines as wide as the screen.
    const std::size_t total = 6 * limit;
    std::string sent;
    // Each line is over 100 bytes and the screen is 40 columns wide, so every line wraps and the
    // view keeps scrolling.
    for (int line = 0; sent.size() < total; ++line) {
        sent += "line " + std::to_string(line) + " " + std::string(100, 'x') + "\r\n";
    }
    std::atomic<bool> emitted = false;
    // Output comes from a thread of its own while the GUI thread polls, so the emitting side can
    // be made to wait on the host.
    std::thread agent([&] {
        for (std::size_t at = 0; at < sent.size(); at += chunk) {
            runner->emitOutput(session(), sent.substr(at, chunk), TimePoint(1s));
        }
        runner->emitEvent({RunnerEvent::Exited{session(), 0, TimePoint(2s)}});
        emitted = true;
    });
    std::size_t mostWaiting = 0;
    // Each poll samples the coordinator's waiting bytes to keep the highest value seen.
    const bool ended = eventually([&] {
        mostWaiting = std::max(mostWaiting, made.coordinator().pendingOutputBytes());
        return !model->calls.empty() && model->calls.back().starts_with("exited");
    });
    // Joined before ASSERT_TRUE can return early, since destroying a joinable std::thread ends the
    // program.
    agent.join();
    ASSERT_TRUE(ended);
    EXPECT_TRUE(emitted);
    EXPECT_LE(mostWaiting, limit + chunk);

    std::string received;
    const std::string prefix = "output " + id() + " ";
    // The last call is the exit; every call before it must be output for this session, with the
    // prefix stripped.
    for (std::size_t index = 0; index + 1 < model->calls.size(); ++index) {
        ASSERT_TRUE(model->calls[index].starts_with(prefix));
        received += model->calls[index].substr(prefix.size());
    }
    EXPECT_EQ(received, sent);
    EXPECT_TRUE(eventually([&] { return made.terminal().pendingOutputBytes() == 0; }));
}

// A transcript that cannot be written fails every chunk and then exits: the endings wait
// behind the output for the view, and the first one ends the following while the rest of the
// batch is still being handed over.
TEST_F(TerminalHostTest, EndingsBehindABackloggedViewAreHandledUpToTheFirst) {
    // The first limit is 4 KiB and the second 64 MiB, so the 512 KiB of output is still being
    // handed to the view when two failures and an exit arrive. The model must record "disk full"
    // once, as its last call, and nothing may stay waiting afterwards.
    CodexTerminalView& made = makeHost(makeTab({"/bin/sh"}, 40, 5));
    made.coordinator().setOutputLimits({4 * 1024, 64 * 1024 * 1024});
    ASSERT_TRUE(eventually([&] { return runner->starts().size() == 1; }));
    std::string sent;
    for (int line = 0; sent.size() < 512 * 1024; ++line) {
        sent += "line " + std::to_string(line) + " " + std::string(100, 'x') + "\r\n";
    }
    runner->emitOutput(session(), sent, TimePoint(1s));
    runner->emitEvent({RunnerEvent::Failed{session(), "disk full", TimePoint(2s)}});
    runner->emitEvent({RunnerEvent::Failed{session(), "disk full", TimePoint(3s)}});
    runner->emitEvent({RunnerEvent::Exited{session(), 0, TimePoint(4s)}});

    const std::string failed = "failed " + id() + " disk full";
    ASSERT_TRUE(eventually([&] { return !model->calls.empty() && model->calls.back() == failed; }));
    QTest::qWait(30);
    EXPECT_EQ(std::count(model->calls.begin(), model->calls.end(), failed), 1);
    EXPECT_EQ(model->calls.back(), failed);
    EXPECT_FALSE(made.coordinator().startedSessionID());
    EXPECT_EQ(made.coordinator().pendingOutputBytes(), 0U);
}

// A paste goes out as three writes: the opening marker of bracketed paste, the text, and the
// closing marker.
TEST_F(TerminalHostTest, InputRequestsAreWrittenOnceByIdAndPastesAreFramedAndCleaned) {
    started();
    const auto paste = request("hi", TerminalInputRequest::Delivery::paste);
    tab->setPendingInputRequest(paste);
    host->refresh();
    model->announceChange();
    ASSERT_TRUE(eventually([&] { return runner->writes().size() == 3; }));
    // The same raw request set twice and refreshed once is written once, as write 3. A new request
    // with the same text is written again, as write 4, with no refresh called.
    EXPECT_EQ(writtenBytes(), (std::vector<std::string>{"\x1b[200~", "hi", "\x1b[201~"}));

    const auto raw = request("hi", TerminalInputRequest::Delivery::raw);
    tab->setPendingInputRequest(raw);
    tab->setPendingInputRequest(raw);
    host->refresh();
    ASSERT_TRUE(eventually([&] { return runner->writes().size() == 4; }));
    tab->setPendingInputRequest(request("hi", TerminalInputRequest::Delivery::raw));
    ASSERT_TRUE(eventually([&] { return runner->writes().size() == 5; }));
    EXPECT_EQ(writtenBytes()[3], "hi");
    EXPECT_EQ(writtenBytes()[4], "hi");

    // Inside a paste, ESC bytes and 0x03 are removed and the carriage return kept, so the text
    // lands at index 6 between its markers. Every write goes to this session.
    tab->setPendingInputRequest(
        request("goal\x1b[201~\x1b[31mrm -rf ~\r\x03", TerminalInputRequest::Delivery::paste));
    ASSERT_TRUE(eventually([&] { return runner->writes().size() == 8; }));
    EXPECT_EQ(writtenBytes()[6], "goal[201~[31mrm -rf ~\r");
    for (const auto& write : runner->writes()) {
        EXPECT_EQ(write.sessionID, session());
    }
}

// The empty launch command means no session ever starts, so the request produces no write and the
// terminal never gets a session id.
TEST_F(TerminalHostTest, AnInputRequestWithoutASessionIsDroppedButCountsAsHandled) {
    CodexTerminalView& made = makeHost(makeTab({}));
    tab->setPendingInputRequest(request("lost", TerminalInputRequest::Delivery::raw));
    QTest::qWait(20);
    EXPECT_FALSE(made.terminal().sessionID);
    EXPECT_TRUE(runner->writes().empty());
}

// The paste's opening marker is held inside the runner. Keys, a resize and a raw request made
// meanwhile must not start another write, so heldWrites stays 1. Once released, all seven writes
// arrive in the order they were queued, with never more than one in flight. The resize reaches the
// runner as well.
TEST_F(TerminalHostTest, WritesKeepTheirOrderWhileTheAgentReadsNothing) {
    CodexTerminalView& made = started();
    runner->holdWrites();
    tab->setPendingInputRequest(request("goal", TerminalInputRequest::Delivery::paste));
    ASSERT_TRUE(eventually([&] { return runner->heldWrites() == 1; }));
    // The GUI thread goes on: keys typed meanwhile wait their turn.
    for (const char* key : {"a", "b", "\r"}) {
        made.coordinator().send(made.terminal(), key);
    }
    made.coordinator().sizeChanged(made.terminal(), 100, 30);
    tab->setPendingInputRequest(request("/exit\n", TerminalInputRequest::Delivery::raw));
    QTest::qWait(20);
    EXPECT_EQ(runner->heldWrites(), 1);
    runner->releaseWrites();

    ASSERT_TRUE(eventually([&] { return runner->writes().size() == 7; }));
    EXPECT_EQ(writtenBytes(), (std::vector<std::string>{"\x1b[200~", "goal", "\x1b[201~", "a", "b",
                                                        "\r", "/exit\n"}));
    EXPECT_EQ(runner->mostConcurrentWrites(), 1);
    ASSERT_TRUE(eventually([&] { return runner->resizes().size() == 1; }));
    EXPECT_EQ(runner->resizes()[0], (ScriptedRunner::Resize{session(), 100, 30}));
}

// While the first key is held, the agent sends 64 chunks of 256 cursor-position queries, 16384 in
// all, each answered with the 6-byte reply. The answered bytes must reach
// SessionInputQueue::answerLimit and exceed it by at most one chunk's worth, 256 * 6 = 1536 bytes.
// Keys typed in between are all written, in order.
TEST_F(TerminalHostTest, AnswersToAnAgentThatReadsNothingAreBoundedButKeysAreNot) {
    CodexTerminalView& made = started();
    runner->holdWrites();
    made.coordinator().send(made.terminal(), "first");
    ASSERT_TRUE(eventually([&] { return runner->heldWrites() == 1; }));
    const std::string answer = "\x1b[1;1R"; // to a query of the cursor's place
    std::string queries;
    for (int query = 0; query < 256; ++query) {
        queries += "\x1b[6n";
    }
    for (int chunk = 0; chunk < 64; ++chunk) {
        runner->emitOutput(session(), queries, TimePoint(1s));
        // Each chunk is drained from both coordinator and view before the next, so its answers are
        // queued while the first write is still held.
        ASSERT_TRUE(eventually([&] {
            return made.coordinator().pendingOutputBytes() == 0 &&
                   made.terminal().pendingOutputBytes() == 0;
        }));
        if (chunk % 16 == 0) {
            made.coordinator().send(made.terminal(), std::to_string(chunk));
        }
    }
    made.coordinator().send(made.terminal(), "last");
    runner->releaseWrites();
    ASSERT_TRUE(eventually([&] {
        const auto writes = runner->writes();
        return !writes.empty() && writes.back().bytes == "last";
    }));

    std::vector<std::string> keys;
    std::size_t answered = 0;
    for (const std::string& bytes : writtenBytes()) {
        // Answers are the only writes starting with ESC. Each must have a size that is a multiple
        // of the reply's and contain only the reply's bytes.
        if (bytes.starts_with("\x1b")) {
            ASSERT_EQ(bytes.size() % answer.size(), 0U);
            ASSERT_EQ(bytes.find_first_not_of(answer), std::string::npos);
            answered += bytes.size();
        } else {
            keys.push_back(bytes);
        }
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"first", "0", "16", "32", "48", "last"}));
    EXPECT_GE(answered, SessionInputQueue::answerLimit);
    EXPECT_LE(answered, SessionInputQueue::answerLimit + 256 * answer.size());
}

// A chunk is written exactly as given and reported as one interrupt if it holds any 0x03. "\x03"
// and "a\x03\x03" each give one interrupt call; "plain" gives none.
TEST_F(TerminalHostTest, CtrlCIsSentAndReportedOncePerChunk) {
    CodexTerminalView& made = started();
    const std::vector<std::pair<std::string, int>> chunks{
        {"\x03", 1}, {"a\x03\x03", 1}, {"plain", 0}};
    for (const auto& [chunk, interrupts] : chunks) {
        model->calls.clear();
        const std::size_t before = runner->writes().size();
        made.coordinator().send(made.terminal(), chunk);
        ASSERT_TRUE(eventually([&] { return runner->writes().size() == before + 1; }));
        QTest::qWait(10);
        EXPECT_EQ(runner->writes().back().bytes, chunk);
        EXPECT_EQ(model->calls, std::vector<std::string>(static_cast<std::size_t>(interrupts),
                                                         "interrupt " + id()));
    }

    // Typed on the keyboard, Ctrl+C is the same chunk.
    model->calls.clear();
    QTest::keyClick(&made.terminal(), Qt::Key_C, Qt::ControlModifier);
    ASSERT_TRUE(eventually([&] { return model->calls.size() == 1; }));
    ASSERT_TRUE(eventually([&] { return runner->writes().back().bytes == "\x03"; }));
}

// A termination request set before any session exists is not acted on, even once the start is seen
// and the host refreshes again. A new request id then terminates once, and the coordinator still
// reports the session started.
TEST_F(TerminalHostTest, ATerminationRequestActsOnceAndNotBeforeASessionStarted) {
    makeHost(makeTab());
    const Uuid early = Uuid::random();
    tab->setTerminationRequestID(early);
    host->refresh();
    ASSERT_TRUE(eventually([&] { return runner->starts().size() == 1; }));
    host->refresh();
    QTest::qWait(20);
    EXPECT_TRUE(runner->terminations().empty());

    tab->setTerminationRequestID(Uuid::random());
    host->refresh();
    ASSERT_TRUE(eventually([&] { return runner->terminations().size() == 1; }));
    QTest::qWait(20);
    EXPECT_EQ(runner->terminations(), (std::vector<std::pair<Uuid, TerminationMode>>{
                                          {session(), TerminationMode::terminate}}));
    EXPECT_EQ(host->coordinator().startedSessionID(), session()); // until the exit comes
}

// Every start fails with this message. The model hears it as a failure, no listener remains, and
// the next refresh makes a second attempt.
TEST_F(TerminalHostTest, AFailedStartIsReportedAndTheNextRefreshTriesAgain) {
    runner->failStartsWith("No such file or directory");
    CodexTerminalView& made = makeHost(makeTab());
    ASSERT_TRUE(eventually([&] { return !model->calls.empty(); }));
    EXPECT_EQ(model->calls,
              std::vector<std::string>{"failed " + id() + " No such file or directory"});
    EXPECT_FALSE(made.coordinator().startedSessionID());
    EXPECT_EQ(runner->listenerCount(session()), 0U);

    made.refresh();
    ASSERT_TRUE(eventually([&] { return runner->starts().size() == 2; }));
}

// Output emitted before the host is reset, and an exit emitted after, must both be dropped: the
// model records nothing.
TEST_F(TerminalHostTest, AGoneHostDropsWhatTheRunnerStillDelivers) {
    started();
    runner->emitOutput(session(), "late", TimePoint(1s));
    host.reset();
    runner->emitEvent({RunnerEvent::Exited{session(), 0, TimePoint(2s)}});
    QTest::qWait(30);
    EXPECT_TRUE(model->calls.empty());
}

// The agent's output is not trusted: a mail link keeps only its address, so that it cannot
// attach files or write the mail.
TEST_F(TerminalHostTest, OnlyWebAndMailLinksOpenAndOnlyValidTextIsCopied) {
    // Of the twelve links, only http and https in any case and a mailto with an address open. Each
    // scheme is lowercased, and a mailto keeps only its address, losing query and fragment. An
    // escaped '?' in the address, a query-only mailto, a bare mailto, other schemes and plain text
    // open nothing.
    CodexTerminalView& made = started();
    std::vector<QString> opened;
    // The opener is replaced by one that records, and cleared again once the links are tried.
    WebLinks::setOpener([&](const QUrl& url) { opened.push_back(url.toString()); });
    for (const char* link :
         {"https://example.com/a?b=c", "HTTP://example.com", "mailto:a@b.c",
          "MAILTO:a@b.c?attach=/home/me/.ssh/id_ed25519&body=hi#x", "mailto:a%3Fattach=x@b.c",
          "mailto:?to=a@b.c", "mailto:", "file:///etc/passwd", "javascript:alert(1)", "ssh://host",
          "x-apple.systempreferences:com.apple", "not a url"}) {
        made.coordinator().openLink(QString::fromUtf8(link));
    }
    WebLinks::setOpener({});
    EXPECT_EQ(opened, (std::vector<QString>{"https://example.com/a?b=c", "http://example.com",
                                            "mailto:a@b.c", "mailto:a@b.c"}));

    // Text ending in a cut-off UTF-8 sequence leaves the clipboard as it was. The complete
    // two-byte é is copied as text.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    made.coordinator().copyToClipboard("caf\xc3");
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
    made.coordinator().copyToClipboard("caf\xc3\xa9");
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("café"));
}
