#pragma once
// The start report to the maker's statistics service and the question to its update service.
// Once per program start a worker reports the product, version, setup name and machine
// identifier, then asks whether an installer is offered; the service decides, the program
// compares no versions. Every failure is silent (the debug log only).
//
// Requests go to serviceBase + "/tj/ver1/" (POST of a five-field form) and serviceBase +
// "/update/ver2/Tesvolo/<version>/<machine id>/<setup name>" (GET). An empty serviceBase makes
// no request at all.

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

class CodeSignature;

class UpdateService {
public:
    struct Settings {
        QString serviceBase;       // scheme and host, e.g. "http://127.0.0.1:8080"; empty: none
        QString workingDir;        // where "Set.ini" is looked for
        QString configuredVersion; // the configuration's build version text (may be empty)
        QString machineId;
        int timeoutMs = 30000;     // longest stall of each request
    };

    // What the update reply asks of the program.
    struct Answer {
        bool announce = false; // the reply was valid JSON: the installer download is to be asked for
        QString installerUrl;  // the offered installer ("url"), empty when none
        QString newVersion;    // for the debug log only
    };

    // The parts of the requests, as the services expect them.
    static QString versionText(const QString& configuredVersion);
    // The second line of "Set.ini" read as GBK ("" when the file has fewer lines);
    // "SetupName=Tesvolo.exe" when the file is missing or unreadable.
    static QString readSetupLine(const QString& setIniPath);
    // The setup line without its first ten characters ("SetupName="), as UTF-8, percent-encoded;
    // a line shorter than ten characters is encoded whole.
    static QByteArray encodedSetupName(const QString& setupLine);
    static QByteArray statisticsBody(const QString& version, const QByteArray& setupName, const QString& machineId);
    static QString updatePath(const QString& version, const QString& machineId, const QByteArray& setupName);
    static Answer parseAnswer(const QByteArray& reply);

    // Starts the downloaded installer once the user agreed, only when its signature verifies:
    // made executable for its owner, then started on its own with no arguments (the path as
    // one program name, blanks and all). True when it started. launch replaces the start (tests).
    static bool startInstaller(const QString& path, const CodeSignature& signature,
                               const std::function<bool(const QString& path)>& launch = {});

    explicit UpdateService(Settings settings) : settings(std::move(settings)) {}

    // Sends the report, then the query, on the calling thread (any thread; the requests wait
    // in local event loops). Returns early, announcing nothing, once stop is set.
    Answer reportAndCheck(const std::atomic<bool>& stop) const;

private:
    Settings settings;
};
