#include "AppModel/AppModel.h"

namespace ostrel {

// Refreshes from the backend at a steady pace while the model runs.
QCoro::Task<> AppModel::runBackendPollLoop() {
    co_return;
}

// Watches the bugs in review for a merged or conflicting pull request.
void AppModel::startInReviewMonitor() {}

} // namespace ostrel
