// The crash tests' driver: the application's model, headless, over the folders that its
// environment names (BRAVIK_OSTREL_HOME, CODEX_HOME, HOME), against a backend running in a
// process of its own, so that a test can kill it anywhere on a queue session's road and
// launch again.
//
//   crash_driver road BACKEND_URL REPO AGENT POINT
//       Signs in with the test token, maps the backend's app to the git repository REPO,
//       queues the backend's bugs in the automatic queue and starts the queue, AGENT being the
//       agent, in a terminal tabs view as the program has it. Prints "point NAME" for each
//       named point of the road as it is passed; at POINT it prints "held POINT" and holds
//       there for good (the agent runs on), to be killed.
//   crash_driver launch BACKEND_URL
//       Launches as the program does, settling what the last run left, prints "launched"
//       and the error message shown, if any, and ends.
//   crash_driver launch-until-open BACKEND_URL
//       Launches as `launch` does, with the store waiting 50 ms at most for a lock; while the
//       store stays shut, refreshes every 20 ms, as the minute's refresh would, until it opens;
//       then prints "launched" and the error message shown, if any, and ends.
//
// Its intervals are the tests' (one second of the preferences lasts 10 ms).

#include "App/Support/AppHarness.h"
#include "MainWindow/Theme.h"
#include "Runtime/Icons.h"
#include "Runtime/TaskRuntime.h"
#include "TerminalTabs/TerminalTabsView.h"

#include <QApplication>
#include <cstdio>
#include <iostream>
#include <unistd.h>

extern char** environ;

using namespace ostrel;
using namespace ostrel::testing;

namespace {

void say(const std::string& line) {
    std::cout << line << std::endl;
}

AppModelDependencies dependencies(const std::string& backendURL) {
    const char* home = std::getenv("HOME");
    auto preferences = std::make_shared<Preferences>(
        QString::fromStdString(std::string(home ? home : ".") + "/BravikOstrel.ini"));
    preferences->setText(PreferenceKey::backendBaseURL, backendURL);
    auto keychain = std::make_shared<FakeTokenStore>();
    keychain->put(backendURL, testToken);
    FileLocations::Environment environment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        if (const auto equals = text.find('='); equals != std::string::npos) {
            environment[text.substr(0, equals)] = text.substr(equals + 1);
        }
    }
    AppModelDependencies made;
    made.keychain = keychain;
    made.defaults = preferences;
    made.environment = environment;
    made.timing = fastTiming();
    made.agentPlaces.instructionFolder = OSTREL_INSTRUCTION_FOLDER;
    made.setupGate = [](const SetupProbeContext&) {
        return OstrelSetupStatus{};
    };
    return made;
}

int road(const std::string& backendURL, const std::string& repo, const std::string& agent,
         const std::string& holdPoint) {
    AppModelDependencies made = dependencies(backendURL);
    made.defaults->setText(PreferenceKey::codexPath, agent);
    made.defaults->setText(PreferenceKey::idleTimeoutMinutes, "600");
    made.roadPoint = [holdPoint](std::string_view point) {
        say("point " + std::string(point));
        if (point == holdPoint) {
            say("held " + holdPoint);
            for (;;) {
                ::pause();
            }
        }
    };
    AppModel model(std::move(made));
    model.setWorktreeRootPathString(repo + "-worktrees");
    TerminalTabsView view(model, Theme::standard());
    view.resize(900, 500);
    view.show();
    Tasks::start("road", {&model}, [&]() -> QCoro::Task<> {
        co_await model.bootstrap();
        if (model.credentialsRequired() || model.apps().empty()) {
            say("not signed in: " + model.errorMessage().value_or(""));
            QCoreApplication::exit(2);
            co_return;
        }
        const auto mapped =
            co_await model.validateAndSaveMapping(model.apps().front(), repo, "main");
        if (!mapped.isValid) {
            say("not mapped: " + mapped.message);
            QCoreApplication::exit(2);
            co_return;
        }
        for (const BKBugSummaryDTO& bug : model.bugs()) {
            co_await model.addToQueue(bug, QueueMode::automatic);
        }
        model.setSelectedQueueItemID(std::nullopt);
        co_await model.startQueueSession();
    });
    return QCoreApplication::exec();
}

int launch(const std::string& backendURL, bool untilOpen) {
    AppModelDependencies made = dependencies(backendURL);
    if (untilOpen) {
        made.timing.storeBusyTimeout = std::chrono::milliseconds(50);
    }
    AppModel model(std::move(made));
    Tasks::start("launch", {&model}, [&]() -> QCoro::Task<> {
        co_await model.bootstrap();
        while (untilOpen && !model.database()) {
            co_await Tasks::sleep(std::chrono::milliseconds(20));
            co_await model.refresh();
        }
        say("launched " + model.errorMessage().value_or(""));
        QCoreApplication::exit(model.credentialsRequired() ? 1 : 0);
    });
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    const TaskRuntime runtime;
    Icons::setUpTheme();
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 5 && arguments[0] == "road") {
        return road(arguments[1], arguments[2], arguments[3], arguments[4]);
    }
    if (arguments.size() == 2 &&
        (arguments[0] == "launch" || arguments[0] == "launch-until-open")) {
        return launch(arguments[1], arguments[0] == "launch-until-open");
    }
    std::cerr << "usage: crash_driver road BACKEND_URL REPO AGENT POINT | launch BACKEND_URL | "
                 "launch-until-open BACKEND_URL\n";
    return 64;
}
