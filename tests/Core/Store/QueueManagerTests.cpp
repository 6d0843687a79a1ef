/*
 * Tests QueueManager against a real migrated database: turning bug summaries into queue items,
 * refusing or deduplicating bug ids, ordering items around ones that are reorder-locked, and
 * moving items through cancel, remove, retry, queue moves and session status marks. The fixture
 * builds the queue and mapping repositories over one MigratedDatabase and registers a mapping only
 * for the `mapped` bundle in SetUp. The manager is given a clock that advances the fixture's `now`
 * by one second on each call, so every timestamp it stores can be predicted. Each result is
 * checked through the manager's return value and also by reading the row and its events back from
 * the repository.
 */
#include "Backend/WireRecords.h"
#include "Store/Database.h"
#include "Store/QueueManager.h"
#include "Support/MigratedDatabase.h"

#include <functional>
#include <gtest/gtest.h>
#include <thread>

using namespace ostrel;

namespace {

// Only this bundle gets a mapping in SetUp; an automatic item for `unmapped` is stored as waiting
// for a mapping instead of queued.
constexpr const char* mapped = "com.example.shop";
constexpr const char* unmapped = "com.example.unmapped";

// Used only with fixed, well-formed ISO 8601 literals, so the parse result is dereferenced
// directly.
TimePoint at(const char* text) {
    return *iso8601::parse(text);
}

// Only the id, bundle and status vary; the creation time, app id and app name are fixed so tests
// can compare them exactly.
BKBugSummaryDTO bug(const std::string& id, const std::string& bundleID = mapped,
                    const std::string& status = "open") {
    BKBugSummaryDTO bug;
    bug.id = id;
    bug.title = "Bug " + id;
    bug.status = status;
    bug.createdAt = at("2026-02-01T08:00:00.000Z");
    bug.appID = *Uuid::parse("00000000-0000-4000-8000-0000000000AA");
    bug.bundleID = bundleID;
    bug.appName = "Shop";
    return bug;
}

class QueueManagerTest : public ::testing::Test {
protected:
    // Declared before the repositories so that it is built first; their initialisers read
    // store.database.
    ostrel::testing::MigratedDatabase store;
    QueueRepository queue{store.database};
    MappingRepository mappings{store.database};
    // The clock adds a second before it returns, so the first stamp is 14:05:10.123, as
    // EnqueueBuildsTheItemFromTheBug expects for addedAt.
    TimePoint now = at("2026-03-01T14:05:09.123Z");
    QueueManager manager{queue, mappings, "https://bugs.example.com/api/", [this] {
                             now += std::chrono::seconds(1);
                             return now;
                         }};

    // Runs before each test, so every item for `mapped` finds a repository mapping from the start.
    void SetUp() override {
        mappings.upsert(
            {mapped, std::nullopt, "Shop", "/src/shop", std::nullopt, "main", "default"});
    }

    // Defaults to the automatic queue and the mapped bundle, which is the ordinary case of a
    // queued item.
    BugQueueItem add(const std::string& id, QueueMode mode = QueueMode::automatic,
                     const std::string& bundleID = mapped) {
        return manager.enqueue(bug(id, bundleID), mode);
    }

    // Reads the row fresh by item id, so a test sees what was written and not the manager's
    // returned copy; the row must exist.
    BugQueueItem stored(const BugQueueItem& item) { return *queue.item(item.id); }

    std::size_t eventCount(const BugQueueItem& item) { return queue.events(item.id).size(); }

    // Gives "kind: message" of the newest event, or "none" when the item has no events.
    std::string lastEvent(const BugQueueItem& item) {
        const auto events = queue.events(item.id);
        return events.empty() ? "none" : events.back().kind + ": " + events.back().message;
    }

    // The bug ids of the active items of a queue, in order.
    std::string order(QueueMode mode) {
        std::string text;
        for (const auto& item : queue.items(false, mode)) {
            // Each entry is "bugID@position " with a trailing blank, e.g. "aaaa0001@0 bbbb0002@1
            // "; items(false, mode) leaves out finished items.
            text += item.bugID + "@" + std::to_string(item.queuePosition) + " ";
        }
        return text;
    }
};

} // namespace

TEST_F(QueueManagerTest, EnqueueBuildsTheItemFromTheBug) {
    // The id is trimmed, lower-cased and cut to eight characters: "  ABCDEF1234-5678\n" becomes
    // "abcdef12", while the shorter "AbC" below stays "abc".
    const auto item = manager.enqueue(bug("  ABCDEF1234-5678\n"), QueueMode::automatic);
    EXPECT_EQ(item.bugID, "abcdef12");
    // The link is the base followed by "v1/bugs/view/" and the normalised bug id.
    EXPECT_EQ(item.bugURL, "https://bugs.example.com/api/v1/bugs/view/abcdef12");
    EXPECT_EQ(item.createdAt, at("2026-02-01T08:00:00.000Z"));
    EXPECT_EQ(item.addedAt, at("2026-03-01T14:05:10.123Z"));
    EXPECT_EQ(item.status, QueueItemStatus::queued);
    EXPECT_EQ(item.queuePosition, 0);
    EXPECT_EQ(stored(item), item);
    EXPECT_EQ(add("AbC").bugID, "abc");

    // One slash joins base and path whether the base ends in none, one or several, and a slash in
    // the id is percent-encoded so the link stays under /view/.
    const struct {
        const char* base;
        const char* bugID;
        const char* link;
    } links[] = {
        {"https://bugs.example.com", "link0001", "https://bugs.example.com/v1/bugs/view/link0001"},
        {"https://bugs.example.com/", "link0002", "https://bugs.example.com/v1/bugs/view/link0002"},
        {"https://h.example/p//", "link0003", "https://h.example/p/v1/bugs/view/link0003"},
        {"https://h.example", "a/../b", "https://h.example/v1/bugs/view/a%2f..%2fb"},
    };
    for (const auto& c : links) {
        // Each case builds its own manager on the shared repositories and enqueues in manual mode.
        QueueManager other(queue, mappings, c.base);
        EXPECT_EQ(other.enqueue(bug(c.bugID), QueueMode::manual).bugURL, c.link) << c.base;
    }
    // A base without a scheme is refused when the manager is built, not when a link is made.
    EXPECT_THROW(QueueManager(queue, mappings, "bugs.example.com"), std::invalid_argument);
}

// Such an id would store a link that opens another page (".." climbs out of "/view/").
TEST_F(QueueManagerTest, BugIDsThatNameNoPageAreRefused) {
    // Empty, blank, "." and ".." are refused after trimming; the message quotes the id as given,
    // untrimmed.
    for (const char* id : {"", "  \n", ".", "..", " .. "}) {
        SCOPED_TRACE(id);
        try {
            add(id);
            ADD_FAILURE() << "queued";
        } catch (const std::invalid_argument& error) {
            EXPECT_EQ(error.what(), "The bug id \"" + std::string(id) +
                                        "\" cannot be queued: it does not name a bug page.");
        }
    }
    // items(true) also lists finished rows, so this proves that no refused id left a row of any
    // status.
    EXPECT_TRUE(queue.items(true).empty());
    // Three dots name no directory step, so the id is accepted and used in the link as it stands.
    EXPECT_EQ(add("...").bugURL, "https://bugs.example.com/api/v1/bugs/view/...");
}

TEST_F(QueueManagerTest, StatusAndMessageOfANewItem) {
    EXPECT_EQ(lastEvent(add("aaaa0001")), "enqueued: Added to queue.");
    const auto waiting = add("bbbb0002", QueueMode::automatic, unmapped);
    EXPECT_EQ(waiting.status, QueueItemStatus::waitingForMapping);
    EXPECT_EQ(lastEvent(waiting), "enqueued: Added to queue while waiting for repository mapping.");
    const auto manual = add("cccc0003", QueueMode::manual, unmapped);
    EXPECT_EQ(manual.status, QueueItemStatus::queued);
    EXPECT_EQ(lastEvent(manual), "enqueued: Added to manual queue.");
}

// Status matching ignores case and treats a space like an underscore but does not trim, so
// "in_review " gives fixBug; a pull request link alone gives addressReview.
TEST(QueueManagerGoalFlow, ReviewStatusOrPullRequestGivesAddressReview) {
    const struct {
        const char* status;
        bool pullRequest;
        QueueItemGoalFlow flow;
    } cases[] = {
        {"in_review", false, QueueItemGoalFlow::addressReview},
        {"In Review", false, QueueItemGoalFlow::addressReview},
        {"IN_REVIEW", false, QueueItemGoalFlow::addressReview},
        {"in_review ", false, QueueItemGoalFlow::fixBug},
        {"open", true, QueueItemGoalFlow::addressReview},
        {"open", false, QueueItemGoalFlow::fixBug},
    };
    for (const auto& c : cases) {
        auto b = bug("x", mapped, c.status);
        if (c.pullRequest) {
            b.prURL = "https://git.example.com/pr/1";
        }
        EXPECT_EQ(QueueManager::goalFlow(b), c.flow) << c.status;
    }
}

TEST_F(QueueManagerTest, EnqueueOfAKnownBug) {
    const auto item = add("aaaa0001");
    // The same bug under another spelling returns the stored item unchanged and writes no second
    // event.
    EXPECT_EQ(add("AAAA0001-more"), item);
    EXPECT_EQ(eventCount(item), 1u);

    // Enqueueing a known bug in the other mode moves it rather than adding a row.
    const auto moved = add("aaaa0001", QueueMode::manual);
    EXPECT_EQ(moved.queueMode, QueueMode::manual);
    EXPECT_EQ(lastEvent(item), "queueModeChanged: Moved to manual queue.");

    manager.cancel(item.id);
    // Enqueueing a cancelled bug puts it back as queued in the asked mode and keeps the stored
    // title.
    const auto retried = add("aaaa0001", QueueMode::automatic);
    EXPECT_EQ(retried.status, QueueItemStatus::queued);
    EXPECT_EQ(retried.queueMode, QueueMode::automatic);
    EXPECT_EQ(lastEvent(item), "retried: Queued for retry.");
    EXPECT_EQ(retried.title, item.title);
}

TEST_F(QueueManagerTest, AnInsertThatStoredNothingReturnsTheRowThatIsStored) {
    // Another writer stores the bug between the manager's look-up and its insert.
    store.database->execute(
        "CREATE TEMP TRIGGER other_writer BEFORE INSERT ON queue_items WHEN new.bug_id = "
        "'race0001' AND new.title <> 'theirs' BEGIN INSERT INTO queue_items (id, bug_id, app_id, "
        "app_name, bundle_id, title, bug_url, queue_position, status, created_at, added_at) "
        "VALUES ('3F2504E0-4F89-11D3-9A0C-0305E82C3301', 'race0001', "
        "'00000000-0000-4000-8000-0000000000AA', 'Shop', 'com.example.shop', 'theirs', "
        "'https://x.example/b', 4, 'queued', 'c', 'd'); END");
    const auto item = add("race0001");
    // The manager returns the row the other writer stored, and since its own insert stored nothing
    // it writes no enqueue event.
    EXPECT_EQ(item.title, "theirs");
    EXPECT_EQ(item.id.toString(), "3F2504E0-4F89-11D3-9A0C-0305E82C3301");
    EXPECT_EQ(eventCount(item), 0u);
}

TEST_F(QueueManagerTest, ConcurrentEnqueuesOfOneBugMakeOneItem) {
    std::vector<BugQueueItem> results(8);
    std::vector<std::thread> threads;
    for (auto& result : results) {
        // Eight threads enqueue the same bug at once; each result slot is written by one thread
        // only.
        threads.emplace_back([&] { result = add("samebug1"); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    for (const auto& result : results) {
        EXPECT_EQ(result.id, results.front().id);
    }
    EXPECT_EQ(queue.items(true).size(), 1u);
    // Exactly one row and one enqueue event, whichever thread won the insert.
    EXPECT_EQ(eventCount(results.front()), 1u);
}

TEST_F(QueueManagerTest, ReorderAndQueueNextStayBehindLockedItems) {
    const auto a = add("aaaa0001");
    const auto b = add("bbbb0002");
    const auto c = add("cccc0003");
    const auto other = add("manual01", QueueMode::manual);
    // A running item is reorder-locked: it keeps position 0, and moves of other items land behind
    // it.
    manager.markRunning(a.id, Uuid::random());

    // Asking to go before the locked item puts c at position 1, the first place after the locked
    // items.
    manager.reorder(c.id, a.id);
    EXPECT_EQ(order(QueueMode::automatic), "aaaa0001@0 cccc0003@1 bbbb0002@2 ");
    EXPECT_EQ(lastEvent(c), "reordered: Moved queue item to position 1.");
    // No target moves the item to the end of its queue.
    manager.reorder(c.id, std::nullopt);
    EXPECT_EQ(order(QueueMode::automatic), "aaaa0001@0 bbbb0002@1 cccc0003@2 ");
    manager.queueNext(c.id);
    EXPECT_EQ(order(QueueMode::automatic), "aaaa0001@0 cccc0003@1 bbbb0002@2 ");
    EXPECT_EQ(lastEvent(c), "queuedNext: Moved queue item next.");
    for (const auto& before : {other.id, c.id}) {
        // A target in the other queue sends c to the end, and naming c itself then leaves it at
        // the end.
        manager.reorder(c.id, before);
        EXPECT_EQ(order(QueueMode::automatic), "aaaa0001@0 bbbb0002@1 cccc0003@2 ");
    }

    const auto events = eventCount(a);
    manager.reorder(a.id, std::nullopt);
    manager.queueNext(a.id);
    // Reorder and queueNext of a locked item change nothing and log nothing.
    EXPECT_EQ(eventCount(a), events);
    manager.cancel(b.id);
    // Reordering a cancelled item does nothing, so its last event is still the cancel.
    manager.reorder(b.id, std::nullopt);
    EXPECT_EQ(lastEvent(b), "cancelled: Cancelled by user.");

    manager.reorder(other.id, std::nullopt);
    // The manual queue holds only this item, so moving it to the end gives position 0.
    EXPECT_EQ(lastEvent(other), "reordered: Moved queue item to position 0.");
}

TEST_F(QueueManagerTest, CancelAndRemove) {
    const auto a = add("aaaa0001");
    const auto b = add("bbbb0002");
    const auto c = add("cccc0003");
    // Cancel sets the status and cancellation time, and the remaining active items close the gap
    // from 0.
    manager.cancel(a.id);
    EXPECT_EQ(stored(a).status, QueueItemStatus::cancelled);
    EXPECT_EQ(stored(a).cancelledAt.has_value(), true);
    EXPECT_EQ(order(QueueMode::automatic), "bbbb0002@0 cccc0003@1 ");

    manager.markRunning(b.id, Uuid::random());
    // A running item is not removed; remove returns nullopt and the row stays.
    EXPECT_EQ(manager.remove(b.id), std::nullopt);
    manager.markCodexCompleted(b.id, Uuid::random());
    // removeImplementedReviewItem refuses the codexCompleted item, although plain remove then
    // deletes it.
    EXPECT_EQ(manager.removeImplementedReviewItem("bbbb0002"), std::nullopt);
    EXPECT_EQ(manager.remove(b.id)->id, b.id);
    EXPECT_EQ(queue.item(b.id), std::nullopt);
    EXPECT_EQ(order(QueueMode::automatic), "cccc0003@0 ");
    // The bug id is normalised here too, so " CCCC0003-0000 " finds cccc0003; its events go with
    // the removed row.
    EXPECT_EQ(manager.removeImplementedReviewItem(" CCCC0003-0000 ")->id, c.id);
    EXPECT_EQ(manager.remove(Uuid::random()), std::nullopt);
    EXPECT_TRUE(queue.events(c.id).empty());
}

TEST_F(QueueManagerTest, RetryPutsTheItemBackClean) {
    const auto first = add("manual01", QueueMode::manual);
    const auto item = add("manual02", QueueMode::manual);
    add("manual03", QueueMode::manual);
    const auto codex = Uuid::random();
    // The agent session is recorded before the item starts and fails, to show that retry keeps it.
    manager.setCodexSession(item.id, codex, false);
    manager.markStarting(item.id, Uuid::random());
    manager.markFailed(item.id, "boom");
    // Retry clears error, start and completion times, sets the asked goal flow, and appends the
    // item after manual01@0 and manual03@1, so it lands at 2.
    auto retried = *manager.retry(item.id, QueueItemGoalFlow::addressReview);
    EXPECT_EQ(retried.status, QueueItemStatus::queued);
    EXPECT_EQ(retried.queuePosition, 2);
    EXPECT_EQ(retried.goalFlow, QueueItemGoalFlow::addressReview);
    EXPECT_EQ(retried.errorMessage, std::nullopt);
    EXPECT_EQ(retried.startedAt, std::nullopt);
    EXPECT_EQ(retried.completedAt, std::nullopt);
    EXPECT_EQ(retried.codexSessionID, codex);

    // Retrying an item that is still queued keeps its position 0.
    EXPECT_EQ(manager.retry(first.id, QueueItemGoalFlow::fixBug)->queuePosition, 0);
    // Retry with another mode moves the item to that queue, and the manual queue closes the gap.
    retried = *manager.retry(first.id, QueueItemGoalFlow::fixBug, QueueMode::automatic);
    EXPECT_EQ(retried.queueMode, QueueMode::automatic);
    EXPECT_EQ(order(QueueMode::manual), "manual03@0 manual02@1 ");

    const auto waiting = add("wait0001", QueueMode::manual, unmapped);
    manager.markFailed(waiting.id, "x");
    // An item for an unmapped bundle retried into the automatic queue waits for a mapping instead
    // of being queued.
    EXPECT_EQ(manager.retry(waiting.id, QueueItemGoalFlow::fixBug, QueueMode::automatic)->status,
              QueueItemStatus::waitingForMapping);
    EXPECT_EQ(manager.retry(Uuid::random(), QueueItemGoalFlow::fixBug), std::nullopt);
}

TEST_F(QueueManagerTest, MoveBetweenQueues) {
    const auto item = add("aaaa0001");
    // Moving to the queue the item is already in returns it unchanged and logs nothing.
    EXPECT_EQ(manager.move(item.id, QueueMode::automatic), item);
    EXPECT_EQ(eventCount(item), 1u);
    // A goal flow change alone is still logged as a queue mode change, naming the current queue.
    const auto flowOnly =
        *manager.move(item.id, QueueMode::automatic, QueueItemGoalFlow::addressReview);
    EXPECT_EQ(flowOnly.goalFlow, QueueItemGoalFlow::addressReview);
    EXPECT_EQ(lastEvent(item), "queueModeChanged: Moved to auto queue.");

    manager.markRunning(item.id, Uuid::random());
    const auto running = stored(item);
    // A running item is not moved; the stored row is returned as it was.
    EXPECT_EQ(manager.move(item.id, QueueMode::manual), running);

    const auto waiting = add("wait0001", QueueMode::automatic, unmapped);
    add("manual01", QueueMode::manual);
    // A waiting item moved to manual becomes queued, behind manual01 at position 1.
    const auto moved = *manager.move(waiting.id, QueueMode::manual);
    EXPECT_EQ(moved.status, QueueItemStatus::queued);
    EXPECT_EQ(moved.queuePosition, 1);

    manager.cancel(moved.id);
    const auto events = eventCount(moved);
    // Moving a cancelled item retries it in one event, and with no mapping it waits again.
    EXPECT_EQ(manager.move(moved.id, QueueMode::automatic)->status,
              QueueItemStatus::waitingForMapping);
    EXPECT_EQ(eventCount(moved), events + 1);
    EXPECT_EQ(lastEvent(moved), "retried: Queued for retry.");
    EXPECT_EQ(manager.move(Uuid::random(), QueueMode::manual), std::nullopt);
}

TEST_F(QueueManagerTest, SessionMarks) {
    const auto first = add("aaaa0001");
    const auto item = add("bbbb0002");
    add("cccc0003");
    const auto session = Uuid::random();
    // Starting keeps the item's place (1) because startingCodex is reorder-locked.
    manager.markStarting(item.id, session);
    auto read = stored(item);
    EXPECT_EQ(read.status, QueueItemStatus::startingCodex);
    EXPECT_EQ(read.activeSessionID, session);
    EXPECT_EQ(read.queuePosition, 1);
    const auto started = read.startedAt;
    ASSERT_TRUE(started);
    manager.markRunning(item.id, session);
    // markRunning with the same session keeps the first start time.
    EXPECT_EQ(stored(item).startedAt, started);
    // The session passed here differs from the active one, yet the active id stays and the event
    // carries the stored session.
    manager.markCodexCompleted(item.id, Uuid::random());
    EXPECT_EQ(stored(item).activeSessionID, session);
    EXPECT_EQ(queue.events(item.id).back().sessionID, session);
    // markRunning moves a codexCompleted item back to running.
    manager.markRunning(item.id, session);
    EXPECT_EQ(stored(item).status, QueueItemStatus::running);

    // markRunning also applies to a queued item that was never started and sets its start time.
    manager.markRunning(first.id, session);
    EXPECT_TRUE(stored(first).startedAt);
    // Completion clears the active session, sets completedAt and logs without a session; the item
    // leaves the active queue, so the others close up.
    manager.markCompleted(first.id, Uuid::random());
    read = stored(first);
    EXPECT_EQ(read.activeSessionID, std::nullopt);
    EXPECT_TRUE(read.completedAt);
    EXPECT_EQ(queue.events(first.id).back().sessionID, std::nullopt);
    EXPECT_EQ(order(QueueMode::automatic), "bbbb0002@0 cccc0003@1 ");

    const auto events = eventCount(first);
    manager.markStarting(first.id, session);
    // Neither mark changes a completed item or logs anything, and markStarting of an unknown id
    // does not throw.
    manager.markResumable(first.id);
    EXPECT_EQ(eventCount(first), events);
    manager.markStarting(Uuid::random(), session);

    // The failure text becomes both the stored error and the event message.
    manager.markFailed(item.id, "Idle timeout elapsed before completion.");
    EXPECT_EQ(stored(item).errorMessage, "Idle timeout elapsed before completion.");
    EXPECT_EQ(lastEvent(item), "failed: Idle timeout elapsed before completion.");
}

// A start marks the item it chose; whatever happened to the item meanwhile stands.
TEST_F(QueueManagerTest, OnlyAQueuedItemIsMarkedStarting) {
    // Each case changes a fresh item before the start; bundleID lets the last case create the item
    // already waiting.
    struct Meanwhile {
        std::string name;
        std::function<void(const Uuid&)> change;
        const char* bundleID = mapped;
    };
    const std::vector<Meanwhile> cases = {
        {"cancelled",
         [&](const Uuid& id) {
             manager.cancel(id);
         }},
        {"failed",
         [&](const Uuid& id) {
             manager.markFailed(id, "x");
         }},
        {"started by another start",
         [&](const Uuid& id) {
             manager.markStarting(id, Uuid::random());
         }},
        {"running",
         [&](const Uuid& id) {
             manager.markRunning(id, Uuid::random());
         }},
        {"removed",
         [&](const Uuid& id) {
             manager.remove(id);
         }},
        {"waiting for a mapping", [](const Uuid&) {}, unmapped},
    };
    int number = 0;
    for (const Meanwhile& c : cases) {
        // Ids run case0001 to case0006, each eight characters so normalisation leaves them as they
        // are.
        const auto item =
            add("case000" + std::to_string(++number), QueueMode::automatic, c.bundleID);
        c.change(item.id);
        const auto before = queue.item(item.id);
        const auto events = eventCount(item);
        // markStarting returns false and leaves both row and events untouched unless the item is
        // still queued.
        EXPECT_FALSE(manager.markStarting(item.id, Uuid::random())) << c.name;
        EXPECT_EQ(queue.item(item.id), before) << c.name;
        EXPECT_EQ(eventCount(item), events) << c.name;
    }
    const auto queued = add("queued01");
    const auto session = Uuid::random();
    // On a queued item it returns true and stores the given session as active.
    EXPECT_TRUE(manager.markStarting(queued.id, session));
    EXPECT_EQ(stored(queued).status, QueueItemStatus::startingCodex);
    EXPECT_EQ(stored(queued).activeSessionID, session);
    EXPECT_EQ(lastEvent(queued), "startingCodex: Starting Codex session.");
}

TEST_F(QueueManagerTest, ResumableKeepsTheAgentSessionAndThePlace) {
    const auto codex = Uuid::random();
    const auto automatic = add("aaaa0001");
    add("bbbb0002");
    const auto manual = add("manual01", QueueMode::manual);
    for (const auto& item : {automatic, manual}) {
        manager.setCodexSession(item.id, codex, false);
        manager.markStarting(item.id, Uuid::random());
    }
    // The mapping is removed after the start, so the resumed items find none.
    mappings.remove(mapped);
    manager.markResumable(automatic.id);
    manager.markResumable(manual.id);
    const auto read = stored(automatic);
    // The automatic item waits for a mapping but keeps the agent session, start time and position
    // 0; only the active session is cleared.
    EXPECT_EQ(read.status, QueueItemStatus::waitingForMapping);
    EXPECT_EQ(read.codexSessionID, codex);
    EXPECT_EQ(read.activeSessionID, std::nullopt);
    EXPECT_TRUE(read.startedAt);
    EXPECT_EQ(read.queuePosition, 0);
    // The manual item becomes queued again even without a mapping.
    EXPECT_EQ(stored(manual).status, QueueItemStatus::queued);
}

TEST_F(QueueManagerTest, AgentSessionIsRecordedOnAnyItem) {
    const auto item = add("aaaa0001");
    // The item has failed, so this shows the agent session is recorded whatever the status.
    manager.markFailed(item.id, "x");
    const auto codex = Uuid::random();
    manager.setCodexSession(item.id, codex, false);
    EXPECT_EQ(stored(item).codexSessionID, codex);
    // The event metadata is a JSON object holding the session id under codex_session_id.
    EXPECT_EQ(queue.events(item.id).back().metadataJSON,
              "{\"codex_session_id\":\"" + codex.toString() + "\"}");
    const auto events = eventCount(item);
    manager.setCodexSession(item.id, codex, false);
    manager.setCodexSession(item.id, codex, true);
    // Recording the same id again writes no event whichever flag is passed.
    EXPECT_EQ(eventCount(item), events);
    manager.setCodexSession(item.id, Uuid::random(), false);
    // With the flag false a different id does not replace the recorded one; an unknown item id
    // does not throw.
    EXPECT_EQ(stored(item).codexSessionID, codex);
    manager.setCodexSession(Uuid::random(), codex, true);
}
