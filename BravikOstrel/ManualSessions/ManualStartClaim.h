#pragma once

#include "AppModel/AppModel.h"

#include <QPointer>
#include <optional>
#include <string>

namespace ostrel {

// A bug's claim on starting a manual session, so that a second press of either session
// button while a start is under way, or while a session started in an external terminal is
// being captured, does not start a second agent in the same worktree. Released when the
// start ends, however it ends.
class ManualStartClaim {
public:
    // None while the bug (short id) has a start under way or a capture pending.
    static std::optional<ManualStartClaim> take(AppModel& model, const std::string& bugID);
    ~ManualStartClaim();
    ManualStartClaim(ManualStartClaim&& other) noexcept;
    ManualStartClaim& operator=(ManualStartClaim&&) = delete;
    ManualStartClaim(const ManualStartClaim&) = delete;
    ManualStartClaim& operator=(const ManualStartClaim&) = delete;

private:
    ManualStartClaim(AppModel& model, std::string bugID);

    QPointer<AppModel> model_; // gone with the model: then nothing is left to release
    std::string bugID_;
};

} // namespace ostrel
