#pragma once

#include "Backend/WireRecords.h"
#include "MainWindow/QueueMenus.h"
#include "MainWindow/Theme.h"

#include <functional>
#include <vector>

class QMenu;
class QWidget;

namespace ostrel {

class AppModel;

// The entries as a menu in the theme's palette, owned by `parent`; choosing an entry calls
// `run` with its action.
QMenu* queueMenu(const std::vector<QueueMenuEntry>& entries, const Theme& theme, QWidget* parent,
                 std::function<void(QueueAction)> run);

// Starts the model operation of an action on a bug that is not queued; actions on queue items
// do nothing here.
void performBugAction(AppModel& model, QueueAction action, const BKBugSummaryDTO& bug);

} // namespace ostrel
