/*
 * Wires the application together. The constructor builds the model, the quit delegate, the updater
 * and the main window in member order, then builds the menu and installs an application-wide event
 * filter. The filter routes QEvent::Quit to the delegate and swallows it when the delegate defers;
 * it also gives every shown dialog the quit action and a screen fit. Update-check outcomes arrive
 * queued and become message boxes, and the settings window is created on first open and reused
 * after that.
 */
#include "AppShell/BravikOstrelApp.h"

#include "AppShell/ApplicationWindow.h"
#include "AppShell/SettingsWindow.h"
#include "AppShell/UpdateChannel.h"
#include "MainWindow/ModelTask.h"
#include "Runtime/Dialogs.h"
#include "Runtime/Icons.h"
#include "Runtime/Logging.h"
#include "Runtime/ScreenFit.h"
#include "Runtime/Shortcuts.h"
#include "Runtime/WebLinks.h"
#include "Runtime/WindowPlacement.h"

#include <QApplication>
#include <QDialog>
#include <QMenuBar>

namespace ostrel {
namespace {

constexpr const char* updateTitle = "Software Update";
constexpr const char* openPage = "Open Release Page";

} // namespace

// timing_ is declared before model_, so it is copied out of the dependencies before they are moved
// into the model; the delegate and the updater read it already set.
BravikOstrelApp::BravikOstrelApp(AppModelDependencies dependencies,
                                 const MainContentFactory& makeMainContent)
    : timing_(dependencies.timing), model_(std::move(dependencies)),
      delegate_([] { QCoreApplication::quit(); }, timing_.quitDeferral),
      updaterDelegate_(model_.defaults()),
      updater_(model_.defaults(), updaterDelegate_, std::string(UpdateChannels::runningVersion()),
               timing_.backendIdleLimit),
      mainWindow_(
          std::make_unique<ApplicationWindow>(model_, Theme::standard(), makeMainContent(*this))) {
    buildMenu();
    // The model reaches the delegate only once the window's content shows, so an earlier quit
    // dismisses dialogs without touching the model's settings sheets.
    connect(mainWindow_.get(), &ApplicationWindow::contentShown, this,
            [this] { delegate_.setModel(&model_); });
    // After the check's task has ended: a dialog waits for the user.
    connect(&updater_, &UpdateChecker::checked, this, &BravikOstrelApp::present,
            Qt::QueuedConnection);
    // Filtering on the application object sees every widget's Show event and the application's
    // Quit event.
    qApp->installEventFilter(this);
}

BravikOstrelApp::~BravikOstrelApp() {
    qApp->removeEventFilter(this);
    // The window is deleted here explicitly; the QPointer is null if the window was already
    // destroyed, and deleting null does nothing.
    delete settingsWindow_;
}

SettingsWindow* BravikOstrelApp::settingsWindow() const {
    return settingsWindow_;
}

void BravikOstrelApp::launch() {
    mainWindow_->show();
    delegate_.applicationDidFinishLaunching(*mainWindow_);
    updater_.startUpdater();
}

void BravikOstrelApp::openSettingsWindow() {
    if (!settingsWindow_) {
        PermissionsView::Setup permissions;
        // The context is built each time the permissions view asks for it, so it reflects the
        // model's state at that moment rather than at window creation.
        permissions.context = [this] {
            return SetupProbeContext::of(model_);
        };
        permissions.refreshAfterRequestDelay = timing_.setupRecheckDelay;
        settingsWindow_ = new SettingsWindow(model_, std::move(permissions),
                                             UpdateChannels::current(), Theme::standard());
    }
    // The window is placed over the main window only when it is hidden, so reopening a visible
    // window leaves it where the user moved it.
    if (!settingsWindow_->isVisible()) {
        placeOver(*settingsWindow_, *mainWindow_);
    }
    settingsWindow_->show();
    settingsWindow_->raise();
    settingsWindow_->activateWindow();
}

void BravikOstrelApp::bringForward() {
    Log::app().info("A second start asked this instance to come forward");
    // Only the minimised bit is cleared and active is added, so a maximised or full-screen state
    // is kept.
    mainWindow_->setWindowState((mainWindow_->windowState() & ~Qt::WindowMinimized) |
                                Qt::WindowActive);
    mainWindow_->show();
    mainWindow_->raise();
    mainWindow_->activateWindow();
}

bool BravikOstrelApp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Show) {
        if (auto* dialog = qobject_cast<QDialog*>(watched)) {
            // A modal dialog blocks the main window and with it the menu's shortcuts: the
            // dialog carries the quit command too, so that quitting works from it.
            dialog->addAction(quit_);
            ScreenFit::fitDialog(*dialog);
        }
    }
    // When the reply is later, the event is ignored and consumed so the loop keeps running. The
    // deferred terminate then quits again, and this filter asks the delegate a second time, which
    // answers now.
    if (watched == qApp && event->type() == QEvent::Quit &&
        delegate_.applicationShouldTerminate() == AppDelegate::TerminateReply::later) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void BravikOstrelApp::buildMenu() {
    QMenu* menu = mainWindow_->menuBar()->addMenu(QStringLiteral("Bravik Ostrel"));
    const QColor tint = Theme::standard().textPrimary;

    checkForUpdates_ = menu->addAction(QStringLiteral("Check for Updates\u2026"));
    connect(checkForUpdates_, &QAction::triggered, &updater_, &UpdateChecker::checkForUpdates);
    connect(&updater_, &UpdateChecker::canCheckChanged, checkForUpdates_,
            [this] { checkForUpdates_->setEnabled(updater_.canCheck()); });

    refresh_ = menu->addAction(Icons::icon("arrow.clockwise", tint), QStringLiteral("Refresh"));
    refresh_->setProperty(Icons::symbolNameProperty, QStringLiteral("arrow.clockwise"));
    refresh_->setShortcuts(Shortcuts::menuKeys(QKeySequence(Qt::CTRL | Qt::Key_R)));
    connect(refresh_, &QAction::triggered, this, [this] {
        startModelTask(model_, "refresh", [](AppModel& model) { return model.refresh(); });
    });
    menu->addSeparator();

    settings_ = menu->addAction(QStringLiteral("Settings..."));
    settings_->setShortcuts(Shortcuts::menuKeys(QKeySequence(Qt::CTRL | Qt::Key_Comma)));
    connect(settings_, &QAction::triggered, this, [this] {
        model_.setSelectedSettingsSection(OstrelSettingsSection::repositories);
        openSettingsWindow();
    });
    menu->addSeparator();

    quit_ = menu->addAction(QStringLiteral("Quit Bravik Ostrel"));
    quit_->setShortcuts(Shortcuts::menuKeys(QKeySequence(Qt::CTRL | Qt::Key_Q)));
    connect(quit_, &QAction::triggered, &delegate_, &AppDelegate::requestQuit);

    // The application-wide context lets the keys work while focus is in the settings window or
    // another top-level window, not only in the main window.
    for (QAction* command : {checkForUpdates_, refresh_, settings_, quit_}) {
        command->setShortcutContext(Qt::ApplicationShortcut);
    }
}

void BravikOstrelApp::present(const UpdateChecker::Outcome& outcome, bool userInitiated) {
    const QString title = QString::fromUtf8(updateTitle);
    const QString message = QString::fromStdString(outcome.message);
    switch (outcome.kind) {
    case UpdateChecker::Outcome::Kind::available:
        // Only the release-page answer opens the link; any other answer does nothing.
        if (Dialogs::ask(mainWindow_.get(), QMessageBox::Information, title, message,
                         {QString::fromUtf8(openPage), QStringLiteral("Later")}) ==
            QString::fromUtf8(openPage)) {
            WebLinks::open(outcome.offer->page);
        }
        return;
    case UpdateChecker::Outcome::Kind::upToDate:
    case UpdateChecker::Outcome::Kind::failed:
        // Automatic checks stay silent unless an update exists, while a check the user started
        // gets an answer, as a warning when it failed.
        if (userInitiated) {
            Dialogs::ask(mainWindow_.get(),
                         outcome.kind == UpdateChecker::Outcome::Kind::failed
                             ? QMessageBox::Warning
                             : QMessageBox::Information,
                         title, message, {QStringLiteral("OK")});
        }
        return;
    }
}

} // namespace ostrel
