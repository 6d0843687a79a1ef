#include "AppModel/AppModel.h"
#include "Backend/BugID.h"

namespace ostrel {

bool AppModel::detailShowsBug(std::string_view bugID) const {
    return selectedDetail_ && BugID::same(selectedDetail_->bug.id, bugID);
}

bool AppModel::showsBug(std::string_view bugID) const {
    return detailShowsBug(bugID) || (selectedBugID_ && BugID::same(*selectedBugID_, bugID));
}

QCoro::Task<> AppModel::selectBug(std::string bugID, bool forceReload) {
    setSelectedBugID(bugID);
    // Plain equality: a short id of the shown bug loads its detail again.
    const bool showsThisBug = selectedDetail_ && selectedDetail_->bug.id == bugID;
    if (showsThisBug && !forceReload) {
        co_return;
    }
    if (!showsThisBug) {
        setSelectedDetail(std::nullopt);
        setSelectedDetailCodexSessionID(std::nullopt);
    }
    const auto backend = client();
    if (!backend) {
        co_return;
    }

    std::optional<BKBugDetailResponse> detail;
    std::optional<std::string> failure;
    try {
        detail = co_await fetchDetail(*backend, bugID);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (selectedBugID_ != bugID) {
        co_return; // the selection moved on while the detail was on its way
    }
    if (failure) {
        setErrorMessage(*failure);
        co_return;
    }
    const std::string detailBugID = detail->bug.id;
    setSelectedDetail(std::move(detail));

    const auto sessionID = co_await resolvedCodexSessionID(detailBugID);
    if (selectedBugID_ != bugID) {
        co_return;
    }
    setSelectedDetailCodexSessionID(sessionID);
    setErrorMessage(std::nullopt);
}

QCoro::Task<> AppModel::selectInboxBug(BKBugSummaryDTO bug) {
    setSelectedQueueItemID(std::nullopt);
    co_await selectBug(bug.id, true);
    terminalTabs_.focusTab(bug.id, true);
}

} // namespace ostrel
