/*
 * Checks BugReportView, the dialog around BugReportForm, through keys, clicks and painting. It
 * covers when Send is enabled, what Return and Escape do, how chosen files show up as rows, that
 * each icon drawing leaves ink, and that the dialog follows the desktop's light or dark window
 * colour. ViewTest records the titles handed to the form's submitter and counts calls to the
 * submitted and cancelled callbacks the view is built with. DesktopPalette swaps the application
 * palette for one test and restores the old one when destroyed.
 */
#include "BugReport/Support/ReportTestSupport.h"
#include "Form/BugReportView.h"
#include "Form/ReportIcons.h"
#include "Form/TerminalButton.h"
#include "QtSupport/Accessible.h"
#include "QtSupport/Screens.h"
#include "Support/TemporaryDirectory.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextDocument>
#include <gtest/gtest.h>

using namespace bravik;
using namespace bravik::testing;
using ostrel::testing::accessibleText;
using ostrel::testing::saveScreen;
using ostrel::testing::TemporaryDirectory;

namespace {

// The current palette with only the window colour changed, the colour by which the view picks dark
// or light.
QPalette desktopPalette(const QColor& window) {
    QPalette palette = QApplication::palette();
    palette.setColor(QPalette::Window, window);
    return palette;
}

// The application's palette for one test, put back after it.
class DesktopPalette {
public:
    explicit DesktopPalette(const QColor& window) : previous_(QApplication::palette()) {
        QApplication::setPalette(desktopPalette(window));
    }
    // Restoring in the destructor keeps the changed palette from reaching later tests.
    ~DesktopPalette() { QApplication::setPalette(previous_); }
    void change(const QColor& window) { QApplication::setPalette(desktopPalette(window)); }

private:
    QPalette previous_;
};

class ViewTest : public ::testing::Test {
protected:
    ViewTest() {
        view.form().setSubmitter([this](const QString& title, const QString&, bool,
                                        std::vector<AttachmentData>,
                                        Metadata) { handedTitles.append(title); });
        view.show();
    }

    TerminalButton& sendButton() {
        // Widgets are found by object name, so the view must have children with these names.
        return *view.findChild<TerminalButton*>(QStringLiteral("sendButton"));
    }
    QLineEdit& summary() { return *view.findChild<QLineEdit*>(QStringLiteral("summaryField")); }

    int submitted = 0;
    int cancelled = 0;
    QStringList handedTitles;
    // Declared after the counters and titles, so those are initialised before the view and its
    // callbacks can use them.
    BugReportView view{[this] { ++submitted; },
                       [this] {
                           ++cancelled;
                       }};
};

} // namespace

TEST_F(ViewTest, SendIsDimmedUntilTheTitleHoldsAWord) {
    QTest::keyClicks(&summary(), "   ");
    EXPECT_FALSE(sendButton().isEnabled());
    // Disabled, the button draws at 0.55 opacity.
    EXPECT_EQ(sendButton().drawnOpacity(), 0.55);
    QTest::keyClick(&summary(), Qt::Key_Return); // does nothing while disabled
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(submitted, 0);

    QTest::keyClick(&summary(), Qt::Key_C);
    EXPECT_TRUE(sendButton().isEnabled());
    EXPECT_EQ(sendButton().drawnOpacity(), 1.0);
    // Return in the title field sends: the title goes to the submitter, the submitted callback
    // runs once, and the dialog closes as accepted.
    QTest::keyClick(&summary(), Qt::Key_Return);
    EXPECT_EQ(handedTitles, QStringList{"c"});
    EXPECT_EQ(submitted, 1);
    EXPECT_EQ(cancelled, 0);
    EXPECT_FALSE(view.isVisible());
    EXPECT_EQ(view.result(), QDialog::Accepted);
}

TEST_F(ViewTest, ReturnInTheDescriptionIsALineBreak) {
    QTest::keyClicks(&summary(), "Crash");
    auto& description = *view.findChild<QPlainTextEdit*>(QStringLiteral("descriptionBox"));
    QTest::keyClicks(&description, "one");
    // Return in the description inserts a line break and neither sends nor closes.
    QTest::keyClick(&description, Qt::Key_Return);
    EXPECT_TRUE(view.isVisible());
    EXPECT_EQ(view.form().description(), "one\n");
}

TEST_F(ViewTest, EscapeCancels) {
    QTest::keyClicks(&summary(), "Crash");
    // Escape runs the cancel callback and closes without handing anything over.
    QTest::keyClick(&summary(), Qt::Key_Escape);
    EXPECT_EQ(cancelled, 1);
    EXPECT_EQ(submitted, 0);
    EXPECT_TRUE(handedTitles.isEmpty());
    EXPECT_FALSE(view.isVisible());
}

// A file name may hold markup: the row shows it, and its tool tip, as it stands.
TEST_F(ViewTest, AddingFilesGoesThroughTheChooser) {
    TemporaryDirectory folder;
    writeFile(folder / "<b>shot.png", "png");
    // The chooser is replaced by one that answers at once with the file, so no dialog opens.
    view.setFileChooser([&](QWidget*, std::function<void(const QStringList&)> chosen) {
        chosen({QString::fromStdString((folder / "<b>shot.png").string())});
    });
    auto* add = view.findChild<QPushButton*>(QStringLiteral("addFileButton"));
    QTest::mouseClick(add, Qt::LeftButton);
    ASSERT_EQ(view.form().attachments().size(), 1);
    const auto icons = view.findChildren<QLabel*>(QStringLiteral("attachmentIcon"));
    ASSERT_EQ(icons.size(), 1);
    EXPECT_EQ(icons[0]->property(ReportIcons::symbolNameProperty), "photo");
    auto* name = view.findChild<QLabel*>(QStringLiteral("attachmentName"));
    ASSERT_NE(name, nullptr);
    // Plain text format keeps the markup in the name from being rendered.
    EXPECT_EQ(name->textFormat(), Qt::PlainText);
    QTextDocument toolTip;
    // The tool tip is read back as HTML; getting the literal name out shows the markup was escaped
    // in it.
    toolTip.setHtml(name->toolTip());
    EXPECT_EQ(toolTip.toPlainText(), "<b>shot.png");
    // Screen readers read the name, not the tool tip's markup.
    EXPECT_EQ(accessibleText(*name, QAccessible::Description), "<b>shot.png");

    auto* remove = view.findChild<QPushButton*>(QStringLiteral("removeButton"));
    QTest::mouseClick(remove, Qt::LeftButton);
    EXPECT_TRUE(view.form().attachments().isEmpty());
}

TEST(ReportIcons, TheFiveDrawingsAreDrawn) {
    for (const char* name : {"photo", "video", "doc.richtext", "doc.text", "doc"}) {
        const QImage image = ReportIcons::pixmap(name, Qt::black, 16).toImage();
        ASSERT_FALSE(image.isNull()) << name;
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                // A pixel counts as inked if it is not fully transparent; more than 20 of them
                // means something was drawn.
                inked += qAlpha(image.pixel(x, y)) > 0;
            }
        }
        EXPECT_GT(inked, 20) << name;
    }
    // An unknown name gives a null pixmap.
    EXPECT_TRUE(ReportIcons::pixmap("ladybug", Qt::black, 16).isNull());
}

// Dark or light after the desktop's window colour, and recoloured when it changes. The
// pictures are saved to be looked at: three files (one too large: the error line).
TEST(BugReportViewLook, FollowsTheDesktopAndIsSavedDarkAndLight) {
    TemporaryDirectory folder;
    writeFile(folder / "crash-screenshot.png", std::string(48'213, 'p'));
    writeFile(folder / "session-2026-03-01-with-a-rather-long-name.log", std::string(2'310, 'l'));
    writeFile(folder / "notes", "n");
    // One byte over the 50 MB limit, so this file is refused and the error line shows.
    makeFile(folder / "screen-recording.mov", 52'428'801);

    // A dark window colour on the desktop makes the view dark.
    DesktopPalette desktop(QColor(30, 30, 30));
    BugReportView view;
    view.form().setTitle("Crash when saving a note");
    view.findChild<QLineEdit*>(QStringLiteral("summaryField"))->setText("Crash when saving a note");
    view.findChild<QPlainTextEdit*>(QStringLiteral("descriptionBox"))
        ->setPlainText("1. open a note\n2. press Ctrl+S\nexpected: saved\nsaw: the window closed");
    QStringList chosen;
    for (const char* name :
         {"crash-screenshot.png", "session-2026-03-01-with-a-rather-long-name.log", "notes",
          "screen-recording.mov"}) {
        chosen.append(QString::fromStdString((folder / name).string()));
    }
    view.form().importFiles(chosen);
    view.resize(580, 1000); // tall enough to show it all
    view.show();
    // Clears the selection so the saved picture shows the title without highlight.
    view.findChild<QLineEdit*>(QStringLiteral("summaryField"))->deselect();
    EXPECT_TRUE(saveScreen(view, QStringLiteral("report-form-dark")));
    EXPECT_EQ(view.reportPalette().window, ReportPalette::dark().window);

    // A new desktop colour recolours the open view; eventually waits until the change has reached
    // it.
    desktop.change(QColor(246, 245, 244));
    EXPECT_TRUE(
        eventually([&] { return view.reportPalette().window == ReportPalette::light().window; }));
    EXPECT_TRUE(saveScreen(view, QStringLiteral("report-form-light")));
}
