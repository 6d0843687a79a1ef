#include "Runtime/InstanceActivation.h"

#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>

namespace ostrel {
namespace {

constexpr char requestLine[] = "activate\n";
constexpr char answerLine[] = "ok\n";
constexpr qint64 requestLimit = 64;

QString socketPath(const std::filesystem::path& dataFolder) {
    return QString::fromStdString((dataFolder / InstanceActivation::socketName).string());
}

} // namespace

bool InstanceActivation::request(const std::filesystem::path& dataFolder,
                                 std::chrono::milliseconds limit) {
    const QDeadlineTimer deadline(limit);
    QLocalSocket socket;
    socket.connectToServer(socketPath(dataFolder));
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
        return false;
    }
    socket.write(requestLine);
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
        return false;
    }
    while (!socket.canReadLine()) {
        if (deadline.hasExpired() ||
            !socket.waitForReadyRead(static_cast<int>(deadline.remainingTime()))) {
            return false;
        }
    }
    return socket.readLine() == answerLine;
}

InstanceActivationServer::InstanceActivationServer(const std::filesystem::path& dataFolder,
                                                   QObject* parent)
    : QObject(parent), server_(new QLocalServer(this)) {
    const QString path = socketPath(dataFolder);
    // Only the lock's holder gets here, so a socket file can only be one left behind.
    QLocalServer::removeServer(path);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(path)) {
        error_ =
            "Cannot listen on " + path.toStdString() + ": " + server_->errorString().toStdString();
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, &InstanceActivationServer::answer);
}

bool InstanceActivationServer::isListening() const {
    return server_->isListening();
}

void InstanceActivationServer::answer() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > requestLimit) {
                    socket->disconnectFromServer(); // not a request
                }
                return;
            }
            const bool asked = socket->readLine() == requestLine;
            if (asked) {
                socket->write(answerLine);
                socket->flush();
            }
            socket->disconnectFromServer();
            if (asked) {
                emit activationRequested();
            }
        });
    }
}

} // namespace ostrel
