// The detail pane over a real model, the test backend and real files: what it sends, what it
// shows, and what it keeps when the user moves to another bug.

#include "App/BugDetail/BugDetailTest.h"
#include "BugDetail/AttachmentRow.h"
#include "BugDetail/CommentCard.h"
#include "BugDetail/CommentComposer.h"
#include "BugDetail/DetailGrid.h"
#include "BugDetail/PlaceholderTextEditor.h"
#include "BugDetail/PullRequestSheet.h"
#include "BugDetail/RowButton.h"
#include "MainWindow/EmptyState.h"
#include "MainWindow/StatusBadge.h"
#include "Runtime/Dialogs.h"
#include "Runtime/Icons.h"
#include "Support/GitSandbox.h"
#include "TerminalTabs/TerminalTabStore.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>
#include <QWindow>
#include <fstream>
#include <functional>
#include <sys/stat.h>

using namespace ostrel;
using namespace ostrel::testing;
using namespace std::chrono_literals;

namespace {

// Drives a BugDetailPane over the fixture's model, its recorded test backend, queued dialog
// answers and real files on disk. Each test then checks the requests the backend saw, the widgets'
// text and enabled state, and the model's error message. The pane loads and sends asynchronously,
// so tests wait with eventually until the wanted bug is shown or a busy flag drops, and most end
// by asserting tasksEnded so no background work outlives the test. An answer for Dialogs must be
// queued before the click that opens the dialog, since the click consumes it at once. The helpers
// below find status menu entries, read and write files, give a window the keyboard and parse
// request bodies.
const std::string shortA = "3f2a9c1e";
// The short id that request paths and the queue use for the newer bug (B), just as shortA above
// does for the older bug (A).
const std::string shortB = "7c1d0e2f";

// Matches on the exact visible text and returns the first hit; on a miss it records a non-fatal
// failure naming the title and returns null.
QAction* menuEntry(BugDetailPane& pane, const QString& title) {
    for (QAction* action : pane.statusMenu().actions()) {
        if (action->text() == title) {
            return action;
        }
    }
    ADD_FAILURE() << "no entry " << title.toStdString();
    return nullptr;
}

std::string fileText(const std::filesystem::path& path) {
    // Binary mode, so the bytes come back exactly as written; a file that cannot be opened yields
    // an empty string.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void writeText(const std::filesystem::path& path, const std::string& text) {
    // Creates or truncates the file; binary mode keeps the text byte for byte, with no newline
    // translation.
    std::ofstream(path, std::ios::binary) << text;
}

// Makes the window the one that takes the keys (the offscreen platform leaves a dialog's
// parent active).
bool activate(QWidget& window) {
    // Activation is requested asynchronously, so the active window is polled until it matches;
    // false means it never became active.
    window.windowHandle()->requestActivate();
    return eventually([&] { return QApplication::activeWindow() == &window; });
}

nlohmann::json bodyOf(const RecordedRequest& request) {
    // Only for JSON bodies such as a PATCH; a body that is not JSON makes parse throw.
    return nlohmann::json::parse(request.body);
}

} // namespace

TEST_F(BugDetailTest, WithoutADetailOnlyThePlaceholderShows) {
    // No bugs are seeded and the pane is built by hand, so no detail ever arrives and the
    // placeholder stays.
    harness.seedBugs({});
    launchSignedIn();
    pane = std::make_unique<BugDetailPane>(*model, Theme::standard());
    pane->resize(600, 500);
    pane->show();
    EXPECT_TRUE(pane->showsPlaceholder());
    EXPECT_EQ(pane->placeholder().title().text(), "No bug selected");
    EXPECT_EQ(pane->placeholder().image().property(Icons::symbolNameProperty), "ladybug");
    EXPECT_EQ(pane->palette().color(QPalette::Window), Theme::standard().background);
    // Also stores a screenshot under the given name.
    EXPECT_TRUE(saveScreen(*pane, "detail-no-bug-selected"));
}

TEST_F(BugDetailTest, TheHeaderShowsTheBugAsPlainTextWithItsBadgesAndButtons) {
    auto b = bugB();
    // Markup and an ampersand in the title prove it is shown literally: the label's format is
    // plain text, so nothing is rendered.
    b["title"] = "<b>Bold</b> & <i>co</i>";
    b["description"] = "   ";
    BugDetailPane& shown = signedInWithPane({bugA(), b});
    // With both bugs seeded, the newer one (B) is the one shown after loading.
    ASSERT_TRUE(eventually([&] { return shows(newerBugID); }));
    EXPECT_EQ(shown.title().text(), "<b>Bold</b> & <i>co</i>");
    EXPECT_EQ(shown.title().textFormat(), Qt::PlainText);
    // A description of blanks is shown; an absent one is not.
    EXPECT_FALSE(shown.description().isHidden());
    EXPECT_EQ(shown.appName().text(), "Notes");
    ASSERT_EQ(shown.badges().size(), 1u);
    EXPECT_EQ(shown.badges()[0]->text(), "investigate");
    EXPECT_EQ(shown.statusButton().text(), "investigate");
    EXPECT_EQ(shown.deleteButton().toolTip(), "Delete Bug");
    EXPECT_TRUE(shown.deleteButton().isEnabled());
    EXPECT_EQ(shown.pullRequestButton().text(), "Set PR");
    EXPECT_EQ(shown.pullRequestButton().toolTip(), "Set pull request");
    EXPECT_TRUE(shown.pullRequestRow().isHidden());
    // No mapping yet: both session buttons wait for one.
    EXPECT_FALSE(shown.sessionButton().isEnabled());
    EXPECT_EQ(shown.sessionButton().toolTip(),
              "Configure a repository mapping before starting or resuming this session.");
    EXPECT_FALSE(shown.externalTerminalButton().isEnabled());

    // The pane asks to open the backend's view address built from the short id; opened records it,
    // so no browser starts.
    shown.webButton().click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString().toStdString(),
              harness.backend.baseURL() + "/v1/bugs/view/" + shortB);

    // The queue's short id finds the bug shown by its full id.
    BugQueueItem item;
    // The queue item's own id is random; only bugID ties it to the shown bug.
    item.id = Uuid::random();
    item.bugID = shortB;
    item.status = QueueItemStatus::running;
    model->setQueueItems({item});
    model->setConflictingPullRequestBugIDs({shortB});
    // The new queue and conflict state is read only after refresh.
    shown.refresh();
    // Order of badges: the status first, then the queue item's status, then the conflict mark.
    ASSERT_EQ(shown.badges().size(), 3u);
    EXPECT_EQ(shown.badges()[1]->text(), "running");
    EXPECT_EQ(shown.badges()[2]->text(), "conflicts");
    // A running queue item for this bug disables deletion and swaps the tooltip for the reason.
    EXPECT_FALSE(shown.deleteButton().isEnabled());
    EXPECT_EQ(shown.deleteButton().toolTip(),
              "Stop the running queue session before deleting this bug.");

    select(olderBugID);
    // Bug A has no queue item or conflict, so only its status badge remains.
    EXPECT_EQ(shown.badges().size(), 1u);
    EXPECT_EQ(shown.description().text(), "Saving a long note crashes the app.");
    const auto rows = shown.environment().rows();
    // The environment grid has five label and value pairs; the second and fourth values are
    // checked.
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[1].second, "2.4.1");
    EXPECT_EQ(rows[3].second, "iPhone 14 Pro (iPhone15,2)");
}

// With a tab of the bug open, the session button focuses that tab, and the bug cannot be
// deleted until it is closed.
TEST_F(BugDetailTest, TheSessionButtonFocusesTheBugsOpenTab) {
    BugDetailPane& shown = signedInWithPane();
    ASSERT_TRUE(eventually([&] { return shows(newerBugID); }));
    TerminalTabStore& tabs = model->terminalTabs();
    // One tab for B and one for A; the one added last is left focused, as the assertion below
    // confirms.
    const auto own = tabs.addTab(AppHarness::tab(TerminalTab::Kind::resume, shortB));
    const auto other = tabs.addTab(AppHarness::tab(TerminalTab::Kind::resume, shortA));
    shown.refresh();
    EXPECT_EQ(shown.sessionButton().text(), "Open Session");
    EXPECT_EQ(shown.sessionButton().property(Icons::symbolNameProperty), "arrow.up.right.square");
    EXPECT_EQ(shown.sessionButton().toolTip(), "Focus the open Codex tab for this bug.");
    ASSERT_TRUE(shown.sessionButton().isEnabled());
    // An open tab for the shown bug blocks deletion, just as a running queue item does.
    EXPECT_FALSE(shown.deleteButton().isEnabled());
    EXPECT_EQ(shown.deleteButton().toolTip(), "Stop the open Codex tab before deleting this bug.");

    ASSERT_EQ(tabs.focusedTabID(), other->id());
    // The click moves focus from A's tab to B's tab.
    shown.sessionButton().click();
    EXPECT_TRUE(eventually([&] { return tabs.focusedTabID() == own->id(); }));
    ASSERT_TRUE(tasksEnded());

    tabs.closeTab(own->id(), false, true);
    tabs.closeTab(other->id(), false, true);
    // With both tabs gone, deletion is allowed again and the button falls back to resuming.
    shown.refresh();
    EXPECT_TRUE(shown.deleteButton().isEnabled());
    EXPECT_EQ(shown.sessionButton().text(), "Resume Session");
}

// The status menu's choice is sent, then the detail and the list are loaded again; while it
// runs, the menu is busy and nothing else can be chosen.
TEST_F(BugDetailTest, AStatusChangeIsSentThenTheBugReloaded) {
    BugDetailPane& shown = signedInWithPane();
    ASSERT_TRUE(eventually([&] { return shows(newerBugID); }));
    QAction* investigate = menuEntry(shown, "Investigate");
    ASSERT_TRUE(investigate);
    // The entry for the current status is disabled and marked with a checkmark.
    EXPECT_FALSE(investigate->isEnabled());
    EXPECT_EQ(investigate->property(Icons::symbolNameProperty), "checkmark");

    // The PATCH is held back for 300 ms so the busy state can be seen while it runs.
    harness.backend.scriptNext("PATCH /v1/bugs/{id}", 1, ScriptedResponse::delayed(300ms));
    menuEntry(shown, "In Review")->trigger();
    EXPECT_TRUE(shown.isUpdatingStatus());
    EXPECT_FALSE(shown.statusButton().isEnabled());
    // While busy, the status button is disabled and shows no text.
    EXPECT_TRUE(shown.statusButton().text().isEmpty()); // the progress indicator instead
    for (QAction* action : shown.statusMenu().actions()) {
        EXPECT_FALSE(action->isEnabled()) << action->text().toStdString();
    }
    // Ignored while the first change runs; the single PATCH counted below proves it.
    shown.changeStatus("open"); // a second choice cannot start
    ASSERT_TRUE(eventually([&] { return !shown.isUpdatingStatus(); }));
    ASSERT_TRUE(tasksEnded());

    // The PATCH comes first, then the detail and its comments are fetched again.
    const auto lines = requestLinesDetailFirst(harness.backend);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "PATCH /v1/bugs/" + shortB);
    EXPECT_EQ(lines[1], "GET /v1/bugs/" + shortB);
    EXPECT_EQ(lines[2], "GET /v1/bugs/" + shortB + "/comments");
    // The menu title "In Review" is sent as the status value in_review and shown back as "in
    // review".
    EXPECT_EQ(bodyOf(harness.backend.requests()[0]), (nlohmann::json{{"status", "in_review"}}));
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const auto& line) { return line.starts_with("PATCH"); }),
              1);
    EXPECT_EQ(shown.statusButton().text(), "in review");
    EXPECT_TRUE(shown.statusButton().isEnabled());
    EXPECT_EQ(menuEntry(shown, "In Review")->property(Icons::symbolNameProperty), "checkmark");
}

// Set through the sheet (Ctrl+Return), then cleared from the row: the address trimmed, then
// JSON null. Text that is no web address is refused in the sheet and nothing is sent.
TEST_F(BugDetailTest, APullRequestIsSetThroughTheSheetThenClearedFromTheRow) {
    BugDetailPane& shown = signedInWithPane();
    ASSERT_TRUE(eventually([&] { return shows(newerBugID); }));
    // The button opens a 460 pixel wide sheet with an empty field, since B has no address yet.
    shown.pullRequestButton().click();
    PullRequestSheet* sheet = shown.pullRequestSheet();
    ASSERT_TRUE(sheet);
    EXPECT_TRUE(shown.isEditingPRURL());
    EXPECT_EQ(sheet->width(), 460);
    EXPECT_TRUE(sheet->field().text().isEmpty());

    QTest::keyClicks(&sheet->field(), "ftp://git.example.com/notes/7");
    // A plain Return in the field neither saves nor sets an error; only the save button or
    // Ctrl+Return submits.
    QTest::keyClick(&sheet->field(), Qt::Key_Return); // no action
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    // Only http and https are accepted, so an ftp address is refused in place: the sheet stays
    // open and keeps the text as the draft.
    sheet->saveButton().click();
    EXPECT_EQ(model->errorMessage(), "Enter an http or https pull request URL.");
    EXPECT_EQ(shown.pullRequestSheet(), sheet);
    EXPECT_EQ(shown.prURLDraft(), "ftp://git.example.com/notes/7");

    sheet->field().clear();
    QTest::keyClicks(&sheet->field(), "  https://git.example.com/notes/pull/7 ");
    // The Ctrl+Return shortcut acts only in the active window, and the offscreen platform leaves
    // the pane active.
    ASSERT_TRUE(activate(*sheet));
    QTest::keyClick(&sheet->field(), Qt::Key_Return, Qt::ControlModifier);
    // Right after the key press the save is running, so the button and the field are locked.
    EXPECT_TRUE(shown.isUpdatingPRURL());
    EXPECT_FALSE(sheet->saveButton().isEnabled());
    EXPECT_FALSE(sheet->field().isEnabled());
    ASSERT_TRUE(eventually([&] { return !shown.isEditingPRURL() && !shown.isUpdatingPRURL(); }));
    EXPECT_EQ(shown.pullRequestSheet(), nullptr);
    EXPECT_EQ(shown.prURLDraft(), "https://git.example.com/notes/pull/7");
    const auto set = harness.backend.waitForRequests("PATCH /v1/bugs/{id}");
    ASSERT_EQ(set.size(), 1u);
    // The leading and trailing blanks typed above are trimmed before sending.
    EXPECT_EQ(bodyOf(set[0]), (nlohmann::json{{"pr_url", "https://git.example.com/notes/pull/7"}}));
    ASSERT_TRUE(eventually([&] { return !shown.pullRequestRow().isHidden(); }));
    EXPECT_EQ(shown.pullRequestText(), "https://git.example.com/notes/pull/7");
    // Once an address is set, the header button reads "Edit PR" and the row shows the address.
    EXPECT_EQ(shown.pullRequestButton().text(), "Edit PR");
    shown.pullRequestLink().click();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].toString(), "https://git.example.com/notes/pull/7");

    // Forgets the requests made so far, so only the clearing PATCH is counted.
    harness.backend.clearRequests();
    shown.pullRequestClearButton().click();
    // The row's edit button stays disabled while the clear runs.
    EXPECT_FALSE(shown.pullRequestEditButton().isEnabled());
    ASSERT_TRUE(eventually([&] { return shown.pullRequestRow().isHidden(); }));
    const auto cleared = harness.backend.waitForRequests("PATCH /v1/bugs/{id}");
    ASSERT_EQ(cleared.size(), 1u);
    // Clearing sends JSON null instead of an empty string.
    EXPECT_EQ(bodyOf(cleared[0]), (nlohmann::json{{"pr_url", nullptr}}));
    EXPECT_EQ(shown.pullRequestButton().text(), "Set PR");
    EXPECT_TRUE(tasksEnded());
}

TEST_F(BugDetailTest, AFailedPullRequestSaveKeepsTheSheetAndItsText) {
    BugDetailPane& shown = signedInWithPane();
    ASSERT_TRUE(eventually([&] { return shows(newerBugID); }));
    shown.beginEditingPullRequest();
    QTest::keyClicks(&shown.pullRequestSheet()->field(), "https://git.example.com/p/1");
    // The next PATCH fails with HTTP 500 and the body "down", which ends up in the error message.
    harness.backend.scriptNext("PATCH /v1/bugs/{id}", 1, {500, "down"});
    shown.pullRequestSheet()->saveButton().click();
    ASSERT_TRUE(eventually([&] { return !shown.isUpdatingPRURL(); }));
    // After the failure the sheet stays open with the typed address and its save button is enabled
    // again.
    EXPECT_TRUE(shown.isEditingPRURL());
    ASSERT_TRUE(shown.pullRequestSheet());
    EXPECT_EQ(shown.pullRequestSheet()->field().text(), "https://git.example.com/p/1");
    EXPECT_TRUE(shown.pullRequestSheet()->saveButton().isEnabled());
    EXPECT_EQ(model->errorMessage(), "The backend returned HTTP 500: down");

    shown.pullRequestSheet()->cancelButton().click();
    // Cancel ends editing at once, but the sheet widget goes away only later, hence the polling
    // below.
    EXPECT_FALSE(shown.isEditingPRURL());
    EXPECT_EQ(shown.prURLDraft(), "https://git.example.com/p/1"); // kept until editing begins
    EXPECT_TRUE(eventually([&] { return shown.pullRequestSheet() == nullptr; }));
    EXPECT_TRUE(tasksEnded());
}

// Only an http or https address is a link; another is shown as text and opens nothing.
TEST_F(BugDetailTest, APullRequestAddressThatIsNoWebLinkIsOnlyText) {
    auto b = bugB();
    // A file address is kept and shown, but it is no web link.
    b["pr_url"] = "file:///etc/passwd";
    BugDetailPane& shown = signedInWithPane({bugA(), b});
    ASSERT_TRUE(eventually([&] { return shows(newerBugID); }));
    ASSERT_FALSE(shown.pullRequestRow().isHidden());
    EXPECT_EQ(shown.pullRequestText(), "file:///etc/passwd");
    // The link is disabled and a click on it opens nothing.
    EXPECT_FALSE(shown.pullRequestLink().isEnabled());
    shown.pullRequestLink().click();
    EXPECT_TRUE(opened.empty());
}

// One multipart request with the text and both files; a FIFO is refused when chosen, for
// reading it would never end; a file chosen twice is listed once.
TEST_F(BugDetailTest, ACommentWithTwoFilesIsOneMultipartRequest) {
    BugDetailPane& shown = signedInWithPane();
    ASSERT_TRUE(eventually([&] { return shows(newerBugID); }));
    const TemporaryDirectory files;
    writeText(files / "notes.txt", "alpha");
    writeText(files / "trace.log", "beta");
    // mkfifo returns 0 on success; the pipe is offered with the two regular files below.
    ASSERT_EQ(::mkfifo((files / "pipe").c_str(), 0600), 0);
    const QString notes = QString::fromStdString((files / "notes.txt").string());
    const QString trace = QString::fromStdString((files / "trace.log").string());

    // The file dialog will answer with all three paths at once.
    Dialogs::queueFilesAnswer(
        QStringList{notes, trace, QString::fromStdString((files / "pipe").string())});
    shown.composer().attachButton().click();
    // The pipe is dropped and the two regular files are kept in order; the error names only the
    // rejected file.
    EXPECT_EQ(shown.commentAttachmentURLs(), (QStringList{notes, trace}));
    EXPECT_EQ(model->errorMessage(), "Only regular files can be attached: pipe.");
    // Choosing trace.log a second time adds no second entry, and a cancelled dialog (nullopt)
    // changes nothing.
    Dialogs::queueFilesAnswer(QStringList{trace});
    shown.composer().attachButton().click();
    Dialogs::queueFilesAnswer(std::nullopt); // cancelled
    shown.composer().attachButton().click();
    EXPECT_EQ(shown.composer().shownFiles(), (QStringList{notes, trace}));

    // Files alone are not a comment.
    EXPECT_FALSE(shown.composer().postButton().isEnabled());
    EXPECT_TRUE(shown.composer().editor().showsPlaceholder());
    // A single space hides the placeholder but still counts as no text, so posting stays disabled.
    shown.composer().setText(QStringLiteral(" "));
    EXPECT_FALSE(shown.composer().editor().showsPlaceholder());
    EXPECT_FALSE(shown.composer().postButton().isEnabled());
    // The trailing newline is trimmed from the posted text, as the first part shows.
    shown.composer().setText(QStringLiteral("Fixed by the attached trace.\n"));
    ASSERT_TRUE(shown.composer().postButton().isEnabled());
    shown.composer().postButton().click();
    EXPECT_TRUE(shown.isPostingComment());
    EXPECT_FALSE(shown.composer().attachButton().isEnabled());
    ASSERT_TRUE(eventually([&] { return !shown.isPostingComment(); }));

    const auto posted = harness.backend.waitForRequests("POST /v1/bugs/{id}/comments");
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].path, "/v1/bugs/" + shortB + "/comments");
    // One text part first, then a part for each file in the order chosen, each with its name and
    // content.
    const auto parts = posted[0].toJson()["body"]["parts"];
    ASSERT_EQ(parts.size(), 3u);
    EXPECT_EQ(parts[0]["text"], "Fixed by the attached trace.");
    EXPECT_EQ(parts[1]["filename"], "notes.txt");
    EXPECT_EQ(parts[1]["text"], "alpha");
    EXPECT_EQ(parts[2]["filename"], "trace.log");
    // After success the composer is emptied, and the reload shows the existing comment plus the
    // new one.
    EXPECT_TRUE(shown.commentBody().isEmpty());
    EXPECT_TRUE(shown.commentAttachmentURLs().isEmpty());
    EXPECT_TRUE(eventually([&] { return shown.commentCards().size() == 2; }));
    EXPECT_TRUE(tasksEnded());
}

// A file gone before the post: the model's message, and the composer keeps everything.
namespace {

// Calls back whenever the widget is enabled or disabled.
class EnabledChangeSpy final : public QObject {
public:
    // Filters the widget's events through this object; the widget must outlive the spy, because
    // the destructor removes the filter through the held reference.
    EnabledChangeSpy(QWidget& widget, std::function<void()> changed)
        : widget_(widget), changed_(std::move(changed)) {
        widget_.installEventFilter(this);
    }
    ~EnabledChangeSpy() override { widget_.removeEventFilter(this); }

protected:
    // Fires on every enabled change, enabling or disabling alike; returning false lets the widget
    // handle the event as usual.
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::EnabledChange) {
            changed_();
        }
        return false;
    }

private:
    QWidget& widget_;
    std::function<void()> changed_;
};

} // namespace

TEST_F(BugDetailTest, AFailedPostKeepsTheTextAndTheFiles) {
    BugDetailPane& shown = signedInWithPane();
    ASSERT_TRUE(eventually([&] { return shows(newerBugID); }));
    const TemporaryDirectory files;
    writeText(files / "gone.txt", "soon gone");
    const QString gone = QString::fromStdString((files / "gone.txt").string());
    Dialogs::queueFilesAnswer(QStringList{gone});
    shown.composer().attachButton().click();
    // Deleted after it was attached, so the post fails only when the file is read.
    std::filesystem::remove(files / "gone.txt");
    shown.composer().setText(QStringLiteral("See the file"));
    // Ctrl+Return in the composer posts.
    ASSERT_TRUE(activate(shown));
    // The key press is sent to the editor, so it must have focus inside the active window.
    shown.composer().editor().editor().setFocus();
    // The failing post can end within the key press on a loaded machine: the pane's busy state
    // is read as the post starts, when the composer disables its attach button.
    bool postingAtStart = false;
    EnabledChangeSpy attachSpy(shown.composer().attachButton(), [&] {
        // The OR keeps a true seen when posting started; re-enabling the button after the failure
        // cannot reset it.
        postingAtStart = postingAtStart || shown.isPostingComment();
    });
    QTest::keyClick(&shown.composer().editor().editor(), Qt::Key_Return, Qt::ControlModifier);
    EXPECT_TRUE(postingAtStart);
    ASSERT_TRUE(eventually([&] { return !shown.isPostingComment(); }));
    ASSERT_TRUE(model->errorMessage());
    EXPECT_NE(model->errorMessage()->find("gone.txt"), std::string::npos) << *model->errorMessage();
    EXPECT_EQ(shown.commentBody(), "See the file");
    EXPECT_EQ(shown.commentAttachmentURLs(), QStringList{gone});
    EXPECT_TRUE(shown.composer().postButton().isEnabled());
    // The failure happens before anything is sent, so the backend saw no request.
    EXPECT_TRUE(requestLines(harness.backend).empty());
    // The file's remove button empties the list of attachments.
    shown.composer().removeButtons().at(0)->click();
    EXPECT_TRUE(shown.commentAttachmentURLs().isEmpty());
    EXPECT_TRUE(tasksEnded());
}

// "Cancel" sends nothing; "Delete Comment" sends the deletion, with the comment's id in upper
// case, and the card leaves once the detail is reloaded.
TEST_F(BugDetailTest, ACommentIsDeletedOnlyAfterItsConfirmation) {
    BugDetailPane& shown = signedInWithPane();
    // Bug A carries a single comment by "agent".
    select(olderBugID);
    ASSERT_EQ(shown.commentCards().size(), 1u);
    CommentCard& card = *shown.commentCards()[0];
    EXPECT_EQ(card.author().text(), "agent");
    EXPECT_EQ(card.deleteButton().toolTip(), "Delete Comment");
    harness.backend.clearRequests();

    // Choosing Cancel leaves nothing pending and marks no comment as being deleted.
    Dialogs::queueButtonAnswer(QStringLiteral("Cancel"));
    card.deleteButton().click();
    EXPECT_EQ(Dialogs::asked().back().title, "Delete this comment?");
    EXPECT_FALSE(shown.pendingCommentDeletion());
    EXPECT_TRUE(shown.deletingCommentIDs().empty());

    // The DELETE is held back for 200 ms so the card's busy state can be seen.
    harness.backend.scriptNext("DELETE /v1/bugs/{id}/comments/{commentID}", 1,
                               ScriptedResponse::delayed(200ms));
    Dialogs::queueButtonAnswer(QStringLiteral("Delete Comment"));
    card.deleteButton().click();
    EXPECT_FALSE(shown.pendingCommentDeletion());
    // The card is marked busy by its parsed id while the request runs.
    EXPECT_TRUE(shown.deletingCommentIDs().contains(*Uuid::parse(commentOfA)));
    EXPECT_TRUE(card.isDeleting());
    ASSERT_TRUE(eventually(
        [&] { return shown.commentCards().empty() && shown.deletingCommentIDs().empty(); }));
    // Once the last card is gone, the "no comments" label is shown.
    EXPECT_FALSE(shown.noComments().isHidden());

    const auto lines = requestLines(harness.backend);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0],
              "DELETE /v1/bugs/" + shortA + "/comments/C0FFEE00-AAAA-4BBB-8CCC-DDDDEEEEFFFF");
    EXPECT_TRUE(tasksEnded());
}

TEST_F(BugDetailTest, ABugIsDeletedAfterItsConfirmationAndAnotherIsShown) {
    BugDetailPane& shown = signedInWithPane();
    ASSERT_TRUE(eventually([&] { return shows(newerBugID); }));
    // nullopt stands for a dialog closed without a choice; nothing is sent and nothing is left
    // waiting.
    Dialogs::queueButtonAnswer(std::nullopt); // closed without an answer
    shown.deleteButton().click();
    EXPECT_FALSE(shown.isConfirmingBugDeletion());
    EXPECT_TRUE(requestLines(harness.backend).empty());

    // The DELETE is held back for 200 ms so the locked controls can be checked.
    harness.backend.scriptNext("DELETE /v1/bugs/{id}", 1, ScriptedResponse::delayed(200ms));
    Dialogs::queueButtonAnswer(QStringLiteral("Delete Bug"));
    shown.deleteButton().click();
    EXPECT_EQ(Dialogs::asked().back().title, "Delete this bug?");
    EXPECT_TRUE(shown.isDeletingBug());
    EXPECT_FALSE(shown.deleteButton().isEnabled());
    EXPECT_FALSE(shown.statusButton().isEnabled());
    // After the deletion, the other bug (A) becomes the one shown.
    ASSERT_TRUE(eventually([&] { return shows(olderBugID); }));
    EXPECT_EQ(requestLines(harness.backend)[0], "DELETE /v1/bugs/" + shortB);
    // The pane started afresh for the other bug.
    EXPECT_FALSE(shown.isDeletingBug());
    EXPECT_TRUE(shown.deleteButton().isEnabled());
    EXPECT_TRUE(shown.statusButton().isEnabled());
    EXPECT_TRUE(tasksEnded());
}

TEST_F(BugDetailTest, ARefusedDeletionEnablesTheControlsAgain) {
    BugDetailPane& shown = signedInWithPane();
    ASSERT_TRUE(eventually([&] { return shows(newerBugID); }));
    // The DELETE fails with HTTP 500 and the body "no".
    harness.backend.scriptNext("DELETE /v1/bugs/{id}", 1, {500, "no"});
    Dialogs::queueButtonAnswer(QStringLiteral("Delete Bug"));
    shown.deleteButton().click();
    ASSERT_TRUE(eventually([&] { return !shown.isDeletingBug(); }));
    // The failure unlocks the delete and status controls and puts the backend's answer in the
    // error message.
    EXPECT_TRUE(shown.deleteButton().isEnabled());
    EXPECT_TRUE(shown.statusButton().isEnabled());
    EXPECT_EQ(model->errorMessage(), "The backend returned HTTP 500: no");
    EXPECT_TRUE(tasksEnded());
}

// The composer, the files and the busy marks belong to the bug shown: another bug starts
// afresh, even when "No bug selected" came in between.
TEST_F(BugDetailTest, AnotherBugStartsWithAnEmptyComposer) {
    BugDetailPane& shown = signedInWithPane();
    select(olderBugID);
    const TemporaryDirectory files;
    writeText(files / "a.txt", "a");
    Dialogs::queueFilesAnswer(QStringList{QString::fromStdString((files / "a.txt").string())});
    shown.composer().attachButton().click();
    shown.composer().setText(QStringLiteral("A comment for A"));
    // An open pull request sheet is also state of bug A.
    shown.beginEditingPullRequest();
    ASSERT_TRUE(shown.pullRequestSheet());

    // Moving to B discards A's text, files, draft and sheet instead of carrying them over.
    select(newerBugID);
    EXPECT_TRUE(shown.commentBody().isEmpty());
    EXPECT_TRUE(shown.commentAttachmentURLs().isEmpty());
    EXPECT_TRUE(shown.composer().shownFiles().isEmpty());
    EXPECT_FALSE(shown.isEditingPRURL());
    EXPECT_TRUE(shown.prURLDraft().isEmpty());
    EXPECT_TRUE(eventually([&] { return shown.pullRequestSheet() == nullptr; }));
}

// A post on A that ends after the user moved to B leaves B's composer alone, and posts A's
// comment to A.
TEST_F(BugDetailTest, APostEndingAfterASwitchLeavesTheOtherBugsText) {
    BugDetailPane& shown = signedInWithPane();
    select(olderBugID);
    // The post is held back for 400 ms so the switch to B happens while it is still running.
    harness.backend.scriptNext("POST /v1/bugs/{id}/comments", 1, ScriptedResponse::delayed(400ms));
    shown.composer().setText(QStringLiteral("For A"));
    shown.postComment();
    ASSERT_TRUE(shown.isPostingComment());

    select(newerBugID);
    // The busy flag belongs to A, so B does not show it.
    EXPECT_FALSE(shown.isPostingComment());
    shown.composer().setText(QStringLiteral("Draft for B"));
    const auto posted = harness.backend.waitForRequests("POST /v1/bugs/{id}/comments");
    ASSERT_TRUE(tasksEnded());
    // The delayed request still goes to A's path.
    EXPECT_EQ(posted.at(0).path, "/v1/bugs/" + shortA + "/comments");
    // When A's post ends, B's draft is left as it is.
    EXPECT_EQ(shown.commentBody(), "Draft for B");
    EXPECT_TRUE(shown.composer().postButton().isEnabled());
}

// After the last bug is deleted the pane shows "No bug selected"; the next bug shown is not
// left with the deletion's busy flag.
TEST_F(BugDetailTest, AfterDeletingTheLastBugTheNextOneCanBeChangedAndDeleted) {
    // Only B is seeded, so deleting it leaves no bug to show.
    BugDetailPane& shown = signedInWithPane({bugB()});
    ASSERT_TRUE(eventually([&] { return shows(newerBugID); }));
    Dialogs::queueButtonAnswer(QStringLiteral("Delete Bug"));
    shown.deleteButton().click();
    ASSERT_TRUE(eventually([&] { return shown.showsPlaceholder(); }));
    ASSERT_TRUE(tasksEnded());

    harness.backend.addBug(bugA());
    // A is added on the backend, and the list is loaded again before it is selected.
    runTask(*model, [&] { return model->refresh(); });
    select(olderBugID);
    // Nothing from the earlier deletion is left: the controls and the status menu are usable.
    EXPECT_FALSE(shown.isDeletingBug());
    EXPECT_TRUE(shown.statusButton().isEnabled());
    EXPECT_TRUE(shown.deleteButton().isEnabled());
    EXPECT_TRUE(menuEntry(shown, "Investigate")->isEnabled());
}

TEST_F(BugDetailTest, AttachmentsShowTheirKindSizeAndWhetherTheyCanBeDownloaded) {
    BugDetailPane& shown = signedInWithPane();
    // B has no attachments, so the section is hidden until A is selected.
    EXPECT_TRUE(shown.attachmentsSection().isHidden()); // B has none
    select(olderBugID);
    EXPECT_FALSE(shown.attachmentsSection().isHidden());
    ASSERT_EQ(shown.attachmentRows().size(), 2u);
    AttachmentRow& log = *shown.attachmentRows()[0];
    AttachmentRow& picture = *shown.attachmentRows()[1];
    // The name is shown as stored, with its relative prefix.
    EXPECT_EQ(log.shownName(), "../crash.log");
    EXPECT_EQ(log.downloadButton().toolTip(), "Download Attachment");
    EXPECT_TRUE(log.downloadButton().isEnabled());
    // Its link is no web address.
    EXPECT_FALSE(picture.downloadButton().isEnabled());
    EXPECT_EQ(picture.downloadButton().toolTip(), "Download unavailable");
    // Calling the download directly on the unusable attachment sets an error naming the file and
    // opens no save dialog.
    shown.downloadAttachment(picture.attachment());
    EXPECT_EQ(model->errorMessage(), "Download unavailable for screen.png.");
    EXPECT_TRUE(Dialogs::asked().empty()); // no save panel
    ASSERT_EQ(shown.commentCards().size(), 1u);
    ASSERT_EQ(shown.commentCards()[0]->attachmentRows().size(), 1u);
    // Attachments of a comment are listed on the comment's card.
    EXPECT_EQ(shown.commentCards()[0]->attachmentRows()[0]->shownName(), "trace.txt");
}

// Offered under its last name component; fetched without the token; written whole.
TEST_F(BugDetailTest, ADownloadWritesTheBytesFetchedWithoutTheToken) {
    BugDetailPane& shown = signedInWithPane();
    select(olderBugID);
    const TemporaryDirectory folder;
    // An existing file at the target shows that the download replaces it.
    writeText(folder / "crash.log", "an older file");
    harness.backend.clearRequests();
    // The fetch is held back for 200 ms so the second call below happens while it is still
    // running.
    harness.backend.scriptNext("GET /files/{fileID}", 1, ScriptedResponse::delayed(200ms));
    Dialogs::queueSaveAnswer(QString::fromStdString((folder / "crash.log").string()));
    // The error set here must be cleared by the successful download.
    model->setErrorMessage("an earlier failure");
    AttachmentRow& log = *shown.attachmentRows()[0];
    log.downloadButton().click();
    EXPECT_EQ(Dialogs::asked().back().title, "Download Attachment");
    // The save dialog suggests only the last name component, "crash.log", not "../crash.log".
    EXPECT_EQ(Dialogs::asked().back().text, "crash.log");
    EXPECT_TRUE(log.isDownloading());
    // Ignored while the same attachment is downloading; only one fetch is recorded below.
    shown.downloadAttachment(log.attachment()); // the same file only once at a time
    ASSERT_TRUE(eventually([&] { return !log.isDownloading(); }));
    ASSERT_TRUE(tasksEnded());
    EXPECT_EQ(fileText(folder / "crash.log"), "log bytes");
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    const auto fetched = harness.backend.requests();
    ASSERT_EQ(fetched.size(), 1u);
    EXPECT_EQ(fetched[0].path, "/files/" + logOfA);
    // The file fetch carries no Authorization header.
    EXPECT_FALSE(fetched[0].header("Authorization"));
    // Only crash.log remains in the folder, so no temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              1);
}

// A failed download leaves what was at the destination as it was: nothing for a new file, the
// old bytes for one being replaced, also when the final rename fails.
TEST_F(BugDetailTest, AFailedDownloadWritesNothingAndKeepsTheOldFile) {
    BugDetailPane& shown = signedInWithPane();
    select(olderBugID);
    const TemporaryDirectory folder;
    // Queues the save target, starts the download from A's first attachment and waits until no
    // work and no download remain.
    const auto download = [&](const std::filesystem::path& target) {
        Dialogs::queueSaveAnswer(QString::fromStdString(target.string()));
        shown.attachmentRows()[0]->downloadButton().click();
        EXPECT_TRUE(tasksEnded());
        EXPECT_TRUE(shown.downloadingAttachmentIDs().empty());
    };

    // HTTP 404: the message ends at the status code, and no file is created.
    harness.backend.scriptNext("GET /files/{fileID}", 1, {404, "no such file"});
    download(folder / "new.log");
    EXPECT_EQ(model->errorMessage(),
              "Failed to download ../crash.log: The backend returned HTTP 404.");
    EXPECT_FALSE(std::filesystem::exists(folder / "new.log"));

    writeText(folder / "old.log", "old bytes");
    // A dropped connection leaves the old file's bytes untouched.
    harness.backend.scriptNext("GET /files/{fileID}", 1, ScriptedResponse::dropped());
    download(folder / "old.log");
    EXPECT_EQ(fileText(folder / "old.log"), "old bytes");
    ASSERT_TRUE(model->errorMessage());
    EXPECT_TRUE(model->errorMessage()->starts_with("Failed to download ../crash.log: "));

    // A name so long that no temporary name beside it fits: the bytes arrive, the rename over
    // the old file fails.
    const auto longName = folder / (std::string(250, 'n') + ".log");
    writeText(longName, "old bytes");
    model->setErrorMessage(std::nullopt);
    download(longName);
    EXPECT_EQ(fileText(longName), "old bytes");
    ASSERT_TRUE(model->errorMessage());
    EXPECT_TRUE(
        model->errorMessage()->starts_with("Failed to download ../crash.log: Unable to write"))
        << *model->errorMessage();
    // Only the two target files remain in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()),
                            std::filesystem::directory_iterator()),
              2); // old.log and the long one: no temporary left
}

TEST_F(BugDetailTest, ACancelledSavePanelDownloadsNothing) {
    BugDetailPane& shown = signedInWithPane();
    select(olderBugID);
    harness.backend.clearRequests();
    // nullopt stands for a cancelled save dialog: nothing is fetched and nothing is marked as
    // downloading.
    Dialogs::queueSaveAnswer(std::nullopt);
    shown.attachmentRows()[0]->downloadButton().click();
    EXPECT_TRUE(shown.downloadingAttachmentIDs().empty());
    EXPECT_TRUE(requestLines(harness.backend).empty());
}

// The worktree row follows the disk at each layout: there after the folder is made, gone when
// a file stands there; clicking it shows the folder.
TEST_F(BugDetailTest, TheWorktreeRowFollowsTheFolderOnDisk) {
    BugDetailPane& shown = signedInWithPane();
    ASSERT_TRUE(eventually([&] { return shows(newerBugID); }));
    GitSandbox git;
    // A real origin and clone, because the mapping below is checked against a working repository.
    git.makeOriginAndClone();
    const TemporaryDirectory root;
    model->setWorktreeRootPathString(root.path().string());
    // The app matches the test app's id and the name "Notes", which also names the worktree
    // folder.
    BKAppDTO notes{*Uuid::parse(testAppID), "com.example.notes", "Notes", std::nullopt};
    const auto validation = runTask(
        *model, [&] { return model->validateAndSaveMapping(notes, git.work().string(), "main"); });
    // On failure the validation message is printed.
    ASSERT_TRUE(validation && validation->isValid) << (validation ? validation->message : "");
    shown.refresh();
    // A mapping alone does not show the row; the folder must exist.
    EXPECT_TRUE(shown.worktreeRow().isHidden());
    // The mapping makes the session buttons usable.
    EXPECT_EQ(shown.sessionButton().toolTip(),
              "Run this bug through the queue once to capture its Codex session.");

    // The worktree folder is the app name, a hyphen and the short id, placed under the root.
    const auto folder = root / ("Notes-" + shortB);
    std::filesystem::create_directory(folder);
    shown.refresh();
    ASSERT_FALSE(shown.worktreeRow().isHidden());
    EXPECT_EQ(shown.worktreePath().toStdString(), folder.string());
    EXPECT_EQ(shown.worktreeRow().toolTip(), "Open worktree in the file manager");
    QTest::mouseClick(&shown.worktreeRow(), Qt::LeftButton, {},
                      QPoint(shown.worktreeRow().width() - 4, 4)); // the blank part too
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString(folder.string())));

    std::filesystem::remove(folder);
    // A regular file at the same path does not count as a worktree, so the row hides.
    writeText(folder, "a file");
    shown.refresh();
    EXPECT_TRUE(shown.worktreeRow().isHidden());
}

TEST_F(BugDetailTest, CommentTimesCountFromTheModelsClock) {
    BugDetailPane& shown = signedInWithPane();
    ASSERT_TRUE(eventually([&] { return shows(newerBugID); }));
    ASSERT_EQ(shown.commentCards().size(), 1u);
    // The model's clock is set five minutes after the comment's time, and refreshCommentTimes
    // reformats from it.
    harness.now = *iso8601::parse("2026-03-01T10:05:00Z");
    shown.refreshCommentTimes();
    EXPECT_EQ(shown.commentCards()[0]->time().text(),
              RelativeTime().format(*iso8601::parse("2026-03-01T10:00:00Z"), harness.now));
    EXPECT_EQ(shown.commentCards()[0]->author().text(), "user");
    // The comment body is also shown as plain text.
    EXPECT_EQ(shown.commentCards()[0]->body().textFormat(), Qt::PlainText);
}
