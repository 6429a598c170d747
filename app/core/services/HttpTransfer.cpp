#include "services/HttpTransfer.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>

namespace {

constexpr qint64 readAhead = 1 << 20;

bool isWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

} // namespace

HttpTransfer::HttpTransfer(Request request, QObject* parent)
    : QObject(parent), request(std::move(request)), network(std::make_unique<QNetworkAccessManager>()) {}

HttpTransfer::~HttpTransfer() {
    finishing = true;
    if (reply) {
        reply->disconnect(this);
        reply->abort();
    }
    file.reset(); // an uncommitted file leaves the target as it was
}

void HttpTransfer::start() {
    if (result != Outcome::Pending || reply || finishing) return;
    send(request.url, true);
}

void HttpTransfer::abort() {
    if (result == Outcome::Pending) finish(Outcome::Failed, QStringLiteral("stopped"));
}

HttpTransfer::Outcome HttpTransfer::runBlocking(const std::atomic<bool>* stop) {
    if (stop && stop->load()) {
        abort();
        return result;
    }
    QEventLoop loop;
    connect(this, &HttpTransfer::finished, &loop, &QEventLoop::quit);
    QTimer watch;
    if (stop) {
        watch.setInterval(20);
        connect(&watch, &QTimer::timeout, this, [this, stop] {
            if (stop->load()) abort();
        });
        watch.start();
    }
    start();
    if (result == Outcome::Pending) loop.exec();
    return result;
}

bool HttpTransfer::isRedirect() const {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

void HttpTransfer::send(const QUrl& url, bool first) {
    if (!isWebAddress(url)) {
        finish(Outcome::Failed, QStringLiteral("not an http or https address: ") + url.toString());
        return;
    }
    QNetworkRequest next(url);
    next.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    next.setTransferTimeout(request.timeoutMs);
    for (const auto& header : request.headers) next.setRawHeader(header.first, header.second);
    status = 0;
    received = 0;
    reply = first && request.method == "POST" ? network->post(next, request.body) : network->get(next);
    // Qt reads ahead without limit while this thread writes; a bounded buffer makes it wait, so a
    // large download passes through a megabyte of memory instead of piling up.
    reply->setReadBufferSize(readAhead);
    connect(reply, &QNetworkReply::readyRead, this, &HttpTransfer::readAvailable);
    connect(reply, &QNetworkReply::downloadProgress, this, &HttpTransfer::progress);
    connect(reply, &QNetworkReply::finished, this, &HttpTransfer::replyFinished);
}

void HttpTransfer::readAvailable() {
    if (!reply || finishing) return;
    status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QByteArray data = reply->readAll();
    // A redirect's or an error's own page is not the body asked for.
    if ((isRedirect() && request.maxRedirects > 0) || status >= 400) return;
    received += data.size();
    if (received > request.maxBytes) {
        finish(Outcome::Failed, QStringLiteral("the body passes %1 bytes").arg(request.maxBytes));
        return;
    }
    if (request.saveTo.isEmpty()) {
        kept.append(data);
        return;
    }
    if (!file) {
        file = std::make_unique<QSaveFile>(request.saveTo);
        if (!file->open(QIODevice::WriteOnly)) {
            cannotWrite = true;
            finish(Outcome::Failed, QStringLiteral("cannot write ") + request.saveTo);
            return;
        }
    }
    if (file->write(data) != data.size()) {
        cannotWrite = true;
        finish(Outcome::Failed, QStringLiteral("cannot write ") + request.saveTo);
    }
}

void HttpTransfer::replyFinished() {
    if (!reply || finishing) return;
    readAvailable();
    if (finishing) return;
    status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (isRedirect() && request.maxRedirects > 0 && reply->error() == QNetworkReply::NoError) {
        if (redirects >= request.maxRedirects) {
            finish(Outcome::Failed, QStringLiteral("more than %1 redirects").arg(request.maxRedirects));
            return;
        }
        const QByteArray location = reply->rawHeader("Location");
        const QUrl target = reply->url().resolved(QUrl(QString::fromUtf8(location)));
        if (location.isEmpty() || !isWebAddress(target)) {
            finish(Outcome::Failed, QStringLiteral("redirect to an unusable address: ") + QString::fromUtf8(location));
            return;
        }
        ++redirects;
        reply->disconnect(this);
        reply->deleteLater();
        reply = nullptr;
        kept.clear();
        file.reset();
        send(target, false);
        return;
    }
    if (reply->error() != QNetworkReply::NoError) {
        finish(Outcome::Failed, reply->errorString());
        return;
    }
    if (!request.saveTo.isEmpty()) {
        if (!file) { // an empty body still makes the file
            file = std::make_unique<QSaveFile>(request.saveTo);
            if (!file->open(QIODevice::WriteOnly)) {
                cannotWrite = true;
                finish(Outcome::Failed, QStringLiteral("cannot write ") + request.saveTo);
                return;
            }
        }
        if (!file->commit()) {
            cannotWrite = true;
            finish(Outcome::Failed, QStringLiteral("cannot write ") + request.saveTo);
            return;
        }
        file.reset();
    }
    finish(Outcome::Succeeded, QString());
}

void HttpTransfer::finish(Outcome outcome, const QString& why) {
    if (finishing) return;
    finishing = true;
    result = outcome;
    error = why;
    file.reset(); // not committed: the target stays as it was
    QNetworkReply* last = reply;
    reply = nullptr;
    if (last) {
        last->disconnect(this);
        if (last->isRunning()) last->abort();
    }
    emit finished(last);
    if (last) last->deleteLater();
}
