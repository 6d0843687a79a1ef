/*
 * Tests for RepositorySettingsView over the model from ModelTest, with a git sandbox that the
 * constructor fills with an origin and its clone. show() creates and bootstraps the model, hands
 * it the apps, and shows the view with one RepositoryMappingRow per app. Tests type into a row's
 * fields and press its buttons. pressAndSettle waits for the row's settled signal, because
 * validation finishes after the click returns. Folder panels answer from values queued in Dialogs,
 * and TearDown resets those along with the view.
 */
#include "Agent/GitValidator.h"
#include "App/Support/AppHarness.h"
#include "AppShell/RepositoryMappingRow.h"
#include "AppShell/RepositorySettingsView.h"
#include "AppShell/ShellWidgets.h"
#include "QtSupport/Accessible.h"
#include "QtSupport/Screens.h"
#include "Runtime/Dialogs.h"
#include "Support/GitSandbox.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextDocument>

using namespace ostrel;
using namespace ostrel::testing;
namespace fs = std::filesystem;

namespace {

// Each app gets a fresh random ID, so two apps never share one.
BKAppDTO app(const std::string& name, const std::string& bundleID) {
    return BKAppDTO{Uuid::random(), bundleID, name, std::nullopt};
}

class RepositorySettingsViewTest : public ModelTest {
protected:
    RepositorySettingsViewTest() { git.makeOriginAndClone(); }

    // The view goes first, before the queued dialog answers are cleared and the model is torn
    // down.
    void TearDown() override {
        view.reset();
        Dialogs::reset();
        ModelTest::TearDown();
    }

    // The model is bootstrapped and given its apps before the view exists, so the rows are built
    // from those apps.
    RepositorySettingsView& show(std::vector<BKAppDTO> apps) {
        makeModel();
        runTask(*model, [&] { return model->bootstrap(); });
        model->setApps(std::move(apps));
        view = std::make_unique<RepositorySettingsView>(*model, Theme::standard());
        view->resize(920, 520);
        view->show();
        return *view;
    }

    // Presses the button and waits for the row's outcome.
    static void pressAndSettle(RepositoryMappingRow& row, QPushButton& button) {
        // The connection's context is the row, so the slot is dropped once the row is destroyed.
        bool settled = false;
        QObject::connect(&row, &RepositoryMappingRow::settled, &row, [&] { settled = true; });
        button.click();
        EXPECT_TRUE(eventually([&] { return settled; }));
    }

    GitSandbox git;
    std::unique_ptr<RepositorySettingsView> view;
};

} // namespace

// An unmapped row has an empty path, the base "main", and an orange Unmapped status. Validate
// stays disabled until the path holds text, and Clear is enabled from the start.
TEST_F(RepositorySettingsViewTest, AnUnmappedRowWaitsForAPath) {
    RepositoryMappingRow& row = *show({app("Notes", "com.example.notes")}).rows().front();
    EXPECT_TRUE(row.pathField().text().isEmpty());
    EXPECT_EQ(row.baseField().text(), "main");
    EXPECT_EQ(row.status().text(), "Unmapped");
    EXPECT_EQ(row.status().colour(), Theme::standard().systemOrange);
    EXPECT_EQ(row.status().property("symbolName").toString(), "exclamationmark.circle");
    EXPECT_FALSE(row.validateButton().isEnabled());
    EXPECT_TRUE(row.clearButton().isEnabled());

    // A blank is a path: git says what is wrong with it.
    row.pathField().setText(QStringLiteral(" "));
    // A single space enables Validate, so the text is not trimmed before that check.
    EXPECT_TRUE(row.validateButton().isEnabled());
    pressAndSettle(row, row.validateButton());
    // The status shows git's own message in plain text, and a failed validation stores no mapping.
    EXPECT_EQ(row.status().text().toStdString(), GitValidator::validate(" ", "main").message);
    EXPECT_EQ(row.status().textLabel().textFormat(), Qt::PlainText);
    EXPECT_TRUE(model->mappings().empty());

    // Clear empties the path and brings back the Unmapped status.
    pressAndSettle(row, row.clearButton());
    EXPECT_TRUE(row.pathField().text().isEmpty());
    EXPECT_EQ(row.status().text(), "Unmapped");
}

// The backend's names and git's messages (which quote the path) may hold markup: the labels
// and their tool tips show it as typed, and screen readers read it as typed, not the tool
// tip's markup.
TEST_F(RepositorySettingsViewTest, NamesAndMessagesWithMarkupShowAsTyped) {
    RepositoryMappingRow& row =
        *show({app("<b>Notes</b>", "com.example.<img src=x>")}).rows().front();
    // Renders the tool tip as HTML and takes its plain text. This matches the typed text only if
    // the tool tip escaped the markup.
    const auto shownAsToolTip = [](const QWidget& widget) {
        QTextDocument document;
        document.setHtml(widget.toolTip());
        return document.toPlainText();
    };
    EXPECT_EQ(row.nameLabel().text(), "<b>Notes</b>");
    EXPECT_EQ(row.nameLabel().textFormat(), Qt::PlainText);
    EXPECT_EQ(row.bundleLabel().textFormat(), Qt::PlainText);

    // A path that does not exist and carries markup, so the validator's message quotes that
    // markup.
    const std::string path = (harness.folder / "<i>nowhere</i>").string();
    row.pathField().setText(QString::fromStdString(path));
    pressAndSettle(row, row.validateButton());
    const QString message = QString::fromStdString(GitValidator::validate(path, "main").message);
    ASSERT_TRUE(message.contains(QStringLiteral("<i>nowhere</i>"))) << message.toStdString();

    const struct {
        const char* name;
        QWidget* widget;
        QString text;
    } cases[] = {
        {"name", &row.nameLabel(), "<b>Notes</b>"},
        {"bundle", &row.bundleLabel(), "com.example.<img src=x>"},
        {"status", &row.status(), message},
    };
    // Each label's tool tip and its accessible description must both give back the exact typed
    // text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shownAsToolTip(*c.widget), c.text);
        EXPECT_EQ(accessibleText(*c.widget, QAccessible::Description), c.text);
    }
}

TEST_F(RepositorySettingsViewTest, ASubFolderIsStoredAsTheRepositoryAndAMissingBranchShowsGit) {
    // A sub-folder two levels deep is stored as the canonical repository root, with the status
    // "Valid repository", orange with a check mark.
    fs::create_directories(git.work() / "sources/deep");
    RepositorySettingsView& shown =
        show({app("Notes", "com.example.notes"), app("Maps", "com.example.maps")});
    RepositoryMappingRow& notes = *shown.rows()[0];
    RepositoryMappingRow& maps = *shown.rows()[1];

    notes.pathField().setText(QString::fromStdString((git.work() / "sources/deep").string()));
    pressAndSettle(notes, notes.validateButton());
    EXPECT_EQ(notes.pathField().text().toStdString(), fs::canonical(git.work()).string());
    EXPECT_EQ(notes.status().text(), "Valid repository");
    EXPECT_EQ(notes.status().colour(), Theme::standard().systemOrange);
    EXPECT_EQ(notes.status().property("symbolName").toString(), "checkmark.circle");
    ASSERT_EQ(model->mappings().size(), 1U);

    // The branch release/9 does not exist. The typed path is kept, and the status is git's message
    // rather than a generic "Invalid".
    const QString typed = QString::fromStdString((git.work() / "sources").string());
    maps.pathField().setText(typed);
    maps.baseField().setText(QStringLiteral("release/9"));
    pressAndSettle(maps, maps.validateButton());
    EXPECT_EQ(maps.pathField().text(), typed);
    EXPECT_EQ(maps.status().text().toStdString(),
              GitValidator::validate(typed.toStdString(), "release/9").message);
    EXPECT_NE(maps.status().text(), "Invalid");
    EXPECT_EQ(maps.status().property("symbolName").toString(), "exclamationmark.circle");

    // Shown anew, a stored mapping reads "Valid" in the accent colour.
    view->hide();
    // Showing the view again rebuilds the rows from the stored mappings. The stored one reads
    // "Valid" in the accent colour, and the unstored one is empty.
    view->show();
    RepositoryMappingRow& again = *view->rows()[0];
    EXPECT_EQ(again.status().text(), "Valid");
    EXPECT_EQ(again.status().colour(), Theme::standard().accent);
    EXPECT_EQ(again.pathField().text().toStdString(), fs::canonical(git.work()).string());
    EXPECT_TRUE(view->rows()[1]->pathField().text().isEmpty());
}

TEST_F(RepositorySettingsViewTest, TheFocusedAppsPathBoxHasTheAccentOutline) {
    RepositorySettingsView& shown =
        show({app("Notes", "com.example.notes"),
              app("A reporting app with a rather long name indeed",
                  "com.example.enterprise.division.team.product.module.notes")});
    // Only the path box of the focused app's row takes the accent outline; every other box keeps
    // the border colour.
    model->setMappingFocusBundleID("com.example.notes");
    const Theme& theme = Theme::standard();
    EXPECT_EQ(shown.rows()[0]->pathBox().lineColour(), theme.accent);
    EXPECT_EQ(shown.rows()[1]->pathBox().lineColour(), theme.border);
    EXPECT_EQ(shown.rows()[0]->baseBox().lineColour(), theme.border);

    // The long bundle is shortened in the middle with an ellipsis, keeping its start and end, and
    // the long name stays on one line.
    const QString bundle = shown.rows()[1]->bundleLabel().text();
    EXPECT_TRUE(bundle.startsWith(QStringLiteral("com.ex")) &&
                bundle.endsWith(QStringLiteral("notes")) && bundle.contains(QChar(0x2026)))
        << bundle.toStdString();
    EXPECT_EQ(shown.rows()[1]->nameLabel().text().indexOf(QChar('\n')), -1);
    EXPECT_TRUE(saveScreen(shown, "settings-repositories-rows"));
}

TEST_F(RepositorySettingsViewTest, FolderPanelsFillThePathsAndTheRootIsAppliedToAll) {
    RepositorySettingsView& shown = show({app("Notes", "com.example.notes")});
    RepositoryMappingRow& row = *shown.rows().front();

    // A cancelled panel leaves the path empty. A chosen folder fills the field, but nothing is
    // stored until Validate.
    Dialogs::queueFolderAnswer(std::nullopt);
    row.chooseButton().click();
    EXPECT_TRUE(row.pathField().text().isEmpty());
    Dialogs::queueFolderAnswer(QString::fromStdString(git.work().string()));
    row.chooseButton().click();
    EXPECT_EQ(row.pathField().text().toStdString(), git.work().string());
    EXPECT_TRUE(model->mappings().empty()) << "nothing stored before Validate";

    pressAndSettle(row, row.validateButton());
    ASSERT_EQ(model->mappings().size(), 1U);
    // The root chosen for worktrees applies to the one stored mapping. The folder is created and
    // saved as a preference, and the last panel's button reads "Choose".
    const fs::path root = harness.folder / "roots/shared";
    Dialogs::queueFolderAnswer(QString::fromStdString(root.string()));
    shown.chooseWorktreeButton().click();
    EXPECT_EQ(shown.worktreeField().text().toStdString(), root.string());
    ASSERT_TRUE(eventually([&] {
        return model->mappings().size() == 1 &&
               model->mappings().front().worktreeRootPath == root.string();
    }));
    EXPECT_TRUE(fs::is_directory(root));
    EXPECT_EQ(harness.preferences->text(PreferenceKey::ostrelWorktreeRootPath), root.string());
    EXPECT_EQ(Dialogs::asked().back().text, "Choose");
}
