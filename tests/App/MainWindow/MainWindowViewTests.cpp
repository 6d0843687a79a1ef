#include "App/MainWindow/MainWindowTest.h"
#include "BugDetail/BugDetailPane.h"
#include "Log/LogRing.h"
#include "MainWindow/BugReporterSetup.h"
#include "MainWindow/BugWorkspaceView.h"
#include "MainWindow/ErrorBanner.h"
#include "MainWindow/FilterChip.h"
#include "MainWindow/InboxColumn.h"
#include "MainWindow/InboxHeader.h"
#include "MainWindow/InboxList.h"
#include "MainWindow/QueueReorderTable.h"
#include "MainWindow/QueueSectionHeader.h"
#include "MainWindow/QueueSectionList.h"
#include "MainWindow/QueueView.h"
#include "MainWindow/SidewaysScrollArea.h"
#include "Presenter/BugReportSheet.h"
#include "Reporter/Bravik.h"
#include "Runtime/Icons.h"
#include "Store/Database.h"
#include "Store/MappingRepository.h"
#include "Support/TestAgent.h"
#include "TerminalTabs/ElidedText.h"
#include "TerminalTabs/TerminalTabsView.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QToolButton>
#include <QToolTip>
#include <QWheelEvent>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

std::vector<std::string> logLinesSince(std::chrono::system_clock::time_point since) {
    std::vector<std::string> lines;
    for (const auto& entry : bravik::LogRing::shared()->entriesSince(since)) {
        lines.push_back(entry.logger + ": " + entry.message);
    }
    return lines;
}

std::string symbolOf(const QWidget& widget) {
    return widget.property(Icons::symbolNameProperty).toString().toStdString();
}

void clickAt(QWidget& viewport, QPoint at) {
    QTest::mouseClick(&viewport, Qt::LeftButton, {}, at);
}

} // namespace

TEST_F(MainWindowTest, TheToolbarRefreshesAndOpensTheNewBugSheetTheReportFormAndSettings) {
    seed({});
    launchSignedIn();
    model->setApps({});
    MainWindowView& shown = show();
    EXPECT_EQ(symbolOf(shown.refreshButton()), "arrow.clockwise");
    EXPECT_EQ(shown.refreshButton().toolTip(), "Refresh");
    EXPECT_EQ(shown.reportButton().toolTip(), "Report a Bug with Logs");
    EXPECT_EQ(shown.settingsButton().toolTip(), "Settings");
    EXPECT_FALSE(shown.newBugButton().isEnabled());

    shown.refreshButton().click();
    EXPECT_TRUE(model->isLoading());
    EXPECT_TRUE(shown.inbox().loadingIndicator().isVisible());
    EXPECT_TRUE(shown.refreshButton().isEnabled());
    ASSERT_TRUE(eventually([&] { return !model->apps().empty() && !model->isLoading(); }));
    EXPECT_FALSE(shown.inbox().loadingIndicator().isVisible());
    EXPECT_TRUE(shown.newBugButton().isEnabled());
    EXPECT_TRUE(shown.refreshButton().isEnabled());
    shown.newBugButton().click();
    EXPECT_TRUE(shown.isNewBugPresented());

    const auto before = std::chrono::system_clock::now();
    shown.reportButton().click();
    EXPECT_TRUE(shown.isClassicBugReportPresented());
    ASSERT_NE(shown.bugReportSheet().view(), nullptr);
    EXPECT_EQ(logLinesSince(before),
              std::vector<std::string>{"ui: Opened classic Bravik bug reporter"});
    shown.setClassicBugReportPresented(false);
    EXPECT_TRUE(eventually([&] { return shown.bugReportSheet().view() == nullptr; }));

    model->setSelectedSettingsSection(OstrelSettingsSection::account);
    shown.settingsButton().click();
    EXPECT_EQ(settingsOpened,
              std::vector<OstrelSettingsSection>{OstrelSettingsSection::repositories});
    // Nothing of the window changed the application's own palette, which the report form reads.
    EXPECT_NE(QApplication::palette().color(QPalette::Window), Theme::standard().background);
}

TEST_F(MainWindowTest, TheBannerShowsTheModelsFailureUntilDismissed) {
    launchSignedIn();
    MainWindowView& shown = show();
    EXPECT_FALSE(shown.errorBanner().isVisible());
    model->setErrorMessage("Select a bug before changing status.");
    EXPECT_TRUE(shown.errorBanner().isVisible());
    EXPECT_EQ(shown.errorBanner().message().text(), "Select a bug before changing status.");
    EXPECT_EQ(shown.errorBanner().dismissButton().toolTip(), "Dismiss");
    shown.errorBanner().dismissButton().click();
    EXPECT_EQ(model->errorMessage(), std::nullopt);
    EXPECT_FALSE(shown.errorBanner().isVisible());
    model->setErrorMessage("again");
    EXPECT_TRUE(shown.errorBanner().isVisible());
}

TEST_F(MainWindowTest, ThePermissionsAlertOpensThePermissionsOrGoesAwayWithItsMessage) {
    launchSignedIn();
    MainWindowView& shown = show();
    const std::string message = "Complete setup before starting Codex: Codex CLI.";

    // "Open Permissions".
    model->setStartPermissionAlertMessage(message);
    QMessageBox* alert = shown.permissionAlert();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->windowTitle(), "Permissions Required");
    EXPECT_EQ(alert->informativeText().toStdString(), message);
    EXPECT_EQ(alert->escapeButton()->text(), "OK");
    alert->buttons().first()->click();
    EXPECT_EQ(model->startPermissionAlertMessage(), std::nullopt);
    EXPECT_EQ(settingsOpened,
              std::vector<OstrelSettingsSection>{OstrelSettingsSection::permissions});
    EXPECT_TRUE(eventually([&] { return shown.permissionAlert() == nullptr; }));

    // Escape: the cancel button "OK".
    model->setStartPermissionAlertMessage(message);
    ASSERT_TRUE(eventually([&] { return shown.permissionAlert() != nullptr; }));
    QTest::keyClick(shown.permissionAlert(), Qt::Key_Escape);
    EXPECT_EQ(model->startPermissionAlertMessage(), std::nullopt);
    EXPECT_EQ(settingsOpened.size(), 1u);
    EXPECT_TRUE(eventually([&] { return shown.permissionAlert() == nullptr; }));

    // Cleared by the model: the alert goes.
    model->setStartPermissionAlertMessage(message);
    ASSERT_NE(shown.permissionAlert(), nullptr);
    model->setStartPermissionAlertMessage(std::nullopt);
    EXPECT_TRUE(eventually([&] { return shown.permissionAlert() == nullptr; }));
}

TEST_F(MainWindowTest, ARequestForTheRepositorySettingsOpensThemOnceEachTime) {
    launchSignedIn();
    model->setRepositorySettingsPresented(true); // before the window is shown
    model->setSelectedSettingsSection(OstrelSettingsSection::updates);
    show();
    EXPECT_EQ(settingsOpened,
              std::vector<OstrelSettingsSection>{OstrelSettingsSection::repositories});
    EXPECT_FALSE(model->repositorySettingsPresented());
    model->setRepositorySettingsPresented(true);
    EXPECT_EQ(settingsOpened.size(), 2u);
    EXPECT_FALSE(model->repositorySettingsPresented());
}

TEST_F(MainWindowTest, TheBugReporterFollowsTheBackendURLAndLogsItWithoutUserInfo) {
    const struct {
        const char* base;
        std::optional<std::string> endpoint;
    } cases[] = {
        {"  https://bugs.example.com/\n", "https://bugs.example.com"},
        {"https://bugs.example.com", "https://bugs.example.com"},
        {"  http://127.0.0.1:8080///  ", "http://127.0.0.1:8080"},
        {"https://bugs.example.com/api//", "https://bugs.example.com/api"},
        {"https://bugs.example.com/api/v2/", "https://bugs.example.com/api/v2"},
        {"https:///", std::nullopt},
        {"https://alice:s3cret@bugs.example.com/api/", "https://alice:s3cret@bugs.example.com/api"},
        {"", std::nullopt},
        {" / ", std::nullopt},
        {"bugs.example.com", std::nullopt},
        {"http://exa mple.com", std::nullopt},
    };
    for (const auto& each : cases) {
        const auto endpoint = BugReporterSetup::endpoint(each.base);
        EXPECT_EQ(endpoint ? std::optional(endpoint->toString().toStdString()) : std::nullopt,
                  each.endpoint)
            << each.base;
    }

    launchSignedIn();
    const auto before = std::chrono::system_clock::now();
    MainWindowView& shown = show();
    const std::string configured = "app: Configured classic Bravik bug reporter endpoint: ";
    EXPECT_EQ(logLinesSince(before),
              std::vector<std::string>{configured + harness.backend.baseURL()});

    const auto slashes = std::chrono::system_clock::now();
    model->setBaseURLString("  " + harness.backend.baseURL() + "///  ");
    EXPECT_EQ(logLinesSince(slashes),
              std::vector<std::string>{configured + harness.backend.baseURL()});
    EXPECT_EQ(bravik::Bravik::shared().currentConfiguration().endpoint.toString().toStdString(),
              harness.backend.baseURL());

    const auto changed = std::chrono::system_clock::now();
    model->setBaseURLString("https://alice:s3cret@bugs.example.com/ ");
    EXPECT_EQ(logLinesSince(changed),
              std::vector<std::string>{configured + "https://bugs.example.com"});
    EXPECT_EQ(shown.inbox().header().address().fullText(), "https://bugs.example.com/");
    EXPECT_EQ(bravik::Bravik::shared().currentConfiguration().endpoint.host(), "bugs.example.com");
    EXPECT_EQ(bravik::Bravik::shared().currentConfiguration().appName, "Bravik Ostrel");
    EXPECT_EQ(bravik::Bravik::shared().currentConfiguration().maxLogBytes, 4194304);

    // An empty URL configures nothing and logs nothing.
    const auto emptied = std::chrono::system_clock::now();
    model->setBaseURLString("");
    EXPECT_TRUE(logLinesSince(emptied).empty());
    EXPECT_EQ(bravik::Bravik::shared().currentConfiguration().endpoint.host(), "bugs.example.com");

    // A failed report reaches the banner and the log.
    const auto failed = std::chrono::system_clock::now();
    shown.handleBugReporterError(std::runtime_error("Bravik backend error (500): "));
    EXPECT_EQ(model->errorMessage(), "Bravik backend error (500): ");
    EXPECT_EQ(logLinesSince(failed),
              std::vector<std::string>{
                  "app: Classic Bravik bug report failed: Bravik backend error (500): "});
}

TEST_F(MainWindowTest, TitlesWithMarkupShowTheirTagsAsText) {
    seed({bug(1, "open", 0, "<b>x</b>"), bug(2, "investigate", 0, "<b>y</b>\n\x01second")});
    launchSignedIn();
    MainWindowView& shown = show();
    InboxList& list = shown.inbox().list();
    ASSERT_EQ(list.listedCount(), 1);
    EXPECT_EQ(list.row(0).title, "<b>x</b>");

    const auto second = std::ranges::find(model->bugs(), bugID(2), &BKBugSummaryDTO::id);
    ASSERT_NE(second, model->bugs().end());
    runTask(*model, [&] { return model->addToQueue(*second, QueueMode::automatic); });
    runTask(*model, [&] { return model->cancelQueueItem(model->queueItems()[0].id); });
    ASSERT_EQ(shown.queue().processedList().rowCount(), 1);
    EXPECT_EQ(shown.queue().processedList().shownRow(0).row.title, "<b>y</b>  second");

    model->setErrorMessage("Could not load <b>x</b>");
    EXPECT_EQ(shown.errorBanner().message().text(), "Could not load <b>x</b>");
    EXPECT_EQ(shown.errorBanner().message().textFormat(), Qt::PlainText);
    EXPECT_TRUE(saveScreen(shown, "main-markup-titles"));
}

TEST_F(MainWindowTest, AnAddedBugLeavesTheInboxAndJoinsTheQueue) {
    seed({bug(1, "open"), bug(2, "open")});
    launchSignedIn();
    MainWindowView& shown = show();
    InboxList& list = shown.inbox().list();
    ASSERT_EQ(list.listedCount(), 2);
    const std::string added = list.listedBug(0).id;
    const std::string kept = list.listedBug(1).id;
    EXPECT_EQ(added.size(), 36u);
    clickAt(*list.viewport(), list.addButtonRect(0).center());
    ASSERT_TRUE(eventually([&] { return list.listedCount() == 1; }));
    EXPECT_EQ(list.listedBug(0).id, kept);
    ASSERT_EQ(model->queueItems().size(), 1u);
    EXPECT_EQ(model->queueItems()[0].bugID, added.substr(0, 8));
    EXPECT_EQ(shown.queue().table().model()->rowCount(), 1);
    // The queue row shows the backend's summary of the bug.
    EXPECT_EQ(shown.queue().table().shownRow(0).row.statusBadges.at(0).id, "server:open");

    // A click on the row selects its bug; its menu queues it into the manual queue.
    clickAt(*list.viewport(), list.visualRect(list.model()->index(0, 0)).center());
    ASSERT_TRUE(eventually([&] { return model->selectedDetail().has_value(); }));
    EXPECT_EQ(model->selectedBugID(), kept);
    EXPECT_EQ(model->selectedQueueItemID(), std::nullopt);
    QMenu* menu = shown.inbox().rowMenu(list.listedBug(0));
    ASSERT_EQ(menu->actions().size(), 3);
    menu->actions()[2]->trigger();
    ASSERT_TRUE(eventually([&] { return model->queueItems().size() == 2; }));
    EXPECT_EQ(list.listedCount(), 0);
    EXPECT_TRUE(shown.inbox().showsEmptyState());
    delete menu;
}

TEST_F(MainWindowTest, ADropReordersTheStoredQueueWithOneEvent) {
    seed({bug(1, "open"), bug(2, "open"), bug(3, "open")});
    launchSignedIn();
    MainWindowView& shown = show();
    for (std::size_t index = 0; index < 3; ++index) {
        runTask(*model,
                [&] { return model->addToQueue(model->bugs()[index], QueueMode::automatic); });
    }
    QueueReorderTable& table = shown.queue().table();
    ASSERT_EQ(table.model()->rowCount(), 3);
    const Uuid first = model->queueItems()[0].id;

    // The first row dropped below the last.
    QMimeData data;
    data.setData(QString::fromLatin1(queueRowMimeType),
                 QByteArray::fromStdString(first.toString()));
    const QPoint below(100, 3 * CompactQueueSummaryRow::rowHeight - 2);
    QDragEnterEvent enter(below, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table.viewport(), &enter);
    QDropEvent drop(below, Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(table.viewport(), &drop);
    ASSERT_TRUE(eventually([&] { return model->queueItems().back().id == first; }));
    ASSERT_TRUE(eventually([&] { return TaskRuntime::drain(std::chrono::seconds(0)); }));

    const auto rows = model->database()->query(
        "SELECT id, queue_position FROM queue_items ORDER BY queue_position");
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(*rows[2].at("id").textValue(), first.toString());
    EXPECT_EQ(*rows[2].at("queue_position").integerValue(), 2);
    const auto events =
        model->database()->query("SELECT kind FROM queue_events WHERE kind = 'reordered'");
    EXPECT_EQ(events.size(), 1u);
}

TEST_F(MainWindowTest, AProcessedRowSelectsAtEachClickShowsItsMenuAndGoesBackToTheQueue) {
    seed({bug(1, "open"), bug(2, "open")});
    launchSignedIn();
    MainWindowView& shown = show();
    QueueView& queue = shown.queue();
    runTask(*model, [&] { return model->addToQueue(model->bugs()[1], QueueMode::automatic); });
    runTask(*model, [&] { return model->cancelQueueItem(model->queueItems()[0].id); });
    ASSERT_TRUE(eventually([&] { return !model->isLoading(); }));
    QueueSectionList& processed = queue.processedList();
    ASSERT_EQ(processed.rowCount(), 1);
    const BugQueueItem item = model->queueItems()[0];

    // Every click selects the item and loads its bug, also the click on the selected row.
    for (int click = 0; click < 2; ++click) {
        harness.backend.clearRequests();
        clickAt(*processed.viewport(), {100, CompactQueueSummaryRow::rowHeight / 2});
        ASSERT_TRUE(eventually([&] {
            const auto lines = requestLines(harness.backend);
            return std::ranges::find(lines, "GET /v1/bugs/" + item.bugID) != lines.end();
        })) << click;
        EXPECT_EQ(model->selectedQueueItemID(), item.id);
    }
    EXPECT_TRUE(processed.shownRow(0).row.isSelected);

    const QPoint inRow(100, 10);
    QContextMenuEvent secondary(QContextMenuEvent::Mouse, inRow,
                                processed.viewport()->mapToGlobal(inRow));
    QCoreApplication::sendEvent(processed.viewport(), &secondary);
    ASSERT_NE(queue.shownMenu(), nullptr);
    QStringList entries;
    for (const QAction* action : queue.shownMenu()->actions()) {
        entries << (action->isSeparator() ? QStringLiteral("|") : action->text());
    }
    EXPECT_EQ(entries, (QStringList{"Queue Next", "Add to Auto Queue", "Add to Manual Queue", "|",
                                    "Remove from Queue"}));
    queue.shownMenu()->close();

    // A reload that keeps the section's rows shows what changed in them.
    auto items = model->queueItems();
    items[0].status = QueueItemStatus::failed;
    model->setQueueItems(items);
    EXPECT_EQ(processed.shownRow(0).row.statusBadges.back().text, "failed");

    // The add button queues the item again: it leaves "Processed" for the queue table.
    clickAt(*processed.viewport(), processed.accessoryRect(0).center());
    ASSERT_TRUE(eventually([&] { return processed.rowCount() == 0; }));
    EXPECT_EQ(queue.table().model()->rowCount(), 1);
    EXPECT_FALSE(processed.isVisibleTo(&queue));
}

TEST_F(MainWindowTest, AQueueRowClickLoadsItsBugByTheShortID) {
    seed({bug(1, "open"), bug(2, "open")});
    launchSignedIn();
    MainWindowView& shown = show();
    runTask(*model, [&] { return model->addToQueue(model->bugs()[1], QueueMode::automatic); });
    runTask(*model, [&] { return model->addToQueue(model->bugs()[0], QueueMode::automatic); });
    ASSERT_TRUE(eventually([&] { return !model->isLoading() && model->selectedDetail(); }));
    harness.backend.clearRequests();

    QueueReorderTable& table = shown.queue().table();
    clickAt(*table.viewport(), {100, CompactQueueSummaryRow::rowHeight / 2});
    const std::string shortID = model->queueItems()[0].bugID;
    EXPECT_EQ(shortID.size(), 8u);
    ASSERT_TRUE(eventually([&] {
        const auto lines = requestLines(harness.backend);
        return std::ranges::find(lines, "GET /v1/bugs/" + shortID) != lines.end();
    })) << ::testing::PrintToString(requestLines(harness.backend));
    EXPECT_EQ(model->selectedQueueItemID(), model->queueItems()[0].id);
    // The row is selected by its item, whatever form of the id the model holds.
    EXPECT_TRUE(table.shownRow(0).row.isSelected);
    EXPECT_FALSE(table.shownRow(1).row.isSelected);
}

TEST_F(MainWindowTest, TheTerminalPaneShowsWhileTabsAreOpenAtItsInitialHeightEachTime) {
    launchSignedIn();
    MainWindowView& shown = show();
    BugWorkspaceView& workspace = shown.workspace();
    PersistentTerminalSplit& split = workspace.split();
    TerminalTabsView* tabsView = &workspace.terminalTabs();
    EXPECT_FALSE(split.isTerminalShown());
    EXPECT_EQ(workspace.detailPane().height(), split.height());

    auto& tabs = model->terminalTabs();
    const auto first = tabs.addTab(AppHarness::tab(TerminalTab::Kind::resume, "3f2a0001"));
    EXPECT_TRUE(split.isTerminalShown());
    EXPECT_EQ(split.sizes().value(1), 420);
    EXPECT_EQ(workspace.terminalPane().currentWidget(), tabsView);

    // The user's divider stays while tabs come and go.
    split.setSizes({split.height() - 300 - 1, 300});
    const auto second = tabs.addTab(AppHarness::tab(TerminalTab::Kind::resume, "3f2a0002"));
    tabs.closeTab(first->id(), false, true);
    QCoreApplication::processEvents();
    EXPECT_EQ(split.sizes().value(1), 300);

    tabs.closeTab(second->id(), false, true);
    EXPECT_FALSE(split.isTerminalShown());
    tabs.addTab(AppHarness::tab(TerminalTab::Kind::resume, "3f2a0003"));
    EXPECT_TRUE(split.isTerminalShown());
    EXPECT_EQ(split.sizes().value(1), 420);
    EXPECT_EQ(&workspace.terminalTabs(), tabsView);
    EXPECT_EQ(workspace.terminalPane().currentWidget(), tabsView);
    tabs.closeTab(tabs.tabs().front()->id(), false, true);
}

TEST_F(MainWindowTest, TheChipsSetTheAppFilterAndTheCountsFollowIt) {
    appNames = {"Notes", "Maps"};
    seed({bug(1, "open", 0), bug(2, "open", 0), bug(3, "investigate", 1)});
    launchSignedIn();
    MainWindowView& shown = show();
    InboxHeader& header = shown.inbox().header();
    ASSERT_EQ(header.chips().size(), 3u);
    EXPECT_EQ(symbolOf(*header.chips()[0]), "square.grid.2x2");
    EXPECT_EQ(symbolOf(*header.chips()[1]), "app.dashed");
    EXPECT_EQ(header.counts().text(), "2 / 2");

    header.chips()[2]->click();
    header.chips()[2]->click(); // a second click keeps the filter
    EXPECT_EQ(model->selectedAppID(), appID(1));
    EXPECT_EQ(header.counts().text(), "0 / 2"); // an app without open bugs
    EXPECT_EQ(header.chips()[0]->count(), 2);
    EXPECT_FALSE(header.chips()[0]->isSelected());
    EXPECT_TRUE(shown.inbox().showsEmptyState());

    header.chips()[0]->click();
    EXPECT_EQ(model->selectedAppID(), std::nullopt);
    EXPECT_EQ(shown.inbox().list().listedCount(), 2);

    // A filter that names no app selects no chip and lists nothing.
    model->setSelectedAppID(Uuid::random());
    for (const FilterChip* chip : header.chips()) {
        EXPECT_FALSE(chip->isSelected());
    }
    EXPECT_EQ(header.counts().text(), "0 / 2");
    model->setApps({});
    EXPECT_EQ(header.chips().size(), 1u);

    // The search follows every keystroke.
    model->setSelectedAppID(std::nullopt);
    QTest::keyClicks(&shown.inbox().searchField(), "number 2");
    EXPECT_EQ(shown.inbox().list().listedCount(), 1);
    QTest::keyClick(&shown.inbox().searchField(), Qt::Key_Backspace);
    EXPECT_EQ(shown.inbox().list().listedCount(), 2);
}

TEST_F(MainWindowTest, AWheelOverTheChipsScrollsThemSideways) {
    appNames = {"Notes", "Mail", "Calendar", "Photos", "Reminders", "Weather"};
    seed({bug(1, "open", 0), bug(2, "open", 5)});
    launchSignedIn();
    MainWindowView& shown = show();
    InboxHeader& header = shown.inbox().header();
    QWidget& strip = *header.chipStrip().viewport();
    QScrollBar& bar = *header.chipStrip().horizontalScrollBar();
    ASSERT_EQ(header.chips().size(), 7u);
    ASSERT_GT(bar.maximum(), 0) << "the chips are wider than the inbox";
    const FilterChip& last = *header.chips().back();
    const auto inSight = [&](const QWidget& chip) {
        return strip.rect().contains(QRect(chip.mapTo(&strip, QPoint()), chip.size()));
    };
    // One notch over the strip, as its chips pass it on; whether the strip took it.
    const auto turn = [&](QPoint angle) {
        const QPointF at = strip.rect().center();
        QWheelEvent wheel(at, strip.mapToGlobal(at), QPoint(), angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&strip, &wheel);
        return wheel.isAccepted();
    };

    const struct {
        const char* name;
        QPoint towardsTheEnd;
    } wheels[] = {
        {"a mouse's wheel", {0, -120}},
        {"a horizontal wheel or a touchpad's swipe", {-120, 0}},
    };
    for (const auto& wheel : wheels) {
        bar.setValue(0);
        EXPECT_FALSE(inSight(last)) << wheel.name;
        for (int notches = 0; notches < 50 && bar.value() < bar.maximum(); ++notches) {
            EXPECT_TRUE(turn(wheel.towardsTheEnd)) << wheel.name;
        }
        EXPECT_EQ(bar.value(), bar.maximum()) << wheel.name;
        EXPECT_TRUE(inSight(last)) << wheel.name;
        if (wheel.towardsTheEnd.y() != 0) {
            EXPECT_TRUE(saveScreen(shown.inbox(), "inbox-chips-scrolled-by-the-wheel"));
        }
        // At the end the strip leaves the wheel to the panes around it.
        EXPECT_FALSE(turn(wheel.towardsTheEnd)) << wheel.name;
        for (int notches = 0; notches < 50 && bar.value() > 0; ++notches) {
            turn(-wheel.towardsTheEnd);
        }
        EXPECT_EQ(bar.value(), 0) << wheel.name;
        EXPECT_TRUE(inSight(*header.chips().front())) << wheel.name;
    }
}

TEST_F(MainWindowTest, ThePauseButtonPausesTheRunningQueueSession) {
    // The test agent works on its goal for ever; the app is mapped to a plain folder.
    harness.environment["SHELL"] = "/bin/bash";
    harness.environment["PATH"] = "/usr/bin:/bin";
    harness.environment["TEST_AGENT_SILENT_AFTER_GOAL"] = "1";
    harness.preferences->setText(PreferenceKey::codexPath, testAgentPath());
    const auto repo = harness.folder / "repo";
    std::filesystem::create_directories(repo);
    seed({bug(1, "open")});
    launchSignedIn();
    MappingRepository(model->database())
        .upsert(AppMapping{"com.example.Notes", appID(0), "Notes", repo.string(), std::nullopt,
                           "main", "default"});
    const BKBugSummaryDTO queued = model->bugs().at(0);
    runTask(*model, [&] { return model->addToQueue(queued, QueueMode::automatic); });
    MainWindowView& shown = show();
    QToolButton& button = shown.queue().sessionButton();
    QTest::mouseClick(&button, Qt::LeftButton);

    ASSERT_TRUE(eventually([&] { return model->hasActiveQueueSession(); }));
    const Uuid item = *model->activeSessionQueueItemID();
    ASSERT_TRUE(
        eventually([&] { return model->queueItems().at(0).status == QueueItemStatus::running; }));
    EXPECT_EQ(symbolOf(button), "pause.fill");
    EXPECT_EQ(button.toolTip(), "Pause Queue");
    EXPECT_TRUE(button.isEnabled());

    QTest::mouseClick(&button, Qt::LeftButton);
    ASSERT_TRUE(eventually([&] {
        return !model->isSessionRunning() &&
               model->queueItems().at(0).status == QueueItemStatus::queued;
    }));
    EXPECT_EQ(model->selectedQueueItemID(), item);
    EXPECT_EQ(symbolOf(button), "play.fill");
    EXPECT_EQ(button.toolTip(), "Start Session");
    EXPECT_TRUE(button.isEnabled());
}

TEST_F(MainWindowTest, QueueRowsAndBugsInReviewSelectAndAddThroughTheModel) {
    seed({bug(1, "in_review"), bug(2, "open")});
    launchSignedIn();
    MainWindowView& shown = show();
    QueueView& queue = shown.queue();
    EXPECT_FALSE(queue.sessionButton().isEnabled());
    EXPECT_EQ(symbolOf(queue.sessionButton()), "play.fill");
    const auto open = std::ranges::find(model->bugs(), bugID(2), &BKBugSummaryDTO::id);
    ASSERT_NE(open, model->bugs().end());
    runTask(*model, [&] { return model->addToQueue(*open, QueueMode::automatic); });
    ASSERT_NE(model->selectedQueueItemID(), std::nullopt);
    EXPECT_EQ(queue.countLabel().text(), "1");
    EXPECT_TRUE(queue.sessionButton().isEnabled());
    EXPECT_EQ(queue.sessionButton().toolTip(), "Start Session");
    // The button starts the queue; the item waits for its app's repository, so none can start.
    QTest::mouseClick(&queue.sessionButton(), Qt::LeftButton);
    EXPECT_TRUE(eventually(
        [&] { return model->errorMessage() == "Select a queued item before starting Codex."; }));

    // The bug in review that no queue item names: a click selects it and drops the queue
    // selection; its add button queues it.
    QueueSectionList& review = queue.inReviewList();
    ASSERT_EQ(review.rowCount(), 1);
    EXPECT_EQ(review.shownRow(0).accessory, QueueRowAccessory::addButton);
    const QRect add = review.accessoryRect(0);
    QHelpEvent help(QEvent::ToolTip, add.center(), review.viewport()->mapToGlobal(add.center()));
    QCoreApplication::sendEvent(review.viewport(), &help);
    EXPECT_EQ(QToolTip::text(), "Add to Queue");
    harness.backend.clearRequests();
    clickAt(*review.viewport(), {60, 10});
    ASSERT_TRUE(eventually([&] { return model->selectedDetail().has_value(); }));
    EXPECT_EQ(model->selectedQueueItemID(), std::nullopt);
    EXPECT_EQ(model->selectedBugID(), bugID(1));
    EXPECT_TRUE(review.shownRow(0).row.isSelected);
    EXPECT_EQ(model->queueItems().size(), 1u); // the row's click only selects

    clickAt(*review.viewport(), add.center());
    ASSERT_TRUE(eventually([&] { return model->queueItems().size() == 2; }));
    // Queued to follow up its review, it joins the queue table.
    EXPECT_EQ(model->queueItems()[1].goalFlow, QueueItemGoalFlow::addressReview);
    EXPECT_EQ(queue.table().model()->rowCount(), 2);
    EXPECT_EQ(review.rowCount(), 0);
    EXPECT_TRUE(queue.inReviewEmpty().isVisible());
}
