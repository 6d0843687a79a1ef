/*
 * Names a socket in the abstract namespace per user and data folder, and runs a one-line exchange
 * over it. The client writes "activate\n" and waits for "ok\n"; the server checks the peer's user,
 * answers, disconnects and emits activationRequested. Both sides get the name from socketName, so
 * they meet only when given the same data folder. The client blocks under one deadline shared by
 * all its waits, while the server works from Qt signals.
 */
#include "Runtime/InstanceActivation.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QLocalServer>
#include <QLocalSocket>
#include <sys/socket.h>
#include <unistd.h>

namespace ostrel {
namespace {

constexpr char requestLine[] = "activate\n";
constexpr char answerLine[] = "ok\n";
// A peer that sends more than this many bytes without a newline is disconnected.
constexpr qint64 requestLimit = 64;

QString serverName(const std::filesystem::path& dataFolder) {
    return QString::fromStdString(InstanceActivation::socketName(dataFolder));
}

// Asks the kernel for the connected peer's credentials; a failed query counts as another user.
bool fromThisUser(const QLocalSocket& socket) {
    ucred peer{};
    socklen_t size = sizeof peer;
    return ::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer,
                        &size) == 0 &&
           peer.uid == ::geteuid();
}

} // namespace

std::string InstanceActivation::socketName(const std::filesystem::path& dataFolder) {
    std::error_code error;
    // weakly_canonical resolves links in the existing part, so two spellings of one folder hash
    // alike. If it fails, the path is only made absolute and normalised.
    std::filesystem::path folder = std::filesystem::weakly_canonical(dataFolder, error);
    if (error) {
        folder = std::filesystem::absolute(dataFolder).lexically_normal();
    }
    const QByteArray hash = QCryptographicHash::hash(QByteArray::fromStdString(folder.string()),
                                                     QCryptographicHash::Sha256);
    // The first 8 hash bytes as 16 hex digits; for uid 1000 the name starts "BravikOstrel-1000-".
    return "BravikOstrel-" + std::to_string(::geteuid()) + "-" +
           hash.first(8).toHex().toStdString();
}

bool InstanceActivation::request(const std::filesystem::path& dataFolder,
                                 std::chrono::milliseconds limit) {
    // One deadline covers connecting, writing and reading, and each wait gets only what is left of
    // it.
    const QDeadlineTimer deadline(limit);
    QLocalSocket socket;
    socket.setSocketOptions(QLocalSocket::AbstractNamespaceOption);
    socket.connectToServer(serverName(dataFolder));
    if (!socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
        return false;
    }
    socket.write(requestLine);
    if (!socket.waitForBytesWritten(static_cast<int>(deadline.remainingTime()))) {
        return false;
    }
    // Loops until a whole newline-ended line has arrived, since the answer may come in pieces; an
    // expired deadline or a failed wait gives false.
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
    const QString name = serverName(dataFolder);
    server_->setSocketOptions(QLocalServer::AbstractNamespaceOption);
    // On failure the reason is kept in error_ and no connection handler is hooked up.
    if (!server_->listen(name)) {
        error_ = "Cannot listen on the socket " + name.toStdString() + ": " +
                 server_->errorString().toStdString();
        return;
    }
    connect(server_, &QLocalServer::newConnection, this, &InstanceActivationServer::answer);
}

bool InstanceActivationServer::isListening() const {
    return server_->isListening();
}

void InstanceActivationServer::answer() {
    // Takes every pending connection, since one signal may stand for several.
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        if (!fromThisUser(*socket)) {
            // abort drops the connection at once, without sending anything.
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // Each accepted socket deletes itself once disconnected.
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                // Without a whole line it waits for more data, but gives up once more than 64
                // bytes have come without a newline.
                if (socket->bytesAvailable() > requestLimit) {
                    socket->disconnectFromServer(); // not a request
                }
                return;
            }
            const bool asked = socket->readLine() == requestLine;
            if (asked) {
                socket->write(answerLine);
                // flush pushes the answer out before the disconnect.
                socket->flush();
            }
            socket->disconnectFromServer();
            // Emitted only for a valid request, after the reply and disconnect, so the client's
            // wait is over whatever the handlers do.
            if (asked) {
                emit activationRequested();
            }
        });
    }
}

} // namespace ostrel
