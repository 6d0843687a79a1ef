#pragma once

#include "AppModel/AppModel.h"
#include "AppShell/AppDelegate.h"
#include "AppShell/UpdateChecker.h"
#include "AppShell/UpdaterDelegate.h"
#include "MainWindow/Theme.h"
#include "Runtime/PopupPalettes.h"

#include <QAction>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

namespace ostrel {

class ApplicationWindow;
class SettingsWindow;

// The application: the one model, the quit delegate, the update checker and its delegate,
// the main window with the menu commands, and the settings window. It answers the
// application's quit requests (QEvent::Quit, whatever sends it) through the quit delegate;
// the quit command's keys work in every dialog too, and every dialog keeps within its screen.
class BravikOstrelApp final : public QObject {
    Q_OBJECT

public:
    // Makes the main window's own content, shown when signed in, once the model exists; it may
    // keep the application to reach its model and open the settings window.
    using MainContentFactory = std::function<QWidget*(BravikOstrelApp& app)>;

    BravikOstrelApp(AppModelDependencies dependencies, const MainContentFactory& makeMainContent);
    ~BravikOstrelApp() override;

    // Shows the main window (whose content launches the model) and starts the updater.
    void launch();
    // Opens the settings window, or brings it forward, on the tab the model has selected.
    void openSettingsWindow();
    // Shows the main window, no longer minimised, raised and active: what a second start of the
    // program asks.
    void bringForward();

    AppModel& model() { return model_; }
    AppDelegate& delegate() { return delegate_; }
    UpdateChecker& updater() { return updater_; }
    ApplicationWindow& mainWindow() { return *mainWindow_; }
    // None until first opened.
    SettingsWindow* settingsWindow() const;

    // The menu commands, in menu order.
    QAction& checkForUpdatesAction() { return *checkForUpdates_; }
    QAction& refreshAction() { return *refresh_; }
    QAction& settingsAction() { return *settings_; }
    QAction& quitAction() { return *quit_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenu();
    void present(const UpdateChecker::Outcome& outcome, bool userInitiated);

    const Timing timing_;
    const PopupPalettes popupPalettes_;
    AppModel model_;
    AppDelegate delegate_;
    UpdaterDelegate updaterDelegate_;
    UpdateChecker updater_;
    std::unique_ptr<ApplicationWindow> mainWindow_;
    QPointer<SettingsWindow> settingsWindow_;
    QAction* checkForUpdates_ = nullptr;
    QAction* refresh_ = nullptr;
    QAction* settings_ = nullptr;
    QAction* quit_ = nullptr;
};

} // namespace ostrel
