#include "services/AvatarDownloader.h"

#include "services/AvatarPaths.h"
#include "pages/SafeText.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>

#include <memory>

namespace {

const int POLL_MS = 20;

enum class Answer {
    Body,            // a 2xx answer, its body read whole
    Refused,         // an answer, but not one to use (not 2xx, a redirect, a body too large)
    NetworkFailure,  // no answer at all
    Stopped,
};

struct Reply {
    Answer answer = Answer::NetworkFailure;
    QByteArray body;
};

struct DeleteReply {
    void operator()(QNetworkReply* reply) const { delete reply; }
};

Reply fetch(QNetworkAccessManager& network, const QUrl& url, const AvatarOptions& options,
            const std::atomic<bool>& stop) {
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(static_cast<int>(options.timeout.count()));
    std::unique_ptr<QNetworkReply, DeleteReply> reply(network.get(request));

    Reply out;
    bool tooLarge = false;
    bool stopped = false;
    QEventLoop loop;
    QNetworkReply* r = reply.get();
    QObject::connect(r, &QNetworkReply::readyRead, r, [&] {
        out.body += r->read(options.maxBytes + 1 - out.body.size());
        if (out.body.size() > options.maxBytes || r->header(QNetworkRequest::ContentLengthHeader).toLongLong() >
                                                      options.maxBytes) {
            tooLarge = true;
            r->abort();
        }
    });
    QObject::connect(r, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // The stop flag and the overall deadline, looked at every few milliseconds.
    QElapsedTimer clock;
    clock.start();
    const qint64 deadline = 3 * static_cast<qint64>(options.timeout.count());
    QTimer poll;
    poll.setInterval(POLL_MS);
    QObject::connect(&poll, &QTimer::timeout, r, [&] {
        if (stop.load()) {
            stopped = true;
            r->abort();
        } else if (clock.elapsed() > deadline) {
            r->abort();
        }
    });
    poll.start();
    if (!r->isFinished()) loop.exec();
    poll.stop();

    if (stopped) {
        out.answer = Answer::Stopped;
        return out;
    }
    const QVariant status = r->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid()) {
        out.answer = Answer::NetworkFailure;
        return out;
    }
    const int code = status.toInt();
    if (tooLarge || r->error() != QNetworkReply::NoError || code < 200 || code > 299) {
        out.answer = Answer::Refused;
        return out;
    }
    out.body += r->read(options.maxBytes + 1 - out.body.size());
    out.answer = out.body.size() > options.maxBytes ? Answer::Refused : Answer::Body;
    return out;
}

// The picture in `body`, null when it is none or larger than allowed.
QImage decode(const QByteArray& body, qint64 maxPixels) {
    QBuffer buffer;
    buffer.setData(body);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && static_cast<qint64>(size.width()) * size.height() > maxPixels) return QImage();
    QImage image = reader.read();
    if (!image.isNull() && static_cast<qint64>(image.width()) * image.height() > maxPixels) return QImage();
    return image;
}

bool save(const QImage& image, const QString& file) {
    QDir().mkpath(QFileInfo(file).absolutePath());
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return false;
    if (!image.save(&out, "PNG")) {
        out.cancelWriting();
        return false;
    }
    return out.commit();
}

} // namespace

bool AvatarDownloader::isFetchable(const QString& url) {
    const QString trimmed = SafeText::httpUrl(url);
    if (trimmed.isEmpty()) return false;
    const QUrl parsed(trimmed, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    return parsed.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !parsed.host().isEmpty();
}

std::vector<AvatarJob> AvatarDownloader::accountJobs(const std::map<QString, WchatAccountInfo>& accounts,
                                                     const QString& headDir) {
    std::vector<AvatarJob> jobs;
    for (const auto& account : accounts) {
        AvatarJob job;
        job.url = account.second.headImageUrl;
        job.file = AvatarPaths::accountAvatar(headDir, account.second.userName);
        job.removeWhenNotAPicture = true;
        jobs.push_back(job);
    }
    return jobs;
}

std::vector<AvatarJob> AvatarDownloader::friendJobs(const std::vector<WchatFriendRow>& friends,
                                                    const QString& headDir, const QString& accountFolder) {
    std::vector<AvatarJob> jobs;
    jobs.reserve(friends.size());
    for (const WchatFriendRow& row : friends) {
        AvatarJob job;
        job.url = QString::fromUtf8(row.headImgUrl.data(), static_cast<int>(row.headImgUrl.size()));
        job.file = AvatarPaths::friendAvatar(headDir, accountFolder, row.rcFriendId);
        job.id = row.rcFriendId;
        jobs.push_back(job);
    }
    return jobs;
}

AvatarRunSummary AvatarDownloader::run(const std::vector<AvatarJob>& jobs, const AvatarOptions& options,
                                       const std::atomic<bool>& stop, const Batch& batch) {
    AvatarRunSummary summary;
    std::vector<int32_t> ids;
    int failuresInARow = 0;
    {
        // A worker thread gets its event dispatcher before the network manager needs one.
        QEventLoop dispatcher;
        QNetworkAccessManager network;
        for (const AvatarJob& job : jobs) {
            if (stop.load()) {
                summary.stopped = true;
                break;
            }
            if (job.file.isEmpty() || !isFetchable(job.url)) {
                ++summary.skipped;
                continue;
            }
            const Reply reply = fetch(network, QUrl(SafeText::httpUrl(job.url)), options, stop);
            if (reply.answer == Answer::Stopped) {
                summary.stopped = true;
                break;
            }
            if (reply.answer == Answer::NetworkFailure) {
                ++summary.failed;
                if (++failuresInARow >= options.maxNetworkFailures) {
                    summary.gaveUp = true;
                    qDebug().noquote() << "Avatars: giving up after" << failuresInARow << "requests without an answer";
                    break;
                }
                continue;
            }
            failuresInARow = 0;
            if (reply.answer != Answer::Body) {
                ++summary.failed;
                continue;
            }
            const QImage image = decode(reply.body, options.maxPixels);
            if (image.isNull()) {
                ++summary.failed;
                if (job.removeWhenNotAPicture) QFile::remove(job.file);
                continue;
            }
            if (!save(image, job.file)) {
                ++summary.failed;
                continue;
            }
            ++summary.saved;
            ids.push_back(job.id);
            if (batch && ids.size() >= options.batchSize) {
                batch(ids);
                ids.clear();
            }
        }
    }
    // What the network manager left for deletion on this thread, whose loop runs no more.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    if (batch) batch(ids);
    return summary;
}
