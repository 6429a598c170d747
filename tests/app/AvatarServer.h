#pragma once
// A small HTTP server on 127.0.0.1 for the avatar tests, answering on a thread of its own by
// the first part of the path:
//
//   /ok/N/...        200 and a 4x4 PNG (its colour from N)
//   /404/...         404
//   /garbage/...     200 and bytes that are no picture
//   /hang/...        takes the request and never answers
//   /redirect/...    302 to /ok/1/132
//   /big/...         200 with a body of 8 MiB
//   /huge/...        200 and a PNG whose header claims 30000 x 30000 pixels
//
// It counts the requests by that first part. Only loopback is ever used.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QEventLoop>
#include <QHostAddress>
#include <QImage>
#include <QMetaObject>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <future>

namespace avatartest {

inline QByteArray png(int colour) {
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(QColor::fromHsv((colour * 37) % 360, 200, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A PNG signature and header for a picture far too large to decode (no pixel data follows).
inline QByteArray hugePngHeader() {
    QByteArray bytes = png(1);
    // Width and height are the first eight bytes of the IHDR chunk's data (offset 16).
    const unsigned char size[8] = {0x00, 0x00, 0x75, 0x30, 0x00, 0x00, 0x75, 0x30};
    for (int i = 0; i < 8; ++i) bytes[16 + i] = static_cast<char>(size[i]);
    return bytes;
}

class AvatarServer {
public:
    AvatarServer() {
        std::promise<quint16> ready;
        std::future<quint16> port = ready.get_future();
        thread.reset(QThread::create([this, &ready] {
            QTcpServer server;
            server.listen(QHostAddress::LocalHost, 0);
            QObject::connect(&server, &QTcpServer::newConnection, &server, [this, &server] {
                while (QTcpSocket* socket = server.nextPendingConnection()) serve(socket);
            });
            ready.set_value(server.serverPort());
            QEventLoop loop;  // ended by quit()
            loop.exec();
        }));
        thread->start();
        portNumber = port.get();
    }
    ~AvatarServer() {
        thread->quit();
        thread->wait();
    }
    AvatarServer(const AvatarServer&) = delete;
    AvatarServer& operator=(const AvatarServer&) = delete;

    QString url(const QString& path) const {
        return QStringLiteral("http://127.0.0.1:%1/%2").arg(portNumber).arg(path);
    }
    // Requests whose path began with "/<kind>/".
    int requests(const std::string& kind) const {
        std::lock_guard<std::mutex> lock(mutex);
        const auto found = counts.find(kind);
        return found == counts.end() ? 0 : found->second;
    }
    int allRequests() const {
        std::lock_guard<std::mutex> lock(mutex);
        int total = 0;
        for (const auto& entry : counts) total += entry.second;
        return total;
    }

private:
    void serve(QTcpSocket* socket) {
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            QByteArray& request = pending[socket];
            request += socket->readAll();
            if (!request.contains("\r\n\r\n")) return;
            const QList<QByteArray> words = request.left(request.indexOf("\r\n")).split(' ');
            pending.erase(socket);
            const QByteArray path = words.size() > 1 ? words[1] : QByteArray();
            const QList<QByteArray> parts = path.split('/');
            const std::string kind = parts.size() > 1 ? parts[1].toStdString() : std::string();
            {
                std::lock_guard<std::mutex> lock(mutex);
                ++counts[kind];
            }
            if (kind == "hang") return;
            if (kind == "ok") {
                answer(socket, "200 OK", png(parts.size() > 2 ? parts[2].toInt() : 0));
            } else if (kind == "garbage") {
                answer(socket, "200 OK", QByteArray("this is no picture at all"));
            } else if (kind == "redirect") {
                answer(socket, "302 Found", QByteArray(), "Location: /ok/1/132\r\n");
            } else if (kind == "big") {
                answer(socket, "200 OK", QByteArray(8 * 1024 * 1024, 'x'));
            } else if (kind == "huge") {
                answer(socket, "200 OK", hugePngHeader());
            } else {
                answer(socket, "404 Not Found", QByteArray("no"));
            }
        });
    }

    static void answer(QTcpSocket* socket, const char* status, const QByteArray& body,
                       const QByteArray& headers = QByteArray()) {
        QByteArray reply = QByteArray("HTTP/1.1 ") + status + "\r\nContent-Length: " + QByteArray::number(body.size()) +
                           "\r\nConnection: close\r\n" + headers + "\r\n" + body;
        socket->write(reply);
        socket->disconnectFromHost();
    }

    std::unique_ptr<QThread> thread;
    quint16 portNumber = 0;
    mutable std::mutex mutex;
    std::map<std::string, int> counts;
    std::map<QTcpSocket*, QByteArray> pending;  // used on the server's thread only
};

} // namespace avatartest
