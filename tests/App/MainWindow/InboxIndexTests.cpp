/*
 * Tests InboxIndex over fixed summaries and queue items. inboxBugs gives the indices of the bugs
 * listed for an optional app filter and a search text, and openBugCount counts open bugs overall
 * or for one app. The cases show the rules. Status "open" matches in any case but not after a
 * leading blank. Search is trimmed and case-blind over title, description and app name. A queue
 * item of any status that holds a bug's eight-character short id removes the bug from the list,
 * whatever the id's case or leading blanks.
 */
#include "App/Support/AppHarness.h"
#include "MainWindow/InboxIndex.h"

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// testAppID is the harness's app. bug() names it "Notes" and any other app "Maps".
const Uuid notes = *Uuid::parse(testAppID);
const Uuid maps = *Uuid::parse("11111111-2222-4333-8444-000000000002");

BKBugSummaryDTO bug(const std::string& id, const std::string& status, const Uuid& app,
                    const std::string& title, std::optional<std::string> description = {}) {
    // Starts from the harness's summary for the id and status, then sets the app, the app's name,
    // the title and the optional description.
    BKBugSummaryDTO made = AppHarness::bugSummary(id, status);
    made.appID = app;
    made.appName = app == notes ? "Notes" : "Maps";
    made.title = title;
    made.description = std::move(description);
    return made;
}

// A queue item with a random id whose bugID holds the given short id.
BugQueueItem queued(const std::string& shortID, QueueItemStatus status) {
    BugQueueItem item;
    item.id = Uuid::random();
    item.bugID = shortID;
    item.status = status;
    return item;
}

// Ids as the test backend gives them: 36 characters, upper and lower case.
const std::vector<BKBugSummaryDTO> bugs = {
    bug("3F2A9C1E-77B0-4C4E-9D1A-0B6E2F4C8A11", "open", notes, "Crash on launch",
        "Happens after the update"),
    bug("7c1d0e2f-0000-4000-8000-000000000002", "OPEN", maps, "Map tiles blank"),
    bug("aaaaaaaa-0000-4000-8000-000000000003", "investigate", notes, "Slow sync"),
    bug("bbbbbbbb-0000-4000-8000-000000000004", "in_review", maps, "Pin misplaced"),
    bug("cccccccc-0000-4000-8000-000000000005", " open", notes, "Leading blank"),
    bug("dddddddd-0000-4000-8000-000000000006", "Open", notes, "Queued and done"),
    bug("eeeeeeee-0000-4000-8000-000000000007", "open", maps, "<b>x</b> in title"),
};

// Queue items keep the short id; one of them is long finished.
const std::vector<BugQueueItem> queue = {queued("dddddddd", QueueItemStatus::completed)};

std::vector<std::string> titles(const InboxIndex& index, const std::optional<Uuid>& app,
                                const QString& search) {
    std::vector<std::string> listed;
    // The indices point into `bugs`, the vector the index was built from, so they map straight
    // back to titles.
    for (const std::size_t at : index.inboxBugs(app, search)) {
        listed.push_back(bugs[at].title);
    }
    return listed;
}

} // namespace

TEST(InboxIndex, ListsOpenUnqueuedBugsOfTheAppThatMatchTheSearch) {
    const InboxIndex index(bugs, queue);
    const struct {
        std::optional<Uuid> app;
        const char* search;
        std::vector<std::string> titles;
    } cases[] = {
        {{}, "", {"Crash on launch", "Map tiles blank", "<b>x</b> in title"}},
        {{}, "  \n ", {"Crash on launch", "Map tiles blank", "<b>x</b> in title"}},
        {notes, "", {"Crash on launch"}},
        {maps, "", {"Map tiles blank", "<b>x</b> in title"}},
        {{}, " CRASH ", {"Crash on launch"}},
        {{}, "after the UPDATE", {"Crash on launch"}},          // the description
        {{}, "maps", {"Map tiles blank", "<b>x</b> in title"}}, // the app name
        {{}, "<b>", {"<b>x</b> in title"}},
        {{}, "nothing like it", {}},
        {*Uuid::parse("99999999-0000-4000-8000-000000000000"), "", {}}, // a filter of no app
    };
    for (const auto& each : cases) {
        EXPECT_EQ(titles(index, each.app, QString::fromUtf8(each.search)), each.titles)
            << '"' << each.search << '"';
    }
}

TEST(InboxIndex, ABugWithAQueueItemUnderItsShortIDLeavesTheInbox) {
    const std::vector<BugQueueItem> more = {
        queued("3f2a9c1e", QueueItemStatus::queued),
        queued(" 7C1D0E2F", QueueItemStatus::cancelled),
    };
    // With this queue, "dddddddd" is no longer queued, so "Queued and done" (status "Open")
    // returns. The uppercase, blank-led " 7C1D0E2F" still removes "Map tiles blank", and
    // "3f2a9c1e" removes "Crash on launch".
    EXPECT_EQ(titles(InboxIndex(bugs, more), {}, ""),
              (std::vector<std::string>{"Queued and done", "<b>x</b> in title"}));
}

TEST(InboxIndex, CountsOpenBugsOfAllAppsAndOfOne) {
    const InboxIndex index(bugs, queue);
    EXPECT_EQ(index.openBugCount(), 4); // queued ones count; " open" does not
    // Notes counts "Crash on launch" and "Queued and done". Maps counts "Map tiles blank" and
    // "<b>x</b> in title".
    EXPECT_EQ(index.openBugCount(notes), 2);
    EXPECT_EQ(index.openBugCount(maps), 2);
    EXPECT_EQ(index.openBugCount(*Uuid::parse("99999999-0000-4000-8000-000000000000")), 0);

    const InboxIndex four({bug("1", "open", notes, "a"), bug("2", "Open", notes, "b"),
                           bug("3", "investigate", notes, "c"), bug("4", "in_review", notes, "d")},
                          {});
    // Of the four, only "open" and "Open" count.
    EXPECT_EQ(four.openBugCount(), 2);
    // A default-built index counts zero.
    EXPECT_EQ(InboxIndex().openBugCount(), 0);
}
