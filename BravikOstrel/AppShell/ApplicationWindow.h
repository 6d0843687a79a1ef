#pragma once

#include "MainWindow/Theme.h"
#include "Runtime/Tasks.h"

#include <QMainWindow>

namespace ostrel {

class AppModel;
class RootView;

// The main window: "Bravik Ostrel", 1480 by 860 at first, its content never smaller than 1320
// by 760, both cut to a screen too small to hold them. Its content is the root view over the
// main window's own content. The first time it shows, it starts the model's launch, which ends
// with the window.
class ApplicationWindow final : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize defaultSize{1480, 860};

    ApplicationWindow(AppModel& model, const Theme& theme, QWidget* mainContent);

    RootView& rootView() const { return *rootView_; }

signals:
    // The content is on screen for the first time.
    void contentShown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    AppModel& model_;
    RootView* rootView_;
    TaskHandle launchTask_;
};

} // namespace ostrel
