#pragma once

#include "AppShell/SettingsPage.h"

class QLabel;
class QPushButton;

namespace ostrel {

class AppModel;

// The Account page: the backend URL as the model holds it (selectable, not editable) and
// "Sign Out", which signs the model out and closes the settings window.
class AccountSettingsView final : public SettingsPage {
    Q_OBJECT

public:
    AccountSettingsView(AppModel& model, const Theme& theme, QWidget* parent = nullptr);

    QLabel& backendLabel() const { return *backend_; }
    QPushButton& signOutButton() const { return *signOut_; }

signals:
    // The model has signed out; the window showing the page closes.
    void signedOut();

private:
    AppModel& model_;
    QLabel* backend_;
    QPushButton* signOut_;
};

} // namespace ostrel
