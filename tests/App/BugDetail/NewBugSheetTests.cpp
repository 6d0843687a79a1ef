// The new-bug sheet behind the toolbar's "New Bug", over the test backend.

#include "App/MainWindow/MainWindowTest.h"
#include "BugDetail/NewBugSheet.h"
#include "BugDetail/PlaceholderTextEditor.h"
#include "MainWindow/EmptyState.h"
#include "Runtime/Icons.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

class NewBugSheetTest : public MainWindowTest {
protected:
    // Clicks the toolbar's New Bug button, checks that the sheet is presented, and returns it once
    // its window is exposed.
    NewBugSheet& open() {
        view->newBugButton().click();
        EXPECT_TRUE(view->isNewBugPresented());
        NewBugSheet* sheet = view->newBugSheet();
        EXPECT_TRUE(sheet);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(sheet));
        return *sheet;
    }

    // Collects the picker's entries in the order it shows them, so the sorting can be compared as
    // one list.
    static QStringList entries(const NewBugSheet& sheet) {
        QStringList shown;
        for (int index = 0; index < sheet.appPicker().count(); ++index) {
            shown.append(sheet.appPicker().itemText(index));
        }
        return shown;
    }
};

} // namespace

// Filed without the token, as the app, and then shown; the sheet closes.
TEST_F(NewBugSheetTest, ABugIsFiledForTheChosenAppAndTheSheetCloses) {
    // Two of the names differ only in case. The picker sorts them as Alpha, alpha, beta, while
    // appID(n) follows this order: appID(0) is "beta" and appID(2) is "alpha".
    appNames = {"beta", "Alpha", "alpha"};
    seed({bug(1, "open")});
    launchSignedIn();
    show();
    ASSERT_TRUE(eventually([&] { return view->newBugButton().isEnabled(); }));
    model->setSelectedAppID(appID(0)); // "beta" is the inbox's filter
    NewBugSheet& sheet = open();
    EXPECT_EQ(sheet.width(), 540);
    EXPECT_EQ(entries(sheet), (QStringList{"Alpha", "alpha", "beta"}));
    EXPECT_EQ(sheet.selectedAppID(), appID(0));
    EXPECT_EQ(sheet.appPicker().currentText(), "beta");
    // The title is still empty, so Create starts disabled even though an app is chosen.
    EXPECT_FALSE(sheet.createButton().isEnabled());
    EXPECT_TRUE(sheet.descriptionEditor().showsPlaceholder());

    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice. The test
    // emits it itself to pick "alpha" at index 1.
    sheet.appPicker().setCurrentIndex(1);
    emit sheet.appPicker().activated(1);
    EXPECT_EQ(sheet.selectedAppID(), appID(2));
    // A title of blanks alone leaves Create disabled, and Return in the field then sends no
    // request at all.
    QTest::keyClicks(&sheet.titleField(), "  ");
    EXPECT_FALSE(sheet.createButton().isEnabled());
    QTest::keyClick(&sheet.titleField(), Qt::Key_Return); // disabled: nothing
    EXPECT_TRUE(harness.backend.requests().empty());
    // The title's trailing blank and the description's trailing newline are expected to be trimmed
    // in the request body checked below.
    QTest::keyClicks(&sheet.titleField(), "Sync stops ");
    sheet.descriptionEditor().setText(QStringLiteral("After an hour.\n"));
    ASSERT_TRUE(sheet.createButton().isEnabled());
    // The filing answer is held back 200 ms, so the submitting state and the disabled button can
    // be seen before the sheet closes.
    harness.backend.scriptNext("POST /v1/bugs", 1,
                               ScriptedResponse::delayed(std::chrono::milliseconds(200)));
    QTest::keyClick(&sheet.titleField(), Qt::Key_Return);
    EXPECT_TRUE(sheet.isSubmitting());
    EXPECT_FALSE(sheet.createButton().isEnabled());

    ASSERT_TRUE(eventually([&] { return !view->isNewBugPresented(); }));
    EXPECT_TRUE(eventually([&] { return view->newBugSheet() == nullptr; }));
    const auto filed = harness.backend.waitForRequests("POST /v1/bugs");
    ASSERT_EQ(filed.size(), 1u);
    // The bug is filed with no Authorization header. The chosen app's bundle id and name travel in
    // headers instead.
    EXPECT_FALSE(filed[0].header("Authorization"));
    EXPECT_EQ(filed[0].header("x-bundle-id"), "com.example.alpha");
    EXPECT_EQ(filed[0].header("x-app-name"), "alpha");
    const auto body = nlohmann::json::parse(filed[0].body);
    EXPECT_EQ(body["title"], "Sync stops");
    EXPECT_EQ(body["description"], "After an hour.");
    // The new bug becomes the selected detail.
    ASSERT_TRUE(model->selectedDetail());
    EXPECT_EQ(model->selectedDetail()->bug.title, "Sync stops");
}

TEST_F(NewBugSheetTest, AFailedFilingKeepsTheSheetAndWhatWasTyped) {
    seed({});
    launchSignedIn();
    show();
    ASSERT_TRUE(eventually([&] { return view->newBugButton().isEnabled(); }));
    NewBugSheet& sheet = open();
    EXPECT_EQ(sheet.selectedAppID(), appID(0)); // no filter: the first app
    QTest::keyClicks(&sheet.titleField(), "Crash");
    // The next filing gets HTTP 500 with the body "busy". The model's error message below quotes
    // both.
    harness.backend.scriptNext("POST /v1/bugs", 1, {500, "busy"});
    sheet.createButton().click();
    ASSERT_TRUE(eventually([&] { return !sheet.isSubmitting(); }));
    EXPECT_TRUE(view->isNewBugPresented());
    EXPECT_TRUE(sheet.isVisible());
    EXPECT_EQ(sheet.title(), "Crash");
    EXPECT_TRUE(sheet.createButton().isEnabled());
    EXPECT_EQ(model->errorMessage(), "The backend returned HTTP 500: busy");

    // Closing discards it; the next sheet starts empty.
    sheet.closeButton().click();
    // Closing destroys the sheet, so the next open builds a fresh one whose title starts empty.
    ASSERT_TRUE(eventually([&] { return view->newBugSheet() == nullptr; }));
    EXPECT_FALSE(view->isNewBugPresented());
    NewBugSheet& again = open();
    EXPECT_TRUE(again.title().isEmpty());
    again.cancelButton().click();
    EXPECT_TRUE(eventually([&] { return view->newBugSheet() == nullptr; }));
}

// Apps refreshed away while the sheet is open: the choice is gone and filing is disabled;
// with no app at all the form gives way to "No app categories".
TEST_F(NewBugSheetTest, AppsThatGoAwayWhileTheSheetIsOpen) {
    appNames = {"Notes", "Maps"};
    seed({});
    launchSignedIn();
    show();
    ASSERT_TRUE(eventually([&] { return view->newBugButton().isEnabled(); }));
    NewBugSheet& sheet = open();
    // With no inbox filter, the first app in the picker's sorted order is chosen: "Maps" before
    // "Notes".
    EXPECT_EQ(sheet.appPicker().currentText(), "Maps");
    QTest::keyClicks(&sheet.titleField(), "Crash");
    EXPECT_TRUE(sheet.canSubmit());

    // Keeping only the first of the model's apps drops the chosen one. The picker clears its
    // selection (index -1), and the typed title alone no longer allows filing.
    model->setApps({model->apps()[0]});
    EXPECT_EQ(sheet.appPicker().currentIndex(), -1);
    EXPECT_FALSE(sheet.canSubmit());
    EXPECT_FALSE(sheet.createButton().isEnabled());

    // With no apps left at all, the form gives way to the empty state, shown with the "app.dashed"
    // symbol.
    model->setApps({});
    EXPECT_TRUE(sheet.showsNoApps());
    EXPECT_EQ(sheet.noApps().title().text(), "No app categories");
    EXPECT_EQ(sheet.noApps().image().property(Icons::symbolNameProperty), "app.dashed");
    EXPECT_FALSE(sheet.createButton().isEnabled());
    sheet.reject();
}
