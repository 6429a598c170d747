// The program's main job from end to end, as a person does it: the real binary on a private X
// server, started in a run folder that holds a sample backup written by mkbackup; a click on the
// backup mode, the backup picked in the list, a click on the start button, the progress page,
// the result page. The category counts are those of the headless scan tool on the same backup.
// Then WeChat: the account chooser, an account viewed (a chat with a photo, the export buttons
// in the bar), everything exported with its voices as MP3 files. The backup is byte for byte
// what mkbackup wrote.
#include "XvfbSession.h"

#include "BackupFixture.h"
#include "FileBytes.h"
#include "scan/ScanCategories.h"
#include "TestKit.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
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
public:
    void longQqChat(int dpi);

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

    // Files whose names end in `suffix` under `folder`, outside `skipped`.
    static QStringList filesEndingIn(const QString& folder, const QString& suffix, const QStringList& skipped) {
        QStringList found;
        QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString file = it.next();
            bool skip = false;
            for (const QString& folderSkipped : skipped) skip = skip || file.startsWith(folderSkipped + QLatin1Char('/'));
            if (!skip && file.endsWith(suffix)) found << file;
        }
        return found;
    }

    // The result page stands. WeChat: the chooser for the sample's two accounts, the first
    // account viewed (its first friend's chat holds photos; the bar shows the WeChat export
    // buttons), then "export all" into the folder the folder chooser opens at, with the
    // voices as MP3 files.
    void viewAndExportWchat(const xtest::ProgramRun& program, const xtest::TopLevel& window, const QString& run) {
        const int x = window.x + 4;      // the window's content
        const int viewX = window.x + 164;
        const int viewY = window.y + 124;
        // The tip after a scan (red means recovered) waits for its OK first.
        QElapsedTimer clock;
        clock.start();
        bool tipClosed = false;
        while (!tipClosed && clock.elapsed() < 10000) {
            for (const xtest::TopLevel& tip : xvfb.topLevels()) {
                if (!tip.viewable || tip.id == window.id || tip.width >= window.width) continue;
                ASSERT_TRUE(xvfb.click(tip.x + tip.width / 2, tip.y + tip.height - 42));
                tipClosed = true;
            }
            QThread::msleep(100);
        }
        EXPECT_TRUE(tipClosed) << "no tip after the scan";
        QThread::msleep(500);
        ASSERT_TRUE(xvfb.click(x + 90, viewY + 45 * 3 + 22));  // the category "微信"
        QThread::msleep(800);
        keepScreenshot(xvfb.grab(), "wechat-chooser");
        // The chooser's first account row, then its view button.
        ASSERT_TRUE(xvfb.click(viewX + 450, viewY + 140 + 50 + 25));
        QThread::msleep(300);
        const QString page = run + QStringLiteral("/temp/index.html");
        const QDateTime before = QFileInfo(page).lastModified();
        ASSERT_TRUE(xvfb.click(viewX + 450, viewY + 450 + 26));

        // The first friend's chat (the one with the most messages) is shown, its photos with it.
        clock.restart();
        while (clock.elapsed() < 20000 && QFileInfo(page).lastModified() == before) QThread::msleep(50);
        QThread::msleep(1500);
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << program.output();
        const QString html = QString::fromUtf8(file.readAll());
        const int photo = html.indexOf(QStringLiteral("<div class=\"chat-box chat-pic\"><p><img src = \"file://"));
        EXPECT_GE(photo, 0) << html.left(4000).toStdString();
        EXPECT_EQ(html.indexOf(QStringLiteral("http://wx.qlogo.cn")), -1) << "the page links a remote avatar";
        // The export bar: the WeChat pair beside the return button (their pictures, not the bar's grey).
        const QColor bar(244, 244, 244);
        const int barY = window.y + 654 + 35;
        EXPECT_NE(xvfb.pixel(x + 1060 - 200 + 82, barY), bar) << "no export-all button after choosing an account";
        EXPECT_NE(xvfb.pixel(x + 1060 - 400 + 82, barY), bar) << "no export-selected button after choosing an account";
        keepScreenshot(xvfb.grab(), "wechat-chat");

        // Export all: the folder chooser opens at the run folder's parent; Return takes it.
        ASSERT_TRUE(xvfb.click(x + 1060 - 200 + 82, barY));
        xtest::TopLevel chooser;
        ASSERT_TRUE(xvfb.waitForWindow(QStringLiteral("选择保存聊天记录文件目录"), 200, 150, 15000, &chooser))
            << program.output();
        QThread::msleep(800);
        keepScreenshot(xvfb.grab(), "wechat-folder-chooser");
        ASSERT_TRUE(xvfb.click(chooser.x + 3, chooser.y + 3));  // the dialog's margin, not a file in it
        ASSERT_TRUE(xvfb.pressKey(0xff0d));                                    // Return

        // The voices the scan converted come along as MP3 files: the AMR one always, the SILK
        // one where the codec package is installed beside the program.
        const QString root = QFileInfo(run).absolutePath();
        const QStringList skipped = {run, root + QStringLiteral("/headless")};
        const bool silkCodec = QFileInfo::exists(QStringLiteral(TESVOLO_RUN_FOLDER) +
                                                 QStringLiteral("/node_modules/silk-wasm/package.json"));
        const int wanted = silkCodec ? 2 : 1;
        clock.restart();
        while (clock.elapsed() < 60000 && filesEndingIn(root, QStringLiteral(".mp3"), skipped).size() < wanted)
            QThread::msleep(100);
        QThread::msleep(1500);
        keepScreenshot(xvfb.grab(), "wechat-exported");
        const QStringList mp3s = filesEndingIn(root, QStringLiteral(".mp3"), skipped);
        EXPECT_GE(mp3s.size(), wanted) << mp3s.join(QLatin1Char(' ')).toStdString() << program.output();
        for (const QString& mp3 : mp3s) EXPECT_GT(QFileInfo(mp3).size(), 100) << mp3.toStdString();
        const QStringList pages = filesEndingIn(root, QStringLiteral(".html"), skipped);
        EXPECT_GE(pages.size(), 4) << pages.join(QLatin1Char(' ')).toStdString();
        for (const QString& exported : pages) {
            QFile read(exported);
            ASSERT_TRUE(read.open(QIODevice::ReadOnly));
            EXPECT_EQ(read.readAll().indexOf("http://wx.qlogo.cn"), -1) << exported.toStdString();
        }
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

    viewAndExportWchat(program, window, run);

    program.signal(SIGTERM);
    EXPECT_NE(program.waitExit(20000), -1);
    EXPECT_TRUE(testkit::treeDigest(backup.toStdString()) == before) << "the scan changed the backup";
}

// A sample whose QQ account's first friend has a chat of 20 000 messages more, scanned by the
// program at 96 and at 144 dpi: the QQ view opens that chat at its newest page, scrolled to its
// newest message, with the page's place and the link to the older messages above it.
void BackupScanUnderXvfb::longQqChat(int dpi) {
    {
        const double s = dpi / 96.0;
        const auto at = [s](int length) { return static_cast<int>(length * s); };
        const QString run = xtest::makeRunFolder(root + QStringLiteral("/") + QString::number(dpi), true);
        const QString backup = run + QStringLiteral("/SampleBackup");
        runTool(QStringLiteral(MKBACKUP_TOOL), {QStringLiteral("--qq-messages"), QStringLiteral("20000"), backup}, root);
        const std::string bin = dir.file("bin");
        ::mkdir(bin.c_str(), 0700);
        testkit::writeFile(bin + "/systemctl", "#!/bin/sh\nprintf 'LoadState=loaded\\nActiveState=active\\n'\n");
        ::chmod((bin + "/systemctl").c_str(), 0755);
        const char* path = std::getenv("PATH");
        xtest::ProgramRun program(run, runtime, xvfb.display(),
                                  {{"PATH", bin + ":" + (path ? path : "/usr/bin:/bin")}, {"AppData", ""},
                                   {"QT_FONT_DPI", std::to_string(dpi)}});
        xtest::TopLevel window;
        ASSERT_TRUE(xvfb.waitForWindow(shippedTitle, 600, 400, 30000, &window)) << program.output();
        QThread::msleep(500);
        const int left = window.x + at(4);
        const int listTop = window.y + at(149);
        ASSERT_TRUE(xvfb.click(left + at(795), window.y + at(54 + 47)));
        QThread::msleep(1500);
        ASSERT_TRUE(xvfb.click(left + at(40 + 200), listTop + at(93 + 24)));
        QThread::msleep(300);
        ASSERT_TRUE(xvfb.click(left + at(856 + 81), listTop + at(502 + 26)));
        ASSERT_TRUE(waitForOutput(program, "Scan: results shown", 240000)) << program.output();
        QThread::msleep(1000);
        // The tip after the scan, then the category "QQ": one account opens its view at once.
        QElapsedTimer clock;
        clock.start();
        bool tipClosed = false;
        while (!tipClosed && clock.elapsed() < 10000) {
            for (const xtest::TopLevel& tip : xvfb.topLevels()) {
                if (!tip.viewable || tip.id == window.id || tip.width >= window.width) continue;
                ASSERT_TRUE(xvfb.click(tip.x + tip.width / 2, tip.y + tip.height - 42));
                tipClosed = true;
            }
            QThread::msleep(100);
        }
        QThread::msleep(500);
        const QString page = run + QStringLiteral("/temp/mqq.html");
        // The category list's rows keep their 45 pixels under the scaled page head.
        ASSERT_TRUE(xvfb.click(left + at(90), window.y + at(124) + 45 * 4 + 22));
        clock.restart();
        while (clock.elapsed() < 20000 && !QFileInfo(page).isFile()) QThread::msleep(50);
        QThread::msleep(3000); // the fill's first tick opens the first friend
        keepScreenshot(xvfb.grab(), dpi == 96 ? "qq-long-chat-96" : "qq-long-chat-144");
        QFile file(page);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << program.output();
        const QString html = QString::fromUtf8(file.readAll());
        EXPECT_TRUE(html.contains(QStringLiteral("第 1 / 41 页，共 20002 条消息"))) << html.left(2000).toStdString();
        EXPECT_TRUE(html.contains(QStringLiteral(">message 19999<")));
        program.signal(SIGTERM);
        EXPECT_NE(program.waitExit(20000), -1);
    }
}

TEST_F(BackupScanUnderXvfb, ALongQqChatOpensAtItsNewestMessagesAt96Dpi) { longQqChat(96); }
TEST_F(BackupScanUnderXvfb, ALongQqChatOpensAtItsNewestMessagesAt144Dpi) { longQqChat(144); }

} // namespace
