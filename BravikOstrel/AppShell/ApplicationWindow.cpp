/*
 * Sets up the main window around a root view and a ScreenFit helper. On its first show it emits
 * contentShown and starts the model's bootstrap as a task.
 */
#include "AppShell/ApplicationWindow.h"

#include "AppModel/AppModel.h"
#include "AppShell/RootView.h"
#include "Runtime/ScreenFit.h"

namespace ostrel {

ApplicationWindow::ApplicationWindow(AppModel& model, const Theme& theme, QWidget* mainContent)
    : model_(model), rootView_(new RootView(model, theme, mainContent, this)) {
    setWindowTitle(QStringLiteral("Bravik Ostrel"));
    setPalette(theme.palette());
    setCentralWidget(rootView_);
    new ScreenFit(*this, *rootView_, {RootView::minimumContentSize, defaultSize});
}

void ApplicationWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    // The stored task handle marks the first show, so later shows, such as after minimising, start
    // nothing.
    if (!launchTask_) {
        emit contentShown();
        launchTask_ = Tasks::start("launch", {this, &model_, model_.signInScope()},
                                   [model = &model_] { return model->bootstrap(); });
    }
}

} // namespace ostrel
