/*
 * Builds an ApplicationWindow over a model with stored credentials and checks its title, its size
 * and its minimum size. A resize below the minimum is held at the minimum. The model still needs
 * credentials until the window is shown; after that it signs in, and the launch's four requests
 * reach the harness's backend.
 */
#include "App/Support/AppHarness.h"
#include "AppShell/ApplicationWindow.h"

#include <QDir>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

class ApplicationWindowTest : public ModelTest {};

} // namespace

TEST_F(ApplicationWindowTest, AnEmptyWindowOfItsSizeThatLaunchesTheModelWhenItShows) {
    harness.storeCredentials();
    AppModel& launched = makeModel();
    auto window = std::make_unique<ApplicationWindow>(launched);
    EXPECT_EQ(window->windowTitle(), "Bravik Ostrel");
    EXPECT_EQ(window->size(), QSize(1480, 860));
    EXPECT_EQ(window->minimumSize(), QSize(1320, 760));
    window->resize(100, 100);
    // A request for 100 by 100 is raised to the minimum on each side.
    EXPECT_EQ(window->size(), QSize(1320, 760));
    window->resize(1480, 860);
    EXPECT_TRUE(launched.credentialsRequired());

    window->show();
    EXPECT_TRUE(eventually([&] { return !launched.credentialsRequired(); }));
    EXPECT_TRUE(eventually([&] { return harness.backend.requests().size() == 4; }));

    // Saved in the tests' build folder, to be looked at.
    const QString grab = QDir(QT_TESTCASE_BUILDDIR).filePath("main-empty.png");
    EXPECT_TRUE(window->grab().save(grab));
    window.reset();
}
