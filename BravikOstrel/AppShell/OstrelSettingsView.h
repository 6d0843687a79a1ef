#pragma once

#include "AppShell/PermissionsView.h"
#include "AppShell/UpdateChannel.h"
#include "MainWindow/Theme.h"

#include <QTabWidget>

namespace ostrel {

class AccountSettingsView;
class AppModel;
class RepositorySettingsView;
class TerminalSettingsView;
class UpdatesSettingsView;

// The settings window's content: five tabs, the selected one being the model's
// `selectedSettingsSection` both ways.
class OstrelSettingsView final : public QTabWidget {
    Q_OBJECT

public:
    OstrelSettingsView(AppModel& model, PermissionsView::Setup permissions, UpdateChannel running,
                       const Theme& theme, QWidget* parent = nullptr);

    RepositorySettingsView& repositories() const { return *repositories_; }
    TerminalSettingsView& terminal() const { return *terminal_; }
    PermissionsView& permissions() const { return *permissions_; }
    AccountSettingsView& account() const { return *account_; }
    UpdatesSettingsView& updates() const { return *updates_; }

signals:
    // "Sign Out" was pressed; the window closes.
    void signedOut();

private:
    AppModel& model_;
    RepositorySettingsView* repositories_;
    TerminalSettingsView* terminal_;
    PermissionsView* permissions_;
    AccountSettingsView* account_;
    UpdatesSettingsView* updates_;
};

} // namespace ostrel
