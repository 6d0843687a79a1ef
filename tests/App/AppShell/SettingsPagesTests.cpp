/*
 * Tests the settings window's five pages against a model built fresh for each window, checking
 * that widgets and stored preferences follow each other both ways. SettingsPagesTest::showSettings
 * builds the window over that model with a permissions probe. The probe is either the scripted
 * checklist below or the real one, and the fixture keeps the window so TearDown can destroy it.
 * Most tests change the model or click a control, then read back the preference store, the model
 * or the widgets. The focus and layout tests also save screen captures.
 */
#include "App/Support/AppHarness.h"
#include "App/Support/FocusShown.h"
#include "AppShell/AccountSettingsView.h"
#include "AppShell/SettingsWindow.h"
#include "AppShell/ShellWidgets.h"
#include "AppShell/TerminalSettingsView.h"
#include "AppShell/UpdatesSettingsView.h"
#include "QtSupport/Screens.h"
#include "Support/TestAgent.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// A setup checklist with every item complete but the agent CLI.
OstrelSetupStatus checklistWithoutCLI(const SetupProbeContext&) {
    // Builds ten items from IDs 0 to 9, so a page using this probe should count nine of ten
    // complete.
    OstrelSetupStatus status;
    for (int index = 0; index < 10; ++index) {
        OstrelSetupItem item = baseSetupItem(static_cast<OstrelSetupItemID>(index));
        // Only the agent CLI item is left incomplete; every other item gets the same filler
        // detail.
        item.isComplete = item.id != OstrelSetupItemID::codexCLI;
        item.detail =
            item.isComplete ? "Not required on this platform." : codexCLIItem(std::nullopt).detail;
        status.items.push_back(item);
    }
    return status;
}

class SettingsPagesTest : public ModelTest {
protected:
    // The window holds a reference to *model, so it is destroyed before the base teardown runs.
    void TearDown() override {
        window.reset();
        ModelTest::TearDown();
    }

    // With the scripted checklist, or with the real one when `realChecklist`.
    SettingsWindow& showSettings(UpdateChannel running = UpdateChannel::release,
                                 bool realChecklist = false) {
        // makeModel comes first because both the permissions context and the window constructor
        // read *model.
        makeModel();
        PermissionsView::Setup permissions;
        // The lambda captures `this` and dereferences model when the page probes, not when the
        // setup is built.
        permissions.context = [this] {
            return SetupProbeContext::of(*model);
        };
        // Leaving probe unset keeps the default, which the tests that pass `realChecklist` treat
        // as the real checklist.
        if (!realChecklist) {
            permissions.probe = &checklistWithoutCLI;
        }
        window = std::make_unique<SettingsWindow>(*model, std::move(permissions), running,
                                                  Theme::standard());
        window->show();
        return *window;
    }

    // Null until showSettings runs, and reset between cases that need a freshly built window.
    std::unique_ptr<SettingsWindow> window;
};

} // namespace

// The stored text selects a segment only when it is an exact lowercase channel name. The warning
// shows only when that stored choice ranks below the running build. For example, "Beta" selects
// nothing and reads as release, so it warns on a beta build and not on a release one.
TEST_F(SettingsPagesTest, TheUpdatesPageShowsTheStoredChannelAndWarnsOfASwitch) {
    const struct {
        std::optional<std::string> stored;
        UpdateChannel running;
        std::optional<QString> segment;
        const char* description;
        bool warning;
    } cases[] = {
        {std::nullopt, UpdateChannel::release, "release", "Stable builds only.", false},
        {std::nullopt, UpdateChannel::beta, "release", "Stable builds only.", true},
        {"Beta", UpdateChannel::beta, std::nullopt, "Stable builds only.", true},
        {"Beta", UpdateChannel::release, std::nullopt, "Stable builds only.", false},
        {"beta", UpdateChannel::alpha, "beta",
         "Polished pre-release builds. You'll also receive Release updates.", true},
        {"alpha", UpdateChannel::beta, "alpha",
         "Bleeding-edge builds. You'll also receive Beta and Release updates.", false},
    };
    for (const auto& c : cases) {
        if (c.stored) {
            // The preference is written before the window is built, so each case checks what the
            // page reads on construction.
            harness.preferences->setText(PreferenceKey::updateChannel, *c.stored);
        } else {
            harness.preferences->remove(PreferenceKey::updateChannel);
        }
        // The previous window goes first, so showSettings never builds a second window over the
        // model while the old one still exists.
        window.reset();
        UpdatesSettingsView& page = showSettings(c.running).settingsView().updates();
        const std::string name = c.stored.value_or("(absent)");
        EXPECT_EQ(page.picker().selectedTag(), c.segment) << name;
        EXPECT_EQ(page.descriptionLabel().text(), c.description) << name;
        EXPECT_EQ(page.warningLabel().isVisibleTo(&page), c.warning) << name;
        if (c.warning) {
            EXPECT_EQ(page.warningLabel().colour(), Theme::standard().systemOrange);
            EXPECT_EQ(page.warningLabel().property("symbolName").toString(),
                      "exclamationmark.triangle");
        }
    }

    // The window left from the last case has "alpha" stored on a beta build. Clicking release
    // stores "release", which now ranks below beta, so the warning appears.
    UpdatesSettingsView& page = window->settingsView().updates();
    page.picker().segment(QStringLiteral("release"))->click();
    EXPECT_EQ(harness.preferences->text(PreferenceKey::updateChannel), "release");
    EXPECT_EQ(page.descriptionLabel().text(), "Stable builds only.");
    EXPECT_TRUE(page.warningLabel().isVisibleTo(&page)) << "running a beta build";
}

TEST_F(SettingsPagesTest, TheUpdatesWarningShowsWholeAtEveryWidth) {
    SettingsWindow& shown = showSettings(UpdateChannel::beta);
    model->setSelectedSettingsSection(OstrelSettingsSection::updates);
    UpdatesSettingsView& page = shown.settingsView().updates();
    QLabel& text = page.warningLabel().textLabel();
    // Event processing after each resize lets the layout settle before the label geometry is read.
    for (const int width : {1200, 920, 760}) {
        shown.resize(width, 560);
        QCoreApplication::processEvents();
        ASSERT_TRUE(text.isVisibleTo(&page));
        // A height below heightForWidth would mean wrapped lines are cut off at the bottom.
        EXPECT_GE(text.height(), text.heightForWidth(text.width())) << width;
        // The label's right edge, mapped into page coordinates, must not pass the page's width.
        EXPECT_LE(text.mapTo(&page, QPoint(text.width(), 0)).x(), page.width()) << width;
    }
    EXPECT_TRUE(saveScreen(shown, QStringLiteral("settings-updates-beta-warning")));
}

TEST_F(SettingsPagesTest, TheTerminalPageEditsTheChoiceAndItsProgram) {
    TerminalSettingsView& page = showSettings().settingsView().terminal();
    EXPECT_EQ(page.picker().selectedTag(), "terminal");
    EXPECT_EQ(page.programField().placeholderText(), "x-terminal-emulator");

    // The surrounding spaces show that the text is trimmed before it is stored.
    page.programField().setText(QStringLiteral("  /usr/bin/xterm "));
    // Storing happens on editingFinished, so setText alone writes nothing.
    emit page.programField().editingFinished();
    EXPECT_EQ(harness.preferences->text(PreferenceKey::terminalProgram), "/usr/bin/xterm");

    page.picker().segment(QStringLiteral("iterm"))->click();
    EXPECT_EQ(model->externalTerminalApp(), ExternalTerminalApp::iTerm);
    EXPECT_EQ(harness.preferences->text(PreferenceKey::externalTerminalApp), "iterm");
    // Each terminal choice has its own program preference, and the iTerm one is still unset here.
    EXPECT_TRUE(page.programField().text().isEmpty()) << "the iTerm choice's own program";
    page.programField().setText(QStringLiteral("konsole"));
    emit page.programField().editingFinished();
    EXPECT_EQ(harness.preferences->text(PreferenceKey::itermProgram), "konsole");
    // Editing the iTerm program leaves the first choice's stored program untouched.
    EXPECT_EQ(harness.preferences->text(PreferenceKey::terminalProgram), "/usr/bin/xterm");

    // A whitespace-only entry removes the key rather than storing an empty string.
    page.programField().setText(QStringLiteral(" "));
    emit page.programField().editingFinished();
    EXPECT_FALSE(harness.preferences->contains(PreferenceKey::itermProgram));

    // A model change alone moves the picker and reloads that choice's stored program into the
    // field.
    model->setExternalTerminalApp(ExternalTerminalApp::terminal);
    EXPECT_EQ(page.picker().selectedTag(), "terminal");
    EXPECT_EQ(page.programField().text(), "/usr/bin/xterm");
}

TEST_F(SettingsPagesTest, TheAccountPageShowsTheURLAsTheModelHoldsIt) {
    AccountSettingsView& page = showSettings().settingsView().account();
    // Markup in the URL must show as literal text: plain-text format keeps the label from
    // rendering it.
    model->setBaseURLString("not a <b>url</b>");
    EXPECT_EQ(page.backendLabel().text(), "not a <b>url</b>");
    EXPECT_EQ(page.backendLabel().textFormat(), Qt::PlainText);
    EXPECT_TRUE(page.backendLabel().textInteractionFlags() & Qt::TextSelectableByMouse);
    EXPECT_EQ(page.signOutButton().property("symbolName").toString(),
              "rectangle.portrait.and.arrow.right");
}

TEST_F(SettingsPagesTest, TheFiveTabsFollowTheModelBothWays) {
    OstrelSettingsView& view = showSettings().settingsView();
    QStringList titles;
    QStringList symbols;
    // Each tab's data holds its symbol name, read back alongside its title.
    for (int index = 0; index < view.count(); ++index) {
        titles << view.tabText(index);
        symbols << view.tabBar()->tabData(index).toString();
    }
    EXPECT_EQ(titles, (QStringList{"Repo Paths", "Terminal", "Permissions", "Account", "Updates"}));
    EXPECT_EQ(symbols, (QStringList{"folder.badge.gearshape", "terminal", "lock.shield",
                                    "person.crop.circle", "arrow.down.circle"}));

    const char* names[] = {"settings-repositories", "settings-terminal", "settings-permissions",
                           "settings-account", "settings-updates"};
    // A fixed URL gives the account page the same contents in every capture.
    model->setBaseURLString("https://bravik.example.com");
    for (std::size_t index = 0; index < allOstrelSettingsSections.size(); ++index) {
        model->setSelectedSettingsSection(allOstrelSettingsSections[index]);
        EXPECT_EQ(view.currentIndex(), static_cast<int>(index));
        // Index 2 is the permissions page, whose checklist arrives later, so the capture waits for
        // it.
        if (index == 2) {
            ASSERT_TRUE(eventually([&] { return view.permissions().setupStatus().has_value(); }));
        }
        EXPECT_TRUE(saveScreen(*window, QString::fromUtf8(names[index])));
    }
    // Selecting a tab in the widget must also set the model's section, the reverse direction of
    // the loop above.
    view.setCurrentIndex(1);
    EXPECT_EQ(model->selectedSettingsSection(), OstrelSettingsSection::terminal);
}

TEST_F(SettingsPagesTest, EveryPageSpeaksOfThisPlatform) {
    // The real checklist is used so its item details are among the texts checked.
    SettingsWindow& shown = showSettings(UpdateChannel::beta, true);
    PermissionsView& permissions = shown.settingsView().permissions();
    model->setSelectedSettingsSection(OstrelSettingsSection::permissions);
    ASSERT_TRUE(eventually([&] { return permissions.setupStatus().has_value(); }));
    QStringList texts;
    // Every child widget contributes its tooltip, and labels and buttons also contribute their
    // text. None may contain any of the listed words.
    for (const QWidget* widget : shown.findChildren<QWidget*>()) {
        texts << widget->toolTip();
        if (const auto* label = qobject_cast<const QLabel*>(widget)) {
            texts << label->text();
        } else if (const auto* button = qobject_cast<const QAbstractButton*>(widget)) {
            texts << button->text();
        }
    }
    for (const QString& text : texts) {
        for (const char* word : {"macOS", "Finder", "OSLog", "Codex.app", "iTerm", "Terminal.app",
                                 "System Settings"}) {
            EXPECT_FALSE(text.contains(QLatin1String(word))) << text.toStdString();
        }
    }
    EXPECT_TRUE(saveScreen(shown, QStringLiteral("settings-permissions-linux")));
}

TEST_F(SettingsPagesTest, ThePermissionsPageFollowsTheAgentCLIWhenTheUserComesBack) {
    // A path under the test folder that is never created, so the CLI check fails.
    harness.preferences->setText(PreferenceKey::codexPath, (harness.folder / "nowhere").string());
    PermissionsView& page = showSettings(UpdateChannel::release, true).settingsView().permissions();
    model->setSelectedSettingsSection(OstrelSettingsSection::permissions);
    ASSERT_TRUE(eventually([&] { return page.setupStatus().has_value(); }));
    // Nine of ten complete, and the single blocking item is the CLI.
    EXPECT_EQ(page.summary().text(), "9 of 10 required setup checks complete");
    ASSERT_EQ(page.setupStatus()->blockingItems().size(), 1U);
    EXPECT_EQ(page.setupStatus()->blockingItems()[0].title, "Codex CLI Installed");

    harness.preferences->setText(PreferenceKey::codexPath, testAgentPath());
    // An application-active signal is what makes the page probe again after the preference
    // changes.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(eventually(
        [&] { return page.summary().text() == "10 of 10 required setup checks complete"; }));
    // The fifth item's detail names the path now found.
    EXPECT_EQ(page.setupStatus()->items[4].detail, "Found at " + testAgentPath() + ".");
}

// On every page Tab goes round the window's controls, the tab bar among them (where the arrows
// choose a page), and each shows that it has the focus against what it is drawn over: the tab
// bar round its current tab, a selected segment over its accent fill. A scroll area whose rows
// are controls is no stop of its own.
TEST_F(SettingsPagesTest, EveryControlThatTakesTheFocusShowsIt) {
    // Keyboard focus needs an active window, so the test waits for activation before pressing
    // keys.
    SettingsWindow& shown = showSettings();
    shown.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shown));
    OstrelSettingsView& view = shown.settingsView();
    QTabBar& tabBar = *view.tabBar();
    const struct {
        OstrelSettingsSection section;
        QAbstractButton* selectedSegment;
        const char* screen;
    } pages[] = {
        {OstrelSettingsSection::repositories, nullptr, nullptr},
        {OstrelSettingsSection::terminal, view.terminal().picker().segment("terminal"),
         "settings-terminal-selected-segment-focused"},
        {OstrelSettingsSection::permissions, nullptr, nullptr},
        {OstrelSettingsSection::account, nullptr, nullptr},
        {OstrelSettingsSection::updates, view.updates().picker().segment("release"),
         "settings-updates-selected-segment-focused"},
    };
    for (const auto& page : pages) {
        SCOPED_TRACE(static_cast<int>(page.section));
        model->setSelectedSettingsSection(page.section);
        if (page.section == OstrelSettingsSection::permissions) {
            ASSERT_TRUE(eventually([&] { return view.permissions().setupStatus().has_value(); }));
        }
        // Each page's tour starts at the tab bar, so the cycle is complete when Tab brings focus
        // back to it.
        tabBar.setFocus(Qt::TabFocusReason);
        std::vector<QWidget*> chain{&tabBar};
        // Fifty presses caps the loop, so a focus chain that never returns fails the ASSERT below
        // instead of spinning.
        for (int presses = 0; presses < 50; ++presses) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            if (QApplication::focusWidget() == &tabBar) {
                break;
            }
            chain.push_back(QApplication::focusWidget());
        }
        ASSERT_EQ(QApplication::focusWidget(), &tabBar) << "Tab does not come round";
        // The checked segment must be a Tab stop of its own, checked where its focus ring is drawn
        // over the accent fill.
        if (page.selectedSegment) {
            ASSERT_TRUE(page.selectedSegment->isChecked());
            EXPECT_NE(std::ranges::find(chain, page.selectedSegment), chain.end());
        }
        for (QWidget* control : chain) {
            // Every stop must colour at least as many pixels as the perimeter of its ringed area.
            EXPECT_GE(pixelsShowingFocus(*control), perimeter(ringedArea(*control)))
                << control->metaObject()->className();
        }
        // On the repositories page, a scroll area whose rows are controls must not take a Tab
        // stop.
        if (page.section == OstrelSettingsSection::repositories) {
            EXPECT_FALSE(std::ranges::any_of(chain, [](QWidget* control) {
                return qobject_cast<QScrollArea*>(control) != nullptr;
            }));
        }
        if (page.screen) {
            pixelsShowingFocus(*page.selectedSegment);
            EXPECT_TRUE(saveScreen(shown, QString::fromUtf8(page.screen)));
        }
    }

    // The focused tab bar: the arrows choose the next page, and the ring follows.
    model->setSelectedSettingsSection(OstrelSettingsSection::terminal);
    tabBar.setFocus(Qt::TabFocusReason);
    // From terminal, the right arrow moves the model to the next section, permissions.
    QTest::keyClick(&tabBar, Qt::Key_Right);
    EXPECT_EQ(model->selectedSettingsSection(), OstrelSettingsSection::permissions);
    EXPECT_GE(pixelsShowingFocus(tabBar), perimeter(ringedArea(tabBar)));
    EXPECT_TRUE(saveScreen(shown, QStringLiteral("settings-tab-bar-focused")));
}
