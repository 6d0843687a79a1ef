// Popups and tool tips opened from a window painted with the Theme come up in its palette,
// while the report form, which follows the desktop, keeps the desktop's.

#include "App/MainWindow/MainWindowTest.h"
#include "BugDetail/BugDetailPane.h"
#include "BugDetail/NewBugSheet.h"
#include "Form/BugReportView.h"
#include "MainWindow/BugWorkspaceView.h"
#include "MainWindow/InboxColumn.h"
#include "MainWindow/InboxList.h"
#include "Presenter/BugReportSheet.h"
#include "Runtime/Dialogs.h"
#include "Runtime/PopupPalettes.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QToolButton>
#include <QToolTip>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// Scans the top-level widgets for a visible one inheriting QTipLabel, the class Qt draws tool tips
// with, and returns null when none is up, so callers can poll it.
QWidget* shownToolTip() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->inherits("QTipLabel") && widget->isVisible()) {
            return widget;
        }
    }
    return nullptr;
}

// Hovers the widget long enough for its tool tip; the tip shown then.
QWidget* hover(QWidget& widget) {
    // The event carries the local point and its global position, which the tip is placed from; (4,
    // 4) lies inside any widget at least that large.
    QHelpEvent help(QEvent::ToolTip, QPoint(4, 4), widget.mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(&widget, &help);
    // Tips may appear only once the event loop runs, so this polls; if it times out, the return
    // below is null and callers assert on that.
    eventually([] { return shownToolTip() != nullptr; });
    return shownToolTip();
}

// The window with the popup over it, where the screen shows them, saved to be looked at.
void saveOver(QWidget& window, QWidget& popup, const QString& name) {
    // Both areas are in global coordinates, so the shot keeps the popup where it really overlaps
    // the window; their union is the smallest rectangle holding both.
    const QRect windowArea(window.mapToGlobal(QPoint(0, 0)), window.size());
    const QRect popupArea(popup.mapToGlobal(QPoint(0, 0)), popup.size());
    const QRect area = windowArea.united(popupArea);
    QPixmap screen(area.size());
    // Parts of the union covered by neither widget stay dark gray.
    screen.fill(Qt::darkGray);
    QPainter painter(&screen);
    // Offsets are taken from the union's corner: a popup at global (500, 300) with the union
    // starting at (400, 200) is drawn at (100, 100).
    painter.drawPixmap(windowArea.topLeft() - area.topLeft(), window.grab());
    painter.drawPixmap(popupArea.topLeft() - area.topLeft(), popup.grab());
    painter.end();
    // The composed pixmap is put in a label because saveScreen is handed a widget.
    QLabel shot;
    shot.setPixmap(screen);
    shot.resize(screen.size());
    EXPECT_TRUE(saveScreen(shot, name));
}

class PopupPalettesTest : public MainWindowTest {
protected:
    // Any tip is hidden and Dialogs reset before the base teardown, so nothing shown in one test
    // is still up in the next.
    void TearDown() override {
        QToolTip::hideText();
        Dialogs::reset();
        MainWindowTest::TearDown();
    }

    // The main window, signed in, its toolbar ready.
    MainWindowView& shownWindow() {
        launchSignedIn();
        MainWindowView& shown = show({1320, 760});
        // The new-bug button turning enabled is the sign the window is ready; the EXPECT only
        // records a failure, and the window is returned either way.
        EXPECT_TRUE(eventually([&] { return shown.newBugButton().isEnabled(); }));
        return shown;
    }

    // The report form, open over the window; it follows the desktop.
    static bravik::BugReportView& reportForm(MainWindowView& shown) {
        shown.reportButton().click();
        bravik::BugReportView* form = shown.bugReportSheet().view();
        EXPECT_NE(form, nullptr);
        // Waiting for exposure means tips and menus opened from the form have a window on screen
        // to take their palette from.
        EXPECT_TRUE(QTest::qWaitForWindowExposed(form));
        return *form;
    }

    const Theme& theme = Theme::standard();
    // Read when the fixture is built, before any themed window exists, so it holds the tool tip
    // colours the desktop gives.
    const QPalette desktopToolTips = QToolTip::palette();
    // Lives for the whole test; the palettes checked below are those popups get while it exists.
    const PopupPalettes popups;
};

} // namespace

// Hovers the new-bug button once for a saved shot. It then hovers a themed toolbar button, a field
// of the desktop-styled report form and another toolbar button in turn, checking each tip's base
// and text colours.
TEST_F(PopupPalettesTest, ToolTipsFollowTheWindowOfTheWidgetTheyExplain) {
    seed({});
    MainWindowView& shown = shownWindow();
    QWidget* tip = hover(shown.newBugButton());
    ASSERT_NE(tip, nullptr);
    saveOver(shown, *tip, QStringLiteral("popup-tool-tip-over-dark-window"));

    QLineEdit* field = reportForm(shown).findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    // The field gets a tip of its own so it has something to show when hovered.
    field->setToolTip(QStringLiteral("What went wrong"));
    // One tip label serves every window, in turn: a new one each time, as the form is modal.
    const struct {
        QWidget* explained;
        QColor base;
        QColor text;
    } cases[] = {
        {&shown.newBugButton(), theme.panel, theme.textPrimary},
        {field, desktopToolTips.color(QPalette::ToolTipBase),
         desktopToolTips.color(QPalette::ToolTipText)},
        {&shown.refreshButton(), theme.panel, theme.textPrimary},
    };
    for (const auto& each : cases) {
        ASSERT_FALSE(each.explained->toolTip().isEmpty());
        // Closing the last tip makes the next hover wait for a freshly shown label, rather than
        // find the old one still visible.
        if (QWidget* shownBefore = shownToolTip()) {
            shownBefore->close();
        }
        tip = hover(*each.explained);
        ASSERT_NE(tip, nullptr) << each.explained->toolTip().toStdString();
        EXPECT_EQ(tip->palette().color(QPalette::ToolTipBase), each.base)
            << each.explained->toolTip().toStdString();
        EXPECT_EQ(tip->palette().color(QPalette::ToolTipText), each.text)
            << each.explained->toolTip().toStdString();
    }
}

// Opens, in order, the new-bug sheet's app list, the detail pane's status menu, a confirmation box
// and the report form's context menu, checking each one's colours.
TEST_F(PopupPalettesTest, ListsMenusAndMessageBoxesFollowTheWindowTheyOpenFrom) {
    // Two app names give the sheet's picker rows to list.
    appNames = {"Notes", "Mail"};
    // One open bug lets the inbox list a row to select, which the status menu needs.
    seed({bug(1, "open")});
    MainWindowView& shown = shownWindow();

    shown.newBugButton().click();
    NewBugSheet* sheet = shown.newBugSheet();
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(sheet));
    QComboBox& categories = sheet->appPicker();
    categories.showPopup();
    // The drop-down list sits in a popup window of its own, so that window's palette and the
    // view's are checked separately.
    QWidget* list = categories.view()->window();
    ASSERT_TRUE(eventually([&] { return list->isVisible(); }));
    EXPECT_EQ(list->palette().color(QPalette::Window), theme.background);
    EXPECT_EQ(categories.view()->palette().color(QPalette::Base), theme.fieldBackground);
    EXPECT_EQ(categories.view()->palette().color(QPalette::Text), theme.textPrimary);
    // Its rows are painted in those colours too: the current one in the accent, none in the
    // desktop's selection colour.
    const QImage rows = list->grab().toImage();
    // Only exact RGB matches are counted, so one solid accent pixel passes. The desktop colour is
    // taken from the application-wide palette, not the list's.
    int accent = 0;
    int desktopSelection = 0;
    for (int y = 0; y < rows.height(); ++y) {
        for (int x = 0; x < rows.width(); ++x) {
            const QRgb colour = rows.pixel(x, y);
            accent += colour == theme.accent.rgb();
            desktopSelection += colour == QApplication::palette().color(QPalette::Highlight).rgb();
        }
    }
    EXPECT_GT(accent, 0);
    EXPECT_EQ(desktopSelection, 0);
    saveOver(*sheet, *list, QStringLiteral("popup-category-list-over-dark-sheet"));
    categories.hidePopup();
    sheet->close();

    // The detail's status menu, made with a parent inside the window.
    InboxList& inbox = shown.inbox().list();
    ASSERT_TRUE(eventually([&] { return inbox.listedCount() == 1; }));
    // Clicking the middle of row 0 selects the bug; once the model has its detail, the detail pane
    // shows the status button.
    QTest::mouseClick(inbox.viewport(), Qt::LeftButton, {},
                      inbox.visualRect(inbox.model()->index(0, 0)).center());
    ASSERT_TRUE(eventually([&] { return model->selectedDetail().has_value(); }));
    BugDetailPane& detail = shown.workspace().detailPane();
    ASSERT_TRUE(eventually([&] { return detail.statusButton().isVisible(); }));
    QMenu& statusMenu = detail.statusMenu();
    // Opened just below the status button, where a click on it would place the menu.
    statusMenu.popup(detail.statusButton().mapToGlobal(QPoint(0, detail.statusButton().height())));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&statusMenu));
    EXPECT_EQ(statusMenu.palette().color(QPalette::Window), theme.background);
    EXPECT_EQ(statusMenu.palette().color(QPalette::WindowText), theme.textPrimary);
    saveOver(shown, statusMenu, QStringLiteral("popup-status-menu-over-dark-window"));
    statusMenu.hide();

    // The detail pane is given as parent, so the box opens from inside the themed window; the
    // callback ignores the answer.
    QMessageBox* box = Dialogs::confirm(&detail, QStringLiteral("Delete this comment?"),
                                        QStringLiteral("Delete"), [](bool) {});
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(eventually([&] { return box->isVisible(); }));
    EXPECT_EQ(box->palette().color(QPalette::Window), theme.background);
    EXPECT_EQ(box->palette().color(QPalette::WindowText), theme.textPrimary);
    saveOver(shown, *box, QStringLiteral("popup-message-box-over-dark-window"));
    box->close();

    // The report form's own menus keep the desktop's colours.
    QLineEdit* field = reportForm(shown).findChild<QLineEdit*>();
    ASSERT_NE(field, nullptr);
    // A mouse context-menu event makes the line edit open its standard edit menu, which is then
    // the active popup.
    QContextMenuEvent secondaryClick(QContextMenuEvent::Mouse, QPoint(4, 4),
                                     field->mapToGlobal(QPoint(4, 4)));
    QApplication::sendEvent(field, &secondaryClick);
    auto* fieldMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(fieldMenu, nullptr);
    // Compared with the palette the application gives a widget of the menu's class, i.e. the
    // desktop's colours, not with the Theme.
    EXPECT_EQ(fieldMenu->palette().color(QPalette::Window),
              QApplication::palette(fieldMenu).color(QPalette::Window));
    fieldMenu->close();
}
