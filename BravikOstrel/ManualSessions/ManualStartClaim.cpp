/*
 * Keeps a bug id in the model's manualSessionStarts_ set for as long as the claim lives. take
 * refuses when the id is already there or a capture is pending. The constructor inserts the id,
 * the destructor erases it, and a move passes the erase to the new owner.
 */
#include "ManualSessions/ManualStartClaim.h"

namespace ostrel {

std::optional<ManualStartClaim> ManualStartClaim::take(AppModel& model, const std::string& bugID) {
    if (model.manualSessionStarts_.contains(bugID) ||
        model.pendingExternalManualSessionBugIDs().contains(bugID)) {
        return std::nullopt;
    }
    return ManualStartClaim(model, bugID);
}

ManualStartClaim::ManualStartClaim(AppModel& model, std::string bugID)
    : model_(&model), bugID_(std::move(bugID)) {
    model.manualSessionStarts_.insert(bugID_);
}

ManualStartClaim::ManualStartClaim(ManualStartClaim&& other) noexcept
    : model_(std::move(other.model_)), bugID_(std::move(other.bugID_)) {
    // Nulled so the moved-from claim's destructor erases nothing.
    other.model_ = nullptr;
}

ManualStartClaim::~ManualStartClaim() {
    if (model_) {
        model_->manualSessionStarts_.erase(bugID_);
    }
}

} // namespace ostrel
