#include "BugReport/Support/FlagHost.h"
#include "BugReport/Support/ReportTestSupport.h"
#include "Presenter/BugReportButton.h"
#include "Presenter/BugReportSheet.h"

#include <QLabel>
#include <QLineEdit>
#include <QWidget>
#include <gtest/gtest.h>

using namespace bravik;
using namespace bravik::testing;

namespace {

// Hands reports to nobody: the test sees only the titles.
void catchReports(BugReportView& view, QStringList& titles) {
    view.form().setSubmitter([&titles](const QString& title, const QString&, bool,
                                       std::vector<AttachmentData>,
                                       Metadata) { titles.append(title); });
}

class SheetTest : public ::testing::Test {
protected:
    SheetTest() { host.show(); }

    BugReportView* shown() { return sheet.view(); }

    FlagHost host;
    int submitted = 0;
    QStringList titles;
    BugReportSheet sheet{&host, &host, "reportShown", [this] {
                             ++submitted;
                         }};
};

} // namespace

TEST_F(SheetTest, TheFlagOpensAFreshFormAndTurnsFalseWhenItCloses) {
    EXPECT_EQ(shown(), nullptr);
    host.setReportShown(true);
    ASSERT_NE(shown(), nullptr);
    EXPECT_TRUE(shown()->isVisible());
    EXPECT_EQ(shown()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(shown()->parentWidget(), &host);

    // Cancelled: no callback, the flag back to false.
    shown()->findChild<QLineEdit*>()->setText("typed, then cancelled");
    shown()->cancel();
    EXPECT_FALSE(host.reportShown());
    EXPECT_EQ(submitted, 0);
    EXPECT_TRUE(eventually([&] { return shown() == nullptr; }));

    // Opened again: empty. Sent: the callback once, the flag back to false.
    host.setReportShown(true);
    ASSERT_NE(shown(), nullptr);
    EXPECT_TRUE(shown()->form().title().isEmpty());
    catchReports(*shown(), titles);
    shown()->findChild<QLineEdit*>()->setText("Crash");
    shown()->send();
    EXPECT_FALSE(host.reportShown());
    EXPECT_EQ(submitted, 1);
    EXPECT_EQ(titles, QStringList{"Crash"});
}

TEST_F(SheetTest, TheHostClosesItWithoutACallback) {
    host.setReportShown(true);
    ASSERT_NE(shown(), nullptr);
    QPointer<BugReportView> view = shown();
    host.setReportShown(false);
    EXPECT_FALSE(view && view->isVisible());
    EXPECT_EQ(submitted, 0);
    EXPECT_FALSE(host.reportShown());
}

TEST_F(SheetTest, OnlyABoolPropertyWithAChangeSignalCanBeBound) {
    for (const char* property : {"plain", "missing", "windowTitle"}) {
        EXPECT_THROW(BugReportSheet(&host, &host, property, {}), std::invalid_argument) << property;
    }
}

TEST(BugReportButtonTest, AClickOpensOneForm) {
    QWidget window;
    auto* button = new BugReportButton("Report a Bug", "ladybug", {}, &window);
    window.show();
    EXPECT_EQ(button->text(), "Report a Bug");
    EXPECT_EQ(button->property("symbolName"), "ladybug");

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(button->isPresented());
    BugReportView* view = button->sheet().view();
    ASSERT_NE(view, nullptr);
    button->click(); // the form is open: nothing more
    EXPECT_EQ(button->sheet().view(), view);
    EXPECT_EQ(window.findChildren<BugReportView*>().size(), 1);

    view->cancel();
    EXPECT_FALSE(button->isPresented());
}

TEST(BugReportButtonTest, AnyWidgetCanBeTheLabel) {
    QWidget window;
    auto* label = new QLabel("report");
    auto* button = new BugReportButton({}, label, &window);
    window.show();
    EXPECT_EQ(label->parentWidget(), button);
    EXPECT_TRUE(label->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(button->isPresented());
    button->sheet().view()->cancel();
}
