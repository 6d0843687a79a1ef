#include "AppShell/Application.h"

#include "AppShell/ApplicationFacts.h"
#include "AppShell/BravikOstrelApp.h"
#include "MainWindow/MainWindowView.h"
#include "Runtime/BundledResources.h"
#include "Runtime/Icons.h"
#include "Runtime/InstanceLock.h"
#include "Runtime/Logging.h"
#include "Runtime/QuitSignals.h"
#include "Runtime/TaskRuntime.h"

#include <QApplication>
#include <QMessageBox>
#include <iostream>
#include <optional>

namespace ostrel {
namespace {

constexpr const char* alreadyRunning = "Bravik Ostrel is already running.";

// Cancelled tasks get this long to reach their ends when the application quits.
constexpr std::chrono::seconds shutdownGrace(5);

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
    try {
        instance.emplace(FileLocations::ostrelHome(environment));
    } catch (const std::exception& error) {
        // The model reports an unusable data folder when it opens the store.
        Log::app().warn("No instance lock: {}", error.what());
    }
    if (instance && instance->outcome() == InstanceLock::Outcome::heldElsewhere) {
        std::cerr << alreadyRunning << '\n';
        QMessageBox::information(nullptr, QStringLiteral("Bravik Ostrel"),
                                 QString::fromUtf8(alreadyRunning));
        return 1;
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
        app.launch();
        status = QApplication::exec();
    }
    TaskRuntime::drain(shutdownGrace);
    return status;
}

} // namespace ostrel
