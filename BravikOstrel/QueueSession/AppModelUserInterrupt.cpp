#include "AppModel/AppModel.h"

namespace ostrel {

// For now the interrupt ends the session and closes its tab; what becomes of the queue item
// and the attempt belongs to the session endings.
void AppModel::handleUserInterrupt(const Uuid& sessionID, TimePoint) {
    if (const auto tab = terminalTabs_.tabForSessionID(sessionID)) {
        terminalTabs_.closeTab(tab->id(), true, true);
    }
}

} // namespace ostrel
