#pragma once

#include "AppShell/OstrelSetupStatus.h"
#include "MainWindow/Theme.h"
#include "Runtime/Tasks.h"

#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace ostrel {

class PermissionRow;
class SymbolLabel;

// The setup checklist on the settings window's Permissions page: a summary of the required
// checks and one row per item. The checklist is built on a worker (its probes block) each
// time the page comes on screen, when the application becomes active again, on the refresh
// button, and after a row's action (twice after a request: at once and a moment later).
class PermissionsView final : public QWidget {
    Q_OBJECT

public:
    // Builds the checklist; runs on a worker.
    using Probe = OstrelSetupStatus (*)(const SetupProbeContext& context);

    // What the rows' buttons do; an empty function does nothing. On this platform no item
    // offers them, and the program passes none.
    struct Actions {
        std::function<void(OstrelPermissionKind)> request;
        std::function<void(OstrelPermissionKind)> openSettings;
        std::function<void(OstrelSetupAction)> performSetup;
    };

    struct Setup {
        // What the probes look at, taken anew for each build.
        std::function<SetupProbeContext()> context;
        Probe probe = &OstrelSetupStatus::current;
        Actions actions;
        // The second refresh after a request.
        std::chrono::milliseconds refreshAfterRequestDelay = std::chrono::seconds(1);
    };

    PermissionsView(Setup setup, const Theme& theme, QWidget* parent = nullptr);

    // The last checklist built; none before the first build ends.
    const std::optional<OstrelSetupStatus>& setupStatus() const { return setupStatus_; }
    void refresh();

    // ---- What it shows, for tests
    SymbolLabel& summary() const { return *summary_; }
    QToolButton& refreshButton() const { return *refreshButton_; }
    std::vector<PermissionRow*> rows() const;

signals:
    // A new checklist is shown.
    void refreshed();

protected:
    void showEvent(QShowEvent* event) override;

private:
    void requestPermission(OstrelPermissionKind kind);
    void performSetupAction(OstrelSetupAction action);
    void display(OstrelSetupStatus status);

    Setup setup_;
    const Theme& theme_;
    std::optional<OstrelSetupStatus> setupStatus_;
    TaskHandle refreshTask_;
    SymbolLabel* summary_;
    QToolButton* refreshButton_;
    QWidget* rowsBox_;
    QVBoxLayout* rowsLayout_;
};

} // namespace ostrel
