/*
 * Waits on a local socket and runs one callback when a connection of the same user delivers the
 * expected token. After listen() succeeds, the event loop drives the rest: accept() takes waiting
 * connections and readToken() judges what they sent.
 */
#include "ActivationListener.h"

#include "SingleInstance.h"

#include <QLocalServer>
#include <QLocalSocket>
#include <QTimer>

#include <cstring>

#include <sys/socket.h>
#include <unistd.h>

namespace {

// A connection that has not brought its token by then is dropped.
constexpr int tokenWaitMs = 2000;

// The kernel supplies the peer's credentials, so the client's own data plays no part; a closed
// descriptor or a failed query counts as a stranger.
bool fromThisUser(QLocalSocket* socket) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    const int fd = static_cast<int>(socket->socketDescriptor());
    return fd >= 0 && ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == ::getuid();
}

} // namespace

ActivationListener::ActivationListener(std::function<void()> onActivate, QObject* parent)
    : QObject(parent), onActivate(std::move(onActivate)) {}

bool ActivationListener::listen(const QString& path) {
    if (path.isEmpty()) return false;
    // Accepted sockets are children of the server, so listening again also destroys connections
    // still open.
    delete server;
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    QLocalServer::removeServer(path);
    if (!server->listen(path)) {
        delete server;
        server = nullptr;
        return false;
    }
    connect(server, &QLocalServer::newConnection, this, &ActivationListener::accept);
    return true;
}

void ActivationListener::accept() {
    while (QLocalSocket* socket = server->nextPendingConnection()) {
        if (!fromThisUser(socket)) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readToken(socket); });
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // With the socket as context, the timer dies with it and never touches a deleted object.
        QTimer::singleShot(tokenWaitMs, socket, [socket] { socket->abort(); });
        // Bytes that arrived before readyRead was connected may raise no further signal, so look
        // once now.
        readToken(socket);
    }
}

void ActivationListener::readToken(QLocalSocket* socket) {
    const qint64 length = static_cast<qint64>(std::strlen(SingleInstance::activationToken));
    // A partial token stays buffered until more arrives.
    if (socket->bytesAvailable() < length) return;
    // Exactly the token, nothing more: anything else is dropped without effect.
    const QByteArray data = socket->readAll();
    socket->disconnectFromServer();
    if (data == QByteArray(SingleInstance::activationToken) && onActivate) onActivate();
}
