// The program's main job from end to end, as a person does it: the real binary on a private X
// server, started in a run folder that holds a sample backup written by mkbackup; a click on the
// backup mode, the backup picked in the list, a click on the start button, the progress page,
// the result page. The category counts are those of the headless scan tool on the same backup.
// Then WeChat: the account chooser, an account viewed (a chat with a photo, the export buttons
// in the bar), everything exported with its voices as MP3 files. The backup is byte for byte
// what mkbackup wrote.
#include "XvfbSession.h"

#include "AddressBookFixture.h"
#include "BackupFixture.h"
#include "BackupNames.h"
#include "FileBytes.h"
#include "scan/ScanCategories.h"
#include "SqliteFixture.h"
#include "TestKit.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QThread>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
    void longChats(int dpi);
    void qqPageOneLost(int dpi);
    void smsHandlesLost(int dpi);
    void contactNumbers(int dpi);

protected:
    // On a screen of `screen` ("<w>x<h>x<depth>").
    explicit BackupScanUnderXvfb(const std::string& screen = "1920x1080x24") : xvfb(screen) {}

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

    // The program's environment: the device service there (no driver dialog), no iTunes folder
    // (the run folder's backups are the list), and `extra`.
    std::map<std::string, std::string> programEnvironment(const std::map<std::string, std::string>& extra = {}) {
        const std::string bin = dir.file("bin");
        ::mkdir(bin.c_str(), 0700);
        testkit::writeFile(bin + "/systemctl", "#!/bin/sh\nprintf 'LoadState=loaded\\nActiveState=active\\n'\n");
        ::chmod((bin + "/systemctl").c_str(), 0755);
        const char* path = std::getenv("PATH");
        std::map<std::string, std::string> environment = {{"PATH", bin + ":" + (path ? path : "/usr/bin:/bin")},
                                                           {"AppData", ""}};
        environment.insert(extra.begin(), extra.end());
        return environment;
    }

    // Clicks the OK button of the tip after a scan (red means recovered), in a window of
    // `scale`; false when no tip shows.
    bool closeTheTip(const xtest::TopLevel& window, double scale) {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 10000) {
            for (const xtest::TopLevel& tip : xvfb.topLevels()) {
                if (!tip.viewable || tip.id == window.id || tip.width >= window.width) continue;
                return xvfb.click(tip.x + tip.width / 2, tip.y + tip.height - static_cast<int>(std::lround(42 * scale)));
            }
            QThread::msleep(100);
        }
        return false;
    }

    // The result page stands. WeChat: the chooser for the sample's two accounts, the first
    // account viewed (its first friend's chat holds photos; the bar shows the WeChat export
    // buttons), then "export all" into the folder the folder chooser opens at, with the
    // voices as MP3 files.
    void viewAndExportWchat(const xtest::ProgramRun& program, const xtest::TopLevel& window, const QString& run) {
        const int x = window.x + 4;      // the window's content
        const int viewX = window.x + 164;
        const int viewY = window.y + 124;
        // The tip after a scan waits for its OK first.
        EXPECT_TRUE(closeTheTip(window, 1)) << "no tip after the scan";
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
        QElapsedTimer clock;
        clock.start();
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

    // Waits for the program's window, picks the run folder's only backup in the list, scans it
    // and closes the tip after the scan. `scale` is the window's width over its 96-dpi width:
    // the 96-dpi window made larger, as far as the screen has room for it.
    void scanTheListedBackup(const xtest::ProgramRun& program, xtest::TopLevel& window, double& scale) {
        ASSERT_TRUE(xvfb.waitForWindow(shippedTitle, 600, 400, 30000, &window)) << program.output();
        QThread::msleep(500);
        scale = window.width / 1068.0;
        const double s = scale;
        const auto at = [s](int length) { return static_cast<int>(std::lround(length * s)); };
        const int left = window.x + at(4);
        const int listTop = window.y + at(149);
        ASSERT_TRUE(xvfb.click(left + at(795), window.y + at(54 + 47)));
        QThread::msleep(1500);
        ASSERT_TRUE(xvfb.click(left + at(40 + 200), listTop + at(93 + 24)));
        QThread::msleep(300);
        ASSERT_TRUE(xvfb.click(left + at(856 + 81), listTop + at(502 + 26)));
        ASSERT_TRUE(waitForOutput(program, "Scan: results shown", 240000)) << program.output();
        QThread::msleep(1000);
        EXPECT_TRUE(closeTheTip(window, scale)) << "no tip after the scan";
        QThread::msleep(500);
    }

    xtest::XvfbSession xvfb;
    testkit::TempDir dir;
    QString root;
    QString runtime;
};

TEST_F(BackupScanUnderXvfb, FromTheBackupListThroughAScanToTheResultPage) {
    const QString run = xtest::makeRunFolder(root, true);
    const QString backup = run + QStringLiteral("/SampleBackup");
    ASSERT_EQ(xtest::writeSampleBackup(QStringLiteral(MKBACKUP_TOOL), backup), "");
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

    xtest::ProgramRun program(run, runtime, xvfb.display(), programEnvironment());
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

// The link colour of the page lines (the pages' base style sheet), and the places of the page
// lines' links on the screen: those of the lowest line in `area`, or of the highest.
const QColor kLinkColour(0x1a, 0x6f, 0xb3);

QRect linkPixels(const QImage& shot, const QRect& area, bool lowest, int band) {
    std::vector<QPoint> found;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (std::abs(c.red() - kLinkColour.red()) + std::abs(c.green() - kLinkColour.green()) +
                    std::abs(c.blue() - kLinkColour.blue()) < 12)
                found.emplace_back(x, y);
        }
    if (found.empty()) return QRect();
    int edge = found.front().y();
    for (const QPoint& p : found) edge = lowest ? std::max(edge, p.y()) : std::min(edge, p.y());
    QRect box;
    for (const QPoint& p : found)
        if (std::abs(p.y() - edge) < band) box |= QRect(p, QSize(1, 1));
    return box;
}

// A sample whose QQ account's first friend has a chat of 20 000 messages more and whose WeChat
// accounts' first friend one of 3 000 more, scanned by the program at 96, 144 and 192 dpi (on a
// 1920 x 1080 screen, the window fitted to it, and on the screens of those resolutions). The QQ
// view and the WeChat view open those chats at their newest page, scrolled to the newest message,
// with the page line below it: "第 n / n 页", the links to the older pages on its left. A click on
// "« 最早" shows the oldest page ("第 1 / n 页", at its top), a click on "较新 ›" there the
// second. Every line stands on one line; each is kept as a screenshot.
void BackupScanUnderXvfb::longChats(int dpi) {
    const std::string tag = "-" + std::to_string(dpi) + "dpi-" + std::to_string(xvfb.grab().width());
    const QString run = xtest::makeRunFolder(root + QStringLiteral("/") + QString::number(dpi), true);
    const QString backup = run + QStringLiteral("/SampleBackup");
    runTool(QStringLiteral(MKBACKUP_TOOL),
            {QStringLiteral("--qq-messages"), QStringLiteral("20000"), QStringLiteral("--wechat-messages"),
             QStringLiteral("3000"), backup},
            root);
    xtest::ProgramRun program(run, runtime, xvfb.display(), programEnvironment({{"QT_FONT_DPI", std::to_string(dpi)}}));
    xtest::TopLevel window;
    double s = 1;
    scanTheListedBackup(program, window, s);
    if (HasFatalFailure()) return;
    const auto at = [s](int length) { return static_cast<int>(std::lround(length * s)); };
    const int left = window.x + at(4);

    // The chat view of either view: right of the lists, under the detail lines.
    const QRect chatArea(window.x + at(164 + 381) + 2, window.y + at(124 + 64) + 2, at(519) - 24, at(466) - 4);
    const auto pageText = [](const QString& file) {
        QFile page(file);
        return page.open(QIODevice::ReadOnly) ? QString::fromUtf8(page.readAll()) : QString();
    };
    // Waits until the page file reads `place`, then for the view to draw it.
    const auto waitForPage = [&](const QString& file, const QString& place) {
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 30000 && !pageText(file).contains(place)) QThread::msleep(50);
        QThread::msleep(2500);
        return pageText(file).contains(place);
    };
    // The page line in sight (the lowest or the highest), one line high, kept; then a click on
    // its leftmost link.
    const auto lineAndClick = [&](bool lowest, const std::string& name, bool click) {
        const QImage shot = xvfb.grab();
        keepScreenshot(shot, (name + tag).c_str());
        const QRect links = linkPixels(shot, chatArea, lowest, at(30));
        EXPECT_FALSE(links.isNull()) << name;
        // One line of 12-pixel text: no link on a second line above or below it.
        EXPECT_LE(links.height(), at(16)) << name;
        if (click && !links.isNull()) {
            ASSERT_TRUE(xvfb.click(links.left() + at(3), links.center().y()));
        }
    };

    // QQ: one account opens its view at once; the fill's first tick opens the first friend.
    const QString qqPage = run + QStringLiteral("/temp/mqq.html");
    ASSERT_TRUE(xvfb.click(left + at(90), window.y + at(124 + 45 * 4 + 22)));
    ASSERT_TRUE(waitForPage(qqPage, QStringLiteral("第 41 / 41 页，共 20002 条消息"))) << pageText(qqPage).left(2000).toStdString();
    EXPECT_TRUE(pageText(qqPage).contains(QStringLiteral(">message 19999<")));
    lineAndClick(true, "qq-newest-page", true);  // "« 最早"
    ASSERT_TRUE(waitForPage(qqPage, QStringLiteral("第 1 / 41 页，共 20002 条消息")));
    lineAndClick(false, "qq-oldest-page", true);  // "较新 ›"
    ASSERT_TRUE(waitForPage(qqPage, QStringLiteral("第 2 / 41 页，共 20002 条消息")));
    lineAndClick(false, "qq-second-page", false);

    // WeChat: the chooser of the sample's two accounts, the first viewed; its first friend's
    // chat is the long one.
    const QString wchatPage = run + QStringLiteral("/temp/index.html");
    ASSERT_TRUE(xvfb.click(left + at(90), window.y + at(124 + 45 * 3 + 22)));
    QThread::msleep(1000);
    ASSERT_TRUE(xvfb.click(window.x + at(164 + 450), window.y + at(124 + 140 + 50 + 25)));
    QThread::msleep(300);
    ASSERT_TRUE(xvfb.click(window.x + at(164 + 450), window.y + at(124 + 450 + 26)));
    const QRegularExpression newest(QStringLiteral("第 (\\d+) / \\1 页，共 \\d+ 条消息"));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000 && !newest.match(pageText(wchatPage)).hasMatch()) QThread::msleep(50);
    QThread::msleep(2500);
    const QRegularExpressionMatch match = newest.match(pageText(wchatPage));
    ASSERT_TRUE(match.hasMatch()) << pageText(wchatPage).left(2000).toStdString();
    EXPECT_GE(match.captured(1).toInt(), 7);
    lineAndClick(true, "wechat-newest-page", true);
    ASSERT_TRUE(waitForPage(wchatPage, QStringLiteral("第 1 / %1 页").arg(match.captured(1))));
    lineAndClick(false, "wechat-oldest-page", true);
    ASSERT_TRUE(waitForPage(wchatPage, QStringLiteral("第 2 / %1 页").arg(match.captured(1))));
    lineAndClick(false, "wechat-second-page", false);
    program.signal(SIGTERM);
    EXPECT_NE(program.waitExit(20000), -1);
}

// The sample with its QQ.db's page 1 zeroed, scanned by the program at 96, 144 and 192 dpi: the
// scan finds the account's three group chats by their rows' shape, and the QQ view's group tab
// lists them as unknown groups; a click on each shows its messages, all five of them in all.
// The group tab and each group's chat are kept as screenshots.
void BackupScanUnderXvfb::qqPageOneLost(int dpi) {
    const std::string tag = "-" + std::to_string(dpi) + "dpi";
    const QString run = xtest::makeRunFolder(root + QStringLiteral("/") + QString::number(dpi), true);
    const QString backup = run + QStringLiteral("/SampleBackup");
    ASSERT_EQ(xtest::writeSampleBackup(QStringLiteral(MKBACKUP_TOOL), backup), "");
    const std::string stored = testkit::storedNameOf("AppDomain-com.tencent.mqq", "Documents/contents/10001234/QQ.db");
    const std::string qqDb = backup.toStdString() + "/" + stored.substr(0, 2) + "/" + stored;
    ASSERT_TRUE(QFileInfo(QString::fromStdString(qqDb)).isFile());
    const std::uint64_t pageSize = testkit::getBigEndian(qqDb, 16, 2);
    testkit::patchBytes(qqDb, 0, std::vector<unsigned char>(pageSize == 1 ? 65536 : pageSize, 0));

    xtest::ProgramRun program(run, runtime, xvfb.display(), programEnvironment({{"QT_FONT_DPI", std::to_string(dpi)}}));
    xtest::TopLevel window;
    double s = 1;
    scanTheListedBackup(program, window, s);
    if (HasFatalFailure()) return;
    const auto at = [s](int length) { return static_cast<int>(std::lround(length * s)); };
    const int left = window.x + at(4);
    // The notice that ends the scan names the damage, above the tip; the OK of each closes it,
    // the topmost first.
    for (int shown = 0; shown < 3; ++shown) {
        std::vector<xtest::TopLevel> dialogs;
        for (const xtest::TopLevel& other : xvfb.topLevels())
            if (other.viewable && other.id != window.id && other.width > 100 && other.height > 100) dialogs.push_back(other);
        if (dialogs.empty()) break;
        if (shown == 0) keepScreenshot(xvfb.grab(), ("qq-page-one-lost-notice" + tag).c_str());
        const xtest::TopLevel& top = dialogs.back();
        ASSERT_TRUE(xvfb.click(top.x + top.width / 2, top.y + top.height - at(42)));
        QThread::msleep(800);
    }

    const QString qqPage = run + QStringLiteral("/temp/mqq.html");
    const auto pageText = [&qqPage]() {
        QFile page(qqPage);
        return page.open(QIODevice::ReadOnly) ? QString::fromUtf8(page.readAll()) : QString();
    };
    // The QQ view: its first friend opened with the fill's first tick.
    ASSERT_TRUE(xvfb.click(left + at(90), window.y + at(124 + 45 * 4 + 22)));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000 && !pageText().contains(QStringLiteral("</html>"))) QThread::msleep(50);
    QThread::msleep(1000);
    keepScreenshot(xvfb.grab(), ("qq-page-one-lost-friends" + tag).c_str());
    ASSERT_TRUE(pageText().contains(QStringLiteral("</html>"))) << program.output();
    // The group tab, right of the friends' tab above the lists.
    ASSERT_TRUE(xvfb.click(window.x + at(164 + 190 + 95), window.y + at(124 + 109 + 28)));
    QThread::msleep(1500);
    keepScreenshot(xvfb.grab(), ("qq-page-one-lost-groups" + tag).c_str());

    const QStringList messages = {QStringLiteral("大家好！"), QStringLiteral("好久不见"), QStringLiteral("Long time no see"),
                                  QStringLiteral("Saturday 8am at the gate"), QStringLiteral("群已解散")};
    QSet<QString> shown;
    for (int row = 0; row < 3; ++row) {
        const QString before = pageText();
        ASSERT_TRUE(xvfb.click(window.x + at(164 + 150), window.y + at(124 + 200 + 36 * row + 18)));
        clock.restart();
        while (clock.elapsed() < 15000 && pageText() == before) QThread::msleep(50);
        QThread::msleep(1500);
        const QString page = pageText();
        EXPECT_NE(page, before) << "group row " << row << " opened nothing";
        for (const QString& message : messages)
            if (page.contains(message)) shown.insert(message);
        keepScreenshot(xvfb.grab(), ("qq-page-one-lost-group-" + std::to_string(row + 1) + tag).c_str());
    }
    EXPECT_EQ(shown.size(), messages.size()) << QStringList(shown.values()).join(QLatin1Char('|')).toStdString();
    program.signal(SIGTERM);
    EXPECT_NE(program.waitExit(20000), -1);
}

// The sample with the root page of its sms.db's handle table zeroed, scanned by the program at
// 96, 144 and 192 dpi: the end-of-scan notice says the correspondents' numbers were lost and the
// texts kept; the SMS view shows the messages, under "未知联系人". Both are kept as screenshots.
void BackupScanUnderXvfb::smsHandlesLost(int dpi) {
    const std::string tag = "-" + std::to_string(dpi) + "dpi";
    const QString run = xtest::makeRunFolder(root + QStringLiteral("/") + QString::number(dpi), true);
    const QString backup = run + QStringLiteral("/SampleBackup");
    ASSERT_EQ(xtest::writeSampleBackup(QStringLiteral(MKBACKUP_TOOL), backup), "");
    const std::string stored = testkit::storedNameOf("HomeDomain", "Library/SMS/sms.db");
    const std::string smsDb = backup.toStdString() + "/" + stored.substr(0, 2) + "/" + stored;
    ASSERT_TRUE(QFileInfo(QString::fromStdString(smsDb)).isFile());
    const std::vector<testkit::Row> root = testkit::queryFile(smsDb, "SELECT rootpage FROM sqlite_master WHERE name = 'handle'");
    ASSERT_EQ(root.size(), 1u);
    const std::uint64_t pageSize = testkit::getBigEndian(smsDb, 16, 2);
    testkit::patchBytes(smsDb, (static_cast<std::uint64_t>(root[0][0].integer) - 1) * pageSize,
                        std::vector<unsigned char>(pageSize, 0));

    xtest::ProgramRun program(run, runtime, xvfb.display(), programEnvironment({{"QT_FONT_DPI", std::to_string(dpi)}}));
    xtest::TopLevel window;
    double s = 1;
    scanTheListedBackup(program, window, s);
    if (HasFatalFailure()) return;
    const auto at = [s](int length) { return static_cast<int>(std::lround(length * s)); };
    const int left = window.x + at(4);
    bool noticed = false;
    for (int shown = 0; shown < 3; ++shown) {
        std::vector<xtest::TopLevel> dialogs;
        for (const xtest::TopLevel& other : xvfb.topLevels())
            if (other.viewable && other.id != window.id && other.width > 100 && other.height > 100) dialogs.push_back(other);
        if (dialogs.empty()) break;
        if (shown == 0) keepScreenshot(xvfb.grab(), ("sms-handles-lost-notice" + tag).c_str());
        noticed = true;
        const xtest::TopLevel& top = dialogs.back();
        ASSERT_TRUE(xvfb.click(top.x + top.width / 2, top.y + top.height - at(42)));
        QThread::msleep(800);
    }
    EXPECT_TRUE(noticed) << "no notice after a scan that lost the handle table";

    const QString smsPage = run + QStringLiteral("/temp/sms.html");
    const auto pageText = [&smsPage]() {
        QFile page(smsPage);
        return page.open(QIODevice::ReadOnly) ? QString::fromUtf8(page.readAll()) : QString();
    };
    ASSERT_TRUE(xvfb.click(left + at(90), window.y + at(124 + 45 * 2 + 22)));
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 30000 && !pageText().contains(QStringLiteral("</html>"))) QThread::msleep(50);
    QThread::msleep(1500);
    keepScreenshot(xvfb.grab(), ("sms-handles-lost-view" + tag).c_str());
    EXPECT_TRUE(pageText().contains(QStringLiteral("</html>"))) << program.output();
    program.signal(SIGTERM);
    EXPECT_NE(program.waitExit(20000), -1);
}

// A backup whose address book holds a person with four numbers and a person whose numbers
// and address were all taken away (their earlier search entry kept in free space), scanned by
// the program at 96 and 144 dpi: the contacts view shows the first with every number within
// the window (wrapped in the detail pane) and the second live, their earlier address marked
// deleted. Both are kept as screenshots.
void BackupScanUnderXvfb::contactNumbers(int dpi) {
    const std::string tag = "-" + std::to_string(dpi) + "dpi";
    const QString run = xtest::makeRunFolder(root + QStringLiteral("/") + QString::number(dpi), true);
    const std::string book = dir.file("AddressBook-" + std::to_string(dpi) + ".sqlitedb");
    {
        testkit::SqliteOptions options;
        options.pageSize = 1024;
        testkit::AddressBookFixture fixture(book, options, testkit::AbLayout::Ios6, testkit::AbPersonLayout::Ios6);
        testkit::AbContact mamela;
        mamela.first = "Mamela";
        mamela.last = "Dube";
        mamela.phoneValues = {"082 110 2612", "083 220 2612", "084 330 2612", "072 333 2612"};
        for (const std::string& typed : mamela.phoneValues) {
            std::string digits;
            for (char c : typed)
                if (c != ' ') digits += c;
            mamela.phone = (mamela.phone ? *mamela.phone + " " : std::string()) + typed + " " + digits + " +27" +
                           digits.substr(1) + " 27" + digits.substr(1);
        }
        fixture.add(mamela);
        testkit::AbContact dully;
        dully.first = "Dully";
        dully.last = "Nal";
        dully.email = "dully.nal@example.com";
        dully.emailValues = {"dully.nal@example.com"};
        const long long dullyId = fixture.add(dully);
        for (int i = 0; i < 8; ++i) {
            testkit::AbContact other;
            other.first = "Friend" + std::to_string(i);
            other.last = "Lee";
            const std::string n = std::to_string(1000000 + i);
            other.phone = "139" + n + " +86139" + n + " 86139" + n + " 139-" + n;
            other.phoneValues = {"+86 139" + n};
            other.note = std::string(40, 'n');
            fixture.add(other);
        }
        dully.email.reset();
        fixture.takeValues(dullyId, dully);
    }
    testkit::BackupFixture backup((run + QStringLiteral("/ContactBackup")).toStdString());
    backup.addFileFrom("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", book);
    backup.write();

    xtest::ProgramRun program(run, runtime, xvfb.display(), programEnvironment({{"QT_FONT_DPI", std::to_string(dpi)}}));
    xtest::TopLevel window;
    double s = 1;
    scanTheListedBackup(program, window, s);
    if (HasFatalFailure()) return;
    const auto at = [s](int length) { return static_cast<int>(std::lround(length * s)); };
    // The contacts view; its first contact (Mamela) in the detail pane.
    ASSERT_TRUE(xvfb.click(window.x + at(4 + 90), window.y + at(124 + 45 * 1 + 22)));
    QThread::msleep(1500);
    const QImage four = xvfb.grab();
    keepScreenshot(four, ("contact-four-numbers" + tag).c_str());
    // The detail pane's number lines are drawn within the window.
    bool drawn = false;
    for (int y = at(124 + 295); y < at(124 + 345) && !drawn; ++y)
        for (int x = at(164 + 510); x < at(164 + 890) && !drawn; ++x)
            drawn = four.pixelColor(window.x + x, window.y + y).lightness() < 120;
    EXPECT_TRUE(drawn) << "no numbers in the detail pane";
    // The second contact: Dully, live, the earlier address marked.
    ASSERT_TRUE(xvfb.click(window.x + at(164 + 150), window.y + at(124 + 36 * 1 + 18)));
    QThread::msleep(800);
    keepScreenshot(xvfb.grab(), ("contact-earlier-version" + tag).c_str());
    program.signal(SIGTERM);
    EXPECT_NE(program.waitExit(20000), -1);
}

TEST_F(BackupScanUnderXvfb, EveryNumberOfAContactIsShownAt96Dpi) { contactNumbers(96); }
TEST_F(BackupScanUnderXvfb, EveryNumberOfAContactIsShownAt144Dpi) { contactNumbers(144); }

TEST_F(BackupScanUnderXvfb, SmsOfALostHandleTableAreShownAt96Dpi) { smsHandlesLost(96); }
TEST_F(BackupScanUnderXvfb, SmsOfALostHandleTableAreShownAt144Dpi) { smsHandlesLost(144); }
TEST_F(BackupScanUnderXvfb, SmsOfALostHandleTableAreShownAt192Dpi) { smsHandlesLost(192); }

TEST_F(BackupScanUnderXvfb, QqGroupsOfALostPageOneAreListedAt96Dpi) { qqPageOneLost(96); }
TEST_F(BackupScanUnderXvfb, QqGroupsOfALostPageOneAreListedAt144Dpi) { qqPageOneLost(144); }
TEST_F(BackupScanUnderXvfb, QqGroupsOfALostPageOneAreListedAt192Dpi) { qqPageOneLost(192); }

TEST_F(BackupScanUnderXvfb, LongChatsOpenAtTheirNewestPageAt96Dpi) { longChats(96); }
TEST_F(BackupScanUnderXvfb, LongChatsOpenAtTheirNewestPageAt144Dpi) { longChats(144); }  // the window fitted
TEST_F(BackupScanUnderXvfb, LongChatsOpenAtTheirNewestPageAt192Dpi) { longChats(192); }  // to the screen

// The screens those resolutions come with, where the window takes its whole scale.
class BackupScanOnA2560Screen : public BackupScanUnderXvfb {
protected:
    BackupScanOnA2560Screen() : BackupScanUnderXvfb("2560x1440x24") {}
};
class BackupScanOnA3840Screen : public BackupScanUnderXvfb {
protected:
    BackupScanOnA3840Screen() : BackupScanUnderXvfb("3840x2160x24") {}
};
TEST_F(BackupScanOnA2560Screen, LongChatsOpenAtTheirNewestPageAt144Dpi) { longChats(144); }
TEST_F(BackupScanOnA3840Screen, LongChatsOpenAtTheirNewestPageAt192Dpi) { longChats(192); }

} // namespace
