#pragma once
// The headless scan tool run on a backup folder with two threads, as the tests that damage a
// backup run it: its exit code (-1 when it did not end normally within five minutes), its JSON
// and what it wrote to its error stream. The test's target defines TESVOLO_SCAN_TOOL.

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>

#include <string>

struct ScanToolRun {
    int exitCode = -1;
    QJsonObject json;
    std::string errors;

    static ScanToolRun of(const std::string& folder) {
        QProcess tool;
        tool.start(QStringLiteral(TESVOLO_SCAN_TOOL), {QString::fromStdString(folder), "--threads", "2"});
        ScanToolRun run;
        if (!tool.waitForFinished(300000) || tool.exitStatus() != QProcess::NormalExit) return run;
        run.exitCode = tool.exitCode();
        run.json = QJsonDocument::fromJson(tool.readAllStandardOutput()).object();
        run.errors = tool.readAllStandardError().toStdString();
        return run;
    }
};
