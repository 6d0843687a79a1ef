/*
 * Tests BravikOstrelApp as a whole against the harness's backend, keychain and preferences: launch
 * and sign-in, window sizes and placement, the menu and its shortcuts, quitting, the settings
 * window and the update check. The fixture launches the app with a factory for the root view's
 * main content, waits for the launch's sign-in and refresh, and in TearDown resets the app, the
 * queued dialog answers and the link opener. Modal dialogs are handled by a polling timer that
 * acts from inside the dialog's own event loop. Many tests save pictures, either composed from
 * window grabs or grabbed from the display inside the window manager's frame.
 */
#include "App/Support/AppHarness.h"
#include "App/Support/ManagerFrame.h"
#include "AppShell/AccountSettingsView.h"
#include "AppShell/ApplicationWindow.h"
#include "AppShell/BravikOstrelApp.h"
#include "AppShell/CredentialsView.h"
#include "AppShell/RepositorySettingsView.h"
#include "AppShell/RootView.h"
#include "AppShell/SettingsWindow.h"
#include "AppShell/UpdateChannel.h"
#include "BugDetail/BugDetailPane.h"
#include "BugDetail/CommentComposer.h"
#include "MainWindow/BugWorkspaceView.h"
#include "MainWindow/InboxColumn.h"
#include "MainWindow/MainWindowView.h"
#include "MainWindow/QueueView.h"
#include "QtSupport/Screens.h"
#include "Runtime/Dialogs.h"
#include "Runtime/WebLinks.h"
#include "Support/TestAgent.h"
#include "TerminalTabs/CodexTerminalView.h"
#include "TerminalTabs/SessionInspectorView.h"
#include "TerminalTabs/TerminalTabsView.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <csignal>
#include <httplib.h>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// A rectangle as a failure's message gives it.
std::string shown(const QRect& rect) {
    // For example, a 1480 by 860 rectangle at 0,30 reads "1480x860 at 0,30".
    return QStringLiteral("%1x%2 at %3,%4")
        .arg(rect.width())
        .arg(rect.height())
        .arg(rect.x())
        .arg(rect.y())
        .toStdString();
}

// Holds the harness, the launched app and `scope`, the parent of the test's timers, so a timer
// that never fired is destroyed with the fixture.
class BravikOstrelAppTest : public AppTest {
protected:
    // The app goes first, while the dialog and link stubs it used are still set; the stubs are
    // then restored, so the next test starts with no queued answers or custom opener.
    void TearDown() override {
        app.reset();
        Dialogs::reset();
        WebLinks::setOpener({});
        AppTest::TearDown();
    }

    // Replaces any earlier app and builds it from the harness's dependencies with the given
    // content factory, which by default is an empty QWidget. The reference stays valid until `app`
    // is reset.
    BravikOstrelApp& launch(const BravikOstrelApp::MainContentFactory& makeMainContent =
                                [](BravikOstrelApp&) { return new QWidget; }) {
        app = std::make_unique<BravikOstrelApp>(harness.dependencies(), makeMainContent);
        app->launch();
        return *app;
    }

    // Launched with the stored token; the backend's log then starts empty.
    BravikOstrelApp& launchSignedIn(const BravikOstrelApp::MainContentFactory& makeMainContent =
                                        [](BravikOstrelApp&) { return new QWidget; }) {
        harness.storeCredentials();
        BravikOstrelApp& launched = launch(makeMainContent);
        EXPECT_TRUE(awaitLaunchRefresh(launched));
        // Cleared only after the launch refresh, so a test sees only the requests its own actions
        // cause.
        harness.backend.clearRequests();
        return launched;
    }

    // The launch signs in before its refresh starts: a wait for `isLoading` alone can end
    // before the refresh has begun.
    bool awaitLaunchRefresh(BravikOstrelApp& launched) {
        // The second wait runs only if the first succeeds, so a launch that never signs in returns
        // false without waiting on loading.
        return eventually([&] {
                   return !launched.model().credentialsRequired() &&
                          harness.backend.requests().size() >= 2;
               }) &&
               eventually([&] { return !launched.model().isLoading(); });
    }

    // Gives the window the keyboard, so that shortcuts reach the menu.
    static void activate(QWidget& window) {
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    // Runs `act` on the dialog once it is the active modal one, from within its own event loop
    // when it runs one.
    void onModalDialog(std::function<void(QDialog&)> act) {
        // A timer keeps firing inside a nested event loop, so `act` runs even while the dialog's
        // exec() blocks the code that opened it. The timer polls every 5 ms until a QDialog is the
        // active modal widget.
        auto* poll = new QTimer(&scope);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                // Stopped and scheduled for deletion before `act` runs, so a dialog that `act`
                // opens or leaves behind cannot trigger it a second time.
                poll->deleteLater();
                poll->stop();
                act(*dialog);
            }
        });
        poll->start(5);
    }

    // Saves the screen of the first window as a person would see it, with the windows, in
    // order, where they stand.
    static bool saveAsSeen(const QString& name, std::initializer_list<QWidget*> windows) {
        // The canvas is the first window's screen, dark grey wherever no window lies. Each grab is
        // painted at its frame's top-left, and later windows cover earlier ones, so list them back
        // to front.
        QPixmap screen((*windows.begin())->screen()->geometry().size());
        screen.fill(Qt::darkGray);
        QPainter painter(&screen);
        for (QWidget* window : windows) {
            painter.drawPixmap(window->frameGeometry().topLeft(), window->grab());
        }
        painter.end();
        return savePicture(screen, name);
    }

    // Saves what the display shows where the window manager has framed `window`, once it has
    // painted itself there.
    static bool saveDisplay(const QString& name, QWidget& window) {
        // Fails when the window manager reports no frame or the window is never exposed.
        const std::optional<QRect> frame = managerFrame(window);
        if (!frame || !QTest::qWaitForWindowExposed(&window)) {
            return false;
        }
        // Paints at once, so the grab shows the window's current content.
        window.repaint();
        const qreal scale = window.devicePixelRatio();
        // The frame is in device pixels and grabWindow takes logical ones; at scale 2, a frame of
        // 1840x1100 at 0,60 becomes 920x550 at 0,30. Window id 0 grabs from the whole screen.
        const QRect region(frame->topLeft() / scale, frame->size() / scale);
        return savePicture(
            window.screen()->grabWindow(0, region.x(), region.y(), region.width(), region.height()),
            name);
    }

    static bool savePicture(const QPixmap& screen, const QString& name) {
        QLabel shot;
        shot.setPixmap(screen);
        // The device-independent size divides by the pixel ratio: a 3200x2000 pixmap at scale 2
        // gives a 1600x1000 label, which saveScreen then saves.
        shot.resize(screen.deviceIndependentSize().toSize());
        return saveScreen(shot, name);
    }

    AppHarness harness;
    std::unique_ptr<BravikOstrelApp> app;
    QObject scope; // the test's timers
};

} // namespace

TEST_F(BravikOstrelAppTest, TheMainWindowShowsTheCredentialsUntilSignedIn) {
    BravikOstrelApp& launched = launch();
    ApplicationWindow& window = launched.mainWindow();
    EXPECT_EQ(window.windowTitle(), "Bravik Ostrel");
    // With no stored token, the launch attempt ends still needing credentials.
    ASSERT_TRUE(eventually([&] { return !launched.model().isLoading(); }));
    EXPECT_TRUE(launched.model().credentialsRequired());
    EXPECT_EQ(window.rootView().currentWidget(), window.rootView().credentialsView());
    EXPECT_TRUE(saveScreen(window, "credentials-window"));
}

// Also run on a wide desktop, a 1366 by 768 laptop and 1600 by 1000 at scale 2 (see
// tests/CMakeLists.txt).
TEST_F(BravikOstrelAppTest, TheWindowsKeepTheirSizesOnAScreenThatHoldsThemElseFitIt) {
    harness.seedTwoBugs();
    BravikOstrelApp& launched = launchSignedIn([](BravikOstrelApp& shell) {
        return new MainWindowView(shell.model(), Theme::standard(),
                                  [&shell] { shell.openSettingsWindow(); });
    });
    ApplicationWindow& window = launched.mainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    RootView& root = window.rootView();
    auto& content = static_cast<MainWindowView&>(root.mainContent());
    const QRect available = window.screen()->availableGeometry();
    // `frame` is what the window manager's decoration adds and `bars` is what the window adds
    // around the root view. `room` is the largest client area the free screen allows. With a
    // 1366x740 free area and 30 pixels of frame height, room is 1366x710, so the window is
    // 1366x710 and not 1480x860.
    const QSize frame = window.frameGeometry().size() - window.size();
    const QSize bars = window.size() - root.size();
    const QSize room = available.size() - frame;
    // Each side on its own: the window's own where the screen holds it, else the screen's.
    EXPECT_EQ(window.size(), QSize(1480, 860).boundedTo(room));
    EXPECT_EQ(root.minimumSize(), QSize(1320, 760).boundedTo(room - bars));
    EXPECT_TRUE(saveAsSeen(
        QStringLiteral("main-window-on-%1x%2").arg(available.width()).arg(available.height()),
        {&window}));

    // At its least, the window stays on the screen with every pane in sight, in its order.
    window.resize(1, 1);
    // The 1 by 1 request is raised to the minimum; waiting on the content's size lets the layout
    // settle before positions are read.
    ASSERT_TRUE(eventually([&] { return content.size() == root.minimumSize(); }));
    EXPECT_LE(window.width() + frame.width(), available.width());
    EXPECT_LE(window.height() + frame.height(), available.height());
    const QWidget* inSight[] = {&content.refreshButton(), &content.settingsButton(),
                                &content.inbox(),         &content.queue(),
                                &content.workspace(),     &content.queue().sessionButton()};
    int left = -1;
    for (const QWidget* widget : inSight) {
        // Mapped into window coordinates, because each widget's own geometry is relative to its
        // parent.
        const QRect placed(widget->mapTo(&window, QPoint()), widget->size());
        EXPECT_TRUE(window.rect().contains(placed)) << widget->metaObject()->className();
        EXPECT_GT(widget->width(), 0) << widget->metaObject()->className();
    }
    // Each pane must start right of the previous pane's right edge, x plus width. Touching panes
    // with no pixel between them fail, and `left` starts at -1 so a first pane at x 0 passes.
    for (const QWidget* pane : std::initializer_list<const QWidget*>{
             &content.inbox(), &content.queue(), &content.workspace()}) {
        EXPECT_GT(pane->x(), left) << pane->metaObject()->className();
        left = pane->x() + pane->width();
    }
    EXPECT_TRUE(saveAsSeen(
        QStringLiteral("main-window-least-on-%1x%2").arg(available.width()).arg(available.height()),
        {&window}));

    // The settings window, at its own size where it fits, else inside the screen with each
    // page's controls in sight or scrolled to.
    window.resize(QSize(1480, 860).boundedTo(room));
    launched.openSettingsWindow();
    SettingsWindow& settings = *launched.settingsWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&settings));
    // Like the main window, the settings window keeps 920 by 560 on each side the room allows.
    EXPECT_EQ(settings.size(), QSize(920, 560).boundedTo(room));
    EXPECT_TRUE(available.contains(settings.frameGeometry()));
    OstrelSettingsView& pages = settings.settingsView();
    for (int index = 0; index < pages.count(); ++index) {
        pages.setCurrentIndex(index);
        QWidget& page = *pages.currentWidget();
        ASSERT_TRUE(eventually([&] { return page.isVisible(); }));
        // The page's height must hold its minimum size hint, so no control is squeezed below what
        // it asks for.
        EXPECT_LE(page.minimumSizeHint().height(), page.height())
            << pages.tabText(index).toStdString();
        // The tab text is lowered with spaces turned to dashes: "Repo Paths" becomes "repo-paths".
        EXPECT_TRUE(saveAsSeen(QStringLiteral("settings-%1-on-%2x%3")
                                   .arg(pages.tabText(index).replace(' ', '-').toLower())
                                   .arg(available.width())
                                   .arg(available.height()),
                               {&window, &settings}));
    }
}

// Run only under a window manager: openbox with a panel along the top, on a laptop's 1366x768,
// on 800x500 and on 1600x1000 at scale 2 (see tests/CMakeLists.txt). A window sized to the free
// area before the window manager had framed it lay past the screen's bottom edge in its frame.
TEST_F(BravikOstrelAppTest, EachWindowLiesInsideTheScreenOnceTheWindowManagerFramedIt) {
    // Only the xcb platform has a window manager that can report frames, so other platforms skip
    // this test.
    if (QGuiApplication::platformName() != QStringLiteral("xcb")) {
        GTEST_SKIP() << "no window manager frames the windows here";
    }
    // Long enough for the program to show a window and settle it before its frame comes.
    constexpr int framedLateBy = 200; // ms
    TestAgentFolder agent;
    harness.seedTwoBugs();
    BravikOstrelApp& launched = launchSignedIn([](BravikOstrelApp& shell) {
        return new MainWindowView(shell.model(), Theme::standard(),
                                  [&shell] { shell.openSettingsWindow(); });
    });
    AppModel& model = launched.model();
    model.setSelectedBugID(olderBugID);
    // Resumes an agent in a terminal tab on the selected bug, so the workspace shows both the
    // terminal and the bug's detail.
    TerminalTab::Setup setup;
    setup.kind = TerminalTab::Kind::resume;
    setup.bugID = olderBugID;
    setup.goalText = "/goal\nFix the crash";
    setup.request = agent.request();
    model.terminalTabs().addTab(std::make_shared<TerminalTab>(std::move(setup)));
    ApplicationWindow& window = launched.mainWindow();
    const QRect available = window.screen()->availableGeometry();
    // As the window manager's frames, in device pixels.
    const qreal scale = window.devicePixelRatio();
    // With a free area of 1600x970 at 0,30 and scale 2, this gives 3200x1940 at 0,60.
    const QRect area(available.topLeft() * scale, available.size() * scale);
    const auto framedInside = [&](const QWidget& framed) {
        const std::optional<QRect> frame = managerFrame(framed);
        // False while the window has no frame yet, so `eventually` keeps polling until one is
        // reported.
        return frame && area.contains(*frame);
    };
    const auto where = [&](const QWidget& framed) {
        const std::optional<QRect> frame = managerFrame(framed);
        return (frame ? "the frame at " + shown(*frame) : std::string("no frame")) + " in " +
               shown(area);
    };
    // Scrolled into sight first where it lies in a scroll area.
    const auto onScreen = [&](QWidget& widget) {
        // Scrolls each enclosing scroll area in turn, from the innermost outward, then requires
        // the widget to be visible with its global rectangle inside the free area, in logical
        // pixels.
        for (QWidget* outer = widget.parentWidget(); outer; outer = outer->parentWidget()) {
            auto* area = qobject_cast<QScrollArea*>(outer);
            // Only when the widget lies in the area's scrolled content: a scroll area's own scroll
            // bars are its children but not its content widget's, so they are never scrolled to.
            if (area && area->widget()->isAncestorOf(&widget)) {
                area->ensureWidgetVisible(&widget, 0, 0);
            }
        }
        return widget.isVisible() &&
               available.contains(QRect(widget.mapToGlobal(QPoint()), widget.size()));
    };
    const QString screen = QStringLiteral("%1x%2-at-%3")
                               .arg(available.width())
                               .arg(available.height())
                               .arg(window.devicePixelRatio());
    auto& content = static_cast<MainWindowView&>(window.rootView().mainContent());
    BugWorkspaceView& workspace = content.workspace();
    BugDetailPane& detail = workspace.detailPane();
    // Checked before any child, since a child's place on screen means nothing until the window
    // itself is framed inside.
    ASSERT_TRUE(eventually([&] { return framedInside(window); })) << where(window);
    // With it the agent's terminal, and the comment's controls once the bug's detail shows.
    EXPECT_TRUE(eventually([&] { return onScreen(workspace.terminalPane()); }));
    EXPECT_TRUE(eventually([&] { return onScreen(detail.composer().attachButton()); }));

    // Opens the settings on the repositories page, whose rows scroll area is checked below.
    model.setSelectedSettingsSection(OstrelSettingsSection::repositories);
    launched.openSettingsWindow();
    SettingsWindow& settings = *launched.settingsWindow();
    ASSERT_TRUE(eventually([&] { return framedInside(settings); })) << where(settings);
    auto* rows = settings.settingsView().repositories().findChild<QScrollArea*>();
    ASSERT_NE(rows, nullptr);
    // The horizontal scroll bar runs along the rows area's bottom, so it lying on screen shows the
    // area is not cut off at the bottom.
    EXPECT_TRUE(onScreen(*rows->horizontalScrollBar()));
    EXPECT_TRUE(saveDisplay(QStringLiteral("framed-settings-on-") + screen, settings));
    // Made taller than the free area, as the user can make it, then closed.
    const auto closeTall = [&] {
        // The free area's full height for the client alone, so with its title bar the frame must
        // grow past the area. The result says whether it did, and the window is closed either way.
        settings.resize(settings.width(), available.height());
        const bool tall = eventually([&] {
            const std::optional<QRect> frame = managerFrame(settings);
            return frame && frame->height() > area.height();
        });
        settings.close();
        return tall;
    };
    ASSERT_TRUE(closeTall()) << where(settings);
    // Opened while the window manager is held, as a busy machine delays it: framed after the
    // program has shown the window. Framed first without its title bar where `titleLate`, which
    // comes once the window lies inside: its frame grows late.
    const auto framedLate = [&](const std::function<QWidget&()>& open, bool titleLate) {
        QWidget* late = nullptr;
        {
            // Held only for this block: the window is opened and left unframed for `framedLateBy`,
            // and the window manager resumes framing when `held` is destroyed.
            const WindowManagerHold held;
            late = &open();
            if (titleLate) {
                frameWithoutTitleBar(*late);
            }
            QTest::qWait(framedLateBy);
        }
        if (titleLate) {
            EXPECT_TRUE(eventually([&] { return framedInside(*late); })) << where(*late);
            // The extents before the title bar is added; waiting for them to change ensures the
            // final check sees the grown frame.
            const std::optional<QMargins> bare = managerExtents(*late);
            addTitleBar(*late);
            EXPECT_TRUE(eventually([&] { return managerExtents(*late) != bare; }));
        }
        return eventually([&] { return framedInside(*late); });
    };
    const auto openSettings = [&]() -> QWidget& {
        launched.openSettingsWindow();
        return settings;
    };

    // Opened again, with a new native window, it lies inside once framed.
    ASSERT_TRUE(framedLate(openSettings, false)) << "again: " << where(settings);
    EXPECT_TRUE(saveDisplay(QStringLiteral("framed-settings-again-on-") + screen, settings));
    ASSERT_TRUE(closeTall()) << where(settings);
    ASSERT_TRUE(framedLate(openSettings, true)) << "title late: " << where(settings);
    EXPECT_TRUE(saveDisplay(QStringLiteral("framed-settings-title-late-on-") + screen, settings));
    settings.close();

    // The windows that open over the main window, modal, one at a time: each looked at from
    // within its own event loop where it runs one, then closed.
    const struct {
        const char* name;
        std::function<void()> open;
    } dialogs[] = {
        {"new-bug",
         [&] {
             content.setNewBugPresented(true);
         }},
        {"bug-report",
         [&] {
             content.setClassicBugReportPresented(true);
         }},
        {"pull-request",
         [&] {
             detail.pullRequestButton().click();
         }},
        {"goal",
         [&] {
             workspace.terminalTabs().inspectors().front()->goalButton().click();
         }},
        {"attach-file",
         [&] {
             detail.composer().attachButton().click();
         }},
        {"update-offer",
         [&] {
             Dialogs::ask(&window, QMessageBox::Information, QStringLiteral("Software Update"),
                          QStringLiteral("Bravik Ostrel 99.0.0 is available."),
                          {QStringLiteral("Open Release Page"), QStringLiteral("Later")});
         }},
    };
    for (const auto& dialog : dialogs) {
        // Stays empty until the handler has run, so the wait below tells a dialog that never
        // became modal apart from one that was placed wrongly.
        std::optional<bool> inside;
        // Set up before `open`, because opening may not return until the dialog's loop ends, and
        // this handler is what rejects it from within.
        onModalDialog([&](QDialog& opened) {
            inside = eventually([&] { return framedInside(opened); });
            EXPECT_TRUE(*inside) << dialog.name << ": " << where(opened);
            EXPECT_TRUE(
                saveDisplay(QStringLiteral("framed-%1-on-").arg(dialog.name) + screen, opened));
            opened.reject();
        });
        dialog.open();
        ASSERT_TRUE(eventually([&] { return inside.has_value(); })) << dialog.name;
    }
    // The report form, which runs no loop of its own, framed late with its title bar last.
    QWidget* report = nullptr;
    EXPECT_TRUE(framedLate(
        [&]() -> QWidget& {
            content.setClassicBugReportPresented(true);
            // The form runs no loop of its own, so presenting it returns with the form open and it
            // is already the active modal widget.
            report = QApplication::activeModalWidget();
            return *report;
        },
        true))
        << where(*report);
    EXPECT_TRUE(saveDisplay(QStringLiteral("framed-bug-report-title-late-on-") + screen, *report));
    report->close();

    EXPECT_TRUE(framedInside(window)) << "the main window stays inside";
    // As it shows by now, with the agent's prompt in its terminal.
    ASSERT_TRUE(eventually([&] { return !recordsOfKind(agent.log(), "prompt").empty(); }));
    EXPECT_TRUE(saveAsSeen(QStringLiteral("framed-main-window-on-") + screen, {&window}));
    // Closes the tab opened above before the app is torn down.
    model.terminalTabs().closeTab(model.terminalTabs().tabs().front()->id(), true, true);
}

TEST_F(BravikOstrelAppTest, TheMenuHoldsTheFourCommandsWithTheirKeys) {
    BravikOstrelApp& launched = launch();
    const QList<QAction*> menus = launched.mainWindow().menuBar()->actions();
    ASSERT_FALSE(menus.isEmpty());
    QStringList texts;
    // Only the first menu's items count, and separators are skipped.
    for (const QAction* item : menus.front()->menu()->actions()) {
        if (!item->isSeparator()) {
            texts << item->text();
        }
    }
    EXPECT_EQ(texts,
              (QStringList{QStringLiteral("Check for Updates\u2026"), QStringLiteral("Refresh"),
                           QStringLiteral("Settings..."), QStringLiteral("Quit Bravik Ostrel")}));
    // Ctrl and a letter also answer with Shift, for when a terminal takes the plain key.
    EXPECT_EQ(launched.refreshAction().shortcuts(),
              (QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+R")),
                                   QKeySequence(QStringLiteral("Ctrl+Shift+R"))}));
    EXPECT_EQ(launched.settingsAction().shortcuts(),
              QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+,"))});
    EXPECT_EQ(launched.quitAction().shortcuts(),
              (QList<QKeySequence>{QKeySequence(QStringLiteral("Ctrl+Q")),
                                   QKeySequence(QStringLiteral("Ctrl+Shift+Q"))}));
    EXPECT_EQ(launched.refreshAction().property("symbolName").toString(), "arrow.clockwise");
}

// What the desktop or the last closing window sends: answered later while a sheet had to go.
TEST_F(BravikOstrelAppTest, TheApplicationsQuitRequestGoesThroughTheDelegate) {
    BravikOstrelApp& launched = launch();
    QDialog sheet(&launched.mainWindow());
    sheet.setWindowModality(Qt::WindowModal);
    sheet.show();
    // sendEvent returns once the handler is done. An unaccepted quit means it is answered later,
    // and the window-modal sheet has already been closed.
    QEvent quit(QEvent::Quit);
    QCoreApplication::sendEvent(qApp, &quit);
    EXPECT_FALSE(quit.isAccepted()) << "terminate later";
    EXPECT_FALSE(sheet.isVisible());
}

// A modal dialog blocks the main window, and with it the menu; the quit keys still reach the
// quit command, which ends the dialog. Escape ends every dialog without quitting.
TEST_F(BravikOstrelAppTest, TheQuitKeysQuitFromAnyDialogAndEscapeClosesIt) {
    struct Case {
        const char* name;
        // Each case opens one kind of dialog over the main window.
        std::function<void(QWidget& parent)> open; // returns once the dialog is shown or done
    };
    const Case dialogs[] = {
        {"the update offer (a message box, modal)",
         [](QWidget& parent) {
             Dialogs::ask(&parent, QMessageBox::Information, QStringLiteral("Software Update"),
                          QStringLiteral("Bravik Ostrel 99.0.0 is available."),
                          {QStringLiteral("Open Release Page"), QStringLiteral("Later")});
         }},
        {"Attach File (a file dialog, modal)",
         [](QWidget& parent) {
             Dialogs::chooseFiles(&parent);
         }},
        {"a confirmation (a sheet that does not block)",
         [](QWidget& parent) {
             Dialogs::confirm(&parent, QStringLiteral("Delete this bug?"),
                              QStringLiteral("Delete Bug"), [](bool) {});
         }},
    };
    // `quits` is whether the key must trigger the quit command; Escape never does.
    const struct {
        QKeyCombination key;
        bool quits;
    } keys[] = {
        {Qt::ControlModifier | Qt::Key_Q, true},
        {Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_Q, true},
        {QKeyCombination(Qt::Key_Escape), false},
    };
    BravikOstrelApp& launched = launch();
    activate(launched.mainWindow());
    int quits = 0;
    // Counts every trigger of the quit command, from a key or from elsewhere, and is reset for
    // each dialog and key.
    QObject::connect(&launched.quitAction(), &QAction::triggered, &scope, [&] { ++quits; });
    for (const Case& dialog : dialogs) {
        for (const auto& key : keys) {
            const std::string name =
                std::string(dialog.name) + ", " + QKeySequence(key.key).toString().toStdString();
            quits = 0;
            std::optional<bool> closed; // by the key
            onModalDialog([&](QDialog& shown) {
                // The dialog gets the keyboard so the key goes to it. The key is sent to its focus
                // widget, or to the dialog when nothing inside has focus.
                shown.activateWindow();
                EXPECT_TRUE(QTest::qWaitForWindowActive(&shown)) << name;
                QWidget* focused = shown.focusWidget() ? shown.focusWidget() : &shown;
                QTest::keyClick(focused, key.key.key(), key.key.keyboardModifiers());
                // A QPointer, because the key may delete the dialog; a plain pointer would then
                // dangle.
                const QPointer<QDialog> box(&shown);
                closed = eventually([&] { return !box || !box->isVisible(); });
                // Rejected when the key left it open, so its loop ends and the next case can run;
                // `closed` has already recorded the failure.
                if (box && box->isVisible()) {
                    box->reject();
                }
            });
            dialog.open(launched.mainWindow());
            ASSERT_TRUE(eventually([&] { return closed.has_value(); })) << name;
            EXPECT_TRUE(*closed) << name << ": the dialog stayed open";
            EXPECT_EQ(quits, key.quits ? 1 : 0) << name;
        }
    }
}

TEST_F(BravikOstrelAppTest, CtrlRRefreshesFromTheBackend) {
    harness.seedTwoBugs();
    BravikOstrelApp& launched = launchSignedIn();
    activate(launched.mainWindow());
    // Sent to the main window with no terminal inside it, so the menu's shortcut takes it.
    QTest::keyClick(&launched.mainWindow(), Qt::Key_R, Qt::ControlModifier);
    // At least two requests, and "GET /v1/apps" must be among them.
    ASSERT_TRUE(eventually([&] { return harness.backend.requests().size() >= 2; }));
    const auto lines = requestLines(harness.backend);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "GET /v1/apps"), lines.end());
}

// A focused terminal takes Ctrl and a letter first, so the agent gets the control character;
// the menu's Ctrl+Shift form still refreshes.
TEST_F(BravikOstrelAppTest, CtrlRInAFocusedTerminalReachesTheAgent) {
    TestAgentFolder agent;
    // The test agent runs under bash with a minimal PATH, logs each prompt, input and start record
    // to the agent folder, and is launched in place of the codex executable.
    harness.environment["SHELL"] = "/bin/bash";
    harness.environment["PATH"] = "/usr/bin:/bin";
    harness.environment["TEST_AGENT_LOG"] = agent.logPath().string();
    harness.preferences->setText(PreferenceKey::codexPath, testAgentPath());
    harness.storeCredentials();
    CodexTerminalView* host = nullptr;
    // The main content is a single terminal view hosting one 100 by 30 tab that runs the test
    // agent in the agent folder's repository.
    app = std::make_unique<BravikOstrelApp>(harness.dependencies(), [&](BravikOstrelApp& shell) {
        AppModel& model = shell.model();
        TerminalTab::Setup setup;
        setup.bugID = "3f2a9c1b";
        setup.request.sessionID = Uuid::random();
        setup.request.repoPath = agent.repo().string();
        setup.request.launchCommand = model.codexLaunchCommand(agent.repo().string(), std::nullopt);
        setup.request.environment = model.codexEnvironment();
        setup.request.transcriptANSIPath = agent.transcriptANSI().string();
        setup.request.transcriptTextPath = agent.transcriptText().string();
        setup.request.columns = 100;
        setup.request.rows = 30;
        auto tab = model.terminalTabs().addTab(std::make_shared<TerminalTab>(std::move(setup)));
        host = new CodexTerminalView(tab, model, model.terminalTabs().runner());
        return host;
    });
    app->launch();
    ASSERT_TRUE(awaitLaunchRefresh(*app));
    ASSERT_TRUE(eventually([&] { return !recordsOfKind(agent.log(), "prompt").empty(); }));
    activate(app->mainWindow());
    host->terminal().setFocus();
    // Cleared after focusing, so any request seen below comes from the keys alone.
    harness.backend.clearRequests();

    QTest::keyClick(&host->terminal(), Qt::Key_R, Qt::ControlModifier);
    // Joins the hex-decoded input records; they must equal exactly the single control byte Ctrl+R
    // gives, with nothing else typed.
    ASSERT_TRUE(eventually([&] {
        std::string typed;
        for (const auto& input : recordsOfKind(agent.log(), "input")) {
            typed += fromHex(input.at("hex"));
        }
        return typed == "\x12";
    }));
    // The plain Ctrl+R went to the terminal, so no refresh request was made.
    EXPECT_TRUE(harness.backend.requests().empty());

    QTest::keyClick(&host->terminal(), Qt::Key_R, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(eventually([&] { return !harness.backend.requests().empty(); }));
    const int pid = recordsOfKind(agent.log(), "start").at(0).at("pid");
    app->model().terminalTabs().closeTab(app->model().terminalTabs().tabs().front()->id(), true,
                                         true);
    // kill with signal 0 sends nothing and only tests whether the process exists; it fails once
    // the agent is gone.
    EXPECT_TRUE(eventually([&] { return ::kill(pid, 0) != 0; })) << "the agent was left running";
}

TEST_F(BravikOstrelAppTest, SettingsOpensOnRepoPathsAndOtherwiseKeepsTheChosenTab) {
    BravikOstrelApp& launched = launch();
    activate(launched.mainWindow());
    // Ctrl+comma is the settings shortcut.
    QTest::keyClick(&launched.mainWindow(), Qt::Key_Comma, Qt::ControlModifier);
    ASSERT_NE(launched.settingsWindow(), nullptr);
    SettingsWindow& settings = *launched.settingsWindow();
    EXPECT_TRUE(settings.isVisible());
    EXPECT_EQ(settings.windowTitle(), "Settings");
    EXPECT_EQ(settings.settingsView().tabText(settings.settingsView().currentIndex()),
              "Repo Paths");

    // Tab index 4 is the updates section; choosing a tab writes the section back to the model.
    settings.settingsView().setCurrentIndex(4);
    EXPECT_EQ(launched.model().selectedSettingsSection(), OstrelSettingsSection::updates);
    settings.close();
    // Opening it this way keeps the chosen tab.
    launched.openSettingsWindow(); // as the main window opens it
    EXPECT_EQ(settings.settingsView().currentIndex(), 4);

    launched.model().setSelectedSettingsSection(OstrelSettingsSection::account);
    // Opening through the command, as the menu does, shows Repo Paths again, whatever section the
    // model held, and reuses the same window.
    launched.settingsAction().trigger();
    EXPECT_EQ(launched.settingsWindow(), &settings) << "one settings window";
    EXPECT_EQ(settings.settingsView().currentIndex(), 0);
    EXPECT_EQ(launched.model().selectedSettingsSection(), OstrelSettingsSection::repositories);
}

// Also run on a wide screen (see tests/CMakeLists.txt), where the settings fit beside the edges.
TEST_F(BravikOstrelAppTest, SettingsOpenCentredOverTheMainWindowInsideTheScreen) {
    BravikOstrelApp& launched = launch();
    ApplicationWindow& mainWindow = launched.mainWindow();
    const QRect available = mainWindow.screen()->availableGeometry();
    // Moved near the free area's top-left corner, so the main window ends inside the area wherever
    // it fits.
    mainWindow.move(available.topLeft() + QPoint(40, 30));
    launched.openSettingsWindow();
    SettingsWindow& settings = *launched.settingsWindow();
    const QRect placed = settings.frameGeometry();
    const QRect over = mainWindow.frameGeometry();
    const struct {
        int start, length, areaStart, areaLength, ownerStart, ownerLength;
    } axes[] = {
        {placed.x(), placed.width(), available.x(), available.width(), over.x(), over.width()},
        {placed.y(), placed.height(), available.y(), available.height(), over.y(), over.height()},
    };
    // Each axis on its own. Too large for the area: the window starts at the area's edge.
    // Otherwise it lies inside, and when the owner ends inside the area it is centred on it: an
    // owner at x 40, 1480 wide, with a 920-wide window gives 40 + 280 = 320.
    for (const auto& axis : axes) {
        if (axis.length > axis.areaLength) {
            EXPECT_EQ(axis.start, axis.areaStart) << "too large: at the area's edge";
            continue;
        }
        EXPECT_GE(axis.start, axis.areaStart);
        EXPECT_LE(axis.start + axis.length, axis.areaStart + axis.areaLength);
        if (axis.ownerStart + axis.ownerLength <= axis.areaStart + axis.areaLength) {
            EXPECT_EQ(axis.start, axis.ownerStart + (axis.ownerLength - axis.length) / 2);
        }
    }

    EXPECT_TRUE(saveAsSeen(QStringLiteral("settings-over-main-window-%1x%2")
                               .arg(available.width())
                               .arg(available.height()),
                           {&mainWindow, &settings}));
}

TEST_F(BravikOstrelAppTest, EscapeClosesTheSettingsWindowFromItsControls) {
    BravikOstrelApp& launched = launch();
    launched.openSettingsWindow();
    SettingsWindow& settings = *launched.settingsWindow();
    activate(settings);
    OstrelSettingsView& view = settings.settingsView();
    for (QWidget* focused :
         std::vector<QWidget*>{&view.repositories().worktreeField(), view.tabBar()}) {
        launched.openSettingsWindow();
        activate(settings);
        focused->setFocus();
        // Asserted first, so the Escape is known to reach this control and not another.
        ASSERT_EQ(QApplication::focusWidget(), focused);
        QTest::keyClick(focused, Qt::Key_Escape);
        EXPECT_FALSE(settings.isVisible()) << focused->metaObject()->className();
    }
}

TEST_F(BravikOstrelAppTest, SignOutClosesTheSettingsAndShowsTheCredentials) {
    BravikOstrelApp& launched = launchSignedIn();
    launched.model().setSelectedSettingsSection(OstrelSettingsSection::account);
    launched.openSettingsWindow();
    SettingsWindow& settings = *launched.settingsWindow();
    settings.settingsView().account().signOutButton().click();
    EXPECT_FALSE(settings.isVisible());
    EXPECT_TRUE(launched.model().credentialsRequired());
    EXPECT_NE(launched.mainWindow().rootView().credentialsView(), nullptr);
    EXPECT_EQ(launched.mainWindow().rootView().currentWidget(),
              launched.mainWindow().rootView().credentialsView());
    // The stored token is removed for the backend's address, possibly after the click returns.
    EXPECT_TRUE(eventually(
        [&] { return !harness.keychain->stored(harness.backend.baseURL()).has_value(); }));
}

TEST_F(BravikOstrelAppTest, AnOfferedReleaseOpensItsPageOnlyWhenAsked) {
    httplib::Server feed;
    feed.Get("/feed.json", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(R"([{"version": "99.0.0", "page": "https://e.test/99"}])",
                             "application/json");
    });
    // Binds to any free port on the loopback address; the feed URL is built from that port.
    const int port = feed.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { feed.listen_after_bind(); });
    harness.preferences->setText(PreferenceKey::updateFeedURL,
                                 "http://127.0.0.1:" + std::to_string(port) + "/feed.json");
    std::vector<QUrl> opened;
    WebLinks::setOpener([&](const QUrl& page) { opened.push_back(page); });

    // The launch check's offer is answered "Later", so nothing is opened.
    Dialogs::queueButtonAnswer(QStringLiteral("Later"));
    BravikOstrelApp& launched = launch(); // checks once at launch
    // No answers left means the launch check has shown its offer.
    ASSERT_TRUE(eventually([&] { return Dialogs::pendingAnswers() == 0; }));
    EXPECT_TRUE(opened.empty());

    // The command is disabled while its check runs.
    std::vector<bool> enabled;
    QObject::connect(&launched.checkForUpdatesAction(), &QAction::enabledChanged, &launched,
                     [&](bool now) { enabled.push_back(now); });
    Dialogs::queueButtonAnswer(QStringLiteral("Open Release Page"));
    launched.checkForUpdatesAction().trigger();
    ASSERT_TRUE(eventually([&] { return !opened.empty(); }));
    EXPECT_EQ(opened, std::vector<QUrl>{QUrl(QStringLiteral("https://e.test/99"))});
    // Disabled when the check starts and enabled again when it ends, each exactly once.
    EXPECT_EQ(enabled, (std::vector<bool>{false, true}));
    // One offer from the launch and one from the command; the second names both the offered and
    // the running version.
    ASSERT_EQ(Dialogs::asked().size(), 2U);
    EXPECT_EQ(Dialogs::asked()[1].text,
              QString::fromStdString("Bravik Ostrel 99.0.0 is available. You have " +
                                     std::string(UpdateChannels::runningVersion()) + "."));
    // Stopped before joining, since listen_after_bind returns only once the server stops.
    feed.stop();
    serving.join();
}
