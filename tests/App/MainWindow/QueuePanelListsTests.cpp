/*
 * Tests how QueuePanelLists sorts queue items into the visible queue, processed and in-review
 * lists, and how it decides each row's accessory and whether the row can be moved or removed. It
 * also tests how QueueMenus builds row and table menus from those lists, and how queueMoveForDrop
 * turns a drop into a move. A Panel holds the model state the lists read and builds fresh lists on
 * each call. Bugs get 36-character ids starting with eight copies of a letter, and queue items
 * keep only those eight.
 */
#include "App/Support/AppHarness.h"
#include "MainWindow/QueueMenus.h"
#include "MainWindow/QueueMove.h"
#include "MainWindow/QueuePanelLists.h"

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// The backend's ids are 36 characters; the queue keeps the first 8.
std::string fullID(char letter) {
    // For example, 'a' gives "aaaaaaaa-0000-4000-8000-000000000000", whose first eight characters
    // equal the bugID of an item made with item('a', ...).
    return std::string(8, letter) + "-0000-4000-8000-000000000000";
}

BKBugSummaryDTO summary(char letter, const std::string& status,
                        std::optional<std::string> prURL = std::nullopt) {
    BKBugSummaryDTO bug = AppHarness::bugSummary(fullID(letter), status);
    bug.title = std::string("Bug ") + letter;
    // A PR link alone is enough to put a bug's item in review, as bug 'c' shows in the first test.
    bug.prURL = std::move(prURL);
    return bug;
}

BugQueueItem item(char letter, QueueMode mode, QueueItemStatus status,
                  QueueItemGoalFlow flow = QueueItemGoalFlow::fixBug) {
    BugQueueItem made;
    // A fresh random id per call keeps two items for the same bug distinct, like the two 'e' and
    // two 'd' items below.
    made.id = Uuid::random();
    // Only the short form, so every lookup has to match it against the summaries' full ids.
    made.bugID = std::string(8, letter);
    made.title = std::string("Item ") + letter;
    made.queueMode = mode;
    made.status = status;
    made.goalFlow = flow;
    return made;
}

// Short names for the two modes keep the case tables readable.
constexpr auto automatic = QueueMode::automatic;
constexpr auto manual = QueueMode::manual;

// The model's state that the panel reads, with the lists derived from it.
struct Panel {
    std::vector<BugQueueItem> items;
    std::vector<BKBugSummaryDTO> bugs;
    std::optional<BKBugDetailResponse> detail;
    QueueMode mode = automatic;
    std::optional<Uuid> activeItem;
    // Full 36-character ids, though hasMergeConflicts is asked with short ones.
    std::set<std::string> conflicting;

    // Index and state are rebuilt from the fields on every call, so changes made since the last
    // call are seen. The state is kept in the Panel rather than as a temporary, since the lists
    // are built from it.
    QueuePanelLists lists() {
        index = BugShortIDIndex(bugs);
        state.emplace(QueuePanelState{items, bugs, index, detail, mode, activeItem, conflicting});
        return QueuePanelLists(*state);
    }

    // Derived from the fields above and filled only by lists().
    BugShortIDIndex index;
    std::optional<QueuePanelState> state;
};

// Reduces listed items to their short bug ids, so tests compare which bugs appear and in what
// order.
std::vector<std::string> shortIDs(const std::vector<const BugQueueItem*>& items) {
    std::vector<std::string> ids;
    for (const auto* each : items) {
        ids.push_back(each->bugID);
    }
    return ids;
}

std::vector<std::string> titles(const std::vector<QueueMenuEntry>& entries) {
    std::vector<std::string> shown;
    for (const auto& entry : entries) {
        // Renders each entry as text: "| " marks a separator before it and " (disabled)" a
        // disabled entry, so a whole menu compares as one vector.
        shown.push_back((entry.separatorBefore ? "| " : "") + entry.title +
                        (entry.enabled ? "" : " (disabled)"));
    }
    return shown;
}

BKBugDetailResponse detailOf(char letter, const std::string& status,
                             std::optional<std::string> prURL) {
    // Only the id, status and PR link are set, and the tests vary just these.
    BKBugDetailResponse detail;
    detail.bug.id = fullID(letter);
    detail.bug.status = status;
    detail.bug.prURL = std::move(prURL);
    return detail;
}

} // namespace

TEST(QueuePanelLists, EveryAutoItemIsListedInOnePlaceComparingShortAndFullIDs) {
    Panel panel;
    // The spellings of the in-review status vary in case, space and underscore; f's "IN_REVIEW"
    // still counts as in review below.
    panel.bugs = {summary('a', "open"),
                  summary('b', "in_review"),
                  summary('c', "open", "https://git.example.com/pr/3"),
                  summary('d', "In Review"),
                  summary('e', "investigate"),
                  summary('f', "IN_REVIEW"),
                  summary('g', "in_review")};
    // Traced from the assertions: running a is visible; b goes to review by its status and c by
    // its PR link. One d is visible and one is in review. Failed e and h, whose bug isn't loaded,
    // are processed. Manual items stay out of the auto lists.
    panel.items = {
        item('a', automatic, QueueItemStatus::running),
        item('b', automatic, QueueItemStatus::queued), // in review
        item('c', automatic, QueueItemStatus::queued), // has a PR
        item('d', automatic, QueueItemStatus::queued, QueueItemGoalFlow::addressReview),
        item('e', automatic, QueueItemStatus::failed),
        item('e', automatic, QueueItemStatus::completed), // nowhere
        item('d', automatic, QueueItemStatus::completed, QueueItemGoalFlow::addressReview),
        item('h', automatic, QueueItemStatus::awaitingUserInput), // bug not loaded
        item('i', manual, QueueItemStatus::queued),
        item('j', manual, QueueItemStatus::failed), // nowhere
        item('g', manual, QueueItemStatus::cancelled),
    };
    const QueuePanelLists lists = panel.lists();
    EXPECT_EQ(shortIDs(lists.visibleQueueItems()),
              (std::vector<std::string>{"aaaaaaaa", "dddddddd"}));
    EXPECT_EQ(shortIDs(lists.processedItems()), (std::vector<std::string>{"eeeeeeee", "hhhhhhhh"}));
    EXPECT_EQ(shortIDs(lists.inReviewItems()),
              (std::vector<std::string>{"bbbbbbbb", "cccccccc", "dddddddd"}));
    // In review on the backend and in no queue; a cancelled manual item of "g" counts.
    ASSERT_EQ(lists.serverReviewBugs().size(), 1u);
    // f is in review with no item; b and d have items, so they are left out.
    EXPECT_EQ(lists.serverReviewBugs()[0]->id, fullID('f'));

    EXPECT_EQ(lists.bugSummary(panel.items[0])->id, fullID('a'));
    EXPECT_EQ(lists.serverStatus(panel.items[0]), "open");
    // items[7] is h, whose bug has no summary, so the lookup gives null and the status nothing.
    EXPECT_EQ(lists.bugSummary(panel.items[7]), nullptr);
    EXPECT_EQ(lists.serverStatus(panel.items[7]), std::nullopt);

    // Switching the mode shows i, the one queued manual item; failed j and cancelled g stay
    // hidden, and no server review bugs are offered.
    panel.mode = manual;
    const QueuePanelLists manualLists = panel.lists();
    EXPECT_EQ(shortIDs(manualLists.visibleQueueItems()), (std::vector<std::string>{"iiiiiiii"}));
    EXPECT_TRUE(manualLists.serverReviewBugs().empty());
}

TEST(QueuePanelLists, TheShownDetailDecidesReviewForABugItNames) {
    Panel panel;
    panel.bugs = {summary('a', "open")};
    panel.items = {item('a', automatic, QueueItemStatus::queued),
                   item('k', automatic, QueueItemStatus::queued)};
    // a's summary says open, but the shown detail for a adds a PR link, which is enough to move a
    // into review; k, with neither summary nor detail, stays out.
    panel.detail = detailOf('a', "open", "https://git.example.com/pr/1");
    EXPECT_EQ(shortIDs(panel.lists().inReviewItems()), (std::vector<std::string>{"aaaaaaaa"}));

    // A bug missing from the list takes its status from the detail when that shows it.
    panel.detail = detailOf('k', "In_Review", std::nullopt);
    // With the detail now naming k, a falls back to its open summary and is visible again, while
    // k, read as "In_Review" from the detail, leaves the visible queue.
    const QueuePanelLists lists = panel.lists();
    EXPECT_EQ(shortIDs(lists.visibleQueueItems()), (std::vector<std::string>{"aaaaaaaa"}));
    EXPECT_EQ(lists.serverStatus(panel.items[1]), "In_Review");
}

TEST(QueuePanelLists, AccessoriesMovingAndRemovingFollowTheItemsState) {
    Panel panel;
    panel.bugs = {summary('b', "in_review")};
    panel.items = {item('a', automatic, QueueItemStatus::codexCompleted),
                   item('c', automatic, QueueItemStatus::queued),
                   item('d', automatic, QueueItemStatus::failed),
                   item('b', automatic, QueueItemStatus::queued),
                   item('m', manual, QueueItemStatus::queued)};
    // items[0] becomes the active session's item, and b's full id is marked as conflicting.
    panel.activeItem = panel.items[0].id;
    panel.conflicting = {fullID('b')};
    const QueuePanelLists lists = panel.lists();
    const auto& items = panel.items;
    // Traced: active, codexCompleted a gets the lock; queued c gets none; failed d and queued but
    // in-review b get the add button; manual m gets none.
    EXPECT_EQ(lists.accessory(items[0]), QueueRowAccessory::lock);
    EXPECT_EQ(lists.accessory(items[1]), QueueRowAccessory::none);
    EXPECT_EQ(lists.accessory(items[2]), QueueRowAccessory::addButton);
    EXPECT_EQ(lists.accessory(items[3]), QueueRowAccessory::addButton);
    EXPECT_EQ(lists.accessory(items[4]), QueueRowAccessory::none);
    EXPECT_FALSE(lists.canMove(items[0]));
    EXPECT_TRUE(lists.canMove(items[1]));
    EXPECT_FALSE(lists.canMove(items[2]));   // not in the table
    EXPECT_FALSE(lists.canRemove(items[0])); // the running session's item, though finishing
    EXPECT_TRUE(lists.canRemove(items[1]));
    // Asked with the short id and matched against the full ids in conflicting; c isn't listed
    // there.
    EXPECT_TRUE(lists.hasMergeConflicts("bbbbbbbb"));
    EXPECT_FALSE(lists.hasMergeConflicts("cccccccc"));
}

TEST(QueueMenus, EntriesAndTheirEnablingFollowTheItem) {
    Panel panel;
    panel.bugs = {summary('r', "in_review")};
    panel.items = {item('a', automatic, QueueItemStatus::running),
                   item('b', automatic, QueueItemStatus::queued),
                   item('c', automatic, QueueItemStatus::failed),
                   item('r', automatic, QueueItemStatus::queued),
                   item('m', manual, QueueItemStatus::startingCodex)};
    const QueuePanelLists lists = panel.lists();
    const auto& items = panel.items;

    // Only the failed c and the in-review r get "Add to" entries, and for them the table menu
    // leaves out Add to Manual Queue. The manual item starting up offers no Cancel, and its
    // entries name the auto queue.
    const struct {
        const BugQueueItem& item;
        std::vector<std::string> rowMenu;
        std::vector<std::string> tableMenu;
    } cases[] = {
        {items[0],
         {"Queue Next (disabled)", "Move to Manual Queue (disabled)", "Cancel",
          "| Remove from Queue (disabled)"},
         {"Queue Next (disabled)", "Move to Manual Queue (disabled)", "Cancel",
          "| Remove from Queue (disabled)"}},
        {items[1],
         {"Queue Next", "Move to Manual Queue", "Cancel", "| Remove from Queue"},
         {"Queue Next", "Move to Manual Queue", "Cancel", "| Remove from Queue"}},
        {items[2],
         {"Queue Next", "Add to Auto Queue", "Add to Manual Queue", "| Remove from Queue"},
         {"Queue Next", "Add to Auto Queue", "| Remove from Queue"}},
        {items[3], // in review, fixing the bug: not active
         {"Queue Next", "Add to Auto Queue", "Add to Manual Queue", "| Remove from Queue"},
         {"Queue Next", "Add to Auto Queue", "| Remove from Queue"}},
        {items[4],
         {"Queue Next in Auto (disabled)", "Move to Auto Queue (disabled)",
          "| Remove from Queue (disabled)"},
         {"Queue Next in Auto (disabled)", "Move to Auto Queue (disabled)",
          "| Remove from Queue (disabled)"}},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(titles(QueueMenus::rowMenu(each.item, lists)), each.rowMenu) << each.item.bugID;
        EXPECT_EQ(titles(QueueMenus::tableMenu(each.item, lists)), each.tableMenu)
            << each.item.bugID;
    }
    // Remove is marked destructive in the row menu only.
    EXPECT_TRUE(QueueMenus::rowMenu(items[1], lists).back().destructive);
    EXPECT_FALSE(QueueMenus::tableMenu(items[1], lists).back().destructive);
    // The server review menu takes no item and always offers all three ways to queue a bug.
    EXPECT_EQ(titles(QueueMenus::serverReviewMenu()),
              (std::vector<std::string>{"Queue Next", "Add to Auto Queue", "Add to Manual Queue"}));
}

TEST(QueueMove, DropsBecomeAMoveBeforeTheFollowerOrNothing) {
    const auto a = item('a', automatic, QueueItemStatus::queued);
    const auto b = item('b', automatic, QueueItemStatus::queued);
    const auto c = item('c', automatic, QueueItemStatus::queued);
    const auto d = item('d', automatic, QueueItemStatus::queued);
    // R is running, so in rab it stays first: drops at row 0 or 1 both land before A, and R itself
    // can't be moved.
    const auto r = item('r', automatic, QueueItemStatus::running);
    const std::vector<BugQueueItem> abcd = {a, b, c, d};
    const std::vector<BugQueueItem> rab = {r, a, b};
    // destination is the row the drop lands before. A move names the dragged item and the item it
    // goes before, with nullopt meaning the end, while no move means the order stays as it is.
    const struct {
        const char* name;
        const std::vector<BugQueueItem>& shown;
        std::set<std::size_t> sources;
        std::size_t destination;
        Uuid dragged;
        std::optional<QueueMove> move;
    } cases[] = {
        {"A between B and C", abcd, {0}, 2, a.id, QueueMove{a.id, c.id}},
        {"D above A", abcd, {3}, 0, d.id, QueueMove{d.id, a.id}},
        {"A below D", abcd, {0}, 4, a.id, QueueMove{a.id, std::nullopt}},
        {"B just above itself", abcd, {1}, 1, b.id, std::nullopt},
        {"B just below itself", abcd, {1}, 2, b.id, std::nullopt},
        {"beyond the end", abcd, {1}, 9, b.id, QueueMove{b.id, std::nullopt}},
        {"B above the running R", rab, {2}, 0, b.id, QueueMove{b.id, a.id}},
        {"B to the gap after R", rab, {2}, 1, b.id, QueueMove{b.id, a.id}},
        {"the running R", rab, {0}, 3, r.id, std::nullopt},
        {"a row that now holds another item", abcd, {0}, 3, d.id, std::nullopt},
        {"an item not listed", abcd, {2}, 0, Uuid::random(), std::nullopt},
        {"two rows", abcd, {0, 1}, 3, a.id, std::nullopt},
        {"no row", abcd, {}, 3, a.id, std::nullopt},
        {"a row beyond the list", abcd, {7}, 0, a.id, std::nullopt},
    };
    // A drop gives no move unless there is exactly one source row, within the list and holding the
    // dragged item; a drop just above or below the dragged item itself changes nothing.
    for (const auto& each : cases) {
        EXPECT_EQ(queueMoveForDrop(each.shown, each.sources, each.destination, each.dragged),
                  each.move)
            << each.name;
    }
}
