/*
 * Tests AppModel's bug operations (changing status or pull request link, filing, posting and
 * deleting comments, deleting bugs) against the harness's scripted backend. Each test checks the
 * requests sent, the error message left behind, and which bug, detail and queue item end up
 * selected. The fixture's signedIn seeds two bugs and launches a signed-in model, run drives one
 * coroutine operation to its end, and storeItem puts a queue entry straight into the database. The
 * shared constants hold the expected reload request sequences, which tests join in order with
 * concatenated.
 */
#include "App/Support/AppHarness.h"
#include "Backend/BugID.h"
#include "Support/GitSandbox.h" // writeFile

#include <functional>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// The short id that request paths use for the newer seeded bug; after a change reloads, the
// selection is expected to hold this form instead of the full id it started with.
const std::string newerShort = "7c1d0e2f";
// The list reload: one fetch per status, each capped at 500, expected in the order open,
// investigate, in_review.
const std::vector<std::string> listReload = {"GET /v1/bugs?status=open&limit=500",
                                             "GET /v1/bugs?status=investigate&limit=500",
                                             "GET /v1/bugs?status=in_review&limit=500"};
// The detail reload of the newer bug: the bug itself, then its comments.
const std::vector<std::string> newerDetailReload = {"GET /v1/bugs/7c1d0e2f",
                                                    "GET /v1/bugs/7c1d0e2f/comments"};

// Joins the expected request groups in the given order, so an expectation reads as the change,
// then the detail reload, then the list reload.
std::vector<std::string> concatenated(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

class BugOperationsTest : public ModelTest {
protected:
    // Signed in on the two seeded bugs, the newer one selected and shown (by its full id).
    AppModel& signedIn() {
        harness.seedTwoBugs();
        AppModel& launched = launchSignedIn();
        EXPECT_EQ(launched.selectedBugID(), newerBugID);
        return launched;
    }

    // An empty result from runTask counts as false, so a test expecting success fails instead of
    // reading a missing value.
    bool run(AppModel& launched, const std::function<QCoro::Task<bool>()>& operation) {
        return runTask(launched, operation).value_or(false);
    }

    // The item is written through QueueRepository, outside the model, so reloadLocalState must run
    // before queueItems() or deleteBug can see it.
    void storeItem(AppModel& launched, const std::string& bugID, QueueItemStatus status) {
        BugQueueItem item;
        item.id = Uuid::random();
        item.bugID = BugID::normalized(bugID);
        item.appName = "Notes";
        item.bundleID = "com.example.notes";
        item.bugURL = "https://bugs.example.com/v1/bugs/view/" + item.bugID;
        item.status = status;
        QueueRepository(launched.database()).insert(item);
        runTask(launched, [&] { return launched.reloadLocalState(); });
    }
};

} // namespace

// All three cases run on one launched model: each starts from the full id and a planted error
// message, so success must clear the message and switch the selection to the short id.
TEST_F(BugOperationsTest, StatusAndLinkChangesSendTheChangeThenReloadAndSelectTheShortId) {
    struct Case {
        std::string name;
        std::function<QCoro::Task<bool>(AppModel&)> operation;
        nlohmann::json body;
    };
    const Case cases[] = {
        {"status",
         [](AppModel& m) { return m.changeStatus("in_review"); },
         {{"status", "in_review"}}},
        {"link",
         [](AppModel& m) { return m.setPullRequestURL("https://github.com/o/r/pull/7"); },
         {{"pr_url", "https://github.com/o/r/pull/7"}}},
        {"no link",
         [](AppModel& m) { return m.setPullRequestURL(std::nullopt); },
         {{"pr_url", nullptr}}},
    };
    AppModel& launched = signedIn();
    for (const Case& c : cases) {
        launched.setSelectedBugID(newerBugID);
        launched.setErrorMessage("an earlier failure");
        // Cleared per case so the first recorded request is this case's PATCH.
        harness.backend.clearRequests();

        EXPECT_TRUE(run(launched, [&] { return c.operation(launched); })) << c.name;
        EXPECT_EQ(launched.errorMessage(), std::nullopt) << c.name;
        EXPECT_EQ(launched.selectedBugID(), newerShort) << c.name;
        EXPECT_EQ(requestLinesDetailFirst(harness.backend),
                  concatenated({{"PATCH /v1/bugs/7c1d0e2f"}, newerDetailReload, listReload}))
            << c.name;
        // The PATCH body carries only the field being changed, e.g. {"pr_url": null} when the link
        // is removed.
        EXPECT_EQ(nlohmann::json::parse(harness.backend.requests().front().body), c.body) << c.name;
    }
    // The detail reflects the cases in sequence: the first set in_review, and the last removed the
    // link.
    ASSERT_TRUE(launched.selectedDetail());
    EXPECT_EQ(launched.selectedDetail()->bug.status, "in_review");
    EXPECT_EQ(launched.selectedDetail()->bug.prURL, std::nullopt);
}

// Every case must fail with its exact message and, across all of them, send no request.
TEST_F(BugOperationsTest, MissingSelectionOrClientSetsTheMessageAndSendsNothing) {
    struct Case {
        std::function<QCoro::Task<bool>(AppModel&)> operation;
        std::string message;
    };
    const Uuid comment = Uuid::random();
    const Case cases[] = {
        {[](AppModel& m) { return m.changeStatus("open"); },
         "Select a bug before changing status."},
        {[](AppModel& m) { return m.setPullRequestURL(std::nullopt); },
         "Select a bug before changing its pull request."},
        {[](AppModel& m) { return m.postComment("Hello", {}); },
         "Select a bug before posting a comment."},
        {[&](AppModel& m) { return m.deleteComment(comment); },
         "Select a bug before deleting a comment."},
        {[](AppModel& m) { return m.deleteBug(); }, "Select a bug before deleting it."},
        {[](AppModel& m) { return m.createBug(BKAppDTO{}, "Crash", ""); },
         "Connect to the backend before filing a bug."},
    };
    AppModel& launched = signedIn();
    for (const Case& c : cases) {
        // No detail: the status, link and bug operations refuse even with a bug selected.
        launched.setSelectedDetail(std::nullopt);
        // Cases whose message mentions a comment run with no bug selected at all; the others keep
        // the full id selected but have no detail.
        launched.setSelectedBugID(c.message.find("comment") == std::string::npos
                                      ? std::optional(newerBugID)
                                      : std::nullopt);
        // Only the filing case runs without a token, so its message is about the backend instead
        // of the selection.
        launched.setToken(c.message.starts_with("Connect") ? "" : testToken);
        EXPECT_FALSE(run(launched, [&] { return c.operation(launched); }));
        EXPECT_EQ(launched.errorMessage(), c.message);
    }
    // With a detail but no client, the selection messages stand for both.
    launched.setSelectedBugID(newerBugID);
    BKBugDetailResponse detail;
    detail.bug.id = newerBugID;
    launched.setSelectedDetail(detail);
    launched.setToken("");
    // Detail and selection are present now, yet with no token the status change still reports the
    // selection message.
    EXPECT_FALSE(run(launched, [&] { return launched.changeStatus("open"); }));
    EXPECT_EQ(launched.errorMessage(), "Select a bug before changing status.");
    EXPECT_TRUE(harness.backend.requests().empty());
}

// With no token and a whitespace-only title the message is "Title required.", so the title is
// checked before the client.
TEST_F(BugOperationsTest, FilingTrimsChecksTheTitleFirstAndSelectsTheNewBug) {
    AppModel& launched = signedIn();
    const BKAppDTO app = launched.apps().front();

    launched.setToken("");
    EXPECT_FALSE(run(launched, [&] { return launched.createBug(app, " \n\t", "x"); }));
    EXPECT_EQ(launched.errorMessage(), "Title required.");
    launched.setToken(testToken);
    launched.setSelectedQueueItemID(Uuid::random());

    // The title is trimmed to "It crashes" and a whitespace-only description is sent as an empty
    // string.
    EXPECT_TRUE(run(launched, [&] { return launched.createBug(app, "  It crashes\n", " \n "); }));
    EXPECT_EQ(launched.errorMessage(), std::nullopt);
    const auto requests = harness.backend.requests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().method + " " + requests.front().path, "POST /v1/bugs");
    const auto body = nlohmann::json::parse(requests.front().body);
    EXPECT_EQ(body["title"], "It crashes");
    EXPECT_EQ(body["description"], "");
    // Seven requests: the POST, one apps reload, three list fetches, then the detail and its
    // comments.
    EXPECT_EQ(requests.size(), 1u + 1u + 3u + 2u); // the bug, apps, lists, detail

    ASSERT_TRUE(launched.selectedBugID());
    // The new bug is selected by its 8-character short id, its app becomes the selected app, and
    // the queue selection set above is cleared.
    EXPECT_EQ(launched.selectedBugID()->size(), 8u);
    EXPECT_EQ(launched.selectedAppID(), app.id);
    EXPECT_EQ(launched.selectedQueueItemID(), std::nullopt);
    ASSERT_TRUE(launched.selectedDetail());
    EXPECT_EQ(BugID::normalized(launched.selectedDetail()->bug.id), *launched.selectedBugID());
    EXPECT_EQ(launched.bugs().size(), 3u);
}

TEST_F(BugOperationsTest, AFailedFetchAfterFilingLeavesTheListsAndSelectionButTheBugIsFiled) {
    AppModel& launched = signedIn();
    const auto bugsBefore = launched.bugs();
    // Only the next apps fetch fails, with status 503, after the POST has gone through.
    harness.backend.scriptNext("GET /v1/apps", 1, ScriptedResponse{503, "down for maintenance"});

    EXPECT_FALSE(
        run(launched, [&] { return launched.createBug(launched.apps().front(), "T", ""); }));
    ASSERT_TRUE(launched.errorMessage());
    EXPECT_NE(launched.errorMessage()->find("down for maintenance"), std::string::npos);
    // The failed reload keeps the old lists and selection, while the backend's state shows the
    // third bug was filed.
    EXPECT_EQ(launched.bugs(), bugsBefore);
    EXPECT_EQ(launched.selectedBugID(), newerBugID);
    EXPECT_EQ(harness.backend.state()["bugs"].size(), 3u);
}

TEST_F(BugOperationsTest, ACommentIsPostedTrimmedWithItsFilesOnTheShownOrSelectedBug) {
    AppModel& launched = signedIn();
    const auto file = harness.folder / "trace.log";
    writeFile(file, "stack");

    launched.setErrorMessage("an earlier failure");
    // A comment that is only whitespace fails without replacing the earlier message and sends
    // nothing.
    EXPECT_FALSE(run(launched, [&] { return launched.postComment(" \n ", {file}); }));
    EXPECT_EQ(launched.errorMessage(), "an earlier failure");
    EXPECT_TRUE(harness.backend.requests().empty());

    EXPECT_TRUE(run(launched, [&] { return launched.postComment("  Seen it\n", {file}); }));
    EXPECT_EQ(requestLinesDetailFirst(harness.backend),
              concatenated({{"POST /v1/bugs/7c1d0e2f/comments"}, newerDetailReload, listReload}));
    // The comment goes as parts: the trimmed text first, then the attached file by its name.
    const auto parts = harness.backend.requests().front().toJson()["body"]["parts"];
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_EQ(parts[0]["text"], "Seen it");
    EXPECT_EQ(parts[1]["filename"], "trace.log");
    EXPECT_EQ(launched.selectedDetail()->comments.size(), 2u);

    // No detail loaded: the selected bug's id is used.
    harness.backend.clearRequests();
    // With no detail shown, the selected bug's id picks the target, and the older bug's detail is
    // loaded afterwards.
    launched.setSelectedDetail(std::nullopt);
    launched.setSelectedBugID(olderBugID);
    EXPECT_TRUE(run(launched, [&] { return launched.postComment("Also here", {}); }));
    EXPECT_EQ(requestLines(harness.backend).front(), "POST /v1/bugs/3f2a9c1e/comments");
    EXPECT_EQ(launched.selectedDetail()->bug.id, olderBugID);
}

TEST_F(BugOperationsTest, ACommentOnABugNoLongerSelectedReloadsOnlyTheList) {
    AppModel& launched = signedIn();
    const auto shown = launched.selectedDetail();
    auto done = std::make_shared<bool>(false);
    // The post runs as a background task so the selection can change while it is in flight.
    const TaskHandle post = Tasks::start("post", {&launched}, [&, done]() -> QCoro::Task<> {
        *done = co_await launched.postComment("On the newer bug", {});
    });
    // The post is on its way: the user picks the older bug.
    launched.setSelectedBugID(olderBugID);
    BKBugDetailResponse other;
    other.bug.id = olderBugID;
    launched.setSelectedDetail(other);
    ASSERT_TRUE(eventually([&] { return !post.isRunning(); }));

    EXPECT_TRUE(*done);
    // The shown bug is no longer the one commented on, so no detail reload follows the POST, only
    // the list reload.
    EXPECT_EQ(requestLines(harness.backend),
              concatenated({{"POST /v1/bugs/7c1d0e2f/comments"}, listReload}));
    EXPECT_EQ(launched.selectedDetail()->bug.id, olderBugID);
}

TEST_F(BugOperationsTest, AnUnreadableAttachmentIsNamedAndNothingIsSent) {
    AppModel& launched = signedIn();
    const auto missing = harness.folder / "gone.png";
    EXPECT_FALSE(run(launched, [&] { return launched.postComment("See file", {missing}); }));
    ASSERT_TRUE(launched.errorMessage());
    // The error message must contain the missing file's full path.
    EXPECT_NE(launched.errorMessage()->find(missing.string()), std::string::npos)
        << *launched.errorMessage();
    EXPECT_TRUE(harness.backend.requests().empty());
}

TEST_F(BugOperationsTest, DeletingACommentReloadsTheDetailWhenTheSelectionHoldsTheFullId) {
    AppModel& launched = signedIn();
    const Uuid comment = launched.selectedDetail()->comments.front().id;
    EXPECT_TRUE(run(launched, [&] { return launched.deleteComment(comment); }));
    // The delete path ends with the comment's UUID; the detail and list reloads follow.
    EXPECT_EQ(requestLinesDetailFirst(harness.backend),
              concatenated({{"DELETE /v1/bugs/7c1d0e2f/comments/" + comment.toString()},
                            newerDetailReload,
                            listReload}));
    EXPECT_TRUE(launched.selectedDetail()->comments.empty());
    EXPECT_EQ(launched.errorMessage(), std::nullopt);
}

TEST_F(BugOperationsTest, DeletingABugIsRefusedWhileATabOrASessionHoldsIt) {
    AppModel& launched = signedIn();
    // Both tab kinds block deletion; each tab is closed before the next kind is tried, so each
    // message comes from one tab alone.
    for (const auto kind : {TerminalTab::Kind::resume, TerminalTab::Kind::queue}) {
        const auto tab = launched.terminalTabs().addTab(AppHarness::tab(kind, newerShort));
        EXPECT_FALSE(run(launched, [&] { return launched.deleteBug(); }));
        EXPECT_EQ(launched.errorMessage(), "Stop the open Codex tab before deleting this bug.");
        launched.terminalTabs().closeTab(tab->id(), false, true);
    }
    // A queue entry in the codexCompleted state blocks deletion with the queue message even with
    // no tab open.
    storeItem(launched, newerBugID, QueueItemStatus::codexCompleted);
    EXPECT_FALSE(run(launched, [&] { return launched.deleteBug(); }));
    EXPECT_EQ(launched.errorMessage(), "Stop the running queue session before deleting this bug.");
    EXPECT_TRUE(harness.backend.requests().empty());
}

TEST_F(BugOperationsTest, DeletingABugRemovesItsIdleQueueEntryAndMovesTheSelection) {
    // Failed and queued entries do not block deletion; the backend is reset and a fresh model
    // launched for each status.
    for (const auto status : {QueueItemStatus::failed, QueueItemStatus::queued}) {
        harness.backend.reset();
        AppModel& launched = signedIn();
        storeItem(launched, newerBugID, status);
        launched.setSelectedQueueItemID(launched.queueItems().front().id);

        EXPECT_TRUE(run(launched, [&] { return launched.deleteBug(); }));
        EXPECT_EQ(launched.errorMessage(), std::nullopt);
        // No list fetch is expected: the deleted bug is dropped from the local list and the older
        // bug's detail is loaded.
        EXPECT_EQ(requestLinesDetailFirst(harness.backend),
                  (std::vector<std::string>{"DELETE /v1/bugs/7c1d0e2f", "GET /v1/bugs/3f2a9c1e",
                                            "GET /v1/bugs/3f2a9c1e/comments"}));
        EXPECT_TRUE(launched.queueItems().empty());
        ASSERT_EQ(launched.bugs().size(), 1u); // the full id, shortened, matched
        EXPECT_EQ(launched.selectedBugID(), olderBugID);
        EXPECT_EQ(launched.selectedQueueItemID(), std::nullopt);
        EXPECT_EQ(launched.selectedDetail()->bug.id, olderBugID);
        // Dropping the model lets the next iteration's signedIn launch a new one.
        model.reset();
    }
}

// With a single seeded bug, deleting it leaves nothing to select, so the selection, the detail and
// the detail's Codex session id are all cleared.
TEST_F(BugOperationsTest, DeletingTheOnlyBugClearsTheSelection) {
    harness.seedBugs({bugJSON(olderBugID, "open", "2026-03-01T10:00:00Z")});
    AppModel& launched = launchSignedIn();
    launched.setSelectedDetailCodexSessionID(Uuid::random());
    EXPECT_TRUE(run(launched, [&] { return launched.deleteBug(); }));
    EXPECT_TRUE(launched.bugs().empty());
    EXPECT_EQ(launched.selectedBugID(), std::nullopt);
    EXPECT_EQ(launched.selectedDetail(), std::nullopt);
    EXPECT_EQ(launched.selectedDetailCodexSessionID(), std::nullopt);
}
