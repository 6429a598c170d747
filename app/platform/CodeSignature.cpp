/*
 * Checks a file's signature by running osslsigncode against a temporary file of trusted
 * certificates. verify() tests its preconditions first, then asks the tool which options it knows,
 * and finally lets the exit status of the real run decide.
 */
#include "CodeSignature.h"

#include "services/HelperProcess.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include <algorithm>

namespace {

// Newer osslsigncode fetches revocation lists named in certificates unless told not to; the
// check must make no request of its own. Older releases neither fetch nor know the option.
bool knowsIgnoreCdp(const QString& tool, int timeoutMs, const std::atomic<bool>* stop) {
    HelperCall call;
    call.program = tool;
    call.arguments = QStringList{QStringLiteral("--help")};
    call.timeoutMs = timeoutMs;
    call.stop = stop;
    const HelperResult result = HelperProcess::run(call);
    // Only the help text counts, not the exit status, since a tool may print its help and still
    // report failure.
    return result.output.find("-ignore-cdp") != std::string::npos;
}

} // namespace

bool CodeSignature::verify(const QString& file, const std::atomic<bool>* stop) const {
    // Each refusal goes through here, so that the log tells the reasons apart while the caller
    // sees just false.
    const auto refuse = [&](const QString& why) {
        qDebug() << "signature of" << file << "not accepted:" << why;
        return false;
    };
    if (settings.trustedPem.isEmpty()) return refuse(QStringLiteral("no trusted signers configured"));
    const QFileInfo info(file);
    if (!info.isFile()) return refuse(QStringLiteral("no such file"));
    const QString tool = settings.tool.isEmpty() ? HelperProcess::locate(QStringLiteral("osslsigncode"), QString())
                                                 : settings.tool;
    if (tool.isEmpty()) return refuse(QStringLiteral("osslsigncode not found"));

    // The file is removed when this object goes out of scope, so it must live until the tool has
    // finished.
    QTemporaryFile trust(QDir::tempPath() + QStringLiteral("/tesvolo-trust-XXXXXX.pem"));
    // The tool opens the file by name in another process, so buffered bytes must be flushed first;
    // a short write also refuses.
    if (!trust.open() || trust.write(settings.trustedPem) != settings.trustedPem.size() || !trust.flush())
        return refuse(QStringLiteral("cannot write the trusted signers"));

    HelperCall call;
    call.program = tool;
    call.arguments = QStringList{QStringLiteral("verify"), QStringLiteral("-in"), info.absoluteFilePath(), QStringLiteral("-CAfile"),
                      trust.fileName()};
    // The probe gets at most 10 seconds of its own: a setting of 60000 ms gives it 10000, one of
    // 5000 gives 5000. That time comes on top of the check's.
    if (knowsIgnoreCdp(tool, std::min(settings.timeoutMs, 10000), stop)) call.arguments << QStringLiteral("-ignore-cdp");
    if (!settings.signerHash.isEmpty()) call.arguments << QStringLiteral("-require-leaf-hash") << settings.signerHash;
    call.timeoutMs = settings.timeoutMs;
    call.stop = stop;
    const HelperResult result = HelperProcess::run(call);
    if (!result.succeeded()) return refuse(QString::fromStdString(result.describe()));
    return true;
}
