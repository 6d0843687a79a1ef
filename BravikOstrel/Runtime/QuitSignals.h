#pragma once

#include "Common/FileDescriptor.h"

#include <QObject>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace ostrel {

// SIGTERM, SIGINT and SIGHUP (the desktop session ending, `kill`, Ctrl+C in the terminal that
// started the program, that terminal closing) ask the application to quit as its own "Quit"
// does, so that it ends its work cleanly; a second one of the same kind ends it at once. One
// exists at a time; its end restores the signals' default actions.
class QuitSignals final : public QObject {
    Q_OBJECT

public:
    explicit QuitSignals(std::function<void()> quit, QObject* parent = nullptr);
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

private:
    std::function<void()> quit_;
    FileDescriptor readEnd_;
    FileDescriptor writeEnd_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

} // namespace ostrel
