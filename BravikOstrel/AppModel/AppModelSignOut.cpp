#include "AppModel/AppModel.h"

namespace ostrel {

void AppModel::signOut() {
    // Every task of this sign-in ends at its next await, also those whose handles are not kept
    // (a completion being handled, a monitor pass, a session being started, a connect): none
    // writes or starts anything for the old sign-in from now on.
    delete signInScope_;
    signInScope_ = new QObject(this);
    if (const auto account = normalizedBaseURL()) {
        // On the keyring's own worker, so that it stays in order with the save of a sign-in
        // that follows at once. A token left behind would sign the next launch in silently.
        awaitKeychainWrite("delete admin token",
                           Tasks::run(
                               Worker::keychain,
                               [](const std::shared_ptr<TokenStore>& store,
                                  const std::string& name) { store->deleteToken(name); },
                               keychain_, *account),
                           "The admin token could not be removed from the keyring: ");
    }
    pollTask_.reset();
    inReviewMonitorTask_.reset();
    setApps({});
    setBugs({});
    setSelectedBugID(std::nullopt);
    setSelectedQueueItemID(std::nullopt);
    setSelectedDetail(std::nullopt);
    const auto tabs = terminalTabs_.tabs();
    for (const auto& tab : tabs) {
        terminalTabs_.closeTab(tab->id(), true, true);
    }
    // Every field and task of the queue session; the tabs are closed already.
    dropActiveSession();
    setConflictingPullRequestBugIDs({});
    manualQueueStopSessionID_.reset();
    isCheckingMergedInReviewBugs_ = false;
    setTerminalTranscript({});
    setToken({});
    setCredentialsRequired(true);
}

bool AppModel::consumeSettingsSheetPresentation() {
    const bool shown = repositorySettingsPresented_ || permissionsPresented_;
    setRepositorySettingsPresented(false);
    setPermissionsPresented(false);
    return shown;
}

} // namespace ostrel
