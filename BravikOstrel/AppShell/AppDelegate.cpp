/*
 * Decides how a quit goes ahead. First the model's settings-sheet flags are cleared and visible
 * dialogs are rejected. If anything was dismissed, the terminate callback runs after the deferral
 * through a single-shot timer; otherwise it runs at once. A flag set on the first deferred reply
 * makes the repeated quit request that the callback triggers answer now, so the deferral happens
 * only once.
 */
#include "AppShell/AppDelegate.h"

#include "AppModel/AppModel.h"
#include "Runtime/Logging.h"

#include <QApplication>
#include <QDialog>
#include <QTimer>

namespace ostrel {

AppDelegate::AppDelegate(std::function<void()> terminate, std::chrono::milliseconds deferral,
                         QObject* parent)
    : QObject(parent), terminate_(std::move(terminate)), deferral_(deferral) {}

void AppDelegate::setModel(AppModel* model) {
    model_ = model;
}

void AppDelegate::applicationDidFinishLaunching(QWidget& mainWindow) {
    mainWindow.raise();
    mainWindow.activateWindow();
    Log::app().info("Bravik Ostrel launched");
}

AppDelegate::TerminateReply AppDelegate::applicationShouldTerminate() {
    if (isReplyingToDeferredTermination_ || !dismissPresentedUI()) {
        return TerminateReply::now;
    }
    isReplyingToDeferredTermination_ = true;
    QTimer::singleShot(deferral_, this, [this] { terminate_(); });
    return TerminateReply::later;
}

bool AppDelegate::dismissPresentedUI() {
    // The QPointer reads null once the model is gone, so the model step is skipped then.
    bool dismissed = model_ && model_->consumeSettingsSheetPresentation();
    // Sheets, message boxes and folder panels are dialogs; ending one also ends the modal
    // loop that waits for it.
    for (QWidget* window : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(window);
        if (dialog && dialog->isVisible()) {
            dialog->reject();
            dismissed = true;
        }
    }
    return dismissed;
}

void AppDelegate::requestQuit() {
    if (dismissPresentedUI()) {
        QTimer::singleShot(deferral_, this, [this] { terminate_(); });
    } else {
        terminate_();
    }
}

} // namespace ostrel
