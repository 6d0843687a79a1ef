#include "App/QueueSession/QueueSessionTest.h"
#include "Common/BoundedProcess.h"
#include "Store/MappingRepository.h"
#include "Support/TestAgent.h"

#include <csignal>

extern char** environ;

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

// What the keyring of the test session holds for the service and account, as secret-tool
// lists it.
std::string keyringItems(const std::string& account) {
    BoundedProcessOptions options;
    options.executable = "/usr/bin/secret-tool";
    options.arguments = {"search", "--all", "service", "BravikOstrel", "account", account};
    for (char** entry = environ; *entry; ++entry) {
        options.environment.emplace_back(*entry);
    }
    options.timeLimit = 10s;
    const BoundedProcessResult result = runBoundedProcess(options);
    EXPECT_EQ(result.ending, BoundedProcessResult::Ending::exited);
    return result.output;
}

bool ended(int pid) {
    return ::kill(pid, 0) != 0;
}

} // namespace

TEST_F(QueueSessionTest, SignOutEndsEveryAgentDeletesTheTokenAndLeavesTheStore) {
    // The user's keyring (the test session's) holds the token of an earlier sign-in.
    const std::string account = harness.backend.baseURL();
    harness.preferences->setText(PreferenceKey::backendBaseURL, account);
    harness.preferences->setText(PreferenceKey::codexPath, testAgentPath());
    harness.environment["PATH"] = "/usr/bin:/bin";
    KeychainTokenStore("BravikOstrel").saveToken(testToken, account);
    ASSERT_NE(keyringItems(account), "");
    harness.seedBugs({bug(firstBugID)});
    AppModelDependencies dependencies = harness.dependencies();
    dependencies.keychain = std::make_shared<KeychainTokenStore>("BravikOstrel");
    model = std::make_unique<AppModel>(std::move(dependencies));
    runTask(*model, [&] { return model->bootstrap(); });
    ASSERT_FALSE(model->credentialsRequired());
    MappingRepository(model->database())
        .upsert(AppMapping{"com.example.notes", Uuid::parse(testAppID), "Notes", repo().string(),
                           std::nullopt, "main", "default"});
    const BKBugSummaryDTO queued = model->bugs().at(0);
    runTask(*model, [&] { return model->addToQueue(queued, QueueMode::automatic); });
    start(*model);
    ASSERT_TRUE(model->activeTerminalRequest());

    // Three agents: the queue session's and two interactive ones.
    const std::shared_ptr<CodexRunner> runner = model->terminalTabs().runner();
    std::vector<int> agents{runner->startSession(*model->activeTerminalRequest()).pid};
    TestAgentFolder interactive[2];
    for (const TestAgentFolder& folder : interactive) {
        TerminalTab::Setup setup;
        setup.kind = TerminalTab::Kind::resume;
        setup.bugID = secondBugID;
        setup.request = folder.request();
        agents.push_back(runner->startSession(setup.request).pid);
        model->terminalTabs().addTab(std::make_shared<TerminalTab>(std::move(setup)));
    }
    ASSERT_EQ(model->terminalTabs().tabs().size(), 3u);
    const auto rows = storeRows(*model->database());

    model->signOut();
    EXPECT_TRUE(model->credentialsRequired());
    EXPECT_EQ(model->token(), "");
    EXPECT_TRUE(model->terminalTabs().tabs().empty());
    EXPECT_TRUE(model->bugs().empty());
    EXPECT_FALSE(model->isSessionRunning());
    EXPECT_EQ(model->activeSessionID(), std::nullopt);
    for (const int pid : agents) {
        EXPECT_TRUE(eventually([&] { return ended(pid); })) << "agent " << pid;
    }
    EXPECT_TRUE(eventually([&] { return keyringItems(account).empty(); }));
    QTest::qWait(100);
    EXPECT_EQ(storeRows(*model->database()), rows);
    EXPECT_EQ(model->queueItems().size(), 1u);
}

TEST_F(QueueSessionTest, ACompletionBeingHandledAtSignOutStartsNothingAfterIt) {
    // The next item would start without the backend: it follows up a review.
    AppModel& model = signedInWithQueue({bug(firstBugID), bug(secondBugID, "in_review")},
                                        {firstBugID, secondBugID});
    const Uuid session = startWatched(model);
    const Uuid queueItem = item(model, firstBugID).id;
    harness.backend.clearRequests();
    harness.backend.setDelay("PATCH /v1/bugs/{id}", 300ms);
    harness.backend.addComment(BugID::normalized(firstBugID),
                               completionComment(queueItem, session, "investigate"));
    // The attempt is marked; the bug's status change is on its way.
    ASSERT_TRUE(eventually(
        [&] { return latestAttempt(model, queueItem)->state == SessionAttemptState::completed; }));

    model.signOut();
    harness.backend.waitForRequests("PATCH /v1/bugs/{id}", 1);
    QTest::qWait(200);
    EXPECT_TRUE(model.terminalTabs().tabs().empty());
    EXPECT_EQ(attemptCount(model, item(model, secondBugID).id), 0);
    EXPECT_EQ(item(model, firstBugID).status, QueueItemStatus::running);
    EXPECT_FALSE(model.isSessionRunning());
}

TEST_F(ModelTest, AConnectUnderWayAtSignOutKeepsNothingOfIt) {
    harness.seedTwoBugs();
    AppModel& signedOut = makeModel();
    runTask(signedOut, [&] { return signedOut.bootstrap(); });
    signedOut.setBaseURLString(harness.backend.baseURL());
    signedOut.setToken(testToken);
    harness.backend.setDelay("GET /v1/bugs", 300ms);
    const TaskHandle connecting =
        signedOut.startTask("connect", [&] { return signedOut.connect(); });
    // The apps have come, the bugs are on their way.
    ASSERT_TRUE(eventually(
        [&] { return std::ranges::count(requestLines(harness.backend), "GET /v1/apps") == 1; }));
    ASSERT_TRUE(connecting.isRunning());

    signedOut.signOut();
    ASSERT_TRUE(eventually([&] { return !connecting.isRunning(); }));
    harness.backend.waitForRequests("GET /v1/bugs", 1);
    QTest::qWait(100);
    EXPECT_TRUE(signedOut.credentialsRequired());
    EXPECT_TRUE(signedOut.apps().empty());
    EXPECT_EQ(harness.keychain->saves(), 0);
    EXPECT_FALSE(signedOut.pollTask().isRunning());
    EXPECT_FALSE(signedOut.inReviewMonitorTask().isRunning());
}

TEST_F(ModelTest, ASignInRightAfterASignOutKeepsItsToken) {
    AppModel& launched = launchSignedIn();
    const std::string account = harness.backend.baseURL();
    // The keyring is slow: both writes wait, the deletion first.
    harness.keychain->hold();
    launched.signOut();
    ASSERT_TRUE(eventually([&] { return harness.keychain->isHolding(); }));
    launched.setToken(testToken);
    runTask(launched, [&] { return launched.connect(); });
    ASSERT_FALSE(launched.credentialsRequired());

    harness.keychain->release();
    ASSERT_TRUE(eventually([&] { return harness.keychain->saves() == 1; }));
    EXPECT_TRUE(eventually([&] { return !harness.keychain->isHolding(); }));
    EXPECT_EQ(harness.keychain->stored(account), testToken);
}

TEST_F(ModelTest, ATokenTheKeyringKeepsAtSignOutIsSaidSo) {
    AppModel& launched = launchSignedIn();
    harness.keychain->failWith("The keyring is locked.");
    launched.signOut();

    EXPECT_TRUE(launched.credentialsRequired());
    EXPECT_TRUE(eventually([&] {
        return launched.errorMessage() ==
               "The admin token could not be removed from the keyring: The keyring is locked.";
    })) << launched.errorMessage().value_or("(none)");
}
