/*
 * Drives AppModel's path for opening a manual bug session outside the app, either by running a
 * terminal program or by handing an AppleScript to osascript. The fake terminal logs its argv,
 * descriptors, pid and session id as JSON lines, and the test agent logs its starts and threads.
 * Most tests sign in, store a manual queue item, open it and wait until the bug leaves the pending
 * set. They then check the terminal record, the stored attempt row, the queue events and the
 * metadata file. The harness timings set how long a still-running terminal is watched before it
 * counts as launched, and how many times the capture looks for a session.
 */
#include "App/ManualSessions/ManualSessionTest.h"
#include "ManualSessions/ExternalTerminalAppleScript.h"

#include <csignal>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// The short form of olderBugID; after an open, selectedBugID and attempt rows use it.
const std::string olderShort = "3f2a9c1e";
// Expected texts, compared after this machine's paths have been replaced by placeholders.
const std::filesystem::path golden =
    std::filesystem::path(OSTREL_TESTS_SOURCE_DIR) / "App/ManualSessions/Golden";

// The text with every occurrence of `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
    // Searching resumes after the inserted text, so a `to` that contains `from` is not replaced
    // again; for example, "a" to "<a>" in "aa" gives "<a><a>".
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// What an AppleScript string literal stands for.
std::string appleScriptValue(const std::string& literal) {
    std::string value;
    // Skips the opening and closing quote. A backslash takes the next character, turning n and r
    // into line breaks and keeping any other character as it is. For example, the literal
    // "a\nb\\c" gives a, a line feed, b, a backslash and c.
    for (std::size_t index = 1; index + 1 < literal.size(); ++index) {
        if (literal[index] != '\\') {
            value += literal[index];
            continue;
        }
        const char escaped = literal[++index];
        value += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped;
    }
    return value;
}

// Fixture for external opens. Each launch of the fake terminal, as Terminal or the alternate app,
// appends one JSON record to terminalLog.
class ExternalSessionsTest : public ManualSessionTest {
protected:
    ExternalSessionsTest() {
        // Both app choices run the same fake program, so either one leaves a record in the same
        // log.
        harness.preferences->setText(PreferenceKey::terminalProgram, fakeTerminalPath());
        harness.preferences->setText(PreferenceKey::itermProgram, fakeTerminalPath());
        // The fake terminal finds its log through this variable, which is passed on in the
        // launched environment.
        harness.environment["FAKE_TERMINAL_LOG"] = terminalLog().string();
        // No osascript here, whatever this machine has.
        harness.agentPlaces.osascript = (harness.folder / "no-osascript").string();
    }

    // Runs the open to its end on the model's task runner; the capture it starts can outlive it,
    // which is why waitForCapture exists.
    void open(AppModel& launched, const std::string& bugID) {
        runTask(launched,
                [&] { return launched.openManualSessionInExternalTerminal(detailOf(bugID)); });
    }

    std::vector<nlohmann::json> terminalRecords() const {
        return readTestAgentLog(terminalLog()); // one JSON object a line, as the agent's log
    }

    // Waits until the capture has ended for the bug.
    void waitForCapture(AppModel& launched, const std::string& bugID) {
        // Polls until the normalized bug id is no longer pending, which happens on capture, on a
        // timeout or on failure.
        EXPECT_TRUE(eventually([&] {
            return !launched.pendingExternalManualSessionBugIDs().contains(
                BugID::normalized(bugID));
        }));
    }

    std::filesystem::path terminalLog() const { return harness.folder / "terminal.log"; }
};

} // namespace

TEST_F(ExternalSessionsTest, AStartOpensTheTerminalProgramRunningTheAgentAndCapturesItsSession) {
    AppModel& launched = signedInAndMapped();
    const BugQueueItem item = storeManualItem(launched, olderBugID);
    // A trailing space on the token: the metadata must still redact it, and the trimmed token must
    // appear nowhere in the file.
    launched.setToken(std::string(testToken) + " ");

    open(launched, olderBugID);
    EXPECT_EQ(launched.errorMessage(), std::nullopt);
    EXPECT_EQ(launched.selectedQueueItemID(), item.id);
    EXPECT_EQ(launched.selectedBugID(), olderShort);
    waitForCapture(launched, olderBugID);
    EXPECT_EQ(launched.errorMessage(), std::nullopt);

    // The terminal: our program with the line for /bin/sh, nothing else of ours.
    const auto records = terminalRecords();
    ASSERT_EQ(records.size(), 1u);
    const auto argv = records[0]["argv"].get<std::vector<std::string>>();
    // Five arguments: the program, -e, /bin/sh, -c and the whole agent line as a single argument.
    ASSERT_EQ(argv.size(), 5u);
    EXPECT_EQ((std::vector<std::string>(argv.begin(), argv.begin() + 4)),
              (std::vector<std::string>{fakeTerminalPath(), "-e", "/bin/sh", "-c"}));
    const std::string worktree = worktreeOf(olderBugID).string();
    EXPECT_EQ(argv[4], launched.externalTerminalCodexCommand(worktree));
    // The golden line holds <agent> and <sandbox> in place of this machine's agent path and
    // repository root.
    EXPECT_EQ(
        replaced(replaced(argv[4], testAgentPath(), "<agent>"), git.root().string(), "<sandbox>"),
        readFile(golden / "new-session-line.txt"));
    // Only the three standard descriptors reach the terminal, both stdin and stdout are /dev/null,
    // and sid equal to pid shows it leads a session of its own.
    EXPECT_EQ(records[0]["fds"], (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(records[0]["stdin"], "/dev/null");
    EXPECT_EQ(records[0]["stdout"], "/dev/null");
    EXPECT_EQ(records[0]["sid"], records[0]["pid"]);

    // The agent ran in the worktree and its conversation's id was stored.
    const auto agentStarts = recordsOfKind(readTestAgentLog(agentLog()), "start");
    ASSERT_EQ(agentStarts.size(), 1u);
    EXPECT_EQ(agentStarts[0]["cwd"], worktree);
    const auto thread = recordsOfKind(readTestAgentLog(agentLog()), "thread");
    ASSERT_EQ(thread.size(), 1u);
    // The thread id the agent logged is the one the capture stored on the item and the attempt.
    const Uuid captured = *Uuid::parse(thread[0]["id"].get<std::string>());
    // Order matters: the worktree is made, the start recorded, then the session stored and the
    // capture recorded.
    EXPECT_EQ(events(launched, item.id),
              (std::vector<std::string>{"manualWorktreeCreated", "manualExternalSessionStarted",
                                        "codexSessionStored", "manualExternalSessionCaptured"}));
    const auto capturedEvent = QueueRepository(launched.database()).events(item.id).back();
    EXPECT_EQ(capturedEvent.metadataJSON, "{\"codex_session_id\":\"" + captured.toString() + "\"}");
    // The second event is the start, whose message names the app in use.
    EXPECT_EQ(QueueRepository(launched.database()).events(item.id)[1].message,
              "Started a manual Codex session in Terminal without an automatic goal.");
    EXPECT_EQ(launched.selectedQueueItem()->codexSessionID, captured);
    const auto stored = attempts(launched, olderBugID);
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(column(stored[0], "state"), "created");
    EXPECT_EQ(column(stored[0], "codex_session_id"), captured.toString());
    // The attempt row points at the worktree, while the metadata below names the main work tree as
    // repoPath.
    EXPECT_EQ(column(stored[0], "repo_path"), worktree);

    // Attempt folders are numbered from 001 under the queue item's id.
    const auto metadataFile =
        harness.dataFolder() / "sessions" / item.id.toString() / "attempts/001/metadata.json";
    const auto metadata = nlohmann::json::parse(readFile(metadataFile));
    EXPECT_EQ(metadata["launchCommand"], std::vector<std::string>{argv[4]});
    EXPECT_EQ(metadata["environment"]["BRAVIK_ADMIN_TOKEN"], "<redacted>");
    EXPECT_EQ(metadata["goalText"], "");
    EXPECT_EQ(metadata["completionMarker"], "");
    EXPECT_EQ(metadata["repoPath"], git.work().string());
    EXPECT_EQ(readFile(metadataFile).find(testToken), std::string::npos);

    // Now the bug has a session: the buttons resume.
    EXPECT_EQ(launched.externalTerminalButtonTitle(detailOf(olderBugID)), "Open in Terminal");
}

TEST_F(ExternalSessionsTest, ArgumentsWithQuotesBackslashesAndLineBreaksReachTheAgentUnchanged) {
    // With three looks and the agent working in another folder, the capture ends without a
    // session; this test looks only at the agent's arguments.
    harness.timing.externalSessionCaptureLooks = 3; // the agent works elsewhere: not captured
    AppModel& launched = signedInAndMapped();
    storeManualItem(launched, olderBugID);
    const auto elsewhere = git / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    // Each argument would be changed by a shell if quoted badly: apostrophe, double quotes,
    // backslash, tab, line feed, a variable and a command substitution.
    const std::vector<std::string> odd = {"--name=it's", "\"quoted\"",  "back\\slash",
                                          "tab\there",   "line\nbreak", "$HOME",
                                          "`id`",        "--cd",        elsewhere.string()};
    // Joined by single spaces; none of the arguments contains a space.
    std::string preference;
    for (const auto& argument : odd) {
        preference += argument + " ";
    }
    harness.preferences->setText(PreferenceKey::codexArguments, preference);

    open(launched, olderBugID);
    waitForCapture(launched, olderBugID);
    // A terminal still starting the agent when its watch ended is taken to have opened: on a
    // loaded machine the agent may start after the capture has given up.
    std::vector<nlohmann::json> starts;
    ASSERT_TRUE(eventually([&] {
        starts = recordsOfKind(readTestAgentLog(agentLog()), "start");
        return !starts.empty();
    }));
    ASSERT_EQ(starts.size(), 1u);
    // The agent receives the bypass flag first and then the user's arguments in order, each byte
    // for byte.
    std::vector<std::string> expected = {testAgentPath(),
                                         "--dangerously-bypass-approvals-and-sandbox"};
    expected.insert(expected.end(), odd.begin(), odd.end());
    EXPECT_EQ(starts[0]["argv"], expected);
    // A user-given --cd wins over the worktree the app would use.
    EXPECT_EQ(starts[0]["cwd"], elsewhere.string()); // the user's own "--cd"
}

TEST_F(ExternalSessionsTest, AKnownSessionIsResumedInTheRepositoryWithoutARecord) {
    AppModel& launched = signedInAndMapped();
    const BugQueueItem item = storeManualItem(launched, olderBugID);
    // An attempt from an hour ago that already holds a session makes the open a resume.
    const Uuid session = *Uuid::parse("a1b2c3d4-0000-4000-8000-00000000abcd");
    SessionAttemptRepository(launched.database())
        .insert(AppHarness::attempt(olderShort, session, harness.now - std::chrono::hours(1)));
    // Fail mode with status 0: the terminal exits at once, yet with success, so the open counts as
    // launched.
    harness.environment["FAKE_TERMINAL_MODE"] = "fail";
    harness.environment["FAKE_TERMINAL_STATUS"] = "0"; // opened, and gone back to its server
    // A fresh model, bootstrapped, reads the inserted attempt from the database.
    model.reset();
    AppModel& relaunched = makeModel();
    runTask(relaunched, [&] { return relaunched.bootstrap(); });

    open(relaunched, olderBugID);
    EXPECT_EQ(relaunched.errorMessage(), std::nullopt);
    const auto records = terminalRecords();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["argv"][4],
              relaunched.externalTerminalResumeCommand(git.work().string(), session));
    const std::string line = records[0]["argv"][4];
    // Each argument is single-quoted inside the outer single-quoted line, where '\'' closes the
    // quote, adds an apostrophe and reopens. The resume line ends with the uppercased session id.
    EXPECT_NE(line.find("'\\''resume'\\'' '\\''--dangerously-bypass-approvals-and-sandbox'\\'' "
                        "'\\''-C'\\'' '\\''" +
                        git.work().string() +
                        "'\\'' '\\''A1B2C3D4-0000-4000-8000-00000000ABCD'\\'''"),
              std::string::npos)
        << line;
    // A resume has nothing to capture: no pending bug, no queue events and no new attempt row.
    EXPECT_TRUE(relaunched.pendingExternalManualSessionBugIDs().empty());
    EXPECT_TRUE(events(relaunched, item.id).empty());
    EXPECT_EQ(attempts(relaunched, olderBugID).size(), 1u);
}

TEST_F(ExternalSessionsTest, AFailingTerminalIsReportedWithoutHangingAndFailsTheAttempt) {
    struct Case {
        std::string name;
        std::map<std::string, std::string> environment;
        std::string program;
        ExternalTerminalApp app;
        std::string message;
    };
    // However slow the machine, each of these fails before it is taken to have opened.
    harness.timing.externalTerminalExitWatch = patience;
    // The case with the mebibyte of stderr expects the whole text in the message, with the leading
    // blanks from FAKE_TERMINAL_STDERR left out.
    const std::string megabyte(1 << 20, 'x');
    const Case cases[] = {
        {"a mebibyte of error output",
         {{"FAKE_TERMINAL_MODE", "fail"},
          {"FAKE_TERMINAL_STDERR", "  \n"},
          {"FAKE_TERMINAL_STDERR_BYTES", std::to_string(megabyte.size())}},
         fakeTerminalPath(),
         ExternalTerminalApp::terminal,
         "Unable to open Terminal: " + megabyte},
        {"a silent failure",
         {{"FAKE_TERMINAL_MODE", "fail"}, {"FAKE_TERMINAL_STATUS", "3"}},
         fakeTerminalPath(),
         ExternalTerminalApp::iTerm,
         "Unable to open Alternate Terminal: " + fakeTerminalPath() + " exited with status 3."},
        {"no such program",
         {},
         "/no/such/terminal",
         ExternalTerminalApp::terminal,
         "Unable to open Terminal: /no/such/terminal could not be started: No such file or "
         "directory."},
    };
    // Each case sets its environment and program, then builds a new model, so the settings reach
    // the launch.
    for (const Case& c : cases) {
        for (const auto& [name, value] : c.environment) {
            harness.environment[name] = value;
        }
        harness.preferences->setText(PreferenceKey::terminalProgram, c.program);
        model.reset();
        AppModel& launched = signedInAndMapped();
        launched.setExternalTerminalApp(c.app);
        // The item may already be stored by an earlier case, in which case it is reused rather
        // than stored twice.
        const BugQueueItem item = launched.queueItems().empty()
                                      ? storeManualItem(launched, olderBugID)
                                      : launched.queueItems().front();

        open(launched, olderBugID);
        EXPECT_EQ(launched.errorMessage(), c.message) << c.name;
        const auto stored = attempts(launched, olderBugID);
        ASSERT_FALSE(stored.empty()) << c.name;
        // Each failure leaves the latest attempt failed, with the error message as its reason,
        // nothing pending, and no start event.
        EXPECT_EQ(column(stored.back(), "state"), "failed") << c.name;
        EXPECT_EQ(column(stored.back(), "failure_reason"), c.message) << c.name;
        EXPECT_TRUE(launched.pendingExternalManualSessionBugIDs().empty()) << c.name;
        const auto kinds = events(launched, item.id);
        EXPECT_EQ(std::ranges::count(kinds, "manualExternalSessionStarted"), 0) << c.name;
        // Clears this case's variables so they do not leak into the next case.
        for (const auto& [name, value] : c.environment) {
            harness.environment.erase(name);
        }
    }
}

TEST_F(ExternalSessionsTest, ATerminalThatStaysOpenIsALaunchAndANeverSeenSessionTimesOut) {
    harness.environment["FAKE_TERMINAL_MODE"] = "stay";
    // A short watch makes the lingering terminal count as launched quickly; three looks then bound
    // the capture.
    harness.timing.externalTerminalExitWatch = std::chrono::milliseconds(200);
    harness.timing.externalSessionCaptureLooks = 3;
    AppModel& launched = signedInAndMapped();
    launched.setExternalTerminalApp(ExternalTerminalApp::iTerm);
    const BugQueueItem item = storeManualItem(launched, olderBugID);
    writeFile(harness.codexHome() / "state_5.sqlite", "not a database"); // read as nothing found

    open(launched, olderBugID);
    EXPECT_EQ(launched.errorMessage(), std::nullopt);
    // While the capture runs, the button reads as starting, and starting in the app is refused.
    EXPECT_EQ(launched.externalTerminalButtonTitle(detailOf(olderBugID)), "Starting in Terminal");
    EXPECT_FALSE(launched.canStartSessionInApp(detailOf(olderBugID)));
    // Pending: neither button starts a second agent meanwhile.
    runTask(launched, [&] { return launched.startManualSessionInApp(detailOf(olderBugID)); });
    EXPECT_TRUE(launched.terminalTabs().tabs().empty());

    // Switching apps now changes only later titles; the start event still names the app used for
    // the open.
    launched.setExternalTerminalApp(ExternalTerminalApp::terminal);
    waitForCapture(launched, olderBugID);
    // A timeout is reported as an error but leaves the attempt created, not failed, and the button
    // back at Start.
    EXPECT_EQ(launched.errorMessage(),
              "Started the manual session in Terminal, but could not detect its Codex session ID.");
    EXPECT_EQ(events(launched, item.id),
              (std::vector<std::string>{"manualWorktreeCreated", "manualExternalSessionStarted",
                                        "manualExternalSessionCaptureTimedOut"}));
    EXPECT_EQ(QueueRepository(launched.database()).events(item.id)[1].message,
              "Started a manual Codex session in Alternate Terminal without an automatic goal.");
    EXPECT_EQ(launched.externalTerminalButtonTitle(detailOf(olderBugID)), "Start in Terminal");
    EXPECT_EQ(column(attempts(launched, olderBugID)[0], "state"), "created");

    // The terminal still runs, on its own: end it here.
    const auto records = terminalRecords();
    ASSERT_EQ(records.size(), 1u);
    // Reading /proc/<pid>/exe first confirms the pid still belongs to the fake terminal; the
    // assertion stops the test before a kill of any other process.
    const pid_t terminal = records[0]["pid"];
    const auto program =
        std::filesystem::read_symlink("/proc/" + std::to_string(terminal) + "/exe");
    ASSERT_EQ(program, std::filesystem::path(fakeTerminalPath()));
    ::kill(terminal, SIGKILL);
}

TEST_F(ExternalSessionsTest, ACaptureKeepsTheItemsOwnSessionAndShowsOnlyThisBugsDetail) {
    AppModel& launched = signedInAndMapped();
    const BugQueueItem item = storeManualItem(launched, olderBugID);
    const Uuid own = Uuid::random();
    QueueManager(QueueRepository(launched.database()), MappingRepository(launched.database()),
                 harness.backend.baseURL(), [&] { return harness.now; })
        .setCodexSession(item.id, own, false);
    // An attempt with no session yet, tied to the item, is what the capture fills in.
    SessionAttemptRecord attempt = AppHarness::attempt(olderShort, std::nullopt, harness.now);
    attempt.queueItemID = item.id;
    SessionAttemptRepository(launched.database()).insert(attempt);
    const Uuid found = Uuid::random();
    // A thread three seconds after the start, in a folder whose name has an apostrophe, is the
    // session the capture should find.
    harness.writeAgentThread(found, "/work/it's here", harness.now + std::chrono::seconds(3));
    ASSERT_EQ(launched.selectedBugID(), newerBugID); // another bug's detail is shown

    runTask(launched, [&] {
        return launched.captureExternalManualSession(item.id, attempt.id, olderShort,
                                                     "/work/it's here", harness.now);
    });
    EXPECT_EQ(launched.errorMessage(), std::nullopt);
    EXPECT_EQ(launched.selectedQueueItem(), std::nullopt);
    const auto items = launched.queueItems();
    // The item keeps `own`, while the attempt row and the captured event take `found`.
    EXPECT_EQ(items.front().codexSessionID, own);
    EXPECT_EQ(column(attempts(launched, olderBugID)[0], "codex_session_id"), found.toString());
    const auto recorded = QueueRepository(launched.database()).events(item.id);
    const auto captured = std::ranges::find(recorded, std::string("manualExternalSessionCaptured"),
                                            &QueueEvent::kind);
    ASSERT_NE(captured, recorded.end());
    EXPECT_EQ(captured->metadataJSON, "{\"codex_session_id\":\"" + found.toString() + "\"}");
    // The shown detail belongs to another bug, so it gains no session id.
    EXPECT_EQ(launched.selectedDetailCodexSessionID(), std::nullopt);

    // With its own detail shown (by the full id), a failing reload: the ids are stored, the
    // message says why, the detail keeps what it showed.
    BKBugDetailResponse detail;
    detail.bug = detailOf(olderBugID);
    launched.setSelectedDetail(detail);
    // Marks the bug pending again, so the check below shows the capture cleared it even when it
    // failed.
    launched.setPendingExternalManualSessionBugIDs({olderShort});
    // Dropping the mappings table makes the reload after storing fail, and the error names the
    // table.
    launched.database()->execute("DROP TABLE app_mappings");
    runTask(launched, [&] {
        return launched.captureExternalManualSession(item.id, attempt.id, olderShort,
                                                     "/work/it's here", harness.now);
    });
    ASSERT_TRUE(launched.errorMessage());
    EXPECT_NE(launched.errorMessage()->find("app_mappings"), std::string::npos);
    EXPECT_EQ(launched.selectedDetailCodexSessionID(), std::nullopt);
    EXPECT_TRUE(launched.pendingExternalManualSessionBugIDs().empty());
}

TEST_F(ExternalSessionsTest, ThroughOsascriptTheScriptRunsAndItsFailureIsNamedWithoutHanging) {
    // osascript is replaced by the fake terminal, which logs the script it is given.
    harness.agentPlaces.osascript = fakeTerminalPath();
    // However slow the machine, the failure comes before osascript is taken to have opened it.
    harness.timing.externalTerminalExitWatch = patience;
    harness.environment["FAKE_TERMINAL_MODE"] = "fail";
    harness.environment["FAKE_TERMINAL_STDERR"] = "execution error: not allowed\n";
    harness.environment["FAKE_TERMINAL_STDERR_BYTES"] = std::to_string(1 << 20);
    AppModel& launched = signedInAndMapped();
    storeManualItem(launched, olderBugID);
    open(launched, olderBugID);
    // The trailing line break inside stderr is kept, unlike the leading blanks of the other
    // failure case.
    EXPECT_EQ(launched.errorMessage(), "Unable to open Terminal: execution error: not allowed\n" +
                                           std::string(1 << 20, 'x'));

    // Removing the log makes the single record read below the second run's.
    std::filesystem::remove(terminalLog());
    harness.environment.erase("FAKE_TERMINAL_STDERR");
    harness.environment.erase("FAKE_TERMINAL_STDERR_BYTES");
    model.reset();
    AppModel& again = signedInAndMapped();
    open(again, olderBugID);
    // Without stderr, the message names osascript rather than its path, with the fake's default
    // failing status of 1.
    EXPECT_EQ(again.errorMessage(), "Unable to open Terminal: osascript exited with status 1.");
    const auto records = terminalRecords();
    ASSERT_EQ(records.size(), 1u);
    const auto argv = records[0]["argv"].get<std::vector<std::string>>();
    // osascript receives -e and the whole AppleScript as one argument.
    ASSERT_EQ(argv.size(), 3u);
    EXPECT_EQ(argv[1], "-e");
    EXPECT_EQ(argv[2], externalTerminalAppleScript(
                           again.externalTerminalCodexCommand(worktreeOf(olderBugID).string()),
                           ExternalTerminalApp::terminal));
    EXPECT_EQ(column(attempts(again, olderBugID).back(), "failure_reason"),
              "Unable to open Terminal: osascript exited with status 1.");
}

// An osascript that does not end (waiting on a permission prompt, say) holds the start no longer
// than a terminal program does: once the watch is over it is taken to have opened the window.
TEST_F(ExternalSessionsTest, AnOsascriptStillRunningAfterTheWatchIsALaunch) {
    harness.agentPlaces.osascript = fakeTerminalPath();
    harness.environment["FAKE_TERMINAL_MODE"] = "stay";
    harness.timing.externalTerminalExitWatch = std::chrono::milliseconds(200);
    // One look, so the capture ends soon after the launch.
    harness.timing.externalSessionCaptureLooks = 1;
    AppModel& launched = signedInAndMapped();
    const BugQueueItem item = storeManualItem(launched, olderBugID);

    open(launched, olderBugID);
    EXPECT_EQ(launched.errorMessage(), std::nullopt);
    waitForCapture(launched, olderBugID);
    // The second event being the start shows the lingering osascript counted as a launch.
    EXPECT_EQ(events(launched, item.id)[1], "manualExternalSessionStarted");

    // osascript still runs, on its own: end it here, once it has written where it runs.
    ASSERT_TRUE(eventually([&] { return terminalRecords().size() == 1; }));
    const auto records = terminalRecords();
    ::kill(records[0]["pid"].get<pid_t>(), SIGKILL);
}

TEST(ExternalTerminalAppleScriptTest, TheScriptsEqualTheGoldenTextsAndCarryTheLineUnchanged) {
    // The line holds an apostrophe, double quotes, a doubled backslash, a carriage return and a
    // line feed, each of which the script has to escape.
    const std::string line = "'/bin/zsh' -lic 'exec '\\''/opt/it'\\''s \"codex\"'\\'' "
                             "'\\''C:\\\\dir'\\'' '\\''a\rb\nc'\\'''";
    const std::string terminal = externalTerminalAppleScript(line, ExternalTerminalApp::terminal);
    const std::string iterm = externalTerminalAppleScript(line, ExternalTerminalApp::iTerm);
    EXPECT_EQ(terminal, readFile(golden / "terminal.applescript"));
    EXPECT_EQ(iterm, readFile(golden / "iterm.applescript"));
    // Each script's string literal begins at the first quote after whichever of `do script ` or
    // `write text ` it has, and it runs to the end of that line. Unescaping it must give back the
    // line unchanged.
    for (const std::string& script : {terminal, iterm}) {
        const auto open = script.find('"', script.find("do script ") != std::string::npos
                                               ? script.find("do script ")
                                               : script.find("write text "));
        const auto close = script.find('\n', open);
        EXPECT_EQ(appleScriptValue(script.substr(open, close - open)), line);
    }
}
