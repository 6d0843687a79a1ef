/*
 * Builds a QMenu in the theme's palette from queue menu entries and starts the model operations
 * for the actions on a bug that is not queued. Each menu item holds a closure that passes its
 * entry's action to `run`.
 */
#include "MainWindow/QueueMenuActions.h"

#include "AppModel/AppModel.h"
#include "MainWindow/ClosureMenuItem.h"
#include "MainWindow/ModelTask.h"

#include <QMenu>

namespace ostrel {

QMenu* queueMenu(const std::vector<QueueMenuEntry>& entries, const Theme& theme, QWidget* parent,
                 std::function<void(QueueAction)> run) {
    // The menu is owned by `parent`, and each item is owned by the menu.
    auto* shown = new QMenu(parent);
    shown->setPalette(theme.palette());
    for (const QueueMenuEntry& entry : entries) {
        if (entry.separatorBefore) {
            shown->addSeparator();
        }
        shown->addAction(new ClosureMenuItem(
            QString::fromStdString(entry.title), entry.enabled,
            [run, action = entry.action] { run(action); }, shown));
    }
    return shown;
}

void performBugAction(AppModel& model, QueueAction action, const BKBugSummaryDTO& bug) {
    switch (action) {
    case QueueAction::queueBugNext:
        // The operation may still run after this call returns, so each lambda holds its own copy
        // of `bug` rather than a reference.
        startModelTask(model, "queue next",
                       [bug](AppModel& model) { return model.queueNext(bug); });
        return;
    case QueueAction::addBugToAuto:
        startModelTask(model, "add to auto queue", [bug](AppModel& model) {
            return model.addToQueue(bug, QueueMode::automatic);
        });
        return;
    case QueueAction::addBugToManual:
        startModelTask(model, "add to manual queue",
                       [bug](AppModel& model) { return model.addToQueue(bug, QueueMode::manual); });
        return;
    case QueueAction::queueNextInAuto:
    case QueueAction::moveToAuto:
    case QueueAction::moveToManual:
    case QueueAction::cancel:
    case QueueAction::retryInAuto:
    case QueueAction::retryInManual:
    case QueueAction::remove:
        // The switch names every QueueAction, so queue-item actions fall through here without
        // effect.
        return; // actions on queue items
    }
}

} // namespace ostrel
