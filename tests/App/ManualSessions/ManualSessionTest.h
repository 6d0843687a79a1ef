#pragma once

#include "App/Support/AppHarness.h"
#include "Backend/BugID.h"
#include "Store/Database.h"
#include "Support/GitSandbox.h"
#include "Support/TestAgent.h"

#include <chrono>
#include <string>
#include <vector>

namespace ostrel::testing {

// A model signed in on the two seeded bugs, whose app is mapped to a real repository with a
// bare origin, and whose agent is the test agent (its log in the data's folder). The clock
// reads the real time, since the agent records its conversation at the real time.
class ManualSessionTest : public ModelTest {
protected:
    ManualSessionTest() {
        harness.now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
        harness.environment["SHELL"] = "/bin/bash";
        harness.environment["TEST_AGENT_LOG"] = agentLog().string();
        harness.preferences->setText(PreferenceKey::codexPath, testAgentPath());
    }

    void SetUp() override { git.makeOriginAndClone(); }

    AppModel& signedInAndMapped() {
        harness.seedTwoBugs();
        AppModel& launched = launchSignedIn();
        launched.setWorktreeRootPathString(worktreeRoot().string());
        BKAppDTO app;
        app.id = *Uuid::parse(testAppID);
        app.bundleID = "com.example.notes";
        app.name = "Notes";
        const auto result = runTask(launched, [&] {
            return launched.validateAndSaveMapping(app, git.work().string(), "main");
        });
        EXPECT_TRUE(result && result->isValid) << (result ? result->message : "");
        harness.backend.clearRequests();
        return launched;
    }

    // A manual-queue item of the bug, waiting for its first session, with no worktree yet.
    BugQueueItem storeManualItem(AppModel& launched, const std::string& bugID) {
        BugQueueItem item;
        item.id = Uuid::random();
        item.bugID = BugID::normalized(bugID);
        item.appName = "Notes";
        item.bundleID = "com.example.notes";
        item.bugURL = "https://bugs.example.com/v1/bugs/view/" + item.bugID;
        item.queueMode = QueueMode::manual;
        item.createdAt = item.addedAt = harness.now;
        QueueRepository(launched.database()).insert(item);
        runTask(launched, [&] { return launched.reloadLocalState(); });
        return item;
    }

    static BKBugDetailDTO detailOf(const std::string& bugID) {
        BKBugDetailDTO bug;
        bug.id = bugID;
        bug.title = "Bug " + bugID;
        bug.bundleID = "com.example.notes";
        bug.appName = "Notes";
        return bug;
    }

    std::vector<std::string> events(AppModel& launched, const Uuid& itemID) const {
        std::vector<std::string> kinds;
        for (const auto& event : QueueRepository(launched.database()).events(itemID)) {
            kinds.push_back(event.kind);
        }
        return kinds;
    }

    // The bug's stored attempts, by number.
    std::vector<SQLRow> attempts(AppModel& launched, const std::string& bugID) const {
        return launched.database()->query(
            "SELECT * FROM session_attempts WHERE bug_id = ? ORDER BY attempt_number",
            {SQLValue::text(BugID::normalized(bugID))});
    }
    // A text column of a row; "" for null.
    static std::string column(const SQLRow& row, const std::string& name) {
        const std::string* text = row.at(name).textValue();
        return text ? *text : "";
    }

    std::filesystem::path agentLog() const { return harness.folder / "agent.log"; }
    std::filesystem::path worktreeRoot() const { return git / "it's worktrees"; }
    std::filesystem::path worktreeOf(const std::string& bugID) const {
        return worktreeRoot() / ("Notes-" + BugID::normalized(bugID));
    }

    GitSandbox git;
};

} // namespace ostrel::testing
