/*
 * Tests for PermissionsView that feed it a scripted probe. The process-wide ScriptedChecklist
 * holds the status the probe returns and counts the builds that ran, and the fixture's context
 * callback counts the builds asked for. show() stores the status, routes the view's request,
 * settings and setup actions into recorders, and shows the view. It then waits until the
 * application is active and every build asked for has run. Tests read the rows and the summary,
 * click their controls, and use rebuilt() to wait for an exact number of further builds.
 */
#include "App/Support/AppHarness.h"
#include "AppShell/PermissionRow.h"
#include "AppShell/PermissionsView.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QPushButton>
#include <QToolButton>
#include <atomic>
#include <mutex>

using namespace ostrel;
using namespace ostrel::testing;

namespace {

// What the scripted probe answers, and how often it was asked.
struct ScriptedChecklist {
    // builds is atomic and status is read only under this mutex, so the probe may run on a thread
    // other than the one that sets the status.
    std::mutex mutex;
    OstrelSetupStatus status;
    std::atomic<int> builds{0};
    // Builds asked for: the view takes a context for each, on the GUI thread.
    int asked = 0;
};

// A function-local static, so that scriptedProbe, a plain function pointer that cannot capture,
// reaches the same state as the fixture. It lives across tests, so builds and asked only grow, and
// checks compare them with each other or with an earlier reading.
ScriptedChecklist& script() {
    static ScriptedChecklist shared;
    return shared;
}

// Counts the build before taking the lock and returns a copy of the status, so the view never
// shares the scripted vector.
OstrelSetupStatus scriptedProbe(const SetupProbeContext&) {
    ++script().builds;
    const std::lock_guard lock(script().mutex);
    return script().status;
}

OstrelSetupItem item(OstrelSetupItemID id, bool complete) {
    OstrelSetupItem made = baseSetupItem(id);
    // A title "T" gives the detail "Detail of T.".
    made.detail = "Detail of " + made.title + ".";
    made.isComplete = complete;
    return made;
}

// Every item complete, but those changed by `change`.
OstrelSetupStatus checklist(const std::function<void(std::vector<OstrelSetupItem>&)>& change) {
    OstrelSetupStatus status;
    // Index i gets the ID cast from i, so the tests can pick an item by its position.
    for (int index = 0; index < 10; ++index) {
        status.items.push_back(item(static_cast<OstrelSetupItemID>(index), true));
    }
    change(status.items);
    return status;
}

class PermissionsViewTest : public AppTest {
protected:
    // The view is destroyed before the base fixture tears down what it set up.
    void TearDown() override {
        view.reset();
        AppTest::TearDown();
    }

    PermissionsView& show(OstrelSetupStatus status) {
        {
            // The scope releases the lock before the view exists, since the view's builds take the
            // same lock.
            const std::lock_guard lock(script().mutex);
            script().status = std::move(status);
        }
        PermissionsView::Setup setup;
        // Runs once for each build the view starts, which lets show() tell when every started
        // build has finished.
        setup.context = [] {
            ++script().asked;
            return SetupProbeContext{CodexExecutableResolver({}), std::nullopt};
        };
        setup.probe = &scriptedProbe;
        setup.actions.request = [this](OstrelPermissionKind kind) {
            requested.push_back(kind);
        };
        setup.actions.openSettings = [this](OstrelPermissionKind kind) {
            opened.push_back(kind);
        };
        setup.actions.performSetup = [this](OstrelSetupAction) {
            ++setups;
        };
        // The delayed refresh after a request is why one request click yields two builds.
        setup.refreshAfterRequestDelay = std::chrono::milliseconds(30);
        view = std::make_unique<PermissionsView>(std::move(setup), Theme::standard());
        view->resize(920, 1200);
        view->show();
        // The first window shown makes the application active, which builds the checklist once
        // more; each step counts its own builds only once every build asked for so far ran.
        EXPECT_TRUE(
            eventually([] { return qGuiApp->applicationState() == Qt::ApplicationActive; }));
        EXPECT_TRUE(eventually(
            [&] { return view->setupStatus().has_value() && script().builds == script().asked; }));
        return *view;
    }

    // Waits until the checklist has been built `count` more times than at `before`.
    static bool rebuilt(int before, int count) {
        // Equality, not at least: a build beyond the count keeps this false until eventually gives
        // up. before and count are captured by reference, which is fine only because eventually
        // returns before this function does.
        return eventually([&] { return script().builds == before + count; });
    }

    std::unique_ptr<PermissionsView> view;
    std::vector<OstrelPermissionKind> requested;
    std::vector<OstrelPermissionKind> opened;
    int setups = 0;
};

QString stateTitle(const PermissionRow& row) {
    // The state control is either a badge or a push button. Anything that is not a badge is taken
    // to be a QPushButton.
    if (const auto* badge = qobject_cast<const PermissionStateBadge*>(&row.stateControl())) {
        return badge->title();
    }
    return qobject_cast<const QPushButton*>(&row.stateControl())->text();
}

} // namespace

TEST_F(PermissionsViewTest, EachRowShowsTheFirstStateThatApplies) {
    // Of the ten items, 1, 2, 4, 5 and 6 are incomplete. Item 6 is deferred and counts as
    // satisfied, so the summary reads 6 of 10. Each row shows the first state that applies: Done
    // for a complete item, then the request, the setup action, the deferral, and otherwise
    // Missing.
    PermissionsView& shown = show(checklist([](std::vector<OstrelSetupItem>& items) {
        items[0].requestPermission = OstrelPermissionKind::accessibility;
        items[0].settingsPermission = OstrelPermissionKind::accessibility;
        items[1] = item(OstrelSetupItemID::ostrelScreenRecording, false);
        items[1].requestPermission = OstrelPermissionKind::screenRecording;
        items[2] = item(OstrelSetupItemID::ostrelFullDiskAccess, false);
        items[2].requestPermission = OstrelPermissionKind::fullDiskAccess;
        items[4] = item(OstrelSetupItemID::codexCLI, false);
        items[5] = item(OstrelSetupItemID::codexVersionMatch, false);
        items[5].setupAction = OstrelSetupAction::useCodexAppBundledCLI;
        items[6] = item(OstrelSetupItemID::codexAccessibility, false);
        items[6].isDeferred = true;
        items[6].settingsPermission = OstrelPermissionKind::accessibility;
    }));
    const struct {
        const char* state;
        bool settingsButton;
    } expected[] = {
        {"Done", true},     {"Request", false},     {"Add App", false},    {"Done", false},
        {"Missing", false}, {"Use App CLI", false}, {"Check Later", true}, {"Done", false},
        {"Done", false},    {"Done", false},
    };
    const auto rows = shown.rows();
    ASSERT_EQ(rows.size(), std::size(expected));
    for (std::size_t index = 0; index < rows.size(); ++index) {
        EXPECT_EQ(stateTitle(*rows[index]), expected[index].state) << index;
        EXPECT_EQ(rows[index]->settingsButton() != nullptr, expected[index].settingsButton)
            << index;
    }
    // The Missing row's badge is orange with the cross symbol, and the requesting row has no
    // settings button.
    const auto* missing = qobject_cast<const PermissionStateBadge*>(&rows[4]->stateControl());
    EXPECT_EQ(missing->colour(), Theme::standard().systemOrange);
    EXPECT_EQ(missing->property("symbolName").toString(), "xmark.circle.fill");
    EXPECT_EQ(rows[1]->settingsButton(), nullptr);
    EXPECT_EQ(shown.summary().text(), "6 of 10 required setup checks complete");
    EXPECT_EQ(shown.summary().property("symbolName").toString(), "exclamationmark.triangle.fill");
}

TEST_F(PermissionsViewTest, DeferredItemsCountAsSatisfied) {
    PermissionsView& shown = show(checklist([](std::vector<OstrelSetupItem>& items) {
        // Three incomplete items are all deferred, so none counts as missing: 10 of 10, with the
        // seal symbol in the accent colour.
        for (const std::size_t index : {6, 8, 9}) {
            items[index].isComplete = false;
            items[index].isDeferred = true;
        }
    }));
    EXPECT_EQ(shown.summary().text(), "10 of 10 required setup checks complete");
    EXPECT_EQ(shown.summary().property("symbolName").toString(), "checkmark.seal.fill");
    EXPECT_EQ(shown.summary().colour(), Theme::standard().accent);
}

TEST_F(PermissionsViewTest, EveryActionBuildsTheChecklistAgain) {
    PermissionsView& shown = show(checklist([](std::vector<OstrelSetupItem>& items) {
        items[0] = item(OstrelSetupItemID::ostrelAccessibility, false);
        items[0].requestPermission = OstrelPermissionKind::accessibility;
        items[0].settingsPermission = OstrelPermissionKind::accessibility;
        items[5] = item(OstrelSetupItemID::codexVersionMatch, false);
        items[5].setupAction = OstrelSetupAction::useCodexAppBundledCLI;
    }));

    // Each step reads the count afresh, so the builds of the step before cannot satisfy the next
    // one.
    int before = script().builds;
    qobject_cast<QPushButton*>(&shown.rows()[0]->stateControl())->click();
    EXPECT_EQ(requested, std::vector<OstrelPermissionKind>{OstrelPermissionKind::accessibility});
    EXPECT_TRUE(rebuilt(before, 2)) << "at once and a moment later";

    before = script().builds;
    shown.rows()[0]->settingsButton()->click();
    EXPECT_EQ(opened, std::vector<OstrelPermissionKind>{OstrelPermissionKind::accessibility});
    EXPECT_TRUE(rebuilt(before, 1));

    before = script().builds;
    qobject_cast<QPushButton*>(&shown.rows()[5]->stateControl())->click();
    EXPECT_EQ(setups, 1);
    EXPECT_TRUE(rebuilt(before, 1));

    before = script().builds;
    shown.refreshButton().click();
    EXPECT_TRUE(rebuilt(before, 1));
    EXPECT_EQ(shown.refreshButton().toolTip(), "Refresh setup checks");

    // Back from another application.
    before = script().builds;
    // Emitting the signal directly stands in for returning from another application, and that
    // return builds the checklist once.
    emit qGuiApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_TRUE(rebuilt(before, 1));
}
