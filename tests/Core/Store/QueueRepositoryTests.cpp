/*
 * Tests QueueRepository directly against the SQL tables: the round trip of items and the text
 * forms the columns store, refusal of a second row for a bug, position numbering, list order and
 * status filters, position compaction, bringing waiting items back to the queue, and the event log
 * tied to each item. Other tests edit rows by hand through store.database, or add temporary
 * triggers, to show how reads fall back or fail with an error naming the column, and which columns
 * an update names. store.scalar reads single values back as text so the stored forms can be
 * compared.
 */
#include "Store/Database.h"
#include "Store/DatabaseError.h"
#include "Store/QueueRepository.h"
#include "Support/MigratedDatabase.h"

#include <array>
#include <gtest/gtest.h>

using namespace ostrel;

namespace {

TimePoint at(const char* text) {
    return *iso8601::parse(text);
}

// Each call gets a random item id; the bug URL is built from the bug id and the defaults give a
// queued automatic item.
BugQueueItem makeItem(const std::string& bugID, std::int64_t position,
                      QueueItemStatus status = QueueItemStatus::queued,
                      QueueMode mode = QueueMode::automatic,
                      const char* addedAt = "2026-03-01T10:00:00.000Z") {
    BugQueueItem item;
    item.id = Uuid::random();
    item.bugID = bugID;
    item.appID = *Uuid::parse("00000000-0000-4000-8000-0000000000aa");
    item.appName = "Shop";
    item.bundleID = "com.example.shop";
    item.title = "Crash on launch";
    item.bugURL = "https://bugs.example.com/v1/bugs/view/" + bugID;
    item.queuePosition = position;
    item.queueMode = mode;
    item.status = status;
    item.createdAt = at("2026-03-01T14:05:09.123Z");
    item.addedAt = at(addedAt);
    return item;
}

// The items' bug ids, each followed by a blank.
std::string ids(const std::vector<BugQueueItem>& items) {
    std::string text;
    for (const auto& item : items) {
        text += item.bugID + " ";
    }
    return text;
}

// Collects positions in list order, to show what compaction wrote.
std::vector<std::int64_t> positions(const std::vector<BugQueueItem>& items) {
    std::vector<std::int64_t> result;
    for (const auto& item : items) {
        result.push_back(item.queuePosition);
    }
    return result;
}

class QueueRepositoryTest : public ::testing::Test {
protected:
    ostrel::testing::MigratedDatabase store;
    QueueRepository repository{store.database};

    // A normal return is a failure, and the DatabaseError must equal missingColumn for the named
    // column; other exception types pass through.
    void expectMissingColumn(const std::function<void()>& read, const std::string& column) {
        try {
            read();
            ADD_FAILURE() << "decoded; expected " << column;
        } catch (const DatabaseError& error) {
            EXPECT_EQ(error, DatabaseError::missingColumn(column));
        }
    }
};

} // namespace

TEST_F(QueueRepositoryTest, ItemsRoundTripWithStoredTextsInTheirForms) {
    auto item = makeItem("abcdef12", 0, QueueItemStatus::running);
    item.goalFlow = QueueItemGoalFlow::addressReview;
    item.priority = 3;
    item.activeSessionID = Uuid::random();
    item.codexSessionID = Uuid::random();
    item.errorMessage = "earlier failure";
    // Four fraction digits are stored as three, so the read item expects .123 below.
    item.startedAt = at("2026-03-01T14:05:09.1234Z");
    item.cancelledAt = at("2026-03-02T00:00:00Z");
    EXPECT_TRUE(repository.insert(item));

    auto expected = item;
    expected.startedAt = at("2026-03-01T14:05:09.123Z");
    EXPECT_EQ(repository.item(item.id), expected);
    // Lookup by text trims and ignores case, finding the item by its bug id even though the rest
    // of the text matches no item id.
    EXPECT_EQ(repository.item(std::string_view("  ABCDEF12-0000-4000-8000-000000000000\n")),
              expected);
    EXPECT_EQ(repository.item(Uuid::random()), std::nullopt);
    // The app id was given in lower case but is stored in upper case, and times keep millisecond
    // ISO form.
    EXPECT_EQ(store.scalar("SELECT app_id FROM queue_items"),
              "00000000-0000-4000-8000-0000000000AA");
    EXPECT_EQ(store.scalar("SELECT created_at FROM queue_items"), "2026-03-01T14:05:09.123Z");
    EXPECT_EQ(store.scalar("SELECT goal_flow FROM queue_items"), "address_review");

    item.status = QueueItemStatus::failed;
    item.title = "Renamed";
    item.startedAt.reset();
    // update writes every field, including clearing startedAt.
    repository.update(item);
    EXPECT_EQ(repository.item(item.id), item);
    repository.update(makeItem("unknown1", 0)); // no row: nothing happens
}

TEST_F(QueueRepositoryTest, InsertOfAnExistingBugStoresNothingAndSaysSo) {
    const auto first = makeItem("abcdef12", 0);
    ASSERT_TRUE(repository.insert(first));
    auto second = makeItem("ABCDEF1234", 1);
    second.title = "Other";
    // ABCDEF1234 is the same bug as abcdef12 once normalised, so the insert returns false and the
    // first row stays as it was.
    EXPECT_FALSE(repository.insert(second));
    EXPECT_EQ(repository.items(true), std::vector{first});
}

TEST_F(QueueRepositoryTest, NextPositionCountsActiveItemsOfTheMode) {
    EXPECT_EQ(repository.nextPosition(QueueMode::automatic), 0);
    repository.insert(makeItem("done0001", 4, QueueItemStatus::completed));
    repository.insert(makeItem("fail0001", 9, QueueItemStatus::failed));
    EXPECT_EQ(repository.nextPosition(QueueMode::automatic), 0);
    repository.insert(makeItem("active01", 0));
    repository.insert(makeItem("active02", 5, QueueItemStatus::running));
    repository.insert(makeItem("manual01", 20, QueueItemStatus::queued, QueueMode::manual));
    // The next position is the highest active position of the mode plus one (5 + 1), not the
    // number of items; finished rows at 4 and 9 do not count.
    EXPECT_EQ(repository.nextPosition(QueueMode::automatic), 6);
    // With no mode given the automatic queue is used.
    EXPECT_EQ(repository.nextPosition(), 6);
    EXPECT_EQ(repository.nextPosition(QueueMode::manual), 21);
}

TEST_F(QueueRepositoryTest, ListsInQueueOrder) {
    repository.insert(makeItem("manual01", 1, QueueItemStatus::queued, QueueMode::manual));
    repository.insert(makeItem("manual00", 0, QueueItemStatus::completed, QueueMode::manual));
    repository.insert(makeItem("auto0001", 1, QueueItemStatus::queued, QueueMode::automatic,
                               "2026-03-01T10:00:02.000Z"));
    repository.insert(makeItem("auto0002", 1, QueueItemStatus::queued, QueueMode::automatic,
                               "2026-03-01T10:00:01.000Z"));
    repository.insert(makeItem("auto0003", 0, QueueItemStatus::waitingForMapping));
    // Active items come automatic first, then manual, ordered by position; at equal positions the
    // earlier addedAt comes first, so auto0002 precedes auto0001, and a waiting item counts as
    // active.
    EXPECT_EQ(ids(repository.items(false)), "auto0003 auto0002 auto0001 manual01 ");
    // Listing with true also includes the completed manual00.
    EXPECT_EQ(ids(repository.items(true, QueueMode::manual)), "manual00 manual01 ");
    EXPECT_EQ(ids(repository.items(false, QueueMode::automatic)), "auto0003 auto0002 auto0001 ");
}

TEST_F(QueueRepositoryTest, ListsTheItemsOfSomeStatusesAloneInQueueOrder) {
    repository.insert(makeItem("manual00", 0, QueueItemStatus::running, QueueMode::manual));
    repository.insert(makeItem("auto0002", 2, QueueItemStatus::codexCompleted));
    repository.insert(makeItem("auto0001", 1, QueueItemStatus::queued));
    repository.insert(makeItem("auto0000", 0, QueueItemStatus::startingCodex));
    repository.insert(makeItem("auto0003", 3, QueueItemStatus::completed));
    // Filtering by statuses keeps the same order as the full list, and an empty status list
    // returns no items.
    EXPECT_EQ(ids(repository.items(reorderLockedStatuses)), "auto0000 auto0002 manual00 ");
    const std::array ended = {QueueItemStatus::completed, QueueItemStatus::failed};
    EXPECT_EQ(ids(repository.items(ended)), "auto0003 ");
    EXPECT_EQ(ids(repository.items(std::span<const QueueItemStatus>())), "");
}

TEST_F(QueueRepositoryTest, CompactionWritesOnlyThePositionsThatChange) {
    const auto a = makeItem("item0000", 0);
    const auto b = makeItem("item0002", 2, QueueItemStatus::queued, QueueMode::automatic,
                            "2026-03-01T10:00:01.000Z");
    const auto c = makeItem("item0022", 2, QueueItemStatus::queued, QueueMode::automatic,
                            "2026-03-01T10:00:02.000Z");
    const auto d = makeItem("item0007", 7);
    const auto manual = makeItem("manual05", 5, QueueItemStatus::queued, QueueMode::manual);
    for (const auto& item : {a, b, c, d, manual}) {
        repository.insert(item);
    }
    // Logs every write to queue_items and whether it named any column but the position.
    store.database->execute("CREATE TEMP TABLE writes (id TEXT, other_columns INTEGER)");
    store.database->execute("CREATE TEMP TRIGGER log_position AFTER UPDATE OF queue_position ON "
                            "queue_items BEGIN INSERT INTO writes VALUES (new.id, 0); END");
    store.database->execute("CREATE TEMP TRIGGER log_other AFTER UPDATE OF status, title, "
                            "active_session_id ON queue_items BEGIN INSERT INTO writes VALUES "
                            "(new.id, 1); END");
    // Positions 0, 2, 2 (added later) and 7 become 0, 1, 2, 3: only item0002 and item0007 change,
    // so exactly two position writes are expected.
    repository.compactActiveQueuePositions(QueueMode::automatic);
    EXPECT_EQ(positions(repository.items(false, QueueMode::automatic)),
              (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(store.scalar("SELECT count(*) FROM writes"), "2");
    EXPECT_EQ(store.scalar("SELECT count(*) FROM writes WHERE other_columns = 1"), "0");
    EXPECT_EQ(store.scalar("SELECT count(*) FROM writes WHERE id = '" + b.id.toString() + "'"),
              "1");
    // Automatic compaction left manual05 at 5; compacting without a mode brings it to 0.
    repository.compactActiveQueuePositions();
    EXPECT_EQ(positions(repository.items(false, QueueMode::manual)),
              (std::vector<std::int64_t>{0}));
}

TEST_F(QueueRepositoryTest, MarkWaitingItemsQueuedTouchesOnlyThatAppsWaitingItems) {
    auto waiting = makeItem("wait0001", 0, QueueItemStatus::waitingForMapping);
    waiting.errorMessage = "No mapping";
    auto waitingManual =
        makeItem("wait0002", 0, QueueItemStatus::waitingForMapping, QueueMode::manual);
    auto otherApp = makeItem("wait0003", 1, QueueItemStatus::waitingForMapping);
    otherApp.bundleID = "com.example.other";
    auto failed = makeItem("fail0001", 2, QueueItemStatus::failed);
    failed.errorMessage = "boom";
    for (const auto& item : {waiting, waitingManual, otherApp, failed}) {
        repository.insert(item);
    }
    // Waiting items of the bundle in both modes become queued with their error cleared; the other
    // bundle's item and the failed item stay the same, and no event is written.
    repository.markWaitingItemsQueued("com.example.shop");
    waiting.status = QueueItemStatus::queued;
    waiting.errorMessage.reset();
    waitingManual.status = QueueItemStatus::queued;
    EXPECT_EQ(repository.item(waiting.id), waiting);
    EXPECT_EQ(repository.item(waitingManual.id), waitingManual);
    EXPECT_EQ(repository.item(otherApp.id), otherApp);
    EXPECT_EQ(repository.item(failed.id), failed);
    EXPECT_TRUE(repository.events(waiting.id).empty());
}

TEST_F(QueueRepositoryTest, EventsAreAppendedListedOldestFirstAndGoWithTheirItem) {
    const auto item = makeItem("abcdef12", 0);
    repository.insert(item);
    const auto session = Uuid::random();
    // Events are added newest first here to show that the list is ordered by created time, not by
    // insert order.
    repository.appendEvent(item.id, "running", "Codex session is running.", session, std::nullopt,
                           at("2026-03-01T10:00:02.000Z"));
    repository.appendEvent(item.id, "enqueued", "Added to queue.", std::nullopt, R"({"a":"b"})",
                           at("2026-03-01T10:00:01.000Z"));
    const auto events = repository.events(item.id);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].kind, "enqueued");
    EXPECT_EQ(events[0].metadataJSON, R"({"a":"b"})");
    EXPECT_EQ(events[0].sessionID, std::nullopt);
    EXPECT_EQ(events[1].sessionID, session);
    EXPECT_EQ(events[1].queueItemID, item.id);
    EXPECT_EQ(events[1].createdAt, at("2026-03-01T10:00:02.000Z"));
    EXPECT_NE(events[0].id, events[1].id);

    try {
        // An event for an item with no row fails while the statement runs.
        repository.appendEvent(Uuid::random(), "k", "m", std::nullopt, std::nullopt, {});
        ADD_FAILURE() << "stored an event without an item";
    } catch (const DatabaseError& error) {
        EXPECT_EQ(error.kind(), DatabaseError::Kind::stepFailed);
    }
    repository.remove(item.id);
    EXPECT_EQ(repository.item(item.id), std::nullopt);
    // Removing the item also removes its events.
    EXPECT_TRUE(repository.events(item.id).empty());
}

TEST_F(QueueRepositoryTest, HandEditedRowsReadWithFallbacksOrFailNamingTheColumn) {
    const auto item = makeItem("abcdef12", 0);
    repository.insert(item);
    const auto id = item.id.toString();
    const auto edit = [&](const std::string& assignment) {
        store.database->execute("UPDATE queue_items SET " + assignment + " WHERE id = ?",
                                {SQLValue::text(id)});
    };

    // Text columns turn numbers into text, so a BLOB stands for a value of another kind.
    edit("queue_mode = 'Manual', goal_flow = 'fix', active_session_id = 'junk', "
         "codex_session_id = 5, error_message = x'41', created_at = 'yesterday', started_at = 'x', "
         "completed_at = x'00', cancelled_at = '9999-12-31T23:59:59.999Z'");
    auto read = repository.item(item.id);
    ASSERT_TRUE(read);
    // Unknown mode and goal flow read as automatic and fixBug, unreadable ids and a non-text error
    // message read as absent.
    EXPECT_EQ(read->queueMode, QueueMode::automatic);
    EXPECT_EQ(read->goalFlow, QueueItemGoalFlow::fixBug);
    EXPECT_EQ(read->activeSessionID, std::nullopt);
    EXPECT_EQ(read->codexSessionID, std::nullopt);
    EXPECT_EQ(read->errorMessage, std::nullopt);
    // An unparsable time text reads as the zero time point, a BLOB time reads as absent, and a
    // time out of range reads as the zero time point.
    EXPECT_EQ(read->createdAt, TimePoint{});
    EXPECT_EQ(read->startedAt, TimePoint{});
    EXPECT_EQ(read->completedAt, std::nullopt);
    EXPECT_EQ(read->cancelledAt, TimePoint{}); // beyond what a time point holds

    const struct {
        const char* assignment;
        const char* column;
    } broken[] = {
        {"app_id = 'not a uuid'", "app_id"}, {"title = x'41'", "title"},
        {"bug_url = 'no link'", "bug_url"},  {"queue_position = 'first'", "queue_position"},
        {"status = 'Queued'", "status"},     {"priority = 1.5", "priority"},
        {"added_at = x'00'", "added_at"},
    };
    for (const auto& c : broken) {
        // Each broken edit is made inside a savepoint and rolled back, so each case breaks only
        // one column.
        store.database->execute("SAVEPOINT edit");
        edit(c.assignment);
        // For required columns both the single-item and the list reads fail and name the column.
        expectMissingColumn([&] { repository.item(item.id); }, c.column);
        expectMissingColumn([&] { repository.items(true); }, c.column);
        store.database->execute("ROLLBACK TO edit");
        store.database->execute("RELEASE edit");
    }
    // No savepoint: the test ends with the row broken, showing a bad id also stops the list read.
    edit("id = 'not-a-uuid'");
    expectMissingColumn([&] { repository.items(true); }, "id");
}

TEST_F(QueueRepositoryTest, StoredTextThatIsNoUtf8ReadsWithReplacementCharacters) {
    const auto item = makeItem("abcdef12", 0);
    repository.insert(item);
    // Bytes that are not valid UTF-8 are stored as text and read back with U+FFFD in their place,
    // as the expected strings show.
    store.database->execute("UPDATE queue_items SET title = CAST(x'4f4b20ff' AS TEXT), "
                            "app_name = CAST(x'c3a9c3' AS TEXT), error_message = "
                            "CAST(x'eda080' AS TEXT) WHERE id = ?",
                            {SQLValue::text(item.id.toString())});
    // Both the single-item read and the list read must decode the same way.
    for (const auto& read : {*repository.item(item.id), repository.items(true).at(0)}) {
        EXPECT_EQ(read.title, "OK \uFFFD");
        EXPECT_EQ(read.appName, "\u00E9\uFFFD");
        EXPECT_EQ(read.errorMessage, "\uFFFD\uFFFD\uFFFD");
    }
}

TEST_F(QueueRepositoryTest, DecodersCheckTheColumnsInFieldOrder) {
    const auto item = makeItem("abcdef12", 0);
    repository.insert(item);
    repository.appendEvent(item.id, "enqueued", "Added to queue.", std::nullopt, std::nullopt,
                           at("2026-03-01T10:00:00.000Z"));
    // queue_item_id is how events are found, so it is not broken here.
    store.expectColumnsCheckedInOrder("queue_events",
                                      {{"id", "id = 'x'"},
                                       {"kind", "kind = x'00'"},
                                       {"message", "message = x'00'"},
                                       {"created_at", "created_at = x'00'"}},
                                      [&] { repository.events(item.id); });
    store.expectColumnsCheckedInOrder("queue_items",
                                      {{"id", "id = 'not a uuid'"},
                                       {"bug_id", "bug_id = x'00'"},
                                       {"app_id", "app_id = 'junk'"},
                                       {"app_name", "app_name = x'00'"},
                                       {"bundle_id", "bundle_id = x'00'"},
                                       {"title", "title = x'00'"},
                                       {"bug_url", "bug_url = 'no link'"},
                                       {"queue_position", "queue_position = 'first'"},
                                       {"status", "status = 'Queued'"},
                                       {"priority", "priority = 'high'"},
                                       {"created_at", "created_at = x'00'"},
                                       {"added_at", "added_at = x'00'"}},
                                      [&] { repository.items(true); });
}

TEST_F(QueueRepositoryTest, AMissingColumnIsNamed) {
    repository.insert(makeItem("abcdef12", 0));
    // The column is dropped from the table, so the list read must name priority as missing.
    store.database->execute("ALTER TABLE queue_items DROP COLUMN priority");
    expectMissingColumn([&] { repository.items(true); }, "priority");
}
