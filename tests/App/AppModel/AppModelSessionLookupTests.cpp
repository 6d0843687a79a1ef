#include "App/Support/AppHarness.h"
#include "Store/Database.h"
#include "Support/DatabaseLock.h"
#include "Support/GitSandbox.h" // writeFile

#include <variant>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

const std::string shortID = "7c1d0e2f";
using Look = std::variant<std::optional<Uuid>, std::string>;

class SessionLookupTest : public ModelTest {
protected:
    // A model with its store open and no backend.
    AppModel& opened() {
        AppModel& launched = makeModel();
        runTask(launched, [&] { return launched.bootstrap(); });
        return launched;
    }

    void store(AppModel& launched, const SessionAttemptRecord& record) {
        SessionAttemptRepository(launched.database()).insert(record);
    }

    std::optional<Uuid> resolved(AppModel& launched, const std::string& bugID) {
        return *runTask(launched, [&] { return launched.resolvedCodexSessionID(bugID); });
    }

    std::optional<Uuid> resumable(AppModel& launched, const BugQueueItem& item,
                                  const SessionAttemptRecord& attempt) {
        return *runTask(launched, [&] { return launched.resumableCodexSessionID(item, attempt); });
    }

    // One look for the bug's conversation in the folder since the start: the id found, or
    // nothing, or "failed" when the look failed.
    Look look(AppModel& launched, const std::string& bugID, const std::string& folder,
              TimePoint startedAt) {
        return *runTask(launched, [&]() -> QCoro::Task<Look> {
            std::optional<CodexSessionRecord> found;
            try {
                found = co_await launched.lookForAgentSessionOfBug(bugID, folder, startedAt);
            } catch (const std::exception&) {
                co_return std::string("failed");
            }
            co_return found ? std::optional(found->id) : std::nullopt;
        });
    }

    static BugQueueItem item(const std::string& bugID, std::optional<Uuid> codexSessionID) {
        BugQueueItem queued;
        queued.id = Uuid::random();
        queued.bugID = bugID;
        queued.codexSessionID = codexSessionID;
        return queued;
    }

    const Uuid first = Uuid::random();
    const Uuid second = Uuid::random();
};

} // namespace

TEST_F(SessionLookupTest, AnOpenTabsSessionWinsThenTheOldestAttemptWithOne) {
    AppModel& launched = opened();
    store(launched, AppHarness::attempt(shortID, std::nullopt, harness.now - 3h, 1));
    store(launched, AppHarness::attempt(shortID, first, harness.now - 2h, 2));
    store(launched, AppHarness::attempt(shortID, second, harness.now - 1h, 3));
    const auto tab =
        launched.terminalTabs().addTab(AppHarness::tab(TerminalTab::Kind::resume, shortID));

    EXPECT_EQ(resolved(launched, "7C1D0E2F-0000-4000-8000-000000000002"), first);
    const Uuid captured = Uuid::random();
    tab->setCodexSessionID(captured);
    EXPECT_EQ(resolved(launched, shortID), captured);
}

TEST_F(SessionLookupTest, WithoutAttemptsTheShownDetailThenTheFirstQueueEntryAnswers) {
    AppModel& launched = opened();
    BKBugDetailResponse detail;
    detail.bug.id = "7C1D0E2F-0000-4000-8000-000000000002"; // the backend's full id
    launched.setSelectedDetail(detail);
    launched.setSelectedDetailCodexSessionID(first);
    launched.setQueueItems({item(shortID, second)});
    EXPECT_EQ(resolved(launched, shortID), first);

    launched.setSelectedDetail(std::nullopt);
    EXPECT_EQ(resolved(launched, shortID), second);

    launched.setQueueItems({item(shortID, std::nullopt), item(shortID, second)});
    EXPECT_EQ(resolved(launched, shortID), std::nullopt);
    EXPECT_EQ(resolved(launched, "aaaaaaaa"), std::nullopt);
    EXPECT_EQ(launched.errorMessage(), std::nullopt);
}

TEST_F(SessionLookupTest, AFailingStoreStopsTheFirstLookupButNotTheSecond) {
    AppModel& launched = opened();
    launched.setQueueItems({item(shortID, second)});
    launched.database()->execute("DROP TABLE session_attempts");

    EXPECT_EQ(resolved(launched, shortID), std::nullopt);
    ASSERT_TRUE(launched.errorMessage());
    EXPECT_NE(launched.errorMessage()->find("session_attempts"), std::string::npos)
        << *launched.errorMessage();

    launched.setErrorMessage(std::nullopt);
    EXPECT_EQ(resumable(launched, item(shortID, first),
                        AppHarness::attempt(shortID, second, harness.now)),
              first);
    EXPECT_TRUE(launched.errorMessage());
}

TEST_F(SessionLookupTest, TheResumableSessionComesFromTheStoreTheItemTheAttemptOrTheAgent) {
    AppModel& launched = opened();
    const auto attempt = AppHarness::attempt(shortID, std::nullopt, harness.now);
    const Uuid third = Uuid::random();

    // The agent's own database: a conversation in the attempt's folder since its start.
    EXPECT_EQ(resumable(launched, item(shortID, std::nullopt), attempt), std::nullopt);
    harness.writeAgentThread(third, attempt.repoPath, harness.now - 20s); // too early
    EXPECT_EQ(resumable(launched, item(shortID, std::nullopt), attempt), std::nullopt);
    harness.writeAgentThread(third, attempt.repoPath, harness.now + 5s);
    EXPECT_EQ(resumable(launched, item(shortID, std::nullopt), attempt), third);

    auto withSession = attempt;
    withSession.codexSessionID = second;
    EXPECT_EQ(resumable(launched, item(shortID, std::nullopt), withSession), second);
    EXPECT_EQ(resumable(launched, item(shortID, first), withSession), first);

    store(launched, AppHarness::attempt(shortID, third, harness.now - 1h));
    EXPECT_EQ(resumable(launched, item(shortID, first), withSession), third);
    EXPECT_EQ(launched.errorMessage(), std::nullopt);
}

TEST_F(SessionLookupTest, AnUnreadableAgentDatabaseCountsAsNoSessionWithoutAMessage) {
    AppModel& launched = opened();
    std::filesystem::create_directories(harness.codexHome());
    writeFile(harness.codexHome() / "state_5.sqlite", "not a database at all");
    EXPECT_EQ(resumable(launched, item(shortID, std::nullopt),
                        AppHarness::attempt(shortID, std::nullopt, harness.now)),
              std::nullopt);
    EXPECT_EQ(launched.errorMessage(), std::nullopt);
}

// Every capture of an agent session id looks through here.
TEST_F(SessionLookupTest, TheAgentsConversationsHeldByOtherBugsAreNeverTakenForThisOne) {
    AppModel& launched = opened();
    const std::string folder = "/work/notes";
    const Uuid ofItem = Uuid::random();
    const Uuid ofAttempt = Uuid::random();
    const Uuid fresh = Uuid::random();
    // Two agents began in the start's second; their ids are stored on other bugs.
    harness.writeAgentThread(ofItem, folder, harness.now);
    harness.writeAgentThread(ofAttempt, folder, harness.now);
    harness.writeAgentThread(fresh, folder, harness.now + 1s);
    auto queued = item("aaaaaaaa", ofItem);
    queued.bugURL = "https://bugs.example/aaaaaaaa";
    QueueRepository(launched.database()).insert(queued);
    store(launched, AppHarness::attempt("bbbbbbbb", ofAttempt, harness.now));

    struct Case {
        const char* name;
        std::string bugID;
        std::optional<Uuid> found;
    };
    for (const Case& c : std::vector<Case>{
             {"a bug without ids passes over both", shortID, fresh},
             {"the item's own bug keeps its id", "aaaaaaaa", ofItem},
             {"the attempt's own bug, by its full id", "BBBBBBBB-0000-4000-8000-000000000009",
              ofAttempt},
         }) {
        EXPECT_EQ(look(launched, c.bugID, folder, harness.now + 500ms), Look(c.found)) << c.name;
    }

    // Without the ids of the other bugs nothing is taken, and the look fails.
    launched.database()->execute("DROP TABLE session_attempts");
    EXPECT_EQ(look(launched, shortID, folder, harness.now + 500ms), Look("failed"));
    EXPECT_EQ(launched.errorMessage(), std::nullopt);
}

// The last look for the conversation of an agent that has exited, while another process of
// the agent holds its database locked past every read's wait. The banner goes with the next
// step of the queue: the log and the item keep the failure.
TEST_F(SessionLookupTest, AClaimThatCannotReadSaysSoAndLeavesTheConversationToItsBug) {
    harness.timing.agentDatabaseBusyTimeout = 10ms;
    AppModel& launched = opened();
    const std::string folder = "/work/notes";
    harness.writeAgentThread(first, folder, harness.now);
    const auto attempt = AppHarness::attempt(shortID, std::nullopt, harness.now);
    store(launched, attempt);

    struct Case {
        const char* name;
        std::string bugID;
        std::string folder;
        std::optional<std::string> errorBefore;
        std::optional<std::string> errorAfter; // none: the failure's message
    };
    const std::string earlier = "Codex exited with status 134 before posting completion.";
    const std::vector<Case> cases{
        {"an item without an error takes the failure as its error", shortID, folder, std::nullopt,
         std::nullopt},
        {"an item's own error is kept", "bbbbbbbb", "/work/other", earlier, earlier},
    };
    for (const Case& c : cases) {
        auto queued = item(c.bugID, std::nullopt);
        queued.bugURL = "https://bugs.example/" + c.bugID;
        queued.errorMessage = c.errorBefore;
        QueueRepository(launched.database()).insert(queued);
        const auto before = std::chrono::system_clock::now();
        {
            const DatabaseLock lock((harness.codexHome() / "state_5.sqlite").string());
            runTask(launched, [&] {
                return launched.claimAgentSessionAfterExit(c.bugID, c.folder, harness.now,
                                                           queued.id, attempt.id);
            });
        }
        const std::string message = "The Codex session of bug " + c.bugID +
                                    " was not stored: looking for it failed (database is locked).";
        EXPECT_EQ(launched.errorMessage(), message) << c.name;
        const auto events = QueueRepository(launched.database()).events(queued.id);
        ASSERT_EQ(events.size(), 1u) << c.name;
        EXPECT_EQ(events[0].kind, "codexSessionLookupFailed") << c.name;
        EXPECT_EQ(events[0].message, message) << c.name;
        const auto stored = QueueRepository(launched.database()).item(queued.id);
        EXPECT_EQ(stored->errorMessage, c.errorAfter.value_or(message)) << c.name;
        EXPECT_EQ(stored->codexSessionID, std::nullopt) << c.name;
        EXPECT_TRUE(warnedSince(before, message)) << c.name;
    }
    EXPECT_EQ(SessionAttemptRepository(launched.database()).canonicalCodexSessionID(shortID),
              std::nullopt);

    // Once the lock is gone, another bug started in that second passes over the conversation;
    // the bug's own look takes it.
    EXPECT_EQ(look(launched, "aaaaaaaa", folder, harness.now), Look(std::nullopt));
    EXPECT_EQ(look(launched, shortID, folder, harness.now), Look(first));
}

// A look that waits for the agent's lock holds up none of the store's jobs.
TEST_F(SessionLookupTest, TheStoresJobsDoNotWaitForALookThatWaitsForTheAgentsLock) {
    // One read that waits for the lock longer than the test would.
    harness.timing.agentDatabaseReads = 1;
    harness.timing.agentDatabaseBusyTimeout = 2 * patience;
    AppModel& launched = opened();
    const std::string folder = "/work/notes";
    harness.writeAgentThread(first, folder, harness.now);
    DatabaseLock lock((harness.codexHome() / "state_5.sqlite").string());
    auto looked = std::make_shared<std::optional<std::optional<CodexSessionRecord>>>();
    const TaskHandle looking =
        Tasks::start("look", {&launched}, [&launched, looked, folder, this]() -> QCoro::Task<> {
            *looked = co_await launched.lookForAgentSessionOfBug(shortID, folder, harness.now);
        });

    // The bug's resolved session asks the store; once a first answer is in, the look has read
    // the other bugs' ids there and waits at the agent's database.
    for (int ask = 0; ask < 2; ++ask) {
        const auto answered =
            runTask(launched, [&] { return launched.resolvedCodexSessionID(shortID); });
        ASSERT_TRUE(answered) << "the store's job waited for the look";
    }
    EXPECT_FALSE(looked->has_value()) << "the look did not wait for the lock";

    lock.release();
    ASSERT_TRUE(eventually([&] { return looked->has_value(); }));
    ASSERT_TRUE(**looked);
    EXPECT_EQ((**looked)->id, first);
}
