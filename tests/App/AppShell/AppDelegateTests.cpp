#include "App/Support/AppHarness.h"
#include "AppShell/AppDelegate.h"

#include <QDialog>
#include <QMainWindow>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

class AppDelegateTest : public ModelTest {
protected:
    void TearDown() override {
        dialog.reset();
        window.reset();
        ModelTest::TearDown();
    }

    // A window with a sheet attached: a window-modal dialog.
    void showSheet() {
        dialog.reset();
        window = std::make_unique<QMainWindow>();
        window->show();
        dialog = std::make_unique<QDialog>(window.get());
        dialog->setWindowModality(Qt::WindowModal);
        dialog->show();
    }

    int terminations = 0;
    AppDelegate delegate{[this] { ++terminations; }, std::chrono::milliseconds(20)};
    std::unique_ptr<QMainWindow> window;
    std::unique_ptr<QDialog> dialog;
};

} // namespace

// "Quit Bravik Ostrel": at once when nothing had to be dismissed, else a moment later.
TEST_F(AppDelegateTest, QuitIsDeferredOnlyWhenSomethingWasDismissed) {
    const struct {
        const char* name;
        bool modelKnown;
        bool repositorySettings;
        bool permissions;
        bool sheet;
        bool deferred;
    } cases[] = {
        {"nothing shown", true, false, false, false, false},
        {"repository settings asked for", true, true, false, false, true},
        {"permissions asked for", true, false, true, false, true},
        {"a sheet on the main window", true, false, false, true, true},
        {"before the content came on screen, a flag raised", false, true, false, false, false},
        {"before the content came on screen, a sheet", false, false, false, true, true},
    };
    AppModel& shown = makeModel();
    for (const auto& c : cases) {
        AppDelegate quitting([this] { ++terminations; }, std::chrono::milliseconds(20));
        terminations = 0;
        quitting.setModel(c.modelKnown ? &shown : nullptr);
        shown.setRepositorySettingsPresented(c.repositorySettings);
        shown.setPermissionsPresented(c.permissions);
        if (c.sheet) {
            showSheet();
        }
        quitting.requestQuit();
        EXPECT_EQ(terminations, c.deferred ? 0 : 1) << c.name;
        EXPECT_TRUE(eventually([&] { return terminations == 1; })) << c.name;
        if (c.modelKnown) {
            EXPECT_FALSE(shown.repositorySettingsPresented() || shown.permissionsPresented())
                << c.name;
        }
        if (c.sheet) {
            EXPECT_FALSE(dialog->isVisible()) << c.name;
            EXPECT_EQ(dialog->result(), QDialog::Rejected) << c.name;
        }
        dialog.reset();
        window.reset();
    }
}

// A quit the system asks for (the session ends, the last window closes).
TEST_F(AppDelegateTest, ASystemQuitEndsTheSheetsAndRepliesLaterOnce) {
    EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::now);
    EXPECT_EQ(terminations, 0);

    showSheet();
    EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::later);
    EXPECT_FALSE(dialog->isVisible());
    // A second request while the first is deferred is answered at once.
    showSheet();
    EXPECT_EQ(delegate.applicationShouldTerminate(), AppDelegate::TerminateReply::now);
    EXPECT_EQ(terminations, 0);
    EXPECT_TRUE(eventually([&] { return terminations == 1; }));
}

TEST_F(AppDelegateTest, ConsumingTheSheetFlagsTellsOnce) {
    AppModel& flagged = makeModel();
    flagged.setPermissionsPresented(true);
    EXPECT_TRUE(flagged.consumeSettingsSheetPresentation());
    EXPECT_FALSE(flagged.permissionsPresented());
    EXPECT_FALSE(flagged.consumeSettingsSheetPresentation());
}
