// The program's main job from end to end, as a person does it: the real binary on a private X
// server, started in a run folder that holds a sample backup written by mkbackup; a click on the
// backup mode, the backup picked in the list, a click on the start button, the progress page,
// the result page. The category counts are those of the headless scan tool on the same backup,
// and the backup is byte for byte what mkbackup wrote.
#include "XvfbSession.h"

#include "BackupFixture.h"
#include "FileBytes.h"
#include "ScanCategories.h"
#include "TestKit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QThread>

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>
#include <sstream>

#include <sys/stat.h>
#include <sys/wait.h>

namespace {

const QString shippedTitle = QStringLiteral("Tesvolo iPhone数据恢复 ");

// Runs a tool to its end; its standard output, or the test fails.
QByteArray runTool(const QString& program, const QStringList& arguments, const QString& workingDir) {
    QProcess tool;
    tool.setWorkingDirectory(workingDir);
    tool.setProcessChannelMode(QProcess::SeparateChannels);
    tool.start(program, arguments);
    const bool ended = tool.waitForFinished(180000);
    EXPECT_TRUE(ended) << program.toStdString();
    EXPECT_EQ(tool.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(tool.exitCode(), 0) << program.toStdString() << ": " << tool.readAllStandardError().toStdString();
    return tool.readAllStandardOutput();
}

// The category item texts the program logged ("Category: 短信（12）").
std::set<QString> loggedCategories(const std::string& output) {
    std::set<QString> texts;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string::size_type at = line.find("Category: ");
        if (at != std::string::npos) texts.insert(QString::fromStdString(line.substr(at + 10)).trimmed());
    }
    return texts;
}

class BackupScanUnderXvfb : public ::testing::Test {
protected:
    void SetUp() override {
        if (!xvfb.available()) GTEST_SKIP() << "Xvfb is not installed or did not start: the program's X tests are skipped";
        root = QString::fromStdString(dir.path());
        runtime = xtest::makeRuntimeFolder(root);
    }

    void keepScreenshot(const QImage& shot, const char* name) {
        const QByteArray out = qgetenv("TESVOLO_TEST_OUTPUT");
        if (out.isEmpty()) return;
        QDir().mkpath(QString::fromLocal8Bit(out));
        shot.save(QString::fromLocal8Bit(out) + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    }

    bool waitForOutput(const xtest::ProgramRun& program, const std::string& text, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < timeoutMs) {
            if (program.output().find(text) != std::string::npos) return true;
            QThread::msleep(50);
        }
        return false;
    }

    xtest::XvfbSession xvfb;
    testkit::TempDir dir;
    QString root;
    QString runtime;
};

TEST_F(BackupScanUnderXvfb, FromTheBackupListThroughAScanToTheResultPage) {
    const QString run = xtest::makeRunFolder(root, true);
    const QString backup = run + QStringLiteral("/SampleBackup");
    runTool(QStringLiteral(MKBACKUP_TOOL), {backup}, root);
    ASSERT_TRUE(QFileInfo(backup + QStringLiteral("/Info.plist")).isFile());
    const auto before = testkit::treeDigest(backup.toStdString());

    // What the scan finds, told by the headless tool (run elsewhere: it leaves nothing behind).
    const QString scanDir = root + QStringLiteral("/headless");
    QDir().mkpath(scanDir);
    const QJsonObject counts = QJsonDocument::fromJson(runTool(QStringLiteral(SCAN_TOOL), {backup}, scanDir))
                                   .object()
                                   .value(QStringLiteral("counts"))
                                   .toObject();
    const std::map<ScanCategory, const char*> keys = {
        {ScanCategory::Contacts, "contacts"}, {ScanCategory::Sms, "sms"},
        {ScanCategory::Wchat, "wechat"},      {ScanCategory::Mqq, "qq"},
        {ScanCategory::Photos, "photos"},     {ScanCategory::MqqPhotos, "qq_photos"},
        {ScanCategory::WchatPhotos, "wechat_photos"}, {ScanCategory::OtherPhotos, "other_photos"}};
    std::set<QString> expected;
    for (const auto& key : keys) {
        const int count = counts.value(QLatin1String(key.second)).toInt();
        if (count > 0) expected.insert(categoryCountText(key.first, static_cast<std::size_t>(count)));
    }
    ASSERT_GE(expected.size(), 6u) << "the sample backup should fill most categories";

    // The device service is there (no driver dialog); no iTunes folder, so the run folder's
    // backups are the list.
    const std::string bin = dir.file("bin");
    ::mkdir(bin.c_str(), 0700);
    testkit::writeFile(bin + "/systemctl", "#!/bin/sh\nprintf 'LoadState=loaded\\nActiveState=active\\n'\n");
    ::chmod((bin + "/systemctl").c_str(), 0755);
    const char* path = std::getenv("PATH");
    xtest::ProgramRun program(run, runtime, xvfb.display(),
                              {{"PATH", bin + ":" + (path ? path : "/usr/bin:/bin")}, {"AppData", ""}});
    xtest::TopLevel window;
    ASSERT_TRUE(xvfb.waitForWindow(shippedTitle, 600, 400, 30000, &window)) << program.output();
    QThread::msleep(500);
    keepScreenshot(xvfb.grab(), "start");

    // The mode bar's right half: "从iTunes备份文件恢复". The backup list's grid shows.
    const int left = window.x + 4;
    const int listTop = window.y + 149;
    ASSERT_TRUE(xvfb.click(left + 795, window.y + 54 + 47));
    ASSERT_TRUE(xvfb.waitForPixel(left + 40, listTop + 45, QColor(216, 216, 216), 10000)) << program.output();
    // The sample is the list's only row; a person clicks it, then the start button.
    ASSERT_TRUE(xvfb.click(left + 40 + 200, listTop + 93 + 24));
    QThread::msleep(300);
    keepScreenshot(xvfb.grab(), "backup-list");
    ASSERT_TRUE(xvfb.click(left + 856 + 81, listTop + 502 + 26));

    // The progress page replaces the list (its grid goes) while the scan runs.
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 10000 && xvfb.pixel(left + 40, listTop + 45) == QColor(216, 216, 216)) QThread::msleep(20);
    QThread::msleep(400);
    const QImage progress = xvfb.grab();
    const bool resultsYet = program.output().find("Scan: results shown") != std::string::npos;
    keepScreenshot(progress, "progress");
    EXPECT_FALSE(resultsYet) << "the progress page was not caught while the scan ran";

    ASSERT_TRUE(waitForOutput(program, "Scan: results shown", 150000)) << program.output();
    QThread::msleep(1000);
    keepScreenshot(xvfb.grab(), "result");
    EXPECT_EQ(loggedCategories(program.output()), expected) << program.output();

    program.signal(SIGTERM);
    EXPECT_NE(program.waitExit(20000), -1);
    EXPECT_TRUE(testkit::treeDigest(backup.toStdString()) == before) << "the scan changed the backup";
}

} // namespace
