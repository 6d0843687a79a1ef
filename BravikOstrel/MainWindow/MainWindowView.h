#pragma once

#include "MainWindow/Theme.h"

#include <QMessageBox>
#include <QPointer>
#include <QWidget>
#include <exception>
#include <functional>

class QSplitter;
class QToolButton;

namespace bravik {
class BugReportSheet;
}

namespace ostrel {

class AppModel;
class BugWorkspaceView;
class NewBugSheet;
class ErrorBanner;
class InboxColumn;
class QueueView;

// The content of the main window once the model has credentials: a toolbar (refresh, new bug,
// bug report, settings), the error banner while the model has a failure to show, and the
// inbox, the queue panel and the bug workspace side by side. It shows the "Permissions
// Required" alert, opens the settings window when the model asks, keeps the in-app bug
// reporter pointed at the backend, and presents the reporter's form.
class MainWindowView final : public QWidget {
    Q_OBJECT
    Q_PROPERTY(bool isNewBugPresented READ isNewBugPresented WRITE setNewBugPresented NOTIFY
                   isNewBugPresentedChanged)
    Q_PROPERTY(bool isClassicBugReportPresented READ isClassicBugReportPresented WRITE
                   setClassicBugReportPresented NOTIFY isClassicBugReportPresentedChanged)

public:
    // `openSettingsWindow` opens the settings window on the model's selected section.
    MainWindowView(AppModel& model, const Theme& theme, std::function<void()> openSettingsWindow,
                   QWidget* parent = nullptr);
    ~MainWindowView() override;

    bool isNewBugPresented() const { return isNewBugPresented_; }
    void setNewBugPresented(bool presented);
    bool isClassicBugReportPresented() const { return isClassicBugReportPresented_; }
    void setClassicBugReportPresented(bool presented);

    QToolButton& refreshButton() const { return *refresh_; }
    QToolButton& newBugButton() const { return *newBug_; }
    QToolButton& reportButton() const { return *report_; }
    QToolButton& settingsButton() const { return *settings_; }
    ErrorBanner& errorBanner() const { return *banner_; }
    QSplitter& panes() const { return *panes_; }
    InboxColumn& inbox() const { return *inbox_; }
    QueueView& queue() const { return *queue_; }
    BugWorkspaceView& workspace() const { return *workspace_; }
    bravik::BugReportSheet& bugReportSheet() const { return *reportSheet_; }
    // The "Permissions Required" alert while it is shown.
    QMessageBox* permissionAlert() const { return permissionAlert_; }
    // The new-bug sheet while it is presented.
    NewBugSheet* newBugSheet() const;

    void openRepositorySettings();
    void openPermissionsSettings();
    void configureBugReporter();
    void handleBugReporterError(const std::exception& error);

signals:
    void isNewBugPresentedChanged();
    void isClassicBugReportPresentedChanged();

protected:
    void showEvent(QShowEvent* event) override;
    // A split narrower than the panes' own minimums (a small screen) cuts them alike.
    void resizeEvent(QResizeEvent* event) override;
    // Tab and Shift+Tab go through the panes' controls in their order (FocusChain).
    bool focusNextPrevChild(bool next) override;

private:
    QToolButton* toolButton(std::string_view symbol, const QString& help);
    void followErrorMessage();
    void followPermissionAlert();
    void followRepositorySettingsRequest();
    void followNewBugPresentation();
    // The panes' minimums for a split `width` wide, dividers left out.
    void fitPanes(int width);

    AppModel& model_;
    Theme theme_;
    std::function<void()> openSettingsWindow_;
    bool isNewBugPresented_ = false;
    bool isClassicBugReportPresented_ = false;
    bool hasBeenShown_ = false;
    QToolButton* refresh_;
    QToolButton* newBug_;
    QToolButton* report_;
    QToolButton* settings_;
    ErrorBanner* banner_;
    QSplitter* panes_;
    InboxColumn* inbox_;
    QueueView* queue_;
    BugWorkspaceView* workspace_;
    bravik::BugReportSheet* reportSheet_;
    QPointer<QMessageBox> permissionAlert_;
    QPointer<NewBugSheet> newBugSheet_;
};

} // namespace ostrel
