#include "AppShell/ApplicationWindow.h"

#include "AppModel/AppModel.h"

namespace ostrel {

ApplicationWindow::ApplicationWindow(AppModel& model) : model_(model) {
    setWindowTitle(QStringLiteral("Bravik Ostrel"));
    setMinimumSize(minimumContentSize);
    resize(defaultSize);
    setCentralWidget(new QWidget(this));
}

void ApplicationWindow::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!launchTask_) {
        launchTask_ = Tasks::start("launch", {this, &model_},
                                   [model = &model_] { return model->bootstrap(); });
    }
}

} // namespace ostrel
