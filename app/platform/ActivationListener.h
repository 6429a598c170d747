#pragma once
// The running instance's end of the activation socket: a later start writes the activation
// token; each connection that brings exactly that token from this user runs the handler.

#include <QObject>

#include <functional>

class QLocalServer;
class QLocalSocket;

class ActivationListener : public QObject {
    Q_OBJECT
public:
    explicit ActivationListener(std::function<void()> onActivate, QObject* parent = nullptr);

    // Listens at path (a file in the user's private runtime folder), replacing a socket file
    // that an ended instance left there: only the lock holder calls this. False when the path is
    // empty or the socket cannot be made; the program then runs without activation.
    bool listen(const QString& path);

private:
    void accept();
    void readToken(QLocalSocket* socket);

    std::function<void()> onActivate;
    QLocalServer* server = nullptr;
};
