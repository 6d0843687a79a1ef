/*
 * Wraps a handler in an action whose enabled state is pinned to the flag given at construction.
 */
#include "MainWindow/ClosureMenuItem.h"

namespace ostrel {

ClosureMenuItem::ClosureMenuItem(const QString& title, bool enabled, std::function<void()> handler,
                                 QObject* parent)
    : QAction(title, parent), enabledFlag_(enabled), handler_(std::move(handler)) {
    setEnabled(enabledFlag_);
    // Any change away from the fixed flag is reversed at once.
    connect(this, &QAction::enabledChanged, this, [this](bool now) {
        if (now != enabledFlag_) {
            setEnabled(enabledFlag_);
        }
    });
    connect(this, &QAction::triggered, this, [this] {
        // With an empty handler, choosing the entry does nothing.
        if (handler_) {
            handler_();
        }
    });
}

} // namespace ostrel
