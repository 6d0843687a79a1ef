#pragma once

#include "AppShell/UpdateFeed.h"
#include "AppShell/UpdaterDelegate.h"
#include "Runtime/Preferences.h"
#include "Runtime/Tasks.h"

#include <QObject>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

namespace ostrel {

// The application's own updater: reads the release list at the URL of the preference
// "updateFeedURL" (https, or plain http to this computer) and offers the newest release above
// the running version among those without a channel or of a channel its delegate allows,
// asked again at every check. It only offers to open the release's page;
// it never downloads or runs anything. One check runs at a time; `canCheck` is false meanwhile.
class UpdateChecker final : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool canCheck READ canCheck NOTIFY canCheckChanged)

public:
    struct Outcome {
        enum class Kind { available, upToDate, failed };

        Kind kind = Kind::failed;
        std::optional<UpdateFeed::Release> offer; // with `available`
        std::string message;                      // for the user
    };

    // The delegate outlives the checker.
    UpdateChecker(std::shared_ptr<Preferences> preferences, const UpdaterDelegate& delegate,
                  std::string runningVersion, std::chrono::milliseconds idleLimit,
                  QObject* parent = nullptr);

    bool canCheck() const { return canCheck_; }

    // At launch: one check in the background when a feed is set.
    void startUpdater();
    // The user's "Check for Updates…"; nothing while a check runs.
    void checkForUpdates();

signals:
    void canCheckChanged();
    // The end of a check; `userInitiated` tells the user's check from the one at launch.
    void checked(ostrel::UpdateChecker::Outcome outcome, bool userInitiated);

private:
    void start(bool userInitiated);
    QCoro::Task<Outcome> check(std::string feedURL, std::set<std::string> allowedChannels);
    void setCanCheck(bool value);

    std::shared_ptr<Preferences> preferences_;
    const UpdaterDelegate& delegate_;
    const std::string runningVersion_;
    const std::chrono::milliseconds idleLimit_;
    bool canCheck_ = true;
    TaskHandle task_;
};

} // namespace ostrel
