/*
 * Tests the app model's queue operations against a recorded golden text, plus three direct checks.
 * Each golden case builds a fresh Scene, runs its arrange step, clears the backend's recorded
 * requests, runs its act as a task to completion, and appends the Scene's listing under the case
 * name. The whole text is compared with the golden file, and the file is rewritten first when
 * OSTREL_UPDATE_GOLDEN is set. The other tests cover the in-review check, operations when the
 * store cannot be opened, and a drag reorder that shows at once and is rolled back when saving
 * fails.
 */
#include "App/Support/AppHarness.h"
#include "Backend/BugID.h"
#include "Store/Database.h"
#include "Support/GitSandbox.h" // readFile

#include <algorithm>
#include <functional>
#include <sstream>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Scene seeds this bug as in_review, with the latest of the three timestamps.
const std::string reviewBugID = newerBugID; // in review, shown in the detail after launch
// Its first eight characters, 5b6c7d8e, are the short form the in-review test asks about.
const std::string otherBugID = "5b6c7d8e-0000-4000-8000-000000000003";

// One case's world: a model signed in on three bugs (two open, one in review) with its
// store open and no repository mapping.
class Scene {
public:
    // Bugs are seeded and credentials stored before the model is made, so bootstrap signs in and
    // sees all three bugs. The requests bootstrap sent are cleared afterwards, so a listing shows
    // only what a case caused.
    Scene() {
        harness.seedBugs({bugJSON(olderBugID, "open", "2026-03-01T10:00:00Z"),
                          bugJSON(otherBugID, "open", "2026-03-02T10:00:00Z"),
                          bugJSON(reviewBugID, "in_review", "2026-03-03T10:00:00Z")});
        harness.storeCredentials();
        model = harness.makeModel();
        runTask(*model, [&] { return model->bootstrap(); });
        harness.backend.clearRequests();
    }

    // A stored item of the bug (short id), at the end of its queue; the model reloads.
    Uuid store(const std::string& bugID, QueueMode mode, QueueItemStatus status,
               QueueItemGoalFlow flow = QueueItemGoalFlow::fixBug) {
        // Inserts straight into the repository, without going through any model operation, so a
        // case can start from any status, mode or flow. reloadLocalState is then awaited so the
        // model's in-memory queue matches the store before the act runs.
        QueueRepository repository(model->database());
        BugQueueItem item;
        item.id = Uuid::random();
        // Short ids such as "11111111" and full ids are stored in one normalized form, which is
        // also the form that id() and listing() compare and print.
        item.bugID = BugID::normalized(bugID);
        item.appName = "Notes";
        item.bundleID = "com.example.notes";
        item.title = "Bug " + item.bugID;
        item.bugURL = "https://bugs.example.com/v1/bugs/view/" + item.bugID;
        item.queueMode = mode;
        item.status = status;
        item.goalFlow = flow;
        // Terminal statuses get position 0 instead of a place at the end of their queue.
        item.queuePosition = isTerminal(status) ? 0 : repository.nextPosition(mode);
        item.createdAt = item.addedAt = harness.now;
        repository.insert(item);
        runTask(*model, [&] { return model->reloadLocalState(); });
        return item.id;
    }

    // Finds the first stored item whose normalized bug id matches, and returns a
    // default-constructed Uuid when there is none.
    Uuid id(const std::string& bugID) const {
        const auto items = QueueRepository(model->database()).items(true);
        const auto found = std::ranges::find(items, BugID::normalized(bugID), &BugQueueItem::bugID);
        return found == items.end() ? Uuid() : found->id;
    }

    // Only for ids in the model's bug list, such as the three seeded ones. The id is compared
    // exactly, not normalized, so a short id here finds nothing.
    BKBugSummaryDTO bug(const std::string& bugID) const {
        const auto& bugs = model->bugs();
        return *std::ranges::find(bugs, bugID, &BKBugSummaryDTO::id);
    }

    // The stored queue with each item's events, the selection, the mapping prompt, the
    // message and the backend's requests (those sent side by side in one order).
    std::string listing() const {
        // Each item becomes one block: its header line followed by its events in the order the
        // repository returns them.
        std::vector<std::string> items;
        for (const BugQueueItem& item : QueueRepository(model->database()).items(true)) {
            std::string text = rawValue(item.queueMode) + " #" +
                               std::to_string(item.queuePosition) + " " + item.bugID + " " +
                               rawValue(item.status) + " " + rawValue(item.goalFlow) + "\n";
            for (const QueueEvent& event : QueueRepository(model->database()).events(item.id)) {
                text += "  " + event.kind + ": " + event.message + "\n";
            }
            items.push_back(text);
        }
        // Blocks are sorted as text, so the listing does not depend on the order the repository
        // returns items. Because the header starts with the mode and then "#position", items group
        // by mode, and positions compare as strings ("#10" sorts before "#2").
        std::ranges::sort(items);
        std::string text;
        for (const auto& item : items) {
            text += item;
        }
        const auto selected = model->selectedQueueItem();
        text += "selected: " + (selected ? selected->bugID : "-") + "\n";
        // "-" means the repository-settings prompt is closed, and "?" means it is open with no
        // focused bundle id.
        text += "prompt: " +
                (model->repositorySettingsPresented() ? model->mappingFocusBundleID().value_or("?")
                                                      : "-") +
                "\n";
        text += "error: " + model->errorMessage().value_or("-") + "\n";
        // Request lines keep their order across runs of GET and non-GET lines, but each run is
        // sorted on its own. For example, [POST b, POST a, GET x] becomes [POST a, POST b, GET x],
        // so requests sent side by side compare the same whatever order they were sent in.
        auto lines = requestLines(harness.backend);
        for (auto run = lines.begin(); run != lines.end();) {
            const auto end = std::find_if(run, lines.end(), [&](const std::string& line) {
                return line.starts_with("GET") != run->starts_with("GET");
            });
            std::sort(run, end);
            run = end;
        }
        for (const auto& line : lines) {
            text += "  " + line + "\n";
        }
        return text;
    }

    // Declared before model, so the model is destroyed before the harness and its backend.
    AppHarness harness;
    std::unique_ptr<AppModel> model;
};

using Act = std::function<QCoro::Task<>(Scene&)>;

// arrange runs before the recorded requests are cleared, so its traffic never reaches the golden
// text; only act's does.
struct Case {
    std::string name;
    std::function<void(Scene&)> arrange;
    Act act;
};

std::vector<Case> cases() {
    using enum QueueItemStatus;
    // Short names for the arrange lambdas, which capture them by value.
    const auto automatic = QueueMode::automatic;
    const auto manual = QueueMode::manual;
    const auto nothing = [](Scene&) {
    };
    return {
        {"add to the automatic queue without a mapping", nothing,
         [](Scene& s) {
             return s.model->addToQueue(s.bug(olderBugID), QueueMode::automatic);
         }},
        {"add to the manual queue without a mapping", nothing,
         [](Scene& s) {
             return s.model->addToQueue(s.bug(olderBugID), QueueMode::manual);
         }},
        {"add a bug already active in that queue",
         [=](Scene& s) { s.store(olderBugID, automatic, queued); },
         [](Scene& s) {
             return s.model->addToQueue(s.bug(olderBugID), QueueMode::automatic);
         }},
        {"add without a mode goes to the queue the panel shows",
         [](Scene& s) { s.model->setSelectedQueueMode(QueueMode::manual); },
         [](Scene& s) {
             // No mode is passed: the manual mode set in arrange is what the case expects to be
             // used.
             return s.model->addToQueue(s.bug(otherBugID));
         }},
        {"queue next from the inbox", [=](Scene& s) { s.store(olderBugID, automatic, queued); },
         [](Scene& s) {
             return s.model->queueNext(s.bug(otherBugID));
         }},
        {"move to the manual queue", [=](Scene& s) { s.store(olderBugID, automatic, queued); },
         [](Scene& s) {
             return s.model->moveQueueItem(s.id(olderBugID), QueueMode::manual);
         }},
        {"move a running item to the manual queue",
         [=](Scene& s) { s.store(olderBugID, automatic, running); },
         [](Scene& s) {
             return s.model->moveQueueItem(s.id(olderBugID), QueueMode::manual);
         }},
        {"queue next in auto: a completed item",
         [=](Scene& s) { s.store(olderBugID, manual, completed); },
         [](Scene& s) {
             return s.model->queueNextInAuto(s.id(olderBugID));
         }},
        {"queue next in auto: a failed item of a bug in review",
         [=](Scene& s) {
             s.store(olderBugID, automatic, queued);
             s.store(reviewBugID, automatic, failed);
         },
         [](Scene& s) {
             return s.model->queueNextInAuto(s.id(reviewBugID));
         }},
        {"queue next: an automatic item whose bug went into review",
         [=](Scene& s) {
             s.store(olderBugID, automatic, queued);
             s.store(reviewBugID, automatic, queued);
         },
         [](Scene& s) {
             return s.model->queueNextInAuto(s.id(reviewBugID));
         }},
        {"queue next in auto: a manual item not in review",
         [=](Scene& s) {
             s.store(otherBugID, automatic, queued);
             s.store(olderBugID, manual, queued, QueueItemGoalFlow::addressReview);
         },
         [](Scene& s) {
             return s.model->queueNextInAuto(s.id(olderBugID));
         }},
        {"queue next in auto: an unknown item", nothing,
         [](Scene& s) {
             return s.model->queueNextInAuto(Uuid::random());
         }},
        {"retry a failed review bug (its inbox id is the full one)",
         [=](Scene& s) { s.store(reviewBugID, automatic, failed); },
         [](Scene& s) {
             return s.model->retryQueueItem(s.id(reviewBugID), QueueMode::automatic);
         }},
        {"retry keeps no earlier review flow of a bug not in review",
         [=](Scene& s) {
             s.store(olderBugID, automatic, cancelled, QueueItemGoalFlow::addressReview);
         },
         [](Scene& s) {
             return s.model->retryQueueItem(s.id(olderBugID), QueueMode::automatic);
         }},
        {"the inspector's retry while the panel shows the manual queue",
         [=](Scene& s) {
             // The stored item's id is selected directly, so retrySelectedQueueItem acts on an
             // automatic item while the panel shows the manual queue.
             s.model->setSelectedQueueItemID(s.store(olderBugID, automatic, failed));
             s.model->setSelectedQueueMode(QueueMode::manual);
         },
         [](Scene& s) {
             return s.model->retrySelectedQueueItem();
         }},
        {"cancel an item without a tab", [=](Scene& s) { s.store(olderBugID, automatic, queued); },
         [](Scene& s) {
             return s.model->cancelQueueItem(s.id(olderBugID));
         }},
        {"cancel an item with a tab goes through the interrupt",
         [=](Scene& s) {
             // A queue tab bound to the running item's id and given a session id, so cancelling
             // finds a tab for the item.
             const Uuid item = s.store(olderBugID, automatic, running);
             TerminalTab::Setup setup;
             setup.kind = TerminalTab::Kind::queue;
             setup.bugID = olderBugID;
             setup.queueItemID = item;
             setup.request.sessionID = Uuid::random();
             s.model->terminalTabs().addTab(std::make_shared<TerminalTab>(std::move(setup)));
         },
         [](Scene& s) {
             return s.model->cancelQueueItem(s.id(olderBugID));
         }},
        {"remove an idle item sets its bug open again",
         [=](Scene& s) { s.model->setSelectedQueueItemID(s.store(olderBugID, automatic, queued)); },
         [](Scene& s) {
             return s.model->removeQueueItem(s.id(olderBugID));
         }},
        {"remove a starting item that is not the running session's",
         [=](Scene& s) {
             s.model->setSelectedQueueItemID(s.store(olderBugID, automatic, startingCodex));
         },
         [](Scene& s) {
             return s.model->removeQueueItem(s.id(olderBugID));
         }},
        {"remove the running session's item",
         [=](Scene& s) {
             const Uuid item = s.store(olderBugID, automatic, running);
             s.model->setSelectedQueueItemID(item);
             s.model->setActiveSessionQueueItemID(item);
         },
         [](Scene& s) {
             return s.model->removeQueueItem(s.id(olderBugID));
         }},
        {"remove without a backend client",
         [=](Scene& s) {
             s.store(olderBugID, automatic, queued);
             // An empty token leaves the model without a backend client for the removal.
             s.model->setToken("");
         },
         [](Scene& s) {
             return s.model->removeQueueItem(s.id(olderBugID));
         }},
        {"drop a row where it already was",
         [=](Scene& s) {
             // 11111111 is running at the head of the queue; 22222222 is dropped before 33333333,
             // which is where it already sits.
             s.store("11111111", automatic, running);
             s.store("22222222", automatic, queued);
             s.store("33333333", automatic, queued);
         },
         [](Scene& s) {
             return s.model->moveQueueItem(s.id("22222222"), s.id("33333333"));
         }},
        {"drop a row above the running rows",
         [=](Scene& s) {
             s.store("11111111", automatic, running);
             s.store("22222222", automatic, queued);
             s.store("33333333", automatic, queued);
         },
         [](Scene& s) {
             return s.model->moveQueueItem(s.id("33333333"), s.id("11111111"));
         }},
        {"drop a row before a neighbour no longer in the queue",
         [=](Scene& s) {
             s.store("22222222", automatic, queued);
             s.store("33333333", automatic, queued);
             // A completed item takes position 0 and is no longer waiting, yet it is used as the
             // drop target.
             s.store("44444444", automatic, completed);
         },
         [](Scene& s) {
             return s.model->moveQueueItem(s.id("22222222"), s.id("44444444"));
         }},
    };
}

// Resolved in the source tree rather than the build tree, so an update run rewrites the checked-in
// file.
const std::filesystem::path golden =
    std::filesystem::path(OSTREL_TESTS_SOURCE_DIR) / "App/AppModel/Golden/queue-operations.txt";

class QueueOperationsTest : public AppTest {};

} // namespace

// A fresh Scene per case keeps stored items, selection and tabs from leaking from one case into
// the next.
TEST_F(QueueOperationsTest, EveryCaseLeavesTheGoldenEventsSelectionPromptAndRequests) {
    std::string listing;
    for (const Case& c : cases()) {
        Scene scene;
        c.arrange(scene);
        // Also drops requests caused by arrange, such as reloadLocalState calls made by store().
        scene.harness.backend.clearRequests();
        runTask(*scene.model, [&] { return c.act(scene); });
        listing += "== " + c.name + "\n" + scene.listing() + "\n";
    }
    // The file is written from this run before it is read back, so an update run always passes and
    // leaves the new text to be inspected.
    if (std::getenv("OSTREL_UPDATE_GOLDEN")) {
        writeFile(golden, listing);
    }
    EXPECT_EQ(listing, readFile(golden));
}

// Listed statuses match ignoring case and treating underscore and space alike, a listed PR link
// counts as in review, and asked ids may be short, upper case or have a leading space. When the
// list says the bug is not in review, the selected detail's status can still say it is.
TEST_F(QueueOperationsTest, TheInReviewTestComparesShortIdsAndFallsBackToTheShownDetail) {
    struct Case {
        std::string listedStatus;
        std::optional<std::string> listedLink;
        std::string detailStatus;
        std::string asked;
        bool inReview;
    };
    const Case cases[] = {
        {"In_Review", std::nullopt, "open", olderBugID, true},
        {"IN REVIEW", std::nullopt, "open", "3F2A9C1E", true},
        {"open", "https://github.com/o/r/pull/1", "open", " 3f2a9c1e", true},
        {"open", std::nullopt, "in_review", olderBugID, true}, // the list says no: the detail
        {"investigate", std::nullopt, "open", olderBugID, false},
    };
    // One Scene serves every row, because setBugs and setSelectedDetail replace the list and
    // detail each round.
    Scene scene;
    AppModel& model = *scene.model;
    for (const Case& c : cases) {
        auto bug = AppHarness::bugSummary(olderBugID, c.listedStatus);
        bug.prURL = c.listedLink;
        model.setBugs({bug});
        BKBugDetailResponse detail;
        detail.bug.id = olderBugID;
        detail.bug.status = c.detailStatus;
        model.setSelectedDetail(detail);
        EXPECT_EQ(model.isBugInReview(c.asked), c.inReview) << c.listedStatus << " " << c.asked;
    }
    // Not in the inbox: the shown detail of the same bug decides, another bug's does not.
    model.setBugs({});
    BKBugDetailResponse shown;
    shown.bug.id = olderBugID;
    shown.bug.status = "in review";
    model.setSelectedDetail(shown);
    // "3f2a9c1e" is the short form of olderBugID, the bug of the shown detail.
    EXPECT_TRUE(model.isBugInReview("3f2a9c1e"));
    // "5b6c7d8e" is otherBugID's short form; the shown detail belongs to another bug, so it does
    // not count.
    EXPECT_FALSE(model.isBugInReview("5b6c7d8e"));
    BKBugDetailResponse linked;
    linked.bug.id = otherBugID;
    linked.bug.status = "open";
    linked.bug.prURL = "https://github.com/o/r/pull/2";
    model.setSelectedDetail(linked);
    // With the detail now otherBugID's, its PR link makes it count as in review even though its
    // status is open.
    EXPECT_TRUE(model.isBugInReview("5b6c7d8e"));
}

TEST_F(QueueOperationsTest, WithoutAStoreTheQueueingOperationsReportItAndChangeNothing) {
    AppHarness harness;
    // An empty regular file stands where the data folder's parent should be, so the store under
    // not-a-folder/data cannot be created.
    writeFile(harness.folder / "not-a-folder", "");
    harness.environment["BRAVIK_OSTREL_HOME"] = (harness.folder / "not-a-folder/data").string();
    harness.seedTwoBugs();
    harness.storeCredentials();
    auto model = harness.makeModel();
    const auto bug = AppHarness::bugSummary(olderBugID);
    const std::function<QCoro::Task<>()> opening[] = {
        [&] { return model->addToQueue(bug, QueueMode::automatic); },
        [&] { return model->queueNext(bug); },
        [&] { return model->moveQueueItem(Uuid::random(), QueueMode::manual); },
        [&] { return model->queueNextInAuto(Uuid::random()); },
    };
    // Each operation in this list must report the store failure itself, with a message naming the
    // path.
    for (const auto& operation : opening) {
        model->setErrorMessage(std::nullopt);
        runTask(*model, operation);
        ASSERT_TRUE(model->errorMessage());
        EXPECT_NE(model->errorMessage()->find("not-a-folder"), std::string::npos)
            << *model->errorMessage();
    }
    const std::function<QCoro::Task<>()> notOpening[] = {
        [&] { return model->moveQueueItem(Uuid::random(), std::optional<Uuid>()); },
        [&] { return model->cancelQueueItem(Uuid::random()); },
        [&] { return model->removeQueueItem(Uuid::random()); },
        [&] { return model->retryQueueItem(Uuid::random(), QueueMode::automatic); },
    };
    // The store's failure stays on the banner; these add nothing to it.
    model->setErrorMessage(std::nullopt);
    // The banner still holds the store failure after the reset, and this is the value each
    // operation below must leave unchanged.
    const auto storeFailure = model->errorMessage();
    ASSERT_TRUE(storeFailure);
    for (const auto& operation : notOpening) {
        model->setErrorMessage(std::nullopt);
        runTask(*model, operation);
        EXPECT_EQ(model->errorMessage(), storeFailure);
    }
    // No store was ever opened, no mapping prompt was shown, and nothing was sent to the backend.
    EXPECT_EQ(model->database(), nullptr);
    EXPECT_FALSE(model->repositorySettingsPresented());
    EXPECT_TRUE(harness.backend.requests().empty());
}

// Starting order: 11111111 running, 22222222 and 33333333 queued in automatic mode; 99999999
// queued in manual mode; 88888888 failed, with position 0.
TEST_F(QueueOperationsTest, ADragShowsAtOnceAndAFailedReorderShowsTheStoredOrderAgain) {
    Scene scene;
    AppModel& model = *scene.model;
    scene.store("11111111", QueueMode::automatic, QueueItemStatus::running);
    const Uuid second = scene.store("22222222", QueueMode::automatic, QueueItemStatus::queued);
    scene.store("99999999", QueueMode::manual, QueueItemStatus::queued);
    scene.store("88888888", QueueMode::automatic, QueueItemStatus::failed);
    const Uuid third = scene.store("33333333", QueueMode::automatic, QueueItemStatus::queued);
    const auto order = [&] {
        std::vector<std::string> bugs;
        for (const auto& item : model.queueItems()) {
            bugs.push_back(item.bugID + "#" + std::to_string(item.queuePosition));
        }
        return bugs;
    };

    // Before the first await: the other queue and the finished item keep their places.
    const TaskHandle drag = Tasks::start("drag", {&model}, [&]() -> QCoro::Task<> {
        // Drops the third item before the second. Tasks::start runs this task until its first
        // suspension, so the check just below sees the model's queue before anything has been
        // saved.
        co_await model.moveQueueItem(third, std::optional(second));
    });
    // Already reordered: 33333333 took position 1 and 22222222 moved to 2, while the manual item
    // and the failed item keep position 0.
    EXPECT_EQ(order(), (std::vector<std::string>{"11111111#0", "88888888#0", "33333333#1",
                                                 "22222222#2", "99999999#0"}));
    ASSERT_TRUE(eventually([&] { return !drag.isRunning(); }));
    EXPECT_EQ(model.errorMessage(), std::nullopt);

    // Dropping the events table makes the next reorder fail while it is being saved.
    model.database()->execute("DROP TABLE queue_events");
    runTask(model, [&] { return model.moveQueueItem(second, std::optional<Uuid>()); });
    ASSERT_TRUE(model.errorMessage());
    EXPECT_NE(model.errorMessage()->find("queue_events"), std::string::npos);
    // After the failure, the model's items equal what is stored again, so the order it had already
    // shown for the move is gone.
    EXPECT_EQ(model.queueItems(), QueueRepository(model.database()).items(true));
}
