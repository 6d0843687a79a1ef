// Pictures of the main window to be looked at (build folder, screens/), with the checks that
// each picture is of what it claims.

#include "App/MainWindow/MainWindowTest.h"
#include "MainWindow/BugWorkspaceView.h"
#include "MainWindow/EmptyState.h"
#include "MainWindow/ErrorBanner.h"
#include "MainWindow/FilterChip.h"
#include "MainWindow/InboxColumn.h"
#include "MainWindow/InboxHeader.h"
#include "MainWindow/InboxList.h"
#include "MainWindow/QueueReorderTable.h"
#include "MainWindow/QueueSectionHeader.h"
#include "MainWindow/QueueSectionList.h"
#include "MainWindow/QueueView.h"
#include "Support/TestAgent.h"
#include "TerminalTabs/TerminalTabsView.h"

#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

BugQueueItem queueItem(const std::string& bugID, const std::string& title, QueueMode mode,
                       QueueItemStatus status, QueueItemGoalFlow flow = QueueItemGoalFlow::fixBug) {
    BugQueueItem item;
    item.id = Uuid::random();
    item.bugID = bugID.substr(0, 8);
    item.title = title;
    item.appName = "Notes";
    item.queueMode = mode;
    item.status = status;
    item.goalFlow = flow;
    return item;
}

class MainWindowScreensTest : public MainWindowTest {
protected:
    // The queue panel's sections, filled from the model's fields as the queue flows would.
    void fillQueue() {
        std::vector<BKBugSummaryDTO> bugs;
        const char* statuses[] = {"investigate", "open",      "open",      "in_review",
                                  "open",        "in_review", "in_review", "open"};
        for (int number = 0; number < 8; ++number) {
            BKBugSummaryDTO summary = AppHarness::bugSummary(bugID(number), statuses[number]);
            summary.title = "Queue bug " + std::to_string(number) +
                            (number == 1 ? " whose title is long enough to be cut at its end" : "");
            bugs.push_back(summary);
        }
        bugs[7].prURL = "https://git.example.com/notes/pull/7";
        model->setBugs(bugs);
        model->setQueueItems({
            queueItem(bugID(0), "Queue bug 0", QueueMode::automatic, QueueItemStatus::running),
            queueItem(bugID(1), "Queue bug 1", QueueMode::automatic, QueueItemStatus::queued),
            queueItem(bugID(2), "Queue bug 2", QueueMode::automatic,
                      QueueItemStatus::waitingForMapping),
            queueItem(bugID(4), "Queue bug 4", QueueMode::automatic, QueueItemStatus::failed),
            queueItem(bugID(3), "Queue bug 3", QueueMode::automatic, QueueItemStatus::completed),
            queueItem(bugID(7), "Queue bug 7", QueueMode::automatic, QueueItemStatus::cancelled),
            queueItem(bugID(8), "Not loaded", QueueMode::manual, QueueItemStatus::queued),
        });
        model->setConflictingPullRequestBugIDs({bugID(3), bugID(6)});
        model->setSelectedQueueItemID(model->queueItems()[1].id);
    }
};

} // namespace

TEST_F(MainWindowScreensTest, TheEmptyWindowAtItsTwoSizes) {
    seed({});
    launchSignedIn();
    MainWindowView& shown = show();
    ASSERT_TRUE(eventually([&] { return !model->apps().empty(); }));
    EXPECT_TRUE(shown.inbox().showsEmptyState());
    EXPECT_EQ(shown.inbox().emptyState().title().text(), "No open bugs");
    EXPECT_TRUE(shown.queue().showsEmptyQueue());
    EXPECT_EQ(shown.queue().emptyQueue().title().text(), "No queued bugs");
    EXPECT_EQ(shown.panes().sizes().value(0), 340);
    EXPECT_EQ(shown.panes().sizes().value(1), 520);
    EXPECT_GE(shown.panes().sizes().value(2), 480);
    EXPECT_FALSE(shown.workspace().split().isTerminalShown());
    EXPECT_TRUE(saveScreen(shown, "main-empty-1480x860"));
    EXPECT_EQ(shown.inbox().header().chips()[0]->shownTitle(), "All Apps");

    shown.resize(1320, 760);
    QCoreApplication::processEvents();
    for (const int width : shown.panes().sizes()) {
        EXPECT_GE(width, 280);
    }
    EXPECT_GE(shown.workspace().width(), 480);
    EXPECT_TRUE(saveScreen(shown, "main-empty-1320x760"));
}

TEST_F(MainWindowScreensTest, ThirtyBugsOfThreeAppsWithOneChipSelected) {
    appNames = {"Notes", "Maps", "Weather Station With A Very Long Name"};
    std::vector<nlohmann::json> bugs;
    const char* statuses[] = {"open", "open", "investigate", "in_review", "open"};
    for (int number = 0; number < 30; ++number) {
        bugs.push_back(bug(number, statuses[number % 5], static_cast<std::size_t>(number % 3),
                           number == 4 ? "A title long enough to need more than the two lines "
                                         "that a row of the inbox gives it, so it is cut"
                                       : ""));
    }
    seed(bugs);
    launchSignedIn();
    MainWindowView& shown = show();
    InboxHeader& header = shown.inbox().header();
    ASSERT_EQ(header.chips().size(), 4u);
    EXPECT_EQ(header.counts().text(), "18 / 18");
    header.chips()[2]->click();
    EXPECT_EQ(model->selectedAppID(), appID(1));
    EXPECT_EQ(header.counts().text(), "6 / 18");
    EXPECT_TRUE(header.chips()[2]->isSelected());
    EXPECT_FALSE(header.chips()[0]->isSelected());
    EXPECT_EQ(shown.inbox().list().listedCount(), 6);
    EXPECT_LE(header.chips()[3]->width(), FilterChip::maximumChipWidth);
    EXPECT_TRUE(header.chips()[3]->shownTitle().endsWith(QStringLiteral("…")));
    EXPECT_TRUE(saveScreen(shown, "main-inbox-30-bugs-maps-chip"));
}

TEST_F(MainWindowScreensTest, AFiveLineErrorBanner) {
    launchSignedIn();
    MainWindowView& shown = show();
    model->setErrorMessage("The backend returned HTTP 502: <html>bad gateway</html>\nline two\n"
                           "line three\nline four\nline five");
    QCoreApplication::processEvents();
    EXPECT_TRUE(shown.errorBanner().isVisible());
    const QString text = shown.errorBanner().message().text();
    EXPECT_EQ(text.count(QLatin1Char('\n')), 2) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("The backend returned HTTP 502: <html>bad")));
    EXPECT_TRUE(text.endsWith(QStringLiteral("…"))) << text.toStdString();
    EXPECT_EQ(shown.errorBanner().message().textFormat(), Qt::PlainText);
    EXPECT_TRUE(saveScreen(shown, "main-error-banner"));
}

TEST_F(MainWindowScreensTest, TheQueuePanelInBothModesItsDropIndicatorAndItsMenus) {
    launchSignedIn();
    MainWindowView& shown = show();
    fillQueue();
    QueueView& queue = shown.queue();
    QCoreApplication::processEvents();
    EXPECT_EQ(queue.table().model()->rowCount(), 3); // running, queued, waiting for a mapping
    EXPECT_EQ(queue.table().shownRow(0).accessory, QueueRowAccessory::lock);
    ASSERT_EQ(queue.processedList().rowCount(), 1);
    ASSERT_EQ(queue.inReviewList().rowCount(), 4); // bugs 3 and 7, then server rows 5 and 6
    EXPECT_EQ(queue.inReviewList().shownRow(3).row.leadingText, "4");
    EXPECT_EQ(queue.inReviewList().shownRow(3).row.statusBadges.back().text, "conflicts");
    EXPECT_TRUE(saveScreen(queue, "queue-auto"));

    // The indicator of a drag aimed above the running item stands under it.
    QMimeData data;
    data.setData(QString::fromLatin1(queueRowMimeType),
                 QByteArray::fromStdString(model->queueItems()[1].id.toString()));
    QDragEnterEvent enter({200, 3}, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(queue.table().viewport(), &enter);
    EXPECT_EQ(queue.table().dropIndicatorRow(), 1u);
    EXPECT_TRUE(saveScreen(queue, "queue-drop-indicator"));
    QDragLeaveEvent leave;
    QCoreApplication::sendEvent(queue.table().viewport(), &leave);

    const auto grabMenu = [](QMenu* menu, const QString& name) {
        menu->popup({100, 100});
        EXPECT_TRUE(saveScreen(*menu, name));
        menu->close();
        delete menu;
    };
    grabMenu(queue.tableMenu(model->queueItems()[0]), QStringLiteral("queue-menu-table"));
    grabMenu(queue.rowMenu(model->queueItems()[3]), QStringLiteral("queue-menu-row"));
    grabMenu(queue.serverReviewMenu(model->bugs()[5]), QStringLiteral("queue-menu-review"));

    queue.modeButton(QueueMode::manual).click();
    EXPECT_EQ(model->selectedQueueMode(), QueueMode::manual);
    QCoreApplication::processEvents();
    EXPECT_TRUE(queue.sessionButton().isHidden());
    EXPECT_FALSE(queue.processedHeader().isVisible());
    EXPECT_EQ(queue.table().model()->rowCount(), 1);
    EXPECT_TRUE(saveScreen(queue, "queue-manual"));
}

TEST_F(MainWindowScreensTest, ALongProcessedSectionScrolledWithARowSelected) {
    launchSignedIn();
    MainWindowView& shown = show();
    std::vector<BKBugSummaryDTO> bugs;
    std::vector<BugQueueItem> items;
    const QueueItemStatus ended[] = {QueueItemStatus::failed, QueueItemStatus::cancelled,
                                     QueueItemStatus::awaitingUserInput};
    for (int number = 0; number < 40; ++number) {
        // Every other bug is listed by the backend, which names it and gives its status.
        if (number % 2 == 0) {
            BKBugSummaryDTO summary = AppHarness::bugSummary(bugID(number), "investigate");
            summary.title = "Listed bug " + std::to_string(number);
            bugs.push_back(summary);
        }
        items.push_back(queueItem(bugID(number), "Processed bug " + std::to_string(number),
                                  QueueMode::automatic, ended[number % 3]));
    }
    bugs.push_back(AppHarness::bugSummary(bugID(90), "in_review"));
    bugs.back().title = "In review on the backend";
    model->setBugs(bugs);
    model->setQueueItems(items);
    model->setConflictingPullRequestBugIDs({bugID(90)});
    model->setSelectedQueueItemID(model->queueItems()[21].id);
    QueueView& queue = shown.queue();
    auto* scroller = queue.findChild<QScrollArea*>();
    ASSERT_NE(scroller, nullptr);
    QCoreApplication::processEvents();
    scroller->verticalScrollBar()->setValue(150 + 18 * CompactQueueSummaryRow::rowHeight);
    QCoreApplication::processEvents();
    EXPECT_TRUE(saveScreen(queue, "queue-processed-scrolled"));

    // The bug in review, selected by its bug while no queue item is.
    model->setSelectedQueueItemID(std::nullopt);
    model->setSelectedBugID(bugID(90));
    scroller->verticalScrollBar()->setValue(scroller->verticalScrollBar()->maximum());
    QCoreApplication::processEvents();
    EXPECT_TRUE(saveScreen(queue, "queue-review-selected"));
}

TEST_F(MainWindowScreensTest, ATabRunningTheTestAgentUnderTheDetail) {
    TestAgentFolder agent;
    launchSignedIn();
    MainWindowView& shown = show();
    TerminalTab::Setup setup;
    setup.kind = TerminalTab::Kind::resume;
    setup.bugID = "3f2a9c1e";
    setup.bugTitle = "Crash on launch";
    setup.appName = "Notes";
    setup.request = agent.request();
    model->terminalTabs().addTab(std::make_shared<TerminalTab>(std::move(setup)));
    ASSERT_TRUE(eventually([&] { return !recordsOfKind(agent.log(), "prompt").empty(); }));
    ASSERT_TRUE(eventually([&] { return shown.workspace().split().isTerminalShown(); }));
    QTest::qWait(100); // the prompt painted
    EXPECT_EQ(shown.workspace().terminalPane().height(), 420);
    EXPECT_TRUE(saveScreen(shown, "main-terminal-tab"));
    model->terminalTabs().closeTab(model->terminalTabs().tabs().front()->id(), true, true);
}
