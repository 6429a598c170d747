#pragma once
// One HTTP request of the program with its redirects: the statistics report, the update query,
// the installer and the driver package downloads.
//
// The transfer owns its network access manager and lives on the thread that creates it. Either
// start() it and wait for finished() (GUI thread), or runBlocking() on a worker, which waits in
// a local event loop of its own and gives up as soon as the owner's stop flag is set.
//
// Bounds: every request stalls at most timeoutMs; at most maxRedirects redirects (301, 302,
// 303, 307, 308) are followed, each only to an http or https address; the body may not pass
// maxBytes. A body kept in memory is the reply's; a body saved to a file is streamed into it
// and replaces the file only when the whole transfer succeeded.

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <atomic>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSaveFile;

class HttpTransfer : public QObject {
    Q_OBJECT
public:
    struct Request {
        QUrl url;
        QByteArray method = "GET"; // "GET" or "POST"
        QByteArray body;           // sent with a POST
        QList<QPair<QByteArray, QByteArray>> headers;
        int maxRedirects = 0;            // 0: a redirect reply is the final reply
        int timeoutMs = 30000;           // longest time one request may go without data
        qint64 maxBytes = 1 << 20;       // longest body accepted
        QString saveTo;                  // empty: keep the body in memory
    };

    enum class Outcome {
        Pending,
        Succeeded, // the final reply arrived without a network or HTTP error
        Failed,    // network or HTTP error, bad address or redirect, too large, cannot write, stopped
    };

    explicit HttpTransfer(Request request, QObject* parent = nullptr);
    ~HttpTransfer() override;

    // Sends the request; finished() follows, also when the address is not usable.
    void start();
    // Ends the transfer now with Outcome::Failed (nothing is saved).
    void abort();
    // start() and wait on this thread until finished, or until *stop becomes true.
    Outcome runBlocking(const std::atomic<bool>* stop = nullptr);

    Outcome outcome() const { return result; }
    bool succeeded() const { return result == Outcome::Succeeded; }
    int httpStatus() const { return status; } // of the final reply; 0 when none
    QString errorText() const { return error; }
    QByteArray body() const { return kept; }  // the body kept in memory
    int redirectsFollowed() const { return redirects; }
    // Whether the transfer failed because the target file could not be written.
    bool writeFailed() const { return cannotWrite; }

signals:
    // Bytes received and expected (-1 when unknown) of the current request; each request,
    // every redirect included, counts from 0.
    void progress(qint64 received, qint64 total);
    // The transfer has ended; last is its final reply (null when none was sent), valid only
    // during the emission.
    void finished(QNetworkReply* last);

private:
    void send(const QUrl& url, bool first);
    void readAvailable();
    void replyFinished();
    void finish(Outcome outcome, const QString& why);
    bool isRedirect() const;

    Request request;
    std::unique_ptr<QNetworkAccessManager> network;
    QNetworkReply* reply = nullptr;
    std::unique_ptr<QSaveFile> file;
    QByteArray kept;
    qint64 received = 0;
    int redirects = 0;
    int status = 0;
    bool cannotWrite = false;
    bool finishing = false;
    Outcome result = Outcome::Pending;
    QString error;
};
