/*
 * Drives QueueManager through a scripted run on a migrated store and compares every queue event
 * and the final item rows with a golden text file kept beside the test. A clock that gains one
 * second per call makes the times the manager records the same on every run. Listing swaps each
 * UUID the script creates for a short label, so random ids never reach the compared text. Any
 * change to an event's kind, message, session or metadata, or to the order the manager writes
 * them, shows up as a difference from the golden file.
 */
#include "Backend/WireRecords.h"
#include "Store/QueueManager.h"
#include "Support/MigratedDatabase.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

using namespace ostrel;

namespace {

// Builds a bug with a fixed creation time, app id and app name; only the id, bundle id and status
// vary between calls.
BKBugSummaryDTO bug(const std::string& id, const std::string& bundleID,
                    const std::string& status = "open") {
    BKBugSummaryDTO bug;
    bug.id = id;
    bug.title = "Bug " + id;
    bug.status = status;
    bug.createdAt = *iso8601::parse("2026-02-01T08:00:00.000Z");
    bug.appID = *Uuid::parse("00000000-0000-4000-8000-0000000000AA");
    bug.bundleID = bundleID;
    bug.appName = "Shop";
    return bug;
}

// Every event row in the order written and every item afterwards, with UUIDs replaced by
// the names the script gave them.
class Listing {
public:
    // Records the label shown in place of this UUID's text.
    void name(const Uuid& uuid, const std::string& label) { labels_[uuid.toString()] = label; }

    // Events in rowid order keep the order they were written; items are sorted by bug_id, which is
    // unique per item.
    std::string of(Database& database) const {
        std::string text;
        for (const auto& row :
             database.query("SELECT queue_item_id, kind, message, session_id, metadata_json "
                            "FROM queue_events ORDER BY rowid")) {
            text += field(row, "queue_item_id") + " " + field(row, "kind") + " | " +
                    field(row, "message") + " | session " + field(row, "session_id") + " | " +
                    field(row, "metadata_json") + "\n";
        }
        text += "-- items\n";
        for (const auto& row :
             database.query("SELECT id, bug_id, queue_mode, queue_position, status, goal_flow, "
                            "error_message FROM queue_items ORDER BY bug_id")) {
            text += field(row, "id") + " " + field(row, "bug_id") + " " + field(row, "queue_mode") +
                    " " + field(row, "queue_position") + " " + field(row, "status") + " " +
                    field(row, "goal_flow") + " " + field(row, "error_message") + "\n";
        }
        return text;
    }

private:
    // Integers print as numbers and other non-text values as a dash; text has every occurrence of
    // each recorded UUID string replaced by its label, so only UUIDs written in the same form as
    // toString are matched.
    std::string field(const SQLRow& row, const std::string& column) const {
        const auto& value = row.at(column);
        if (const auto* number = value.integerValue()) {
            return std::to_string(*number);
        }
        if (!value.textValue()) {
            return "-";
        }
        std::string text = *value.textValue();
        for (const auto& [uuid, label] : labels_) {
            for (auto at = text.find(uuid); at != std::string::npos; at = text.find(uuid)) {
                text.replace(at, uuid.size(), label);
            }
        }
        return text;
    }

    std::map<std::string, std::string> labels_;
};

// Reads the named golden file from the Core/Store folder of the test sources, whose root is given
// by OSTREL_TESTS_SOURCE_DIR.
std::string golden(const char* name) {
    std::ifstream file(std::filesystem::path(OSTREL_TESTS_SOURCE_DIR) / "Core/Store" / name);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

TEST(QueueManagerScript, EventsOfAWholeRunMatchTheGoldenListing) {
    ostrel::testing::MigratedDatabase store;
    QueueRepository queue(store.database);
    MappingRepository mappings(store.database);
    mappings.upsert(
        {"com.example.shop", std::nullopt, "Shop", "/src/shop", std::nullopt, "main", "default"});
    // Each call to the clock passed to the manager adds one second, so the first time it hands out
    // is 14:05:10.123.
    auto now = *iso8601::parse("2026-03-01T14:05:09.123Z");
    QueueManager manager(queue, mappings, "https://bugs.example.com/", [&] {
        now += std::chrono::seconds(1);
        return now;
    });
    manager.bootstrap();
    Listing listing;
    // Registers a random UUID under a label so it prints by name in the listing.
    const auto named = [&](const char* label) {
        const auto uuid = Uuid::random();
        listing.name(uuid, label);
        return uuid;
    };
    // Labels whatever id enqueue returns; calling it twice with the same label maps both ids to
    // that label.
    const auto enqueue = [&](const char* label, const BKBugSummaryDTO& bug, QueueMode mode) {
        const auto item = manager.enqueue(bug, mode);
        listing.name(item.id, label);
        return item.id;
    };

    // One bug through a whole session.
    const auto a = enqueue("A", bug("AAAA0001-0000-4000-8000-000000000001", "com.example.shop"),
                           QueueMode::automatic);
    const auto b = enqueue("B", bug("bbbb0002", "com.example.unmapped"), QueueMode::automatic);
    const auto c = enqueue("C", bug("cccc0003", "com.example.unmapped"), QueueMode::manual);
    auto reviewed = bug("dddd0004", "com.example.shop", "In Review");
    const auto d = enqueue("D", reviewed, QueueMode::automatic);
    enqueue("A", bug("aaaa0001", "com.example.shop"), QueueMode::automatic); // unchanged

    const auto session1 = named("R1");
    const auto codex1 = named("S1");
    const auto codex2 = named("S2");
    const auto comment1 = named("K1");
    manager.setCodexSession(a, codex1, false);
    manager.markStarting(a, session1);
    manager.markRunning(a, session1);
    manager.setCodexSession(a, codex1, true); // the same id: nothing
    manager.setCodexSession(a, codex2, false);
    manager.setCodexSession(a, codex2, true);
    manager.markCodexCompleted(a, comment1);
    manager.markCompleted(a, comment1);
    manager.markFailed(a, "too late"); // terminal: nothing

    // A failure, a cancel, a retry and a move between queues.
    const auto session2 = named("R2");
    manager.markStarting(d, session2);
    manager.markRunning(d, session2);
    manager.markFailed(d, "Idle timeout elapsed before completion.");
    manager.cancel(b);
    manager.cancel(b); // terminal: nothing
    manager.retry(b, QueueItemGoalFlow::fixBug);
    manager.move(c, QueueMode::automatic);
    enqueue("D", reviewed, QueueMode::manual); // terminal: retried into the manual queue

    // Ordering, an interrupted session and a question for the user.
    const auto e = enqueue("E", bug("eeee0005", "com.example.shop"), QueueMode::automatic);
    const auto f = enqueue("F", bug("ffff0006", "com.example.shop"), QueueMode::automatic);
    manager.reorder(f, c);
    manager.queueNext(e);
    const auto session3 = named("R3");
    manager.markStarting(e, session3);
    manager.reorder(e, std::nullopt); // locked: nothing
    manager.markResumable(e);
    const auto comment2 = named("K2");
    manager.markAwaitingUserInput(f, comment2);
    // The whole listing must equal the golden file, so any change in the manager's events has to
    // be matched there.
    EXPECT_EQ(listing.of(*store.database), golden("QueueManagerScript.golden"));
}
