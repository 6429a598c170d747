#include "device/DriverInstaller.h"

#include "services/HelperProcess.h"
#include "services/HttpTransfer.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <chrono>
#include <thread>

namespace {

const char* const packageNames[] = {"AppleApplicationSupport.zip", "AppleMobileDeviceSupport.zip"};

// Sleeps ms milliseconds in short steps; false when stop was set meanwhile.
bool pause(int ms, const std::atomic<bool>& stop) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!stop.load()) {
        const auto left = end - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return true;
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(20)));
    }
    return false;
}

bool isPlainName(const QString& name) {
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

} // namespace

std::vector<QString> DriverInstaller::packageUrls(const QString& downloadBase, const QString& systemVersion, bool is64) {
    if (downloadBase.isEmpty()) return {};
    QString address = downloadBase.endsWith(QLatin1Char('/')) ? downloadBase.left(downloadBase.size() - 1) : downloadBase;
    address += QStringLiteral("/software/Tesvolo/itunes/") + systemVersion +
               (is64 ? QStringLiteral("/64") : QStringLiteral("/32"));
    std::vector<QString> urls;
    for (const char* name : packageNames) urls.push_back(address + QLatin1Char('/') + QLatin1String(name));
    return urls;
}

QString DriverInstaller::packageFileName(const QString& url) {
    return url.mid(url.lastIndexOf(QLatin1Char('/')) + 1);
}

QString DriverInstaller::installerPackageName(const QString& archiveName) {
    if (!archiveName.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive)) return archiveName;
    return archiveName.left(archiveName.size() - 4) + QStringLiteral(".msi");
}

QString DriverInstaller::driverDir() const {
    return settings.workingDir + QStringLiteral("/driver");
}

void DriverInstaller::run(const std::vector<QString>& urls, const Events& events, const std::atomic<bool>& stop) const {
    // Without a download address there is nothing to fetch: the same end as a failed download.
    if (urls.empty()) {
        qDebug() << "driver: no download address configured";
        if (events.installError) events.installError();
        return;
    }
    if (!download(urls, events, stop) || stop.load()) return;
    unpack(urls, stop);
    if (stop.load()) return;
    if (events.installStarted) events.installStarted();
    install(urls, stop);
    waitForService(events, stop);
}

bool DriverInstaller::download(const std::vector<QString>& urls, const Events& events, const std::atomic<bool>& stop) const {
    for (const QString& url : urls) {
        qDebug() << url;
        const QString name = packageFileName(url);
        QDir(settings.workingDir).mkdir(QStringLiteral("driver"));
        HttpTransfer::Request request;
        request.url = QUrl(url);
        request.maxRedirects = 10;
        request.timeoutMs = settings.downloadTimeoutMs;
        request.maxBytes = settings.maxPackageBytes;
        request.saveTo = isPlainName(name) ? driverDir() + QLatin1Char('/') + name : QString();
        if (request.saveTo.isEmpty()) continue;
        HttpTransfer transfer(request);
        if (events.progress)
            QObject::connect(&transfer, &HttpTransfer::progress,
                             [&events](qint64 received, qint64 total) { events.progress(received, total); });
        transfer.runBlocking(&stop);
        if (stop.load()) return false;
        if (transfer.succeeded()) continue;
        qDebug() << "driver download:" << transfer.errorText();
        // A package that cannot be written is left out without a word; the run goes on.
        if (transfer.writeFailed()) continue;
        if (events.installError) events.installError();
        return false;
    }
    return true;
}

void DriverInstaller::unpack(const std::vector<QString>& urls, const std::atomic<bool>& stop) const {
    for (const QString& url : urls) {
        const QString archive = driverDir() + QLatin1Char('/') + packageFileName(url);
        HelperCall call;
        call.program = settings.archiver;
        call.arguments = QStringList{QStringLiteral("x"), QStringLiteral("-y"), archive, QString(QStringLiteral("-o") + driverDir())};
        call.timeoutMs = settings.unpackTimeoutMs;
        call.stop = &stop;
        qDebug() << call.program << call.arguments;
        const HelperResult result = HelperProcess::run(call);
        if (!result.succeeded()) qDebug() << "driver unpack:" << QString::fromStdString(result.describe());
        if (stop.load()) return;
    }
}

void DriverInstaller::install(const std::vector<QString>& urls, const std::atomic<bool>& stop) const {
    for (const QString& url : urls) {
        const QString package = driverDir() + QLatin1Char('/') + installerPackageName(packageFileName(url));
        qDebug() << package;
        if (!signature.verify(package, &stop)) continue; // a package that does not verify is not installed
        if (stop.load()) return;
        if (settings.installer.isEmpty()) {
            qDebug() << "driver: no package installer configured";
            continue;
        }
        HelperCall call;
        call.program = settings.installer;
        call.arguments = QStringList{QStringLiteral("/i"), package, QStringLiteral("/passive")};
        call.timeoutMs = settings.installTimeoutMs;
        call.stop = &stop;
        const HelperResult result = HelperProcess::run(call);
        if (!result.succeeded()) qDebug() << "driver install:" << QString::fromStdString(result.describe());
        if (stop.load()) return;
    }
}

void DriverInstaller::waitForService(const Events& events, const std::atomic<bool>& stop) const {
    while (!stop.load()) {
        const AppleServiceControl::Status status = service.query(&stop);
        if (stop.load()) return;
        // A manager that cannot be asked ends the wait without a word.
        if (!status.managerAvailable) return;
        if (status.exists) {
            qDebug() << "driverDialog_ ----dada----ok";
            if (events.installFinished) events.installFinished();
            return;
        }
        if (!pause(settings.pollIntervalMs, stop)) return;
    }
}
