#pragma once

#include "App/Support/AppHarness.h"
#include "MainWindow/MainWindowView.h"
#include "QtSupport/Screens.h"

#include <memory>
#include <vector>

namespace ostrel::testing {

// A main window over a model launched against the test backend. The settings window is a
// function that records which section it was opened on.
class MainWindowTest : public ModelTest {
protected:
    void TearDown() override;

    // Seeds the backend with the apps of `appNames` (ids made from their position) and bugs.
    void seed(const std::vector<nlohmann::json>& bugs);
    static Uuid appID(std::size_t index);
    // A bug as the backend sends it: a 36-character id made from `number`, of app `app`.
    nlohmann::json bug(int number, const std::string& status, std::size_t app = 0,
                       const std::string& title = {}) const;
    static std::string bugID(int number);

    MainWindowView& show(QSize size = {1480, 860});

    std::vector<std::string> appNames{"Notes"};
    std::unique_ptr<MainWindowView> view;
    std::vector<OstrelSettingsSection> settingsOpened;
};

} // namespace ostrel::testing
