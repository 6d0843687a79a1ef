#pragma once

#include <QAction>
#include <functional>

namespace ostrel {

// A menu entry made with its title, its enabled flag and a handler that it calls once each
// time it is chosen. The flag is fixed at creation: whatever changes the action's enabled
// state later is undone at once, so a disabled entry stays disabled while its menu is open.
class ClosureMenuItem final : public QAction {
    Q_OBJECT

public:
    ClosureMenuItem(const QString& title, bool enabled, std::function<void()> handler,
                    QObject* parent = nullptr);

private:
    const bool enabledFlag_;
    std::function<void()> handler_;
};

} // namespace ostrel
