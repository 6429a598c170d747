#include "services/UpdateService.h"

#include "CodeSignature.h"
#include "services/HttpTransfer.h"

#include <QDebug>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTextCodec>
#include <QTextStream>
#include <QUrl>

namespace {

const char* const formType = "application/x-www-form-urlencoded";
// The update answer is a small JSON object; anything longer is not one.
constexpr qint64 answerLimit = 1 << 20;

QString joinBase(const QString& base, const QString& path) {
    return (base.endsWith(QLatin1Char('/')) ? base.left(base.size() - 1) : base) + path;
}

} // namespace

QString UpdateService::versionText(const QString& configuredVersion) {
    return configuredVersion.isEmpty() ? QStringLiteral("2.0.2.1") : configuredVersion;
}

QString UpdateService::readSetupLine(const QString& setIniPath) {
    QFile file(setIniPath);
    if (!file.exists() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) return QStringLiteral("SetupName=Tesvolo.exe");
    QTextStream in(&file);
    in.setCodec(QTextCodec::codecForName("GBK"));
    in.readLine(); // the first line is not used
    return in.readLine();
}

QByteArray UpdateService::encodedSetupName(const QString& setupLine) {
    // right() of a negative count is the whole text, so a short line is sent whole.
    return setupLine.right(setupLine.size() - 10).toUtf8().toPercentEncoding();
}

QByteArray UpdateService::statisticsBody(const QString& version, const QByteArray& setupName, const QString& machineId) {
    return QStringLiteral("%1&%2&%3&%4&%5")
        .arg(QStringLiteral("Softname=Tesvolo"), QStringLiteral("Version=") + version,
             QStringLiteral("SetupName=") + QString::fromLatin1(setupName), QStringLiteral("MachineID=") + machineId,
             QStringLiteral("Action=start"))
        .toUtf8();
}

QString UpdateService::updatePath(const QString& version, const QString& machineId, const QByteArray& setupName) {
    return QStringLiteral("/update/ver2/Tesvolo/") +
           QStringLiteral("%1/%2/%3").arg(version, machineId, QString::fromLatin1(setupName));
}

UpdateService::Answer UpdateService::parseAnswer(const QByteArray& reply) {
    Answer answer;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(reply, &error);
    if (error.error != QJsonParseError::NoError) return answer;
    answer.announce = true;
    if (document.isObject()) {
        const QJsonObject object = document.object();
        if (object.contains(QLatin1String("newVersion"))) answer.newVersion = object.value(QLatin1String("newVersion")).toString();
        if (object.contains(QLatin1String("url"))) answer.installerUrl = object.value(QLatin1String("url")).toString();
        // "infomation" (so spelled) carries a text the program does not show.
    }
    return answer;
}

UpdateService::Answer UpdateService::reportAndCheck(const std::atomic<bool>& stop) const {
    if (settings.serviceBase.isEmpty() || stop.load()) return Answer();

    const QString version = versionText(settings.configuredVersion);
    const QByteArray setupName = encodedSetupName(readSetupLine(settings.workingDir + QStringLiteral("/Set.ini")));
    const QByteArray body = statisticsBody(version, setupName, settings.machineId);
    qDebug() << body;

    HttpTransfer::Request report;
    report.url = QUrl(joinBase(settings.serviceBase, QStringLiteral("/tj/ver1/")));
    report.method = "POST";
    report.body = body;
    report.headers = {{"Content-Type", formType}};
    report.timeoutMs = settings.timeoutMs;
    // The report's outcome does not matter; the query follows in any case.
    HttpTransfer(report).runBlocking(&stop);
    if (stop.load()) return Answer();

    const QString address = joinBase(settings.serviceBase, updatePath(version, settings.machineId, setupName));
    qDebug() << address;
    HttpTransfer::Request query;
    query.url = QUrl(address);
    query.headers = {{"Content-Type", formType}};
    query.timeoutMs = settings.timeoutMs;
    query.maxBytes = answerLimit;
    HttpTransfer asking(query);
    asking.runBlocking(&stop);
    if (stop.load()) return Answer();
    if (!asking.succeeded()) {
        qDebug() << asking.errorText();
        return Answer();
    }
    const Answer answer = parseAnswer(asking.body());
    if (!answer.newVersion.isEmpty()) qDebug() << answer.newVersion;
    return answer;
}

bool UpdateService::startInstaller(const QString& path, const CodeSignature& signature,
                                   const std::function<bool(const QString& path)>& launch) {
    if (!signature.verify(path)) return false; // an installer that does not verify is never run
    if (launch) return launch(path);
    QFile installer(path);
    if (!installer.setPermissions(installer.permissions() | QFileDevice::ExeOwner | QFileDevice::ExeUser)) return false;
    const bool started = QProcess::startDetached(path, QStringList());
    if (!started) qDebug() << "update installer did not start:" << path;
    return started;
}
