#include "AppShell/Application.h"

#include "Agent/PTYProcess.h"
#include "AppShell/ApplicationFacts.h"
#include "AppShell/BravikOstrelApp.h"
#include "AppShell/SecondStart.h"
#include "MainWindow/MainWindowView.h"
#include "Runtime/AbandonedThreads.h"
#include "Runtime/BundledResources.h"
#include "Runtime/Dialogs.h"
#include "Runtime/Icons.h"
#include "Runtime/InstanceActivation.h"
#include "Runtime/InstanceLock.h"
#include "Runtime/Logging.h"
#include "Runtime/QuitSignals.h"
#include "Runtime/TaskRuntime.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>

namespace ostrel {
namespace {

// How long a second start waits for the running instance to answer.
constexpr std::chrono::seconds activationLimit(1);

// Cancelled tasks get this long to reach their ends when the application quits.
constexpr std::chrono::seconds shutdownGrace(5);

// The agents' sessions get this long to store what was read of their output once the
// application has hung up their terminals. An agent that ignores the hang-up keeps its session
// open for good.
constexpr std::chrono::seconds sessionStoreGrace(3);

// The tests' seam for a queue session in the program itself: the automatic queue starts once
// the backend's bugs are listed.
void startQueueOnceListed(AppModel& model) {
    auto started = std::make_shared<bool>(false);
    QObject::connect(&model, &AppModel::bugsChanged, &model, [&model, started] {
        if (*started || model.bugs().empty()) {
            return;
        }
        *started = true;
        Tasks::start("test queue start", {&model, model.signInScope()},
                     [&model] { return model.startQueueSession(); });
    });
}

// Ends the program without destroying its static objects, which threads that still run may use.
[[noreturn]] void endUnderRunningThreads(int status) {
    Log::app().flush();
    std::fflush(nullptr);
    std::_Exit(status);
}

} // namespace

int runApplication(int argc, char** argv) {
    QApplication application(argc, argv);
    setApplicationFacts();
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/com.bravik.BravikOstrel.svg")));
    const TaskRuntime runtime;
    // Through the quit delegate, as the menu's "Quit" goes.
    const QuitSignals quitSignals([] { QCoreApplication::quit(); });
    Icons::setUpTheme();

    const auto environment = FileLocations::processEnvironment();
    std::optional<InstanceLock> instance;
    std::filesystem::path dataFolder;
    try {
        dataFolder = FileLocations::ostrelHome(environment);
        instance.emplace(dataFolder);
    } catch (const std::exception& error) {
        // The model reports an unusable data folder when it opens the store.
        Log::app().warn("No instance lock: {}", error.what());
    }
    if (instance && instance->outcome() == InstanceLock::Outcome::heldElsewhere) {
        // The tests' seam for the message box of a start whose instance does not answer.
        if (const QString answer = qEnvironmentVariable("BRAVIK_OSTREL_TEST_DIALOG_ANSWER");
            !answer.isEmpty()) {
            Dialogs::queueButtonAnswer(answer);
        }
        return announceSecondStart(dataFolder, activationLimit, std::cerr);
    }
    if (instance && instance->outcome() == InstanceLock::Outcome::unavailable) {
        Log::app().warn("No instance lock: {}", instance->error());
    }

    int status = 0;
    {
        AgentPlaces agentPlaces;
        agentPlaces.instructionFolder = bundledResourcesFolder();
        reportInstructionFiles(agentPlaces.instructionFolder);
        BravikOstrelApp app(
            AppModelDependencies{std::make_shared<KeychainTokenStore>("BravikOstrel"),
                                 Preferences::standard(), environment, systemClock(), Timing{},
                                 std::move(agentPlaces)},
            [](BravikOstrelApp& shell) {
                return new MainWindowView(shell.model(), Theme::standard(),
                                          [&shell] { shell.openSettingsWindow(); });
            });
        std::optional<InstanceActivationServer> activation;
        if (instance && instance->outcome() == InstanceLock::Outcome::acquired) {
            activation.emplace(dataFolder);
            if (!activation->isListening()) {
                Log::app().warn("A second start cannot reach this one: {}", activation->error());
            }
            QObject::connect(&*activation, &InstanceActivationServer::activationRequested, &app,
                             &BravikOstrelApp::bringForward);
        }
        if (qEnvironmentVariableIsSet("BRAVIK_OSTREL_TEST_START_QUEUE")) {
            startQueueOnceListed(app.model());
        }
        app.launch();
        status = QApplication::exec();
    }
    TaskRuntime::drain(shutdownGrace);
    const bool sessionsEnded = PTYProcess::waitForSessionThreads(sessionStoreGrace);
    // Whether or not an agent has ended on the hang-up, what it started may run on (it ignores
    // the hang-up, or left the terminal's process group): none may outlive the program.
    PTYProcess::killLeftoversOfAllSessions();
    if (!sessionsEnded) {
        Log::app().warn("An agent's session still runs {} s after the quit: the program kills "
                        "what still runs of the agents and ends without waiting for their "
                        "sessions",
                        sessionStoreGrace.count());
        endUnderRunningThreads(status);
    }
    if (AbandonedThreads::count() > 0) {
        endUnderRunningThreads(status);
    }
    return status;
}

} // namespace ostrel
