// The window's voice conversion as the scan chain runs it: on a thread of its own, with the
// backup's sets and a stop flag; the MP3s land in the working directory's Audio folder and the
// scan page hears of it through the window's queued progress signals.
#include "GuiTestSupport.h"

#include "MainWindow.h"

#include "FileBytes.h"
#include "TestKit.h"

#include <QDir>
#include <QMediaPlayer>
#include <QProcess>
#include <QUrl>
#include <QTest>

#include <sys/stat.h>

#include <atomic>
#include <cmath>
#include <thread>

// Runs two tests against a real MainWindow. The first hands three voice entries to the conversion
// on a second thread, with shell scripts in place of the decoder and ffmpeg, then compares the
// results, the folder's content and the signals that ProgressReceiver collected. The second makes
// a real MP3 with the installed ffmpeg and plays it through the window's own player. Signals
// emitted on the second thread reach the receiver only once the test's thread runs its event loop.
class ProgressReceiver : public QObject {
    Q_OBJECT
public:
    std::vector<std::string> reports;
    std::vector<QString> states;

public slots:
    void indicator(int type, int index, int persent, std::string lefttime, std::string lasttime) {
        // Joined into one string so a single comparison covers all five arguments: 7, 0, 100 and
        // two empty texts give "7/0/100//".
        reports.push_back(std::to_string(type) + "/" + std::to_string(index) + "/" + std::to_string(persent) + "/" +
                          lefttime + "/" + lasttime);
    }
    void state(QString text) { states.push_back(text); }
};

class VoiceConversionWindowTest : public QObject {
    Q_OBJECT

private slots:
    void convertsTheBackupsVoicesIntoTheAudioFolder() {
        testkit::TempDir dir;
        // Fake helpers beside the program: the decoder writes PCM, ffmpeg an MP3 stand-in.
        const std::string helpers = dir.file("helpers");
        QVERIFY(QDir().mkpath(QString::fromStdString(helpers)));
        testkit::writeFile(helpers + "/Decoder", "#!/bin/sh\nprintf pcm > \"$2\"\n");
        // The loop leaves the last argument in $last, taken as the output path; ${last#file:}
        // strips a leading "file:" so that the shell can write to it.
        testkit::writeFile(helpers + "/ffmpeg", "#!/bin/sh\nfor a; do last=$a; done\nprintf mp3 > \"${last#file:}\"\n");
        ::chmod((helpers + "/Decoder").c_str(), 0755);
        ::chmod((helpers + "/ffmpeg").c_str(), 0755);

        BackupFileSets sets;
        sets.backupDir = QString::fromStdString(dir.path());
        const std::string silk = std::string(40, 'a');
        const std::string amr = std::string(40, 'b');
        // The length is given explicitly: 1 byte 0x02, 9 of "#!SILK_V3", a space and 6 of "frames"
        // make 17.
        testkit::writeFile(dir.file(silk), std::string("\x02#!SILK_V3 frames", 17));
        testkit::writeFile(dir.file(amr), std::string(32, '\x3C'));
        // The third entry's stored name climbs out of the backup folder. It must still get a
        // result, but no MP3.
        sets.wchatAudioFiles = {{QStringLiteral("Documents/x/Audio/1.aud"), QString::fromStdString(silk)},
                                {QStringLiteral("Documents/x/Audio/2.aud"), QString::fromStdString(amr)},
                                {QStringLiteral("Documents/x/Audio/3.aud"), QStringLiteral("../../escape")}};

        MainWindow window;
        window.helperDir = QString::fromStdString(helpers);
        ProgressReceiver receiver;
        // Text-based connects are checked at run time only: a signature that matches no signal
        // leaves reports empty, and the wait below times out.
        connect(&window, SIGNAL(updateIndicator(int, int, int, std::string, std::string)), &receiver,
                SLOT(indicator(int, int, int, std::string, std::string)));
        connect(&window, SIGNAL(updateIndicatorState(QString)), &receiver, SLOT(state(QString)));

        std::vector<VoiceFileResult> results;
        std::atomic<bool> stop{false};
        std::thread scan([&]() { results = window.convertVoicesThread(sets, stop); });
        // The lambda writes results by reference, so they may be read only after the join. The
        // join also blocks this thread's event loop, so queued signals wait for QTRY_COMPARE to
        // deliver them.
        scan.join();
        QTRY_COMPARE(receiver.reports.size(), std::size_t(1));
        QCOMPARE(receiver.reports[0], std::string("7/0/100//"));
        QCOMPARE(receiver.states, std::vector<QString>{QStringLiteral("正在转换语音文件，请稍后...")});

        QCOMPARE(results.size(), std::size_t(3));
        const QString audio = QDir::currentPath() + QStringLiteral("/Audio");
        // The whole listing is compared, so any other file in the folder fails the test. Sorted by
        // name, the "aaa..." file precedes "bbb...".
        QCOMPARE(QDir(audio).entryList(QDir::Files, QDir::Name),
                 (QStringList{QString::fromStdString(silk) + ".mp3", QString::fromStdString(amr) + ".mp3"}));
        QCOMPARE(results[0].mp3, audio + "/" + QString::fromStdString(silk) + ".mp3");
    }

    void aConvertedVoiceLoadsInThePlayer() {
        // An MP3 as the conversion writes it (ffmpeg from PCM); the player must find a media
        // service and a decoder for it, also on a machine without a sound device.
        testkit::TempDir dir;
        const QString mp3 = QString::fromStdString(dir.file("voice.mp3"));
        QProcess ffmpeg;
        ffmpeg.start(QStringLiteral("ffmpeg"), {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-f"),
                                                QStringLiteral("lavfi"), QStringLiteral("-i"),
                                                QStringLiteral("sine=frequency=440:duration=2"), QStringLiteral("-ac"),
                                                QStringLiteral("1"), QStringLiteral("-ar"), QStringLiteral("24000"), mp3});
        // Also false when ffmpeg cannot be started, so a machine without it fails here.
        QVERIFY(ffmpeg.waitForFinished(30000));
        QCOMPARE(ffmpeg.exitCode(), 0);

        MainWindow window;
        QVERIFY2(window.voicePlayer->availability() == QMultimedia::Available,
                 "no media service: the Qt multimedia plugins are missing");
        window.PlayOrPause(QUrl::fromLocalFile(mp3));
        // Loading is asynchronous. Waiting for an error too ends the wait early on a failed load,
        // and the next check prints the reason.
        QTRY_VERIFY_WITH_TIMEOUT(window.voicePlayer->duration() > 0 || window.voicePlayer->error() != QMediaPlayer::NoError,
                                 15000);
        QVERIFY2(window.voicePlayer->error() == QMediaPlayer::NoError, qPrintable(window.voicePlayer->errorString()));
        // Duration is in milliseconds: the 2-second tone may read 1801 to 2199, since MP3 encoding
        // can pad the sound.
        QVERIFY(std::abs(window.voicePlayer->duration() - 2000) < 200);
        window.voicePlayer->stop();
    }
};

// The .moc include that follows is needed because the Q_OBJECT classes are declared in this .cpp;
// their meta-object code would otherwise be missing at link time.
TESVOLO_GUI_TEST_MAIN(VoiceConversionWindowTest)
#include "VoiceConversionWindowTest.moc"
