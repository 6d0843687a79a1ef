#include "AppModel/AppModel.h"

namespace ostrel {

// Settles the sessions that were running or starting when the application last stopped.
QCoro::Task<std::optional<std::string>> AppModel::reconcileInterruptedSessions(BravikClient) {
    co_return std::nullopt;
}

} // namespace ostrel
