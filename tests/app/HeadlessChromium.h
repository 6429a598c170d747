#pragma once
// One run of headless Chromium for the page tests: kept off the network (this machine refuses
// every connection, and Chromium's background requests would wait on it) and away from every
// other run (a new empty profile of its own), its standard output written to a file, its error
// output kept beside it for the failure message.
//
// The tests that use it hold ctest's RESOURCE_LOCK "chromium" (tests/app/CMakeLists.txt), so one
// Chromium test runs at a time, and they run their pages one after another. A run costs Chromium
// 1.5 (a small page) to 5 (a page with a megabyte message) CPU-seconds; when ctest -j started
// the nine Chromium tests at once, some fourteen Chromiums shared the machine with the sanitized
// tests and its load, and the megabyte pages ran out of time behind the others, though none of
// them was stuck. Alone, a run's time limit counts its own work.

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <string>

class HeadlessChromium {
public:
    // The longest a run may take. A run of the heaviest page (3.3 MB of HTML) took 6 to 7 s on 8
    // cores at a load of 25, and 25 to 30 s on a single core shared with fourteen busy loops; a
    // run that has not ended after twice the worst of these is stuck, and the test fails saying so.
    static constexpr int timeLimitMs = 60000;

    // The installed program, or an empty text when Chromium is not installed.
    static QString program() { return QStandardPaths::findExecutable(QStringLiteral("chromium")); }

    // Starts `chromium` with the common flags, then `arguments`; its standard output goes to
    // `output` (created or truncated).
    HeadlessChromium(const QString& chromium, const QStringList& arguments, const QString& output)
        : errors(output + QStringLiteral(".stderr")) {
        QStringList all = {QStringLiteral("--headless"), QStringLiteral("--no-sandbox"), QStringLiteral("--disable-gpu"),
                           QStringLiteral("--disable-quic"), QStringLiteral("--no-first-run"),
                           QStringLiteral("--disable-background-networking"),
                           QStringLiteral("--disable-component-update"), QStringLiteral("--disable-sync"),
                           QStringLiteral("--user-data-dir=") + profile.path()};
        all << arguments;
        process.setStandardInputFile(QProcess::nullDevice());
        process.setStandardOutputFile(output);
        process.setStandardErrorFile(errors);
        if (profile.isValid()) process.start(chromium, all);
    }

    HeadlessChromium(const HeadlessChromium&) = delete;
    HeadlessChromium& operator=(const HeadlessChromium&) = delete;

    ~HeadlessChromium() {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(5000);
        }
    }

    // Waits for the run to end: true when Chromium exited by itself with code 0. Otherwise
    // failure() says what happened.
    bool finish(int limitMs = timeLimitMs) {
        if (!profile.isValid()) {
            failure = "no profile folder could be made";
            return false;
        }
        if (!process.waitForFinished(limitMs)) {
            if (process.error() == QProcess::FailedToStart) {
                failure = "chromium did not start: " + process.errorString().toStdString();
                return false;
            }
            process.kill();
            process.waitForFinished(5000);
            failure = "chromium had not ended after " + std::to_string(limitMs) + " ms";
        } else if (process.exitStatus() != QProcess::NormalExit) {
            failure = "chromium crashed";
        } else if (process.exitCode() != 0) {
            failure = "chromium exited with code " + std::to_string(process.exitCode());
        } else {
            return true;
        }
        failure += "; its last words: " + lastWords();
        return false;
    }

    // Why the run failed, with the end of Chromium's error output; empty after a good run.
    std::string why() const { return failure; }

    // The end of Chromium's error output (where it says a page failed to load).
    std::string lastWords() const {
        QFile file(errors);
        if (!file.open(QIODevice::ReadOnly)) return "(none)";
        const QByteArray all = file.readAll();
        return all.right(1500).toStdString();
    }

private:
    QTemporaryDir profile;
    QString errors;
    QProcess process;
    std::string failure;
};
