// An exported WeChat folder opened in headless Chromium: a harness page beside the category
// folder loads the exported page in a frame, waits for its resources, and writes what it found
// into its own DOM: resources that failed to load (style sheets, images, scripts, the voice
// MP3 under files/), the colour of the recovered blocks, and the voice icon's text after one and
// two clicks (the player writes its text into the <img>, where a page shows nothing; the
// text and the audio's state are what the clicks change). Skipped when Chromium or ffmpeg is not installed.
#include "export/ExportFolders.h"
#include "HeadlessChromium.h"
#include "PageFixtures.h"
#include "TestKit.h"
#include "export/WchatHtmlExport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <gtest/gtest.h>

#include <string>

namespace {

const QString kAccount = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kPicture = QStringLiteral("ab0123456789abcdef0123456789abcdef012345");
const QString kVoice = QStringLiteral("ef0123456789abcdef0123456789abcdef012345");

// The harness: loads the page in a frame, checks every resource, clicks the voice icon twice.
const char* const kHarness = R"(<!DOCTYPE html><html><head><meta charset="utf-8"></head><body>
<iframe id="f" src="微信聊天记录恢复/Page.html" width="900" height="900"></iframe>
<pre id="out">pending</pre>
<script>
function loaded(url, kind) {
  return new Promise(function (resolve) {
    var x = new XMLHttpRequest();
    x.onload = function () { resolve(x.responseText.length > 0 || x.response ? '' : kind + ' empty ' + url); };
    x.onerror = function () { resolve(kind + ' ' + url); };
    try { x.open('GET', url); x.send(); } catch (e) { resolve(kind + ' ' + url); }
  });
}
document.getElementById('f').onload = function () {
  var d = this.contentDocument, out = [], checks = [];
  var links = d.querySelectorAll('link[rel=stylesheet]');
  for (var i = 0; i < links.length; i++) if (!links[i].sheet) out.push('css ' + links[i].getAttribute('href'));
  var imgs = d.querySelectorAll('img');
  for (var i = 0; i < imgs.length; i++) {
    var src = imgs[i].getAttribute('src');
    if (/^https?:/.test(src)) continue;
    if (!imgs[i].complete || imgs[i].naturalWidth === 0) out.push('img ' + src);
  }
  var scripts = d.querySelectorAll('script[src]');
  for (var i = 0; i < scripts.length; i++) checks.push(loaded(scripts[i].src, 'js'));
  var audios = d.querySelectorAll('audio');
  for (var i = 0; i < audios.length; i++) {
    var a = audios[i];
    checks.push(new Promise(function (resolve) {
      var au = a;
      if (au.readyState >= 1) return resolve(au.error ? 'audio ' + au.getAttribute('src') : '');
      au.addEventListener('loadedmetadata', function () { resolve(''); });
      au.addEventListener('error', function () { resolve('audio ' + au.getAttribute('src')); });
      au.load();
    }));
  }
  var red = [];
  var boxes = d.querySelectorAll('.delete .chat-box, .delete-left .chat-box');
  for (var i = 0; i < boxes.length; i++) red.push(getComputedStyle(boxes[i]).color);
  var kept = [];
  var live = d.querySelectorAll('.chat:not(.delete):not(.delete-left) .chat-box');
  for (var i = 0; i < live.length; i++) kept.push(getComputedStyle(live[i]).color);
  var icon = d.querySelector('img[onclick]');
  var clicks = [];
  // The icon is an <img>: its text is the text node the player puts into it.
  var audio = d.getElementById('audio' + (icon ? icon.getAttribute('onclick').replace(/\D/g, '') : ''));
  if (icon) {
    icon.click(); clicks.push(icon.textContent + (audio && !audio.paused ? ':playing' : ':paused'));
    icon.click(); clicks.push(icon.textContent + (audio && !audio.paused ? ':playing' : ':paused'));
  }
  Promise.all(checks).then(function (more) {
    out = out.concat(more.filter(function (m) { return m; }));
    document.getElementById('out').textContent =
      'FAILED[' + out.join('|') + '] RED[' + red.join('|') + '] LIVE[' + kept.join('|') + '] CLICKS[' + clicks.join('|') + ']';
  });
};
</script></body></html>)";

class ExportBrowserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "ExportBrowserTest";
            static char* argv[] = {name, nullptr};
            application = new QCoreApplication(argc, argv);
        }
    }
    static void TearDownTestSuite() {
        delete application;
        application = nullptr;
    }
    static QCoreApplication* application;
    testkit::TempDir temp;
};

QCoreApplication* ExportBrowserTest::application = nullptr;

bool run(const QString& program, const QStringList& arguments, const QString& output, int ms) {
    QProcess process;
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(output.isEmpty() ? QProcess::nullDevice() : output);
    process.setStandardErrorFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForFinished(ms)) {
        process.kill();
        process.waitForFinished(5000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
}

} // namespace

TEST_F(ExportBrowserTest, ExportedWchatFolderLoadsWholeWithRedRecoveredBlocksAndAVoiceToggle) {
    const QString chromium = HeadlessChromium::program();
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (chromium.isEmpty() || ffmpeg.isEmpty()) GTEST_SKIP() << "chromium or ffmpeg is not installed (scripts/setup)";
    const QString root = QString::fromStdString(temp.path());
    QString error;
    ASSERT_TRUE(pagefixtures::stagePageResources(root, &error)) << error.toStdString();

    // The backup's picture (a real PNG) and a converted voice (a real MP3 of silence).
    WchatExportSource source;
    source.backupDir = root + QStringLiteral("/backup");
    source.audioDir = root + QStringLiteral("/Audio");
    source.accountFolder = kAccount;
    QDir().mkpath(source.backupDir + QStringLiteral("/ab"));
    QDir().mkpath(source.audioDir);
    ASSERT_TRUE(QFile::copy(root + QStringLiteral("/temp/images/faces05.png"), source.backupDir + QStringLiteral("/ab/") + kPicture));
    ASSERT_TRUE(run(ffmpeg,
                    {QStringLiteral("-nostdin"), QStringLiteral("-loglevel"), QStringLiteral("error"), QStringLiteral("-f"),
                     QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("anullsrc=r=24000:cl=mono"),
                     QStringLiteral("-t"), QStringLiteral("1"), source.audioDir + QLatin1Char('/') + kVoice + QStringLiteral(".mp3")},
                    QString(), 60000));
    const QString digest = WchatPageWriter::friendDigest("wxid_page");
    source.storedNames[QStringLiteral("Documents/") + kAccount + QStringLiteral("/Img/") + digest + QStringLiteral("/5.pic")] =
        QStringLiteral("ab/") + kPicture;
    source.audioFiles[QStringLiteral("Documents/") + kAccount + QStringLiteral("/Audio/") + digest + QStringLiteral("/6.aud")] =
        kVoice;
    WchatFriendRow row;
    row.rcFriendId = 1;
    row.usrName = "wxid_page";
    row.nickName = "Page";
    source.friendsById[1] = row;
    auto picture = pagefixtures::wchatChat(3, 1, 1, "");
    picture.mesLocalId = 5;
    auto voice = pagefixtures::wchatChat(34, 1, 1, "<msg><voicemsg voicelength=\"4200\"/></msg>");
    voice.mesLocalId = 6;
    const std::vector<WchatChatRow> chats{pagefixtures::wchatChat(1, 0, 1, "kept"), picture, voice,
                                          pagefixtures::wchatChat(1, 1, 2, "recovered, received"),
                                          pagefixtures::wchatChat(1, 0, 2, "recovered, sent")};
    source.chatsOf = [&chats](int) { return chats; };

    const ExportFolders::Prepared folder =
        ExportFolders::prepare(root + QStringLiteral("/chosen"), ExportFolders::wchat, root + QStringLiteral("/temp"));
    ASSERT_TRUE(folder.ok());
    const std::atomic<bool> stop{false};
    const WchatHtmlExport::Summary summary =
        WchatHtmlExport::run(source, {{false, 1}}, folder.path, stop, WchatHtmlExport::Pacing(), {});
    ASSERT_TRUE(summary.ok());
    for (const QString& entry : {QStringLiteral("css"), QStringLiteral("images"), QStringLiteral("js"), QStringLiteral("files")})
        EXPECT_TRUE(QFileInfo(folder.path + QLatin1Char('/') + entry).isDir()) << entry.toStdString();

    const QString harness = root + QStringLiteral("/chosen/harness.html");
    {
        QFile file(harness);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(kHarness);
    }
    const QString dom = root + QStringLiteral("/dom.html");
    // The virtual time lets the page's timers run without waiting for them in earnest.
    HeadlessChromium browser(chromium,
                             {QStringLiteral("--allow-file-access-from-files"),
                              QStringLiteral("--autoplay-policy=no-user-gesture-required"),
                              QStringLiteral("--virtual-time-budget=10000"), QStringLiteral("--dump-dom"),
                              QUrl::fromLocalFile(harness).toString()},
                             dom);
    ASSERT_TRUE(browser.finish()) << browser.why();
    QFile file(dom);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string text = file.readAll().toStdString();
    const auto between = [&text](const std::string& open) {
        const size_t at = text.find(open);
        if (at == std::string::npos) return std::string("<absent>");
        const size_t end = text.find(']', at);
        return text.substr(at + open.size(), end - at - open.size());
    };
    EXPECT_EQ(between("FAILED["), "") << text;
    EXPECT_EQ(between("RED["), "rgb(220, 0, 0)|rgb(220, 0, 0)") << text;
    const std::string live = between("LIVE[");
    EXPECT_NE(live, "<absent>");
    EXPECT_EQ(live.find("rgb(220, 0, 0)"), std::string::npos) << live;
    EXPECT_EQ(between("CLICKS["), "暂停:playing|播放:paused") << text;
}
