/*
 * Drives the main window by the keyboard alone, through a fixture that seeds the backend, signs
 * in, maps the first app to a folder and shows the window active. press sends each key to an open
 * popup menu or else to the focused widget, and tabTo presses Tab until a target has the focus,
 * recording each stop. The tests cover choosing rows by Space and the arrows, menus by keys, the
 * Tab order across the panes, where the focus goes when rows leave, the focus ring, and keeping
 * the comment editor in sight.
 */
#include "App/MainWindow/MainWindowTest.h"
#include "App/Support/FocusShown.h"
#include "App/Support/ScriptedRunner.h"
#include "AppShell/CredentialsView.h"
#include "AppShell/RootView.h"
#include "BugDetail/BugDetailPane.h"
#include "BugDetail/CommentComposer.h"
#include "BugDetail/PlaceholderTextEditor.h"
#include "MainWindow/BugWorkspaceView.h"
#include "MainWindow/FilterChip.h"
#include "MainWindow/FocusChain.h"
#include "MainWindow/InboxColumn.h"
#include "MainWindow/InboxHeader.h"
#include "MainWindow/InboxList.h"
#include "MainWindow/QueueReorderTable.h"
#include "MainWindow/QueueSectionList.h"
#include "MainWindow/QueueView.h"
#include "Runtime/Dialogs.h"
#include "Store/MappingRepository.h"
#include "TerminalTabs/CodexTerminalView.h"
#include "TerminalTabs/SessionInspectorView.h"
#include "TerminalTabs/TerminalTabBar.h"
#include "TerminalTabs/TerminalTabCell.h"
#include "TerminalTabs/TerminalTabsView.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// The main window signed in to the test backend, its app mapped to a plain folder, shown and
// active; queue sessions start on a runner that starts nothing.
class KeyboardTest : public MainWindowTest {
protected:
    // The harness's runner is replaced before anything starts. The tests can then read the
    // sessions started and the bytes written to a terminal from `runner`.
    KeyboardTest() { harness.runner = runner; }

    // Seeds the bugs and signs in, then stores a mapping of appID(0) to a new "repo" folder in the
    // model's database. It shows the window at the given size and waits until it is active, so
    // focus and key events reach it.
    MainWindowView& signedIn(const std::vector<nlohmann::json>& bugs, QSize size = {1480, 860}) {
        seed(bugs);
        launchSignedIn();
        const auto repo = harness.folder / "repo";
        std::filesystem::create_directories(repo);
        MappingRepository(model->database())
            .upsert(AppMapping{"com.example.Notes", appID(0), "Notes", repo.string(), std::nullopt,
                               "main", "default"});
        MainWindowView& shown = show(size);
        shown.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&shown));
        return shown;
    }
    void enqueue(int number) {
        // Finds the numbered bug by its full id and queues a copy of its summary in automatic
        // mode.
        const auto bug = std::ranges::find(model->bugs(), bugID(number), &BKBugSummaryDTO::id);
        ASSERT_NE(bug, model->bugs().end());
        const BKBugSummaryDTO summary = *bug;
        runTask(*model, [&] { return model->addToQueue(summary, QueueMode::automatic); });
    }
    void cancel(int number) {
        // Queue items hold only the first eight characters of a bug id, so the item is found by
        // that prefix.
        const auto item = std::ranges::find(model->queueItems(), bugID(number).substr(0, 8),
                                            &BugQueueItem::bugID);
        ASSERT_NE(item, model->queueItems().end());
        const Uuid id = item->id;
        runTask(*model, [&] { return model->cancelQueueItem(id); });
    }
    bool idle() const {
        // TaskRuntime::drain with a zero timeout is polled until it reports true. A task that is
        // still running makes idle wait for it rather than block on it.
        return eventually([] { return TaskRuntime::drain(std::chrono::seconds(0)); });
    }

    // A key as the keyboard sends it: to the open menu, else to the focused control.
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // The offscreen platform leaves no window active once a menu has closed, where a
        // desktop gives the main window back its activation.
        if (!QApplication::activePopupWidget() && !QApplication::activeWindow()) {
            view->activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        }
        // An open popup, such as a context menu, takes the key first, as it would from a real
        // keyboard.
        QWidget* receiver = QApplication::activePopupWidget();
        if (!receiver) {
            receiver = QApplication::focusWidget();
        }
        ASSERT_NE(receiver, nullptr);
        QTest::keyClick(receiver, key, modifiers);
    }
    // Presses Tab (Shift+Tab backwards) until `target` has the focus; the controls that had
    // it on the way, `target` last.
    std::vector<QWidget*> tabTo(QWidget& target, bool forwards = true) {
        std::vector<QWidget*> passed;
        // Stops after 100 presses, so a chain that never reaches the target ends the loop and
        // fails the EXPECT below instead of hanging.
        for (int presses = 0; presses < 100 && QApplication::focusWidget() != &target; ++presses) {
            press(forwards ? Qt::Key_Tab : Qt::Key_Backtab,
                  forwards ? Qt::NoModifier : Qt::ShiftModifier);
            // The focus after each press is recorded, so the target is the last entry whenever it
            // is reached and the starting control is never included.
            passed.push_back(QApplication::focusWidget());
        }
        EXPECT_EQ(QApplication::focusWidget(), &target) << target.metaObject()->className();
        return passed;
    }
    static QWidget& terminalOf(MainWindowView& shown) {
        // The terminal of the visible session inspector. A missing inspector is recorded as a
        // failure by the EXPECT.
        SessionInspectorView* inspector = shown.workspace().terminalTabs().visibleInspector();
        EXPECT_NE(inspector, nullptr);
        return inspector->terminal().terminal();
    }
    std::string selectedBug() const {
        // Empty when no bug detail is selected.
        return model->selectedDetail() ? model->selectedDetail()->bug.id : std::string();
    }

    std::shared_ptr<ScriptedRunner> runner = std::make_shared<ScriptedRunner>();
};

// Gives the widget's position among the passed controls, or passed.size() when it is absent, which
// the order test reports as not reached.
std::ptrdiff_t positionIn(const std::vector<QWidget*>& passed, const QWidget* widget) {
    return std::ranges::find(passed, widget) - passed.begin();
}

QStringList entriesOf(const QMenu& menu) {
    QStringList entries;
    for (const QAction* action : menu.actions()) {
        // Separators show as "|", so a whole menu's layout can be compared as one list.
        entries << (action->isSeparator() ? QStringLiteral("|") : action->text());
    }
    return entries;
}

} // namespace

TEST_F(KeyboardTest, ByKeysAloneABugIsQueuedThroughItsMenuStartedAndItsTerminalReachedAndLeft) {
    MainWindowView& shown = signedIn({bug(1, "open"), bug(2, "open")});
    InboxList& inbox = shown.inbox().list();
    QueueView& queue = shown.queue();
    ASSERT_EQ(inbox.listedCount(), 2);
    const std::string first = inbox.listedBug(0).id;
    const std::string second = inbox.listedBug(1).id;

    // In the inbox's list, Space chooses the focused row and the arrows the next one, as a
    // click does.
    tabTo(inbox);
    press(Qt::Key_Space);
    ASSERT_TRUE(eventually([&] { return selectedBug() == first; }));
    press(Qt::Key_Down);
    ASSERT_TRUE(eventually([&] { return selectedBug() == second; }));
    press(Qt::Key_Up);
    ASSERT_TRUE(eventually([&] { return selectedBug() == first; }));
    EXPECT_EQ(model->selectedQueueItemID(), std::nullopt);

    // Its menu, from the Menu key: "Add to Auto Queue".
    press(Qt::Key_Menu);
    QMenu* menu = shown.inbox().shownMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_TRUE(eventually([&] { return menu->isVisible(); }));
    // Two Downs from the menu's opening reach its second entry. In the inbox menu that is "Add to
    // Auto Queue", after "Queue Next".
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    ASSERT_NE(menu->activeAction(), nullptr);
    EXPECT_EQ(menu->activeAction()->text(), "Add to Auto Queue");
    press(Qt::Key_Return);
    ASSERT_TRUE(eventually([&] { return model->queueItems().size() == 1; }));
    // The queue item keeps the bug's eight-character short id.
    EXPECT_EQ(model->queueItems()[0].bugID, first.substr(0, 8));
    EXPECT_EQ(model->queueItems()[0].queueMode, QueueMode::automatic);
    ASSERT_TRUE(eventually([&] { return queue.table().model()->rowCount() == 1; }));

    // On to the queue, back to its start button, and the session starts.
    tabTo(queue.table());
    // Shift+Tab from the table goes back to the session button, which comes before the table in
    // the chain.
    tabTo(queue.sessionButton(), false);
    press(Qt::Key_Space);
    // Space presses the button. The runner records one start, and the model opens one terminal tab
    // for the started item.
    ASSERT_TRUE(eventually([&] { return runner->starts().size() == 1; }));
    ASSERT_TRUE(eventually([&] { return model->terminalTabs().tabs().size() == 1; }));
    const Uuid item = model->queueItems()[0].id;
    EXPECT_EQ(model->activeSessionQueueItemID(), item);

    // Tab reaches the terminal, passing each list once and choosing nothing.
    QWidget& terminal = terminalOf(shown);
    ASSERT_TRUE(eventually([&] { return terminal.isVisible(); }));
    const auto passed = tabTo(terminal);
    // The queue table is a single stop, and passing it leaves the started item selected.
    EXPECT_EQ(std::ranges::count(passed, &queue.table()), 1);
    EXPECT_EQ(model->selectedQueueItemID(), item);

    // There Tab is the agent's, and Ctrl+Tab leaves, forwards round to the toolbar or back.
    press(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), &terminal);
    // Inside the terminal, Tab keeps the focus and is written to the session as a tab character.
    ASSERT_TRUE(eventually([&] {
        const auto writes = runner->writes();
        return std::ranges::any_of(writes, [](const auto& write) { return write.bytes == "\t"; });
    }));
    // Ctrl+Tab leaves the terminal forwards and wraps round to the refresh button, the chain's
    // first control.
    press(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(QApplication::focusWidget(), &shown.refreshButton());
    tabTo(terminal, false);
    // Ctrl+Shift+Backtab leaves backwards, to another control inside the terminal tabs view.
    press(Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_NE(QApplication::focusWidget(), &terminal);
    EXPECT_TRUE(shown.workspace().terminalTabs().isAncestorOf(QApplication::focusWidget()));
}

TEST_F(KeyboardTest, TabGoesThroughThePanesInOrderAndLeavesEachListAfterOneStop) {
    // Two apps give the header the three chips asserted below.
    appNames = {"Notes", "Mail"};
    MainWindowView& shown = signedIn(
        {bug(1, "open"), bug(2, "open", 1), bug(3, "open"), bug(4, "open"), bug(5, "open")});
    // Bugs 3 and 4 stay queued and bug 5 is cancelled, so both the queue table and the processed
    // list have rows when the session starts.
    enqueue(3);
    enqueue(4);
    enqueue(5);
    cancel(5);
    runTask(*model, [&] { return model->startQueueSession(); });
    ASSERT_TRUE(eventually([&] { return model->terminalTabs().tabs().size() == 1; }));
    ASSERT_TRUE(eventually([&] { return model->selectedDetail().has_value() && idle(); }));
    const auto selected = model->selectedQueueItemID();
    QueueView& queue = shown.queue();
    BugDetailPane& detail = shown.workspace().detailPane();
    QWidget& terminal = terminalOf(shown);
    // The panes show a change of the model on their next turn of the event loop, and Tab
    // passes only what they show.
    ASSERT_TRUE(
        eventually([&] { return terminal.isVisible() && detail.statusButton().isVisible(); }));
    const auto& chips = shown.inbox().header().chips();
    ASSERT_EQ(chips.size(), 3u);

    // tabTo records only the stops after its start, so the refresh button is put at the front of
    // `passed` by hand.
    shown.refreshButton().setFocus(Qt::TabFocusReason);
    auto passed = tabTo(terminal);
    passed.insert(passed.begin(), &shown.refreshButton());
    const std::vector<QWidget*> landmarks{
        &shown.refreshButton(),
        &shown.newBugButton(),
        &shown.reportButton(),
        &shown.settingsButton(),
        chips[0],
        chips[2],
        &shown.inbox().searchField(),
        &shown.inbox().list(),
        &queue.modeButton(QueueMode::automatic),
        &queue.sessionButton(),
        &queue.table(),
        &queue.processedList(),
        &detail.statusButton(),
        &detail.composer().attachButton(),
        &shown.workspace().terminalTabs().tabBar().cells().at(0)->mainButton(),
        &terminal};
    // Each landmark must come after the one before it and appear exactly once. Together this shows
    // the pane order, and that each list is a single Tab stop.
    std::ptrdiff_t last = -1;
    for (const QWidget* landmark : landmarks) {
        const auto at = positionIn(passed, landmark);
        ASSERT_LT(at, static_cast<std::ptrdiff_t>(passed.size()))
            << landmark->metaObject()->className() << " not reached";
        EXPECT_GT(at, last) << landmark->metaObject()->className() << " out of order";
        EXPECT_EQ(std::ranges::count(passed, landmark), 1) << landmark->metaObject()->className();
        last = at;
    }
    // Tabbing through the queue table changed no selection.
    EXPECT_EQ(model->selectedQueueItemID(), selected);
    // The terminal tab strip's scroll area is no stop of its own before the tab.
    EXPECT_EQ(std::ranges::count_if(
                  passed,
                  [&](QWidget* control) {
                      return qobject_cast<QAbstractScrollArea*>(control) &&
                             shown.workspace().terminalTabs().tabBar().isAncestorOf(control);
                  }),
              0);

    // Backwards from the first control: round to the terminal.
    shown.refreshButton().setFocus(Qt::TabFocusReason);
    // Shift+Tab from the chain's first control wraps round to its last, the terminal.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), &terminal);
}

// Each list of rows: its two rows and what choosing each selects.
TEST_F(KeyboardTest, InEveryListTheArrowsChooseTheNextRowAndTheMenuKeysShowItsMenu) {
    MainWindowView& shown = signedIn({bug(1, "open"), bug(2, "open"), bug(3, "open"),
                                      bug(4, "open"), bug(5, "open"), bug(6, "open")});
    // Bugs 1 and 2 stay in the inbox, 3 and 4 are queued, and 5 and 6 are cancelled into the
    // processed list, giving each list two rows.
    for (const int number : {3, 4, 5, 6}) {
        enqueue(number);
    }
    cancel(5);
    cancel(6);
    ASSERT_TRUE(idle());
    QueueView& queue = shown.queue();
    InboxList& inbox = shown.inbox().list();
    ASSERT_EQ(inbox.listedCount(), 2);
    ASSERT_EQ(queue.table().model()->rowCount(), 2);
    ASSERT_EQ(queue.processedList().rowCount(), 2);
    const auto queued = queue.table().inputs().items;
    // A processed row's subject holds a queue item, whose id is what choosing that row selects.
    const auto processed = [&](int row) {
        return std::get<const BugQueueItem*>(queue.processedList().subject(row))->id;
    };
    const Uuid processedFirst = processed(0);
    const Uuid processedSecond = processed(1);
    // For each list: the queue item and the bug that its first two rows select, the key that opens
    // its menu, and the menu's entries. An inbox row selects no queue item, and an empty bug is
    // not checked.
    const struct {
        const char* name;
        QAbstractItemView* list;
        std::optional<Uuid> firstItem, secondItem;
        std::string firstBug, secondBug;
        Qt::Key menuKey;
        Qt::KeyboardModifiers menuModifiers;
        QMenu* (*shownMenu)(MainWindowView&);
        QStringList entries;
    } cases[] = {
        {"inbox",
         &inbox,
         std::nullopt,
         std::nullopt,
         inbox.listedBug(0).id,
         inbox.listedBug(1).id,
         Qt::Key_Menu,
         Qt::NoModifier,
         [](MainWindowView& view) { return view.inbox().shownMenu(); },
         {"Queue Next", "Add to Auto Queue", "Add to Manual Queue"}},
        {"queue table",
         &queue.table(),
         queued[0].id,
         queued[1].id,
         bugID(3),
         bugID(4),
         Qt::Key_F10,
         Qt::ShiftModifier,
         [](MainWindowView& view) { return view.queue().table().shownMenu(); },
         {"Queue Next", "Move to Manual Queue", "Cancel", "|", "Remove from Queue"}},
        {"processed",
         &queue.processedList(),
         processedFirst,
         processedSecond,
         "",
         "",
         Qt::Key_Menu,
         Qt::NoModifier,
         [](MainWindowView& view) { return view.queue().shownMenu(); },
         {"Queue Next", "Add to Auto Queue", "Add to Manual Queue", "|", "Remove from Queue"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both selections are cleared first, so each list's Space is seen to set its own.
        model->setSelectedQueueItemID(std::nullopt);
        model->setSelectedBugID(std::nullopt);
        c.list->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), c.list);
        // Home moves to the first row, and Space then chooses it as a click would.
        press(Qt::Key_Home);
        press(Qt::Key_Space);
        ASSERT_TRUE(eventually([&] { return model->selectedQueueItemID() == c.firstItem; }));
        if (!c.firstBug.empty()) {
            ASSERT_TRUE(eventually([&] { return selectedBug() == c.firstBug; }));
        }
        press(Qt::Key_Down);
        ASSERT_TRUE(eventually([&] { return model->selectedQueueItemID() == c.secondItem; }));
        if (!c.secondBug.empty()) {
            ASSERT_TRUE(eventually([&] { return selectedBug() == c.secondBug; }));
        }
        ASSERT_TRUE(idle());

        press(c.menuKey, c.menuModifiers);
        QMenu* menu = c.shownMenu(shown);
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(eventually([&] { return menu->isVisible(); }));
        EXPECT_EQ(entriesOf(*menu), c.entries);
        // Escape closes the menu, and the focus must be back on the list.
        press(Qt::Key_Escape);
        ASSERT_TRUE(eventually([&] { return !menu->isVisible(); }));
        EXPECT_EQ(QApplication::focusWidget(), c.list);
    }
}

TEST_F(KeyboardTest, DeleteOnAFocusedRowRemovesNothing) {
    MainWindowView& shown = signedIn({bug(1, "open"), bug(2, "open"), bug(3, "open")});
    enqueue(2);
    enqueue(3);
    cancel(3);
    ASSERT_TRUE(idle());
    QueueView& queue = shown.queue();
    const auto items = model->queueItems();
    // Old requests are cleared, so any request the keys below sent would show in requestLines.
    harness.backend.clearRequests();
    for (QAbstractItemView* list : std::vector<QAbstractItemView*>{
             &shown.inbox().list(), &queue.table(), &queue.processedList()}) {
        list->setFocus(Qt::TabFocusReason);
        ASSERT_EQ(QApplication::focusWidget(), list);
        // Each list has a current row for Delete and Backspace to act on.
        ASSERT_TRUE(list->currentIndex().isValid());
        for (const Qt::Key key : {Qt::Key_Delete, Qt::Key_Backspace}) {
            press(key);
            ASSERT_TRUE(idle());
        }
        EXPECT_EQ(model->queueItems(), items) << list->metaObject()->className();
    }
    // Bug 1 is still the inbox's only row, the model keeps all three bugs, no request goes out,
    // and no dialog asks anything.
    EXPECT_EQ(shown.inbox().list().listedCount(), 1);
    EXPECT_EQ(model->bugs().size(), 3u);
    EXPECT_TRUE(requestLines(harness.backend).empty());
    EXPECT_TRUE(Dialogs::asked().empty());
}

TEST_F(KeyboardTest, AddingTheFocusedRowThroughItsMenuLeavesTheFocusInItsPlace) {
    MainWindowView& shown =
        signedIn({bug(1, "open"), bug(2, "open"), bug(3, "open"), bug(4, "open")});
    InboxList& inbox = shown.inbox().list();
    ASSERT_EQ(inbox.listedCount(), 4);
    std::vector<std::string> listed;
    for (int row = 0; row < inbox.listedCount(); ++row) {
        listed.push_back(inbox.listedBug(row).id);
    }
    // Opens the focused row's menu and picks "Add to Auto Queue". It then waits until `queued`
    // items exist and the inbox has shrunk by as many, and checks that the focus stayed on the
    // list.
    const auto addFocusedRowToTheAutoQueue = [&](std::size_t queued) {
        press(Qt::Key_Menu);
        QMenu* menu = shown.inbox().shownMenu();
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(eventually([&] { return menu->isVisible(); }));
        press(Qt::Key_Down);
        press(Qt::Key_Down);
        ASSERT_NE(menu->activeAction(), nullptr);
        ASSERT_EQ(menu->activeAction()->text(), "Add to Auto Queue");
        press(Qt::Key_Return);
        ASSERT_TRUE(eventually([&] {
            return model->queueItems().size() == queued &&
                   inbox.listedCount() == 4 - static_cast<int>(queued) && idle();
        }));
        EXPECT_EQ(shown.focusWidget(), &inbox);
    };

    tabTo(inbox);
    press(Qt::Key_Space);
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    // Home-less Space then two Downs put the focus on the third row, listed[2].
    ASSERT_TRUE(eventually([&] { return selectedBug() == listed[2]; }));
    // The bug after it takes the added row's place, and the keys go on from there.
    addFocusedRowToTheAutoQueue(1);
    // Row 2 now holds listed[3], the next bug, because the focused row keeps its place when its
    // item leaves.
    EXPECT_EQ(inbox.currentIndex().row(), 2);
    EXPECT_EQ(inbox.listedBug(2).id, listed[3]);
    press(Qt::Key_Up);
    ASSERT_TRUE(eventually([&] { return selectedBug() == listed[1]; }));
    // The last row added: the one before it.
    press(Qt::Key_Down);
    ASSERT_TRUE(eventually([&] { return selectedBug() == listed[3]; }));
    // Adding listed[3], now the last row, moves the focus to the row before it, which is listed[1]
    // since listed[2] has already left.
    addFocusedRowToTheAutoQueue(2);
    EXPECT_EQ(inbox.currentIndex().row(), 1);
    EXPECT_EQ(inbox.listedBug(1).id, listed[1]);
}

TEST_F(KeyboardTest, ASignInByKeysLeavesTheFocusOnTheFirstControlEveryTime) {
    appNames = {"Notes", "Mail"};
    seed({bug(1, "open"), bug(2, "open", 1), bug(3, "in_review")});
    // Built without launchSignedIn, so bootstrap leaves credentials required and the root view
    // shows the credentials form first.
    makeModel();
    runTask(*model, [&] { return model->bootstrap(); });
    ASSERT_TRUE(model->credentialsRequired());
    auto* content = new MainWindowView(*model, Theme::standard(), [] {});
    RootView root(*model, Theme::standard(), content);
    root.resize(1480, 860);
    root.show();
    root.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
    const auto key = [](Qt::Key pressed) {
        QTest::keyClick(QApplication::focusWidget(), pressed);
    };

    // Three rounds of signing in and out check that the focus lands on the same control each time,
    // not only on the first.
    for (int round = 1; round <= 3; ++round) {
        CredentialsView* credentials = root.credentialsView();
        ASSERT_NE(credentials, nullptr) << round;
        ASSERT_EQ(QApplication::focusWidget(), &credentials->urlField()) << round;
        // selectAll makes the typed URL replace whatever the field kept from the round before.
        credentials->urlField().selectAll();
        QTest::keyClicks(&credentials->urlField(),
                         QString::fromStdString(harness.backend.baseURL()));
        key(Qt::Key_Tab);
        QTest::keyClicks(QApplication::focusWidget(), QString::fromUtf8(testToken));
        key(Qt::Key_Tab);
        ASSERT_EQ(QApplication::focusWidget(), &credentials->connectButton()) << round;
        key(Qt::Key_Return);
        // Once all has loaded: the chips, the bug in review.
        ASSERT_TRUE(eventually([&] {
            return !model->credentialsRequired() && !model->isLoading() &&
                   content->inbox().header().chips().size() == 3 &&
                   content->queue().inReviewList().isVisible() && idle();
        })) << round;
        // The focus rests on the first stop of the window's focus chain, which is the refresh
        // button.
        EXPECT_EQ(QApplication::focusWidget(), FocusChain::of(*content).front()) << round;
        EXPECT_EQ(QApplication::focusWidget(), &content->refreshButton()) << round;
        // Signing out brings the credentials view back for the next round.
        model->signOut();
        ASSERT_TRUE(idle());
    }
}

TEST_F(KeyboardTest, TheArrowsKeepTheChosenQueueRowInSight) {
    // With 24 queued bugs in a window 560 high, the queue is taller than the scroll area that
    // holds it.
    std::vector<nlohmann::json> bugs;
    for (int number = 1; number <= 24; ++number) {
        bugs.push_back(bug(number, "open"));
    }
    MainWindowView& shown = signedIn(bugs, {1480, 560});
    for (int number = 1; number <= 24; ++number) {
        enqueue(number);
    }
    ASSERT_TRUE(idle());
    QueueReorderTable& table = shown.queue().table();
    // The table sits three parents below the scroll area that moves it. The cast gives null, and
    // the ASSERT fails, if that nesting differs.
    auto* scroller =
        qobject_cast<QScrollArea*>(table.parentWidget()->parentWidget()->parentWidget());
    ASSERT_NE(scroller, nullptr);
    table.setFocus(Qt::TabFocusReason);
    press(Qt::Key_Home);
    const Uuid firstItem = table.inputs().items.front().id;
    ASSERT_TRUE(eventually([&] { return model->selectedQueueItemID() == firstItem; }));
    press(Qt::Key_End);
    const Uuid lastItem = table.inputs().items.back().id;
    ASSERT_TRUE(eventually([&] { return model->selectedQueueItemID() == lastItem; }));
    const QRect row = table.visualRect(table.currentIndex());
    // The current row's rectangle is mapped into the scroller's viewport, where it must lie whole
    // after End.
    const QRect inSight(table.viewport()->mapTo(scroller->viewport(), row.topLeft()), row.size());
    EXPECT_TRUE(scroller->viewport()->rect().contains(inSight))
        << inSight.y() << " of " << scroller->viewport()->height();
}

TEST_F(KeyboardTest, TheFocusedControlAndRowShowTheRingInTheAccent) {
    MainWindowView& shown = signedIn({bug(1, "open"), bug(2, "open"), bug(3, "open")});
    enqueue(3);
    ASSERT_TRUE(idle());
    InboxList& inbox = shown.inbox().list();
    QueueReorderTable& table = shown.queue().table();
    // The middle of the ring's top edge.
    const auto ringColour = [](QWidget& widget, const QRect& rect) {
        // Pending events are processed before the grab, so the image shows the current focus.
        QCoreApplication::processEvents();
        const QImage image = widget.grab().toImage();
        return image.pixelColor(rect.center().x(), rect.top() + 1);
    };
    const auto isAccent = [](const QColor& colour) {
        const QColor accent = Theme::standard().accent;
        // Opaque: a selected row is filled with the accent at a low opacity.
        return colour.alpha() > 240 && std::abs(colour.red() - accent.red()) < 12 &&
               std::abs(colour.green() - accent.green()) < 12 &&
               std::abs(colour.blue() - accent.blue()) < 12;
    };

    // The focused inbox row's ring is read from the list's viewport at the current row.
    inbox.setFocus(Qt::TabFocusReason);
    QRect row = inbox.visualRect(inbox.currentIndex());
    EXPECT_TRUE(isAccent(ringColour(*inbox.viewport(), row)));
    saveScreen(shown, "keyboard-focused-inbox-row");

    table.setFocus(Qt::TabFocusReason);
    row = table.visualRect(table.currentIndex());
    EXPECT_TRUE(isAccent(ringColour(*table.viewport(), row)));
    // With the focus moved to the table, the inbox row no longer shows an accent ring.
    EXPECT_FALSE(isAccent(ringColour(*inbox.viewport(), inbox.visualRect(inbox.currentIndex()))));
    saveScreen(shown, "keyboard-focused-queue-row");

    // Other controls get the ring drawn over them.
    for (QWidget* control :
         std::vector<QWidget*>{&shown.inbox().searchField(), &shown.queue().sessionButton(),
                               shown.inbox().header().chips().at(0), &shown.refreshButton()}) {
        // For these controls the ring is read over the whole control rather than over a row.
        control->setFocus(Qt::TabFocusReason);
        EXPECT_TRUE(isAccent(ringColour(*control, control->rect())))
            << control->metaObject()->className();
    }
    // Once the other controls have had the focus, the table row shows no ring either.
    EXPECT_FALSE(isAccent(ringColour(*table.viewport(), row)));
}

// Every stop of the chain shows that it has the focus, against what it is drawn over: a
// selected segment too, which is filled with the accent.
TEST_F(KeyboardTest, EveryControlThatTakesTheFocusShowsIt) {
    MainWindowView& shown = signedIn({bug(1, "open"), bug(2, "open"), bug(3, "open")});
    enqueue(3);
    runTask(*model, [&] { return model->startQueueSession(); });
    ASSERT_TRUE(eventually([&] { return model->terminalTabs().tabs().size() == 1; }));
    ASSERT_TRUE(eventually([&] { return model->selectedDetail().has_value() && idle(); }));
    BugDetailPane& detail = shown.workspace().detailPane();
    QWidget& terminal = terminalOf(shown);
    ASSERT_TRUE(
        eventually([&] { return terminal.isVisible() && detail.statusButton().isVisible(); }));
    // The checked automatic-mode segment is filled with the accent, so its ring must show against
    // that fill.
    QAbstractButton& selected = shown.queue().modeButton(QueueMode::automatic);
    ASSERT_TRUE(selected.isChecked());

    // Round the chain by Tab, which scrolls each control into sight, to the terminal, which
    // keeps Tab.
    shown.refreshButton().setFocus(Qt::TabFocusReason);
    std::vector<QWidget*> reached;
    // Starting at refresh, each focused control must have at least its ringed area's perimeter in
    // pixels showing focus. The loop ends at the terminal, which keeps Tab, or after 100 presses.
    for (int presses = 0; presses < 100; ++presses) {
        QWidget& control = *QApplication::focusWidget();
        reached.push_back(&control);
        EXPECT_GE(pixelsShowingFocus(control), perimeter(ringedArea(control)))
            << control.metaObject()->className() << " " << control.accessibleName().toStdString();
        if (&control == &terminal) {
            break;
        }
        press(Qt::Key_Tab);
    }
    // The order reached by Tab must equal FocusChain::of(shown), and must pass the selected
    // segment.
    EXPECT_EQ(reached, FocusChain::of(shown));
    EXPECT_NE(std::ranges::find(reached, &selected), reached.end());
    pixelsShowingFocus(selected);
    saveScreen(shown, "keyboard-focused-selected-segment");
}

// With a terminal open the detail is short: as the user types a comment, its caret's line,
// and as much of the editor as fits, stay in sight however far the editor grows.
TEST_F(KeyboardTest, TheCommentEditorStaysInSightAsTheUserTypesWithATerminalOpen) {
    MainWindowView& shown = signedIn({bug(1, "open"), bug(2, "open")});
    enqueue(1);
    runTask(*model, [&] { return model->startQueueSession(); });
    ASSERT_TRUE(eventually([&] { return model->terminalTabs().tabs().size() == 1; }));
    ASSERT_TRUE(eventually([&] { return model->selectedDetail().has_value() && idle(); }));
    BugDetailPane& detail = shown.workspace().detailPane();
    ASSERT_TRUE(eventually(
        [&] { return terminalOf(shown).isVisible() && detail.statusButton().isVisible(); }));
    PlaceholderTextEditor& field = detail.composer().editor();
    QPlainTextEdit& editor = field.editor();
    // The nearest QScrollArea above the comment field, the one that scrolls the detail.
    QScrollArea* scroller = nullptr;
    for (QWidget* above = field.parentWidget(); above && !scroller; above = above->parentWidget()) {
        scroller = qobject_cast<QScrollArea*>(above);
    }
    ASSERT_NE(scroller, nullptr);
    QWidget& view = *scroller->viewport();
    // The part of the rectangle (in the widget's coordinates) that the detail shows.
    const auto shownOf = [&](QWidget& widget, const QRect& rect) {
        return QRect(widget.mapTo(&view, rect.topLeft()), rect.size()).intersected(view.rect());
    };
    // Several rounds of posted events and event processing, so layouts and scrolls that queue
    // further events can finish.
    const auto settle = [] {
        for (int turn = 0; turn < 5; ++turn) {
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
        }
    };
    settle();
    // Before typing, the field already reaches below the visible part, so keeping it in sight is
    // actually tested.
    ASSERT_LT(shownOf(field, field.rect()).height(), field.height()) << "not below the fold";

    detail.statusButton().setFocus(Qt::TabFocusReason);
    // The status button sits before the editor in the chain, so tabbing from it brings the editor
    // into focus by Tab.
    tabTo(editor);
    const struct {
        const char* name;
        int linesTyped;
        Qt::Key key;
    } steps[] = {
        {"the focus comes by Tab", 0, Qt::Key_unknown},
        {"a first line", 1, Qt::Key_unknown},
        {"lines the editor grows by", 5, Qt::Key_unknown},
        {"lines beyond its growth, which it scrolls", 14, Qt::Key_unknown},
        {"the caret back at the start", 0, Qt::Key_Home},
        {"the caret at the end again", 0, Qt::Key_End},
    };
    int lines = 0;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        for (int typed = 0; typed < step.linesTyped; ++typed) {
            if (lines++ > 0) {
                press(Qt::Key_Return);
            }
            QTest::keyClicks(&editor, QStringLiteral("Line %1 of the comment").arg(lines));
        }
        if (step.key != Qt::Key_unknown) {
            // Ctrl+Home and Ctrl+End move the caret to the very start and the very end of the
            // text.
            press(step.key, Qt::ControlModifier);
        }
        settle();
        const QRect caret = editor.cursorRect();
        // The caret's whole line must be visible, and the field must show as much of itself as the
        // viewport can hold.
        EXPECT_EQ(shownOf(*editor.viewport(), caret).height(), caret.height());
        EXPECT_EQ(shownOf(field, field.rect()).height(), std::min(field.height(), view.height()))
            << field.height() << " high in " << view.height();
    }
    EXPECT_TRUE(editor.toPlainText().endsWith(QStringLiteral("Line 20 of the comment")));
    saveScreen(shown, "keyboard-comment-typed-with-terminal");
}
