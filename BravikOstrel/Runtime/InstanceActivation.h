#pragma once

#include <QObject>
#include <chrono>
#include <filesystem>
#include <string>

class QLocalServer;

namespace ostrel {

// How a second start brings the running instance forward: the instance that holds the
// instance lock listens on a local socket in the data folder (so per user and per data
// folder), and a second start asks it there to raise its window.
namespace InstanceActivation {

inline constexpr const char* socketName = "BravikOstrel.socket";

// Asks the instance that listens in the data folder to come forward; whether it answered
// within `limit`. Blocking, any thread.
bool request(const std::filesystem::path& dataFolder, std::chrono::milliseconds limit);

} // namespace InstanceActivation

// The running instance's side: listens while it lives and emits `activationRequested` for
// every request. Make it only while holding the instance lock: a socket file left by an
// instance that ended is removed first. GUI thread.
class InstanceActivationServer : public QObject {
    Q_OBJECT

public:
    explicit InstanceActivationServer(const std::filesystem::path& dataFolder,
                                      QObject* parent = nullptr);

    bool isListening() const;
    // Why it does not listen, when it does not.
    const std::string& error() const { return error_; }

signals:
    void activationRequested();

private:
    void answer();

    QLocalServer* server_;
    std::string error_;
};

} // namespace ostrel
