// Pictures of the detail pane and its sheets to be looked at (build folder, screens/), with the
// checks that each picture is of what it claims.

#include "App/BugDetail/BugDetailTest.h"
#include "App/MainWindow/MainWindowTest.h"
#include "BugDetail/AttachmentRow.h"
#include "BugDetail/CommentCard.h"
#include "BugDetail/CommentComposer.h"
#include "BugDetail/NewBugSheet.h"
#include "BugDetail/PullRequestSheet.h"
#include "BugDetail/RowButton.h"
#include "MainWindow/BugWorkspaceView.h"
#include "MainWindow/PaneWidths.h"
#include "MainWindow/StatusBadge.h"
#include "Runtime/Dialogs.h"
#include "Support/GitSandbox.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <fstream>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Adds a git sandbox, a worktree root and a folder of files to attach to the shared pane set-up.
// These members live as long as the test, so every path built from them stays valid.
class BugDetailScreensTest : public BugDetailTest {
protected:
    // Bug A with everything the pane can show: a merge-conflicts badge, a pull request, a
    // worktree, attachments, three comments and two files waiting in the composer.
    BugDetailPane& fullDetail() {
        // Bug A already carries a log, a picture and one agent comment; two more comments are
        // added, the last with no author type.
        auto a = bugA();
        a["pr_url"] = "https://git.example.com/notes/app/pull/1234";
        a["device_name"] = "Ann's phone";
        auto second = commentJSON("22222222-3333-4444-8555-666666666666", olderBugID,
                                  "It happens only with notes longer than 64 KiB. The save "
                                  "path copies the whole text into one buffer, which overflows.");
        second["created_at"] = "2026-03-01T10:40:00Z";
        auto third = commentJSON("33333333-4444-4555-8666-777777777777", olderBugID,
                                 "<b>Thanks</b>, confirmed on my device too.");
        third["created_at"] = "2026-03-01T11:55:00Z";
        third["author_type"] = nullptr;
        a["comments"].push_back(second);
        a["comments"].push_back(third);
        // A fixed now after all the comment times keeps their relative times the same in every
        // picture.
        harness.now = *iso8601::parse("2026-03-01T12:00:00Z");
        // Tall enough for the full detail in the first picture.
        BugDetailPane& shown = signedInWithPane({a, bugB()}, {860, 1500});
        select(olderBugID);

        // The worktree root is set before the mapping is saved through the model with a real
        // clone. The bug's folder "Notes-3f2a9c1e" is then made under that root, which the
        // worktree row needs.
        git.makeOriginAndClone();
        model->setWorktreeRootPathString(root.path().string());
        BKAppDTO notes{*Uuid::parse(testAppID), "com.example.notes", "Notes", std::nullopt};
        runTask(*model,
                [&] { return model->validateAndSaveMapping(notes, git.work().string(), "main"); });
        std::filesystem::create_directory(root / "Notes-3f2a9c1e");
        // Marks bug A's short id as conflicting, which makes its second badge read "conflicts".
        model->setConflictingPullRequestBugIDs({"3f2a9c1e"});

        std::ofstream(files / "steps.txt") << "1. open a long note";
        std::ofstream(files / "memory-graph.png") << "png";
        // Queues the answer for the file dialog that the attach button opens, so the click adds
        // both files without a window; TearDown checks that the answer was used.
        Dialogs::queueFilesAnswer(
            QStringList{QString::fromStdString((files / "steps.txt").string()),
                        QString::fromStdString((files / "memory-graph.png").string())});
        shown.composer().attachButton().click();
        shown.composer().setText(QStringLiteral("I will look at the buffer size."));
        // Refreshes after the mapping, folder and conflicts changed, so the pane shows them.
        shown.refresh();
        return shown;
    }

    GitSandbox git;
    TemporaryDirectory root;
    TemporaryDirectory files;
};

} // namespace

TEST_F(BugDetailScreensTest, TheFullDetail) {
    BugDetailPane& shown = fullDetail();
    // Checks that the picture holds what fullDetail set up before it is saved.
    ASSERT_EQ(shown.badges().size(), 2u);
    EXPECT_EQ(shown.badges()[1]->text(), "conflicts");
    EXPECT_FALSE(shown.pullRequestRow().isHidden());
    EXPECT_FALSE(shown.worktreeRow().isHidden());
    EXPECT_EQ(shown.attachmentRows().size(), 2u);
    EXPECT_EQ(shown.commentCards().size(), 3u);
    EXPECT_EQ(shown.composer().shownFiles().size(), 2);
    EXPECT_TRUE(saveScreen(shown, "detail-full"));

    // A second picture at a narrower width.
    shown.resize(560, 900);
    EXPECT_TRUE(saveScreen(shown, "detail-narrow"));
}

// A main window 800 pixels wide leaves the detail the least width its split allows it (two
// dividers of a pixel between the panes): every control of the detail can still be scrolled
// into sight and takes the click there.
TEST_F(BugDetailScreensTest, EveryControlCanBeReachedInAWindowEightHundredPixelsWide) {
    BugDetailPane& shown = fullDetail();
    // paneMinimumWidths gets the window width less the two dividers, and its third entry is the
    // detail pane's minimum width.
    shown.resize(paneMinimumWidths(800 - 2)[2], 600);
    // Lets the resize lay out before visibility is checked.
    QCoreApplication::processEvents();
    ASSERT_FALSE(shown.webButton().isHidden());
    EXPECT_TRUE(saveScreen(shown, "detail-in-800-window"));

    // Only the pane's own scroll area, not one nested inside a child.
    auto* scroller = shown.findChild<QScrollArea*>(QString(), Qt::FindDirectChildrenOnly);
    ASSERT_TRUE(scroller);
    QWidget& viewport = *scroller->viewport();
    // Header, pull request, worktree and composer buttons, followed by the per-file remove
    // buttons, every download button and each comment's delete button.
    std::vector<QAbstractButton*> controls{&shown.statusButton(),
                                           &shown.deleteButton(),
                                           &shown.sessionButton(),
                                           &shown.externalTerminalButton(),
                                           &shown.webButton(),
                                           &shown.pullRequestButton(),
                                           &shown.pullRequestLink(),
                                           &shown.pullRequestEditButton(),
                                           &shown.pullRequestClearButton(),
                                           &shown.worktreeRow(),
                                           &shown.composer().attachButton(),
                                           &shown.composer().postButton()};
    for (QToolButton* remove : shown.composer().removeButtons()) {
        controls.push_back(remove);
    }
    for (AttachmentRow* row : shown.attachmentRows()) {
        controls.push_back(&row->downloadButton());
    }
    for (CommentCard* card : shown.commentCards()) {
        controls.push_back(&card->deleteButton());
        for (AttachmentRow* row : card->attachmentRows()) {
            controls.push_back(&row->downloadButton());
        }
    }
    // Each control must be visible, scroll fully into the viewport and be the widget found at its
    // own centre, so nothing overlaps it.
    for (QAbstractButton* control : controls) {
        const std::string name = (control->toolTip() + " " + control->text()).toStdString();
        ASSERT_TRUE(control->isVisibleTo(&shown)) << name;
        // Zero margins scroll only as far as the control itself needs.
        scroller->ensureWidgetVisible(control, 0, 0);
        // Sideways only where the pane shows a bar to scroll with.
        if (!scroller->horizontalScrollBar()->isVisibleTo(&shown)) {
            scroller->horizontalScrollBar()->setValue(0);
        }
        const QRect place(control->mapTo(&viewport, QPoint(0, 0)), control->size());
        EXPECT_TRUE(viewport.rect().contains(place))
            << name << " lies at " << place.x() << "," << place.y() << " in a viewport of "
            << viewport.width() << " by " << viewport.height();
        // childAt returns the deepest widget at that point, so a child inside the control also
        // counts as a hit.
        QWidget* hit = viewport.childAt(place.center());
        EXPECT_TRUE(hit == control || control->isAncestorOf(hit)) << name;
    }
}

TEST_F(BugDetailScreensTest, TheStatusMenuOpen) {
    BugDetailPane& shown = signedInWithPane();
    ASSERT_TRUE(eventually([&] { return shows(newerBugID); }));
    // Pops the menu up under the status button, where a click would show it.
    shown.statusMenu().popup(
        shown.statusButton().mapToGlobal(QPoint(0, shown.statusButton().height())));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&shown.statusMenu()));
    EXPECT_EQ(shown.statusMenu().actions().size(), 5);
    EXPECT_TRUE(saveScreen(shown.statusMenu(), "detail-status-menu"));
    // Hidden so that the open menu does not outlast the test.
    shown.statusMenu().hide();
}

TEST_F(BugDetailScreensTest, ThePullRequestSheet) {
    BugDetailPane& shown = signedInWithPane();
    ASSERT_TRUE(eventually([&] { return shows(newerBugID); }));
    // Opens the sheet directly and waits until it is on screen before each picture.
    shown.beginEditingPullRequest();
    PullRequestSheet* sheet = shown.pullRequestSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    EXPECT_TRUE(saveScreen(*sheet, "detail-pull-request-sheet"));
    QTest::keyClicks(&sheet->field(), "https://git.example.com/notes/app/pull/1234");
    EXPECT_TRUE(saveScreen(*sheet, "detail-pull-request-sheet-typed"));
    // Closed with its cancel button before the test ends.
    sheet->cancelButton().click();
}

TEST_F(BugDetailScreensTest, TheDeleteConfirmation) {
    BugDetailPane& shown = signedInWithPane();
    ASSERT_TRUE(eventually([&] { return shows(newerBugID); }));
    // The click opens a confirmation instead of deleting.
    shown.deleteButton().click();
    QMessageBox* box = shown.confirmation();
    ASSERT_TRUE(box);
    EXPECT_TRUE(shown.isConfirmingBugDeletion());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(box));
    EXPECT_EQ(box->text(), "Delete this bug?");
    EXPECT_TRUE(saveScreen(*box, "detail-delete-confirmation"));
    // Rejecting ends the confirmation and starts no deletion.
    box->reject();
    EXPECT_FALSE(shown.isConfirmingBugDeletion());
    EXPECT_FALSE(shown.isDeletingBug());
}

namespace {

class NewBugScreensTest : public MainWindowTest {};

} // namespace

TEST_F(NewBugScreensTest, TheNewBugSheetWithAppsAndWithNone) {
    // The app names are set before seeding and launching; the button is clicked only once it is
    // enabled.
    appNames = {"Notes", "Maps", "Weather Station"};
    seed({});
    launchSignedIn();
    show();
    ASSERT_TRUE(eventually([&] { return view->newBugButton().isEnabled(); }));
    view->newBugButton().click();
    NewBugSheet* sheet = view->newBugSheet();
    ASSERT_TRUE(sheet);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    QTest::keyClicks(&sheet->titleField(), "Sync stops after an hour");
    EXPECT_TRUE(saveScreen(*sheet, "new-bug-sheet"));

    // Emptying the app list while the sheet is open switches it to its no-apps state, and
    // adjustSize fits it to that content before the second picture.
    model->setApps({});
    EXPECT_TRUE(sheet->showsNoApps());
    sheet->adjustSize();
    EXPECT_TRUE(saveScreen(*sheet, "new-bug-sheet-no-apps"));
    sheet->reject();
}

// The pane in its place, at the narrowest the window allows.
TEST_F(NewBugScreensTest, TheMainWindowShowsTheSelectedBug) {
    // Bug 1 gets a description and one comment, so the wait below can tell that its detail has
    // loaded.
    auto shown = bug(1, "investigate", 0, "Sync stops after an hour on a slow network");
    shown["description"] = "The sync indicator keeps turning but nothing arrives.";
    shown["comments"] = nlohmann::json::array({commentJSON(
        "44444444-5555-4666-8777-888888888888", bugID(1), "Seen on the office network too.")});
    seed({shown, bug(2, "open")});
    launchSignedIn();
    // 1320 by 760 is the size named in the picture.
    MainWindowView& window = this->show({1320, 760});
    runTask(*model, [&] { return model->selectBug(bugID(1), true); });
    ASSERT_TRUE(eventually([&] {
        return !window.workspace().detailPane().showsPlaceholder() &&
               window.workspace().detailPane().commentCards().size() == 1;
    }));
    // Even at this window size, the detail pane gets at least 480 pixels.
    EXPECT_GE(window.workspace().detailPane().width(), 480);
    EXPECT_TRUE(saveScreen(window, "main-bug-detail-1320x760"));
}
