/*
 * Builds the shared fixture of the queue tests: a signed-in model whose app is mapped to a folder
 * and whose bugs are queued, plus readers that tests compare against. signedInWithQueue seeds the
 * backend, launches and writes the mapping into the launched model's store. It then queues through
 * the model and clears the selection and the request log, so each test sees only what its own
 * steps cause. start and startWatched drive the queue start through runTask. The item, event,
 * attempt and row readers open a repository or run SQL on the model's database at each call, so
 * they show what is stored rather than what the model holds.
 */
#include "App/QueueSession/QueueSessionTest.h"

#include "Common/Unicode.h"
#include "Store/MappingRepository.h"

namespace ostrel::testing {

// Fixes SHELL in the harness environment so every machine gives the model the same shell, and
// creates the folder that the app is mapped to.
QueueSessionTest::QueueSessionTest() {
    harness.environment["SHELL"] = "/bin/bash";
    std::filesystem::create_directories(repo());
}

nlohmann::json QueueSessionTest::bug(const std::string& id, const std::string& status) {
    // Every bug gets the same timestamp, so seeded bugs differ only by id and status.
    return bugJSON(id, status, "2026-03-01T10:00:00Z");
}

AppModel& QueueSessionTest::signedInWithQueue(const std::vector<nlohmann::json>& bugs,
                                              const std::vector<std::string>& queued) {
    harness.seedBugs(bugs);
    AppModel& launched = launchSignedIn();
    // Maps the seeded app's bundle id to the repo folder in the launched model's store, so a start
    // finds a repository for these bugs.
    MappingRepository(launched.database())
        .upsert(AppMapping{"com.example.notes", Uuid::parse(testAppID), "Notes", repo().string(),
                           std::nullopt, "main", "default"});
    for (const std::string& bugID : queued) {
        // Queues the model's own summary of the bug, looked up by id; the EXPECT_NE message names
        // the id that was not found.
        const auto summary = std::ranges::find(launched.bugs(), bugID, &BKBugSummaryDTO::id);
        EXPECT_NE(summary, launched.bugs().end()) << bugID;
        // The copy gives the task lambda a value of its own rather than a reference into the
        // model's bug list.
        const BKBugSummaryDTO copy = *summary;
        // Each add runs to its end before the next begins, so items are queued in the order given.
        runTask(launched, [&] { return launched.addToQueue(copy, QueueMode::automatic); });
    }
    // Queueing selects the item; a start then prefers it.
    launched.setSelectedQueueItemID(std::nullopt);
    // Clearing the log here makes writes() show only the requests that come after the setup.
    harness.backend.clearRequests();
    return launched;
}

AppModel& QueueSessionTest::signedInWithQueue(const std::vector<std::string>& queued) {
    std::vector<nlohmann::json> bugs;
    // By default all three bugs are seeded open, and only those named in `queued` are queued.
    for (const std::string& id : {firstBugID, secondBugID, thirdBugID}) {
        bugs.push_back(bug(id));
    }
    return signedInWithQueue(bugs, queued);
}

void QueueSessionTest::start(AppModel& model) {
    runTask(model, [&] { return model.startQueueSession(); });
}

Uuid QueueSessionTest::startWatched(AppModel& model) {
    start(model);
    // value() throws if the start opened no session, which fails the test here.
    const Uuid session = model.activeSessionID().value();
    // Reports the runner's start with process id 4321 at the harness clock, then waits for the
    // completion poll task to be running.
    model.handleRunnerStarted(session, 4321, harness.now);
    EXPECT_TRUE(eventually([&] { return model.completionPollTask().isRunning(); }));
    return session;
}

nlohmann::json QueueSessionTest::completionComment(const Uuid& queueItem, const Uuid& session,
                                                   const std::string& status) {
    // The queue item id is lowercased, as in the goal text a start produces; the session id is
    // written as toString gives it.
    return {{"body", "Done."},
            {"author_type", "agent"},
            {"metadata",
             {{"queue_item_id", unicode::lowercased(queueItem.toString())},
              {"session_id", session.toString()},
              {"status", status}}}};
}

BugQueueItem QueueSessionTest::item(const AppModel& model, const std::string& bugID) const {
    // Looks the item up in the store by the normalized bug id; value() throws when that bug has no
    // item.
    return QueueRepository(model.database()).item(BugID::normalized(bugID)).value();
}

std::vector<std::string> QueueSessionTest::eventKinds(const AppModel& model,
                                                      const Uuid& itemID) const {
    std::vector<std::string> kinds;
    // Kinds keep the order that events() returns, and tests take the last one as the latest.
    for (const QueueEvent& event : QueueRepository(model.database()).events(itemID)) {
        kinds.push_back(event.kind);
    }
    return kinds;
}

std::optional<SessionAttemptRecord> QueueSessionTest::latestAttempt(const AppModel& model,
                                                                    const Uuid& itemID) const {
    return SessionAttemptRepository(model.database()).latestAttempt(itemID);
}

std::int64_t QueueSessionTest::attemptCount(const AppModel& model, const Uuid& itemID) const {
    // Counts with SQL rather than through the repository, so every attempt of the item is counted,
    // not only the latest.
    const auto rows = model.database()->query(
        "SELECT COUNT(*) AS n FROM session_attempts WHERE queue_item_id = ?",
        {SQLValue::text(itemID.toString())});
    // COUNT(*) always yields exactly one row, so at(0) is always present.
    return *rows.at(0).at("n").integerValue();
}

std::shared_ptr<TerminalTab> QueueSessionTest::queueTab(AppModel& model) const {
    // Gives the first tab of the queue kind, or null when none is open.
    for (const auto& tab : model.terminalTabs().tabs()) {
        if (tab->kind() == TerminalTab::Kind::queue) {
            return tab;
        }
    }
    return nullptr;
}

std::vector<std::string> QueueSessionTest::writes() const {
    std::vector<std::string> lines;
    for (const RecordedRequest& request : harness.backend.requests()) {
        // GETs are left out, so the refresh's reads do not show. A line joins method, path and
        // body with spaces, e.g. "PATCH /v1/bugs/<id> {"status":"investigate"}".
        if (request.method != "GET") {
            lines.push_back(request.method + " " + request.path + " " + request.body);
        }
    }
    return lines;
}

std::vector<std::string> QueueSessionTest::storeRows(Database& database) {
    std::vector<std::string> rows;
    // Tables are read in a fixed order, so two snapshots of an unchanged store compare equal.
    for (const char* table : {"app_mappings", "queue_items", "session_attempts", "queue_events"}) {
        for (const SQLRow& row : database.query(std::string("SELECT * FROM ") + table)) {
            std::string line = table;
            // Columns follow the row's own order; a value that is neither text nor integer adds
            // only "column=".
            for (const auto& [column, value] : row) {
                line += " " + column + "=";
                if (const auto* text = value.textValue()) {
                    line += *text;
                } else if (const auto* number = value.integerValue()) {
                    line += std::to_string(*number);
                }
            }
            rows.push_back(line);
        }
    }
    return rows;
}

} // namespace ostrel::testing
