/*
 * Tracks which bug the model shows and loads its detail from the backend. selectBug records the
 * choice, fetches the detail and then shows its Codex session. After each await it checks that the
 * selection has not moved on, so a slow answer for an older bug never replaces a newer one.
 * moveSelection and selectInboxBug are entry points that lead into selectBug.
 */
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
    const bool showsThisBug = detailShowsBug(bugID);
    if (showsThisBug && !forceReload) {
        co_return;
    }
    // On a forced reload of the bug already shown, its old detail stays visible until the new one
    // arrives; another bug's detail is cleared so it never shows under the new selection.
    if (!showsThisBug) {
        setSelectedDetail(std::nullopt);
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
    setSelectedDetail(std::move(detail));
    // showDetailCodexSession awaits too, so the selection is checked again; the error banner is
    // cleared only while this bug is still selected.
    co_await showDetailCodexSession();
    if (selectedBugID_ != bugID) {
        co_return;
    }
    setErrorMessage(std::nullopt);
}

void AppModel::moveSelection(std::optional<std::string> bugID) {
    setSelectedBugID(bugID);
    if (!bugID) {
        setSelectedDetail(std::nullopt);
    } else if (!detailShowsBug(*bugID)) {
        startTask("show the selected bug",
                  [this, id = *bugID]() { return selectBug(id, false); });
    }
}

QCoro::Task<> AppModel::selectInboxBug(BKBugSummaryDTO bug) {
    setSelectedQueueItemID(std::nullopt);
    // forceReload is true, so picking from the inbox refetches even when the detail already shows
    // this bug.
    co_await selectBug(bug.id, true);
    terminalTabs_.focusTab(bug.id, true);
}

} // namespace ostrel
