/*
 * Runs the test agent for real through LocalPTYCodexRunner, with the launch command and
 * environment that an AppModel from ModelTest builds. It is shown in a CodexTerminalView whose
 * model records each call. The agent logs its start, its prompts and its input to a file, and the
 * tests read that log with recordsOfKind. They check the argument list, the environment, the bytes
 * that keys and a paste become, and the argument order for a resumed session. Each test ends by
 * typing /exit and waiting for the exit to reach the model.
 */
#include "Agent/LocalPTYCodexRunner.h"
#include "App/Support/AppHarness.h"
#include "App/Support/RecordingSessionModel.h"
#include "Support/TestAgent.h"
#include "TerminalTabs/CodexTerminalView.h"

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// The test agent started through the model's launch command and environment on the real
// runner, shown by a host whose model records what it hears.
class TerminalHostAgentTest : public ModelTest {
protected:
    // The launch sees only this shell, PATH and two variables. TEST_AGENT_LOG tells the agent
    // where to write its log, and the program path preference points at the test agent. The home
    // folder exists before any launch.
    TerminalHostAgentTest() {
        harness.environment["SHELL"] = "/bin/bash";
        harness.environment["PATH"] = "/usr/bin:/bin";
        harness.environment["CODEX_SANDBOX_NETWORK_DISABLED"] = "1";
        harness.environment["TEST_AGENT_LOG"] = agent.logPath().string();
        harness.preferences->setText(PreferenceKey::codexPath, testAgentPath());
        std::filesystem::create_directories(harness.codexHome());
    }

    // The host goes first, then the recorder it refers to, then the runner both share, before the
    // harness tears down.
    void TearDown() override {
        host.reset();
        recorder.reset();
        runner.reset();
        ModelTest::TearDown();
    }

    // Starts the agent in its working folder, resuming the given agent session if any.
    CodexTerminalView& launch(std::optional<Uuid> resume = std::nullopt) {
        // This model only builds the command line and environment. The token set here shows up in
        // that environment.
        AppModel& launcher = makeModel();
        launcher.setToken("admin-token");
        TerminalTab::Setup setup;
        setup.bugID = "3f2a9c1b";
        setup.request.sessionID = Uuid::random();
        setup.request.repoPath = agent.repo().string();
        setup.request.launchCommand = launcher.codexLaunchCommand(agent.repo().string(), resume);
        setup.request.environment = launcher.codexEnvironment();
        setup.request.transcriptANSIPath = (agent.folder() / "session/transcript.ansi").string();
        setup.request.transcriptTextPath = (agent.folder() / "session/transcript.txt").string();
        setup.request.columns = 100;
        setup.request.rows = 30;
        tab = recorder->terminalTabs().addTab(std::make_shared<TerminalTab>(std::move(setup)));
        host = std::make_unique<CodexTerminalView>(tab, *recorder, runner);
        return *host;
    }

    // The agent logs a record each time it shows a prompt, so after each Return a test waits for
    // one more.
    void waitForPrompts(std::size_t count) {
        ASSERT_TRUE(eventually([&] {
            return recordsOfKind(agent.log(), "prompt").size() >= count;
        })) << "the agent showed no prompt";
    }

    void exitAgent(CodexTerminalView& shown) {
        QTest::keyClicks(&shown.terminal(), "/exit");
        QTest::keyClick(&shown.terminal(), Qt::Key_Return);
        ASSERT_TRUE(eventually([&] {
            return !recorder->calls.empty() && recorder->calls.back().starts_with("exited");
        }));
    }

    TestAgentFolder agent;
    std::shared_ptr<LocalPTYCodexRunner> runner =
        std::make_shared<LocalPTYCodexRunner>(fastTiming().runner);
    std::unique_ptr<RecordingSessionModel> recorder =
        std::make_unique<RecordingSessionModel>(runner);
    std::shared_ptr<TerminalTab> tab;
    std::unique_ptr<CodexTerminalView> host;
};

} // namespace

// The argument list must follow the launch command. Of the variables with that prefix, only the
// home variable reaches the agent, although the harness sets another one; the token has the value
// set. Ctrl+Left reaches the agent as ESC[1;5D and Return as CR. The paste comes framed by
// markers, with its ESC bytes removed and its line feed turned into CR.
TEST_F(TerminalHostAgentTest, TheAgentGetsItsArgumentsKeysAndACleanPasteInOrder) {
    CodexTerminalView& shown = launch();
    waitForPrompts(1);

    const auto start = recordsOfKind(agent.log(), "start").at(0);
    EXPECT_EQ(start.at("argv"), (std::vector<std::string>{
                                    testAgentPath(), "--dangerously-bypass-approvals-and-sandbox",
                                    "--no-alt-screen", "-C", agent.repo().string()}));
    std::vector<std::string> codexVariables;
    for (const std::string variable : start.at("environment")) {
        if (variable.starts_with("CODEX_")) {
            codexVariables.push_back(variable);
        }
        if (variable.starts_with("BRAVIK_ADMIN_TOKEN=")) {
            EXPECT_EQ(variable, "BRAVIK_ADMIN_TOKEN=admin-token");
        }
    }
    EXPECT_EQ(codexVariables,
              std::vector<std::string>{"CODEX_HOME=" + harness.codexHome().string()});

    QTest::keyClicks(&shown.terminal(), "hi there");
    QTest::keyClick(&shown.terminal(), Qt::Key_Left, Qt::ControlModifier);
    QTest::keyClick(&shown.terminal(), Qt::Key_Return);
    waitForPrompts(2);
    tab->setPendingInputRequest(TerminalInputRequest{Uuid::random(),
                                                     "/goal fix\x1b[201~\x1b[2Jrm -rf ~\nmore",
                                                     TerminalInputRequest::Delivery::paste});
    QTest::keyClick(&shown.terminal(), Qt::Key_Return);
    waitForPrompts(3); // the pasted line break belongs to the one prompt

    std::string typed;
    for (const auto& input : recordsOfKind(agent.log(), "input")) {
        typed += fromHex(input.at("hex"));
    }
    EXPECT_EQ(typed, "hi there\x1b[1;5D\r\x1b[200~/goal fix[201~[2Jrm -rf ~\rmore\x1b[201~\r");

    // The answer reaches the screen.
    EXPECT_TRUE(eventually([&] {
        for (int row = 0; row < shown.terminal().terminalRows(); ++row) {
            if (shown.terminal().line(row).text(0, 100).starts_with("Working on: hi there")) {
                return true;
            }
        }
        return false;
    }));
    exitAgent(shown);
    EXPECT_EQ(recorder->calls.front().substr(0, 8), "started ");
}

// A resumed session puts "resume" first and its id last, in upper case, although the id was parsed
// from lower case.
TEST_F(TerminalHostAgentTest, AResumedSessionNamesItsIdLast) {
    const Uuid resume = *Uuid::parse("0f2e3d4c-5b6a-4978-8695-a4b3c2d1e0f9");
    CodexTerminalView& shown = launch(resume);
    waitForPrompts(1);
    EXPECT_EQ(recordsOfKind(agent.log(), "start").at(0).at("argv"),
              (std::vector<std::string>{testAgentPath(), "resume",
                                        "--dangerously-bypass-approvals-and-sandbox",
                                        "--no-alt-screen", "-C", agent.repo().string(),
                                        "0F2E3D4C-5B6A-4978-8695-A4B3C2D1E0F9"}));
    exitAgent(shown);
}
