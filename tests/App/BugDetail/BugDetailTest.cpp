/*
 * Shared set-up for the bug detail tests. It clears queued dialog answers, records web links
 * instead of opening them, builds two seeded bugs, shows a pane over the signed-in model, and
 * selects a bug until the pane shows it. TearDown destroys the pane before the model's own
 * teardown, since the pane is built over the model.
 */
#include "App/BugDetail/BugDetailTest.h"

#include "Backend/BugID.h"
#include "Runtime/Dialogs.h"
#include "Runtime/Tasks.h"
#include "Runtime/WebLinks.h"

#include <QLabel>

namespace ostrel::testing {

void BugDetailTest::SetUp() {
    ModelTest::SetUp();
    Dialogs::reset();
    // Links the pane opens are collected in opened for the tests to inspect.
    WebLinks::setOpener([this](const QUrl& url) { opened.push_back(url); });
}

void BugDetailTest::TearDown() {
    // The pane is built over *model, so it is destroyed first.
    pane.reset();
    WebLinks::setOpener({});
    // Every answer a test queued must have been taken by a dialog.
    EXPECT_EQ(Dialogs::pendingAnswers(), 0) << "a queued answer was not asked for";
    Dialogs::reset();
    ModelTest::TearDown();
}

nlohmann::json BugDetailTest::attachmentJSON(const std::string& bugID, const std::string& filename,
                                             const std::string& kind, std::int64_t size) {
    // Each attachment gets a random id; callers overwrite it where a test must find that
    // attachment.
    return {{"id", Uuid::random().toString()},
            {"bug_id", bugID},
            {"filename", filename},
            {"content_type", "application/octet-stream"},
            {"size_bytes", size},
            {"kind", kind},
            {"created_at", "2026-03-01T10:00:00Z"}};
}

nlohmann::json BugDetailTest::bugA() {
    auto bug = bugJSON(olderBugID, "open", "2026-03-01T10:00:00Z");
    bug["title"] = "Crash when saving a note";
    bug["description"] = "Saving a long note crashes the app.";
    bug["app_version"] = "2.4.1";
    bug["os_version"] = "17.2";
    bug["device_model"] = "iPhone15,2";
    auto log = attachmentJSON(olderBugID, "../crash.log", "log", 9);
    log["id"] = logOfA;
    log["content"] = "log bytes";
    auto picture = attachmentJSON(olderBugID, "screen.png", "attachment", 1500);
    picture["download_url"] = "file:///etc/passwd";
    bug["attachments"] = {log, picture};
    auto agent = commentJSON(commentOfA, olderBugID, "I reproduced it.");
    agent["author_type"] = "agent";
    auto trace = attachmentJSON(olderBugID, "trace.txt", "attachment", 5);
    trace["comment_id"] = commentOfA;
    trace["content"] = "trace";
    agent["attachments"] = nlohmann::json::array({trace});
    bug["comments"] = nlohmann::json::array({agent});
    return bug;
}

nlohmann::json BugDetailTest::bugB() {
    auto bug = bugJSON(newerBugID, "investigate", "2026-03-02T10:00:00Z");
    auto user = commentJSON("11111111-2222-4333-8444-555555555555", newerBugID, "Seen on 17.1 too");
    user["author_type"] = "user";
    bug["comments"] = nlohmann::json::array({user}); // (braces alone: a copy of `user` to GCC)
    return bug;
}

BugDetailPane& BugDetailTest::signedInWithPane(std::vector<nlohmann::json> bugs, QSize size) {
    harness.seedBugs(bugs);
    launchSignedIn();
    pane = std::make_unique<BugDetailPane>(*model, Theme::standard());
    pane->resize(size);
    pane->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(pane.get()));
    pane->refresh();
    return *pane;
}

void BugDetailTest::select(const std::string& bugID) {
    const auto found = std::find_if(model->bugs().begin(), model->bugs().end(),
                                    [&](const auto& bug) { return bug.id == bugID; });
    ASSERT_NE(found, model->bugs().end()) << bugID;
    // The summary is copied into the task, so it does not depend on the model's list while the
    // task runs.
    runTask(*model, [&, summary = *found] { return model->selectInboxBug(summary); });
    EXPECT_TRUE(eventually([&] { return shows(bugID); }))
        << bugID << ": " << model->errorMessage().value_or("");
}

bool BugDetailTest::shows(const std::string& bugID) const {
    const auto& detail = model->selectedDetail();
    // Ids are compared normalized, so a short id and a full id of one bug match. The title check
    // makes sure the pane, not only the model, has moved to the bug.
    return detail && BugID::normalized(detail->bug.id) == BugID::normalized(bugID) &&
           !pane->showsPlaceholder() &&
           pane->title().text() == QString::fromStdString(detail->bug.title);
}

bool BugDetailTest::tasksEnded() {
    // Waits until Tasks counts no active task.
    return eventually([] { return Tasks::activeCount() == 0; });
}

} // namespace ostrel::testing
