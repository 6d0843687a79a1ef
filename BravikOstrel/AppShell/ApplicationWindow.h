#pragma once

#include "Runtime/Tasks.h"

#include <QMainWindow>

namespace ostrel {

class AppModel;

// The main window: "Bravik Ostrel", 1480 by 860 at first and never smaller than 1320 by 760.
// The first time it shows, it starts the model's launch, which ends with the window.
class ApplicationWindow final : public QMainWindow {
    Q_OBJECT

public:
    static constexpr QSize defaultSize{1480, 860};
    static constexpr QSize minimumContentSize{1320, 760};

    explicit ApplicationWindow(AppModel& model);

protected:
    void showEvent(QShowEvent* event) override;

private:
    AppModel& model_;
    TaskHandle launchTask_;
};

} // namespace ostrel
