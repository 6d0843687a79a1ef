#pragma once

#include <QObject>
#include <QPointer>
#include <chrono>
#include <functional>

namespace ostrel {

class AppModel;

// The application's answer to quitting. A quit first ends the dialogs that are open and the
// model's settings sheets; when it ended anything, the application quits a moment later (so
// that they close cleanly), else at once. Whatever asks to quit (the menu's "Quit Bravik
// Ostrel", the last window closing, the desktop session ending) comes through here.
class AppDelegate final : public QObject {
    Q_OBJECT

public:
    enum class TerminateReply { now, later };

    static constexpr std::chrono::milliseconds standardDeferral{100};

    // `terminate` ends the application (in the program: QCoreApplication::quit, which asks
    // `applicationShouldTerminate` again).
    AppDelegate(std::function<void()> terminate,
                std::chrono::milliseconds deferral = standardDeferral, QObject* parent = nullptr);

    // Set when the main window's content comes on screen; held weakly.
    void setModel(AppModel* model);

    // Brings the main window forward and records the launch.
    void applicationDidFinishLaunching(QWidget& mainWindow);
    // The answer to a quit request: `later` when something had to be dismissed, in which case
    // `terminate` follows after the deferral; a request while one is deferred is answered
    // `now`.
    TerminateReply applicationShouldTerminate();
    // Clears the model's settings-sheet flags and ends every open dialog; whether anything
    // was dismissed.
    bool dismissPresentedUI();
    // "Quit Bravik Ostrel".
    void requestQuit();

private:
    std::function<void()> terminate_;
    const std::chrono::milliseconds deferral_;
    QPointer<AppModel> model_;
    bool isReplyingToDeferredTermination_ = false;
};

} // namespace ostrel
