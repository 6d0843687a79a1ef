#include "App/MainWindow/MainWindowTest.h"

#include <QCoreApplication>
#include <cstdio>

namespace ostrel::testing {

void MainWindowTest::TearDown() {
    view.reset();
    ModelTest::TearDown();
}

Uuid MainWindowTest::appID(std::size_t index) {
    if (index == 0) {
        return *Uuid::parse(testAppID);
    }
    const std::string digits = std::to_string(index % 1000);
    return *Uuid::parse("A0000000-0000-4000-8000-" + std::string(12 - digits.size(), '0') + digits);
}

std::string MainWindowTest::bugID(int number) {
    char text[64];
    std::snprintf(text, sizeof text, "%08x-77b0-4c4e-9d1a-0b6e2f4c8a11",
                  0x3f2a0000U + static_cast<unsigned>(number));
    return text;
}

nlohmann::json MainWindowTest::bug(int number, const std::string& status, std::size_t app,
                                   const std::string& title) const {
    char day[64];
    std::snprintf(day, sizeof day, "2026-12-%02dT10:00:00Z", 1 + number % 28);
    auto json = bugJSON(bugID(number), status, day);
    json["app_id"] = appID(app).toString();
    json["app_name"] = appNames.at(app);
    json["bundle_id"] = "com.example." + appNames.at(app);
    json["title"] = title.empty() ? "Bug number " + std::to_string(number) : title;
    return json;
}

void MainWindowTest::seed(const std::vector<nlohmann::json>& bugs) {
    nlohmann::json appList = nlohmann::json::array();
    for (std::size_t index = 0; index < appNames.size(); ++index) {
        appList.push_back({{"id", appID(index).toString()},
                           {"bundle_id", "com.example." + appNames[index]},
                           {"name", appNames[index]},
                           {"open_count", 0}});
    }
    harness.backend.seed({{"token", testToken}, {"apps", appList}, {"bugs", bugs}});
}

MainWindowView& MainWindowTest::show(QSize size) {
    view = std::make_unique<MainWindowView>(*model, Theme::standard(), [this] {
        settingsOpened.push_back(model->selectedSettingsSection());
    });
    view->resize(size);
    view->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(view.get()));
    return *view;
}

} // namespace ostrel::testing
