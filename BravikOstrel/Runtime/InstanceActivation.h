#pragma once

#include <QObject>
#include <chrono>
#include <filesystem>
#include <string>

class QLocalServer;

namespace ostrel {

// How a second start brings the running instance forward: the instance that holds the
// instance lock listens on a local socket named after the user and the data folder, and a
// second start asks it there to raise its window.
namespace InstanceActivation {

// The socket's name in Linux's abstract namespace, which holds no file: "BravikOstrel-", the
// user's id and a hash of the data folder's canonical path. A path in the data folder would
// pass the 107 bytes a socket's address holds once the folder's path is long.
std::string socketName(const std::filesystem::path& dataFolder);

// Asks the instance that listens for the data folder to come forward; whether it answered
// within `limit`. Blocking, any thread.
bool request(const std::filesystem::path& dataFolder, std::chrono::milliseconds limit);

} // namespace InstanceActivation

// The running instance's side: listens while it lives and emits `activationRequested` for
// every request. It answers only processes of its own user: a name in the abstract namespace has no
// file whose mode would keep others out. Make it only while holding the instance lock. GUI
// thread.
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
