/*
 * Tests the tab strip and the per-tab inspector views over a RecordingSessionModel. The model's
 * terminal tab store runs on a ScriptedRunner unless a test swaps in a local PTY runner. Tabs are
 * added through the fixture, which sends queue tabs through openQueueTab and others through
 * addTab, and the view follows the store with one inspector per tab and at most the focused one
 * visible. Clicks on cells and buttons become model actions, which the tests compare against the
 * model's recorded calls. Several tests also save screen grabs of what is shown.
 */
#include "Agent/LocalPTYCodexRunner.h"
#include "App/Support/AppHarness.h" // fastTiming
#include "App/Support/RecordingSessionModel.h"
#include "App/Support/ScriptedRunner.h"
#include "MainWindow/SidewaysScrollArea.h"
#include "QtSupport/Accessible.h"
#include "QtSupport/Screens.h"
#include "Runtime/Icons.h"
#include "Support/TestAgent.h"
#include "TerminalTabs/CodexTerminalView.h"
#include "TerminalTabs/ElidedText.h"
#include "TerminalTabs/SessionInspectorView.h"
#include "TerminalTabs/TerminalTabBar.h"
#include "TerminalTabs/TerminalTabCell.h"
#include "TerminalTabs/TerminalTabsView.h"

#include <QApplication>
#include <QClipboard>
#include <QFocusEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolButton>
#include <QWheelEvent>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// The tab views over a model that records the actions they hand it, on a runner that starts
// nothing unless a test gives the real one.
class TerminalTabsViewTest : public AppTest {
protected:
    // The view is reset before the model because it was built over *model.
    void TearDown() override {
        view.reset();
        model.reset();
        AppTest::TearDown();
    }

    // A fixed size and a shown window give the layout and visibility checks real geometry.
    TerminalTabsView& makeView() {
        view = std::make_unique<TerminalTabsView>(*model, Theme::standard());
        view->resize(1000, 560);
        view->show();
        return *view;
    }

    // Every tab shares one bug id and gets a fresh session id. Because queue tabs go through
    // openQueueTab, adding a second queue tab replaces the first.
    std::shared_ptr<TerminalTab> addTab(TerminalTab::Kind kind, const std::string& title,
                                        const std::string& goal = "/goal fix it",
                                        std::optional<std::string> transcript = std::nullopt) {
        TerminalTab::Setup setup;
        setup.kind = kind;
        setup.bugID = "3F2A9C1B-77B0-4C4E-9D1A-0B6E2F4C8A11";
        setup.bugTitle = title;
        setup.request.sessionID = Uuid::random();
        setup.goalText = goal;
        setup.transcriptTextPath = std::move(transcript);
        auto tab = std::make_shared<TerminalTab>(std::move(setup));
        if (kind == TerminalTab::Kind::queue) {
            model->terminalTabs().openQueueTab(tab);
        } else {
            model->terminalTabs().addTab(tab);
        }
        return tab;
    }

    // Reads the symbol name that the Icons code stores as a widget property.
    static std::string symbolOf(const QWidget& widget) {
        return widget.property(Icons::symbolNameProperty).toString().toStdString();
    }

    std::shared_ptr<ScriptedRunner> runner = std::make_shared<ScriptedRunner>();
    // Built over runner, which must already be initialised, as its earlier declaration ensures.
    std::unique_ptr<RecordingSessionModel> model = std::make_unique<RecordingSessionModel>(runner);
    std::unique_ptr<TerminalTabsView> view;
};

// An item with a fresh id and the given status, to place in model->selectedItem.
BugQueueItem itemWithStatus(QueueItemStatus status) {
    BugQueueItem item;
    item.id = Uuid::random();
    item.status = status;
    return item;
}

} // namespace

TEST_F(TerminalTabsViewTest, WithoutTabsTheStripIsEmptyAndTheAreaShowsOnlyTheBackground) {
    TerminalTabsView& shown = makeView();
    EXPECT_TRUE(shown.tabBar().cells().empty());
    EXPECT_TRUE(shown.tabBar().isVisible());
    EXPECT_EQ(shown.visibleInspector(), nullptr);
    // No label anywhere, so neither cells nor inspector content are drawn.
    EXPECT_TRUE(shown.findChildren<QLabel*>(QString(), Qt::FindChildrenRecursively).empty());
    EXPECT_TRUE(saveScreen(shown, QStringLiteral("terminal-tabs-empty")));
}

TEST_F(TerminalTabsViewTest, OnlyTheFocusedTabsInspectorShowsAndSwitchingKeepsEveryTerminal) {
    const auto queue = addTab(TerminalTab::Kind::queue, "Checkout crashes");
    const auto first = addTab(TerminalTab::Kind::resume, "Login spinner never stops");
    TerminalTabsView& shown = makeView();
    // Added after the view exists, to show the view picks up new tabs; it takes the focus.
    const auto second = addTab(TerminalTab::Kind::resume, "Dark mode colours");
    ASSERT_EQ(shown.inspectors().size(), 3U);
    EXPECT_EQ(shown.visibleInspector()->tab(), second);

    // Inspectors follow the tab order, so index 1 belongs to first.
    CodexTerminalView* firstTerminal = &shown.inspectors()[1]->terminal();
    // Output fed into first's terminal, switching away and back, shows that the same terminal
    // widget and its content are kept.
    firstTerminal->terminal().feed("kept output\r\n");
    model->terminalTabs().focus(*first);
    EXPECT_EQ(shown.visibleInspector()->tab(), first);
    model->terminalTabs().focus(*second);
    model->terminalTabs().focus(*first);
    EXPECT_EQ(&shown.visibleInspector()->terminal(), firstTerminal);
    // Fed bytes are processed later, so the test waits until none are pending before reading the
    // line.
    ASSERT_TRUE(eventually([&] { return firstTerminal->terminal().pendingOutputBytes() == 0; }));
    EXPECT_EQ(firstTerminal->terminal().line(0).text(0, 20), "kept output");
    int visible = 0;
    for (SessionInspectorView* inspector : shown.inspectors()) {
        visible += inspector->isVisible() ? 1 : 0;
    }
    EXPECT_EQ(visible, 1);

    // With no focused tab, no inspector is shown.
    model->terminalTabs().setFocusedTabID(std::nullopt);
    EXPECT_EQ(shown.visibleInspector(), nullptr);
    model->terminalTabs().closeTab(second->id(), false, true);
    // The inspector of the closed tab goes away asynchronously.
    ASSERT_TRUE(eventually([&] { return shown.inspectors().size() == 2; }));
    (void)queue;
}

// Tabs beyond the strip's width are reached by the wheel as by the keys: the strip has no
// scroll bars, and a mouse's wheel turns vertically.
TEST_F(TerminalTabsViewTest, AWheelOverTheStripScrollsItSideways) {
    for (int index = 0; index < 8; ++index) {
        addTab(TerminalTab::Kind::resume, "Session " + std::to_string(index));
    }
    TerminalTabsView& shown = makeView();
    shown.resize(400, 300);
    auto* strip = shown.tabBar().findChild<SidewaysScrollArea*>();
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->focusPolicy(), Qt::NoFocus) << "its tabs take the focus";
    QWidget& area = *strip->viewport();
    QScrollBar& bar = *strip->horizontalScrollBar();
    ASSERT_TRUE(eventually([&] { return bar.maximum() > 0; })) << "the tabs are wider than it";
    const QWidget& last = *shown.tabBar().cells().back();
    bar.setValue(0);
    // Sends one downward notch, -120 vertically, at a time until the bar reaches its end, giving
    // up after 50. Downward turns move the strip towards its last tabs.
    for (int notches = 0; notches < 50 && bar.value() < bar.maximum(); ++notches) {
        const QPointF at = area.rect().center();
        QWheelEvent wheel(at, area.mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&area, &wheel);
    }
    EXPECT_EQ(bar.value(), bar.maximum());
    // The last cell lies wholly inside the viewport once scrolled to the end.
    EXPECT_TRUE(area.rect().contains(QRect(last.mapTo(&area, QPoint()), last.size())));
    EXPECT_TRUE(saveScreen(shown.tabBar(), QStringLiteral("terminal-tabs-scrolled-by-the-wheel")));
}

TEST_F(TerminalTabsViewTest, CellsShowKindTitleAndPlainTextHelpAndHandOnTheirActions) {
    // An empty title falls back to the short bug id, as the first expected row shows.
    const auto queue = addTab(TerminalTab::Kind::queue, "");
    // Markup and an ampersand check that the title is shown as written rather than rendered.
    const auto resume = addTab(TerminalTab::Kind::resume, "<b>Bold</b> & co");
    TerminalTabsView& shown = makeView();
    const auto& cells = shown.tabBar().cells();
    ASSERT_EQ(cells.size(), 2U);

    struct Expected {
        std::string symbol, title, kind, closeHelp;
    };
    const std::vector<Expected> expected{
        {"play.fill", "3f2a9c1b", "Queue", "Cancel Queue Session"},
        {"arrow.clockwise", "<b>Bold</b> & co", "Resume", "Close Session"},
    };
    for (std::size_t index = 0; index < cells.size(); ++index) {
        TerminalTabCell& cell = *cells[index];
        EXPECT_EQ(symbolOf(*cell.findChild<QLabel*>(QStringLiteral("symbol"))),
                  expected[index].symbol);
        EXPECT_EQ(cell.findChild<ElidedLabel*>(QStringLiteral("title"))->fullText().toStdString(),
                  expected[index].title);
        EXPECT_EQ(cell.findChild<QLabel*>(QStringLiteral("kind"))->text().toStdString(),
                  expected[index].kind);
        EXPECT_EQ(symbolOf(cell.closeButton()), "xmark");
        EXPECT_EQ(cell.closeButton().toolTip().toStdString(), expected[index].closeHelp);
        // Help texts show the title as written, markup included, and screen readers read it
        // so, not the tool tip's markup.
        for (QWidget* helped : std::vector<QWidget*>{&cell, &cell.mainButton()}) {
            QTextDocument shownHelp;
            shownHelp.setHtml(helped->toolTip());
            EXPECT_EQ(shownHelp.toPlainText().toStdString(), expected[index].title);
            EXPECT_EQ(accessibleText(*helped, QAccessible::Description).toStdString(),
                      expected[index].title);
            // The accessible name is not the tool tip's markup.
            EXPECT_NE(accessibleText(*helped, QAccessible::Name), helped->toolTip());
        }
    }
    EXPECT_FALSE(cells[0]->isFocused());
    // The resume tab was added last, so it holds the focus.
    EXPECT_TRUE(cells[1]->isFocused());

    // Clicking the main button focuses the tab and asks the model to select its bug, as the
    // recorded calls show below.
    QTest::mouseClick(&cells[0]->mainButton(), Qt::LeftButton);
    EXPECT_EQ(model->terminalTabs().focusedTabID(), queue->id());
    EXPECT_TRUE(shown.tabBar().cells()[0]->isFocused());
    // The close button hands the close to the model, recorded as closeTerminalTab with the tab's
    // id.
    QTest::mouseClick(&shown.tabBar().cells()[1]->closeButton(), Qt::LeftButton);
    EXPECT_EQ(model->calls,
              (std::vector<std::string>{"selectBug 3f2a9c1b",
                                        "closeTerminalTab " + resume->id().toString()}));
}

TEST_F(TerminalTabsViewTest, TheInspectorHeaderFollowsTheTabAndTheSelectedQueueItem) {
    // Long enough that the path field must elide it.
    const std::string longPath = "/home/tester/.local/share/BravikOstrel/sessions/"
                                 "3F2504E0-4F89-11D3-9A0C-0305E82C3301/attempts/001/transcript.txt";
    const auto queue = addTab(TerminalTab::Kind::queue, "Checkout crashes", "/goal fix", longPath);
    TerminalTabsView& shown = makeView();
    SessionInspectorView& inspector = *shown.visibleInspector();

    EXPECT_EQ(inspector.titleLabel().text(), QStringLiteral("Codex Session"));
    queue->setIsRunning(true);
    // The header title follows the tab's running flag.
    EXPECT_EQ(inspector.titleLabel().text(), QStringLiteral("Codex Running"));

    ASSERT_NE(inspector.transcriptPath(), nullptr);
    ElidedPathField& path = *inspector.transcriptPath();
    // Elided with an ellipsis while keeping the file name at the end.
    EXPECT_TRUE(path.text().contains(QStringLiteral("…")));
    EXPECT_TRUE(path.text().endsWith(QStringLiteral("transcript.txt")));
    QFocusEvent clicked(QEvent::FocusIn, Qt::MouseFocusReason);
    // A focus gained by mouse shows the full path for selecting.
    QApplication::sendEvent(&path, &clicked);
    EXPECT_EQ(path.text().toStdString(), longPath);
    EXPECT_EQ(accessibleText(path, QAccessible::Description).toStdString(), longPath);

    // The requeue button shows only for failed, awaiting-input, completed and cancelled items, and
    // not with no selection, a running item or a queued item.
    const std::vector<std::pair<std::optional<QueueItemStatus>, bool>> selections{
        {std::nullopt, false},
        {QueueItemStatus::running, false},
        {QueueItemStatus::queued, false},
        {QueueItemStatus::failed, true},
        {QueueItemStatus::awaitingUserInput, true},
        {QueueItemStatus::completed, true},
        {QueueItemStatus::cancelled, true},
    };
    for (const auto& [status, shownButton] : selections) {
        model->selectedItem =
            status ? std::optional(itemWithStatus(*status)) : std::optional<BugQueueItem>();
        // The views re-read the selected item only when the model announces a change.
        model->announceChange();
        EXPECT_EQ(inspector.requeueButton().isVisible(), shownButton);
    }
    EXPECT_EQ(symbolOf(inspector.requeueButton()), "arrow.counterclockwise");
    QTest::mouseClick(&inspector.requeueButton(), Qt::LeftButton);
    EXPECT_EQ(model->calls, std::vector<std::string>{"retrySelectedQueueItem"});

    // On a resume tab the button never shows; without a transcript there is no path.
    addTab(TerminalTab::Kind::resume, "Other");
    model->announceChange();
    EXPECT_FALSE(shown.visibleInspector()->requeueButton().isVisible());
    EXPECT_EQ(shown.visibleInspector()->transcriptPath(), nullptr);
}

TEST_F(TerminalTabsViewTest, TheGoalSheetShowsAndCopiesTheGoalAndAnEmptyGoalCannotOpen) {
    // Several lines and markup characters, to check that the sheet and the clipboard keep the text
    // verbatim.
    const std::string goal = "/goal\n1. Investigate <this> & that\n2. Fix it";
    addTab(TerminalTab::Kind::queue, "Checkout crashes", goal);
    TerminalTabsView& shown = makeView();
    SessionInspectorView& inspector = *shown.visibleInspector();
    EXPECT_TRUE(inspector.goalButton().isEnabled());
    EXPECT_EQ(symbolOf(inspector.goalButton()), "doc.text");

    QTest::mouseClick(&inspector.goalButton(), Qt::LeftButton);
    ASSERT_TRUE(inspector.isGoalPresented());
    GoalSheet& sheet = *inspector.goalSheet();
    EXPECT_EQ(sheet.text().toPlainText().toStdString(), goal);
    // The sheet opens at least 760 by 520.
    EXPECT_GE(sheet.width(), 760);
    EXPECT_GE(sheet.height(), 520);
    ASSERT_TRUE(eventually([&] { return sheet.isVisible(); }));
    EXPECT_TRUE(saveScreen(sheet, QStringLiteral("terminal-tabs-goal-sheet")));

    // Set beforehand so the copy can be seen replacing the clipboard's content.
    QApplication::clipboard()->setText(QStringLiteral("something else"));
    QTest::mouseClick(&sheet.copyButton(), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), goal);
    QTest::mouseClick(&sheet.closeButton(), Qt::LeftButton);
    ASSERT_TRUE(eventually([&] { return !inspector.isGoalPresented(); }));

    // A tab with an empty goal, which takes the focus and so becomes the visible inspector.
    addTab(TerminalTab::Kind::resume, "No goal", "");
    SessionInspectorView& empty = *shown.visibleInspector();
    EXPECT_FALSE(empty.goalButton().isEnabled());
    // Asking directly does not open the sheet either.
    empty.presentGoal();
    EXPECT_FALSE(empty.isGoalPresented());
}

TEST_F(TerminalTabsViewTest, GrabsOfTheStripAndOfARunningAndAnEndedSession) {
    // The queue tab runs the test agent on a real terminal.
    TestAgentFolder agent;
    auto realRunner = std::make_shared<LocalPTYCodexRunner>(fastTiming().runner);
    // The model is replaced over a real runner before any tab or view exists; the fixture's
    // scripted runner stays unused.
    model = std::make_unique<RecordingSessionModel>(realRunner);
    TerminalTab::Setup setup;
    setup.kind = TerminalTab::Kind::queue;
    setup.bugID = "3f2a9c1b";
    setup.bugTitle = "Checkout crashes when the basket holds more than ninety-nine items";
    setup.request = agent.request();
    setup.goalText = "/goal fix it";
    setup.transcriptTextPath = setup.request.transcriptTextPath;
    const auto queue = model->terminalTabs().openQueueTab(std::make_shared<TerminalTab>(setup));
    addTab(TerminalTab::Kind::resume, "Login spinner never stops");
    addTab(TerminalTab::Kind::resume, "");
    // The later resume tabs took the focus, so it is moved back to the queue tab before grabbing.
    model->terminalTabs().focus(*queue);
    TerminalTabsView& shown = makeView();
    shown.resize(1100, 600);

    // The agent has started and recorded its first prompt.
    ASSERT_TRUE(eventually([&] { return !recordsOfKind(agent.log(), "prompt").empty(); }));
    queue->setIsRunning(true);
    TerminalView& terminal = shown.visibleInspector()->terminal().terminal();
    QTest::keyClicks(&terminal, "hello agent");
    QTest::keyClick(&terminal, Qt::Key_Return);
    // The typed line reached the agent as its second prompt record.
    ASSERT_TRUE(eventually([&] { return recordsOfKind(agent.log(), "prompt").size() == 2; }));
    // Gives the terminal a moment to paint the output before the grab.
    QTest::qWait(100);
    EXPECT_TRUE(saveScreen(shown, QStringLiteral("terminal-tabs-running")));

    QTest::keyClicks(&terminal, "/exit");
    QTest::keyClick(&terminal, Qt::Key_Return);
    // The model records an exited call once the agent ends.
    ASSERT_TRUE(eventually(
        [&] { return !model->calls.empty() && model->calls.back().starts_with("exited"); }));
    queue->setIsRunning(false);
    QTest::qWait(50);
    EXPECT_TRUE(saveScreen(shown, QStringLiteral("terminal-tabs-ended")));
}

TEST(TerminalTabsViewModelTest, TheApplicationsModelDrivesTheViews) {
    AppHarness harness;
    std::unique_ptr<AppModel> model = harness.makeModel();
    {
        // The view lives in an inner scope so it is destroyed before the model is reset.
        TerminalTabsView view(*model, Theme::standard());
        model->terminalTabs().addTab(AppHarness::tab(TerminalTab::Kind::resume, "3f2a9c1b"));
        // The tab added after the view was built gets an inspector, which is visible as the
        // focused one.
        ASSERT_EQ(view.inspectors().size(), 1U);
        EXPECT_EQ(view.visibleInspector(), view.inspectors()[0]);
        EXPECT_EQ(view.tabBar().cells().size(), 1U);
    }
    model.reset();
    // Resetting the model must leave no task running past patience.
    EXPECT_TRUE(TaskRuntime::drain(patience));
}
