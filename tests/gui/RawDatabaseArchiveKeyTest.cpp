// Ctrl+Shift+E in the main window packs the chosen backup's raw databases into exportdb.7z on
// the desktop; other chords do nothing, a press without a chosen backup does nothing, and a press
// while an archive is being made is ignored.
#include "GuiTestSupport.h"

#include "FilesWidget.h"
#include "services/HelperProcess.h"
#include "MainWindow.h"

#include "BackupFixture.h"
#include "FileBytes.h"
#include "MmSettingArchive.h"
#include "TestKit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <memory>
#include <sstream>
#include <sys/stat.h>

namespace {

const char* const WECHAT = "AppDomain-com.tencent.xin";

// A backup of one device with an address book, an SMS database, a thumbnail cache and one
// WeChat account; returns the names the archive must hold.
std::vector<std::string> writeBackup(const std::string& folder, const std::string& tag) {
    testkit::BackupFixture backup(folder);
    backup.info.deviceName = tag;
    backup.addFile("HomeDomain", "Library/AddressBook/AddressBook.sqlitedb", tag + " address book");
    backup.addFile("HomeDomain", "Library/SMS/sms.db", tag + " sms");
    backup.addFile("CameraRollDomain", "Media/PhotoData/Thumbnails/4031.ithmb", tag + " 4031");
    const std::string account = "Documents/" + std::string(32, tag[0]);
    backup.addFile(WECHAT, account + "/mmsetting.archive", testkit::makeMmSettingArchive(testkit::MmSettingAccount()));
    backup.addFile(WECHAT, account + "/DB/MM.sqlite", tag + " MM");
    backup.write();
    std::vector<std::string> names = {"export", "export/AddressBook.sqlitedb", "export/photo.ithmb", "export/sms.db",
                                      "export/" + testkit::BackupFixture::storedName(WECHAT, account + "/DB/MM.sqlite")};
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> listing(const QString& archive) {
    HelperCall call;
    call.program = HelperProcess::locate(QStringLiteral("7z"), QString());
    call.arguments = QStringList{QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("--"), archive};
    call.timeoutMs = 30000;
    const HelperResult r = HelperProcess::run(call);
    std::vector<std::string> paths;
    std::istringstream lines(r.output);
    std::string line;
    bool entries = false;
    while (std::getline(lines, line)) {
        if (line.rfind("----------", 0) == 0) entries = true;
        if (entries && line.rfind("Path = ", 0) == 0) paths.push_back(line.substr(7));
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

} // namespace

class RawDatabaseArchiveKeyTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testkit::TempDir> dir;
    std::unique_ptr<MainWindow> window;
    std::vector<std::string> expected;  // what the second backup's archive holds
    QString archive;

    // Lists two backups in the window and makes the row `row` current.
    void chooseBackup(int row) {
        QTableWidget* table = window->filesWidget->backupTable;
        table->setColumnCount(1);
        table->setRowCount(2);
        for (int i = 0; i < 2; ++i) table->setItem(i, 0, new QTableWidgetItem(QString::number(i)));
        table->setCurrentCell(row, 0);
    }

    void pressAndWait(Qt::KeyboardModifiers modifiers, QWidget* target = nullptr) {
        QTest::keyClick(target ? target : window.get(), Qt::Key_E, modifiers);
        QTRY_VERIFY_WITH_TIMEOUT(!window->exportAllDbRunning(), 30000);
    }

private slots:
    void init() {
        dir = std::make_unique<testkit::TempDir>();
        // The desktop folder, missing until the first archive.
        qputenv("HOME", QByteArray::fromStdString(dir->file("home")));
        qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString(dir->file("home/.config")));
        archive = QString::fromStdString(dir->file("home/Desktop/exportdb.7z"));
        writeBackup(dir->file("first"), "a");
        expected = writeBackup(dir->file("second"), "b");
        window = std::make_unique<MainWindow>();
        // The constructor's listing (nothing here) fills the backup list first; the rows below
        // are this test's own.
        QSignalSpy listed(window.get(), &MainWindow::showFiles);
        QVERIFY(listed.wait(10000));
        window->backupIndex->backups = {BackupInfo{dir->file("first"), "a", "", ""},
                                        BackupInfo{dir->file("second"), "b", "", ""}};
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }
    void cleanup() {
        window.reset();
        dir.reset();
    }

    void ctrlShiftEArchivesTheChosenBackup() {
        if (HelperProcess::locate(QStringLiteral("7z"), QString()).isEmpty()) QSKIP("7z is not installed");
        chooseBackup(1);
        pressAndWait(Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(window->selectedBackupRow, 1);
        QTRY_VERIFY(QFile::exists(archive));
        QCOMPARE(listing(archive), expected);
        // Nothing staged stays in the working directory.
        QCOMPARE(QDir::current().entryList(QStringList{QStringLiteral("export*")}, QDir::AllEntries), QStringList());
    }

    void theChordWorksWithTheFocusInTheBackupList() {
        if (HelperProcess::locate(QStringLiteral("7z"), QString()).isEmpty()) QSKIP("7z is not installed");
        chooseBackup(1);
        QTableWidget* table = window->filesWidget->backupTable;
        table->show();
        table->setFocus();
        QTRY_VERIFY(table->hasFocus());
        pressAndWait(Qt::ControlModifier | Qt::ShiftModifier, table);
        QTRY_VERIFY(QFile::exists(archive));
        QCOMPARE(listing(archive), expected);
    }

    void otherChordsDoNothing_data() {
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Ctrl+E") << int(Qt::ControlModifier);
        QTest::newRow("Ctrl+Alt+E") << int(Qt::ControlModifier | Qt::AltModifier);
        QTest::newRow("Ctrl+Shift+Alt+E") << int(Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
        QTest::newRow("Shift+E") << int(Qt::ShiftModifier);
        QTest::newRow("E") << int(Qt::NoModifier);
        QTest::newRow("Ctrl+Shift+Meta+E") << int(Qt::ControlModifier | Qt::ShiftModifier | Qt::MetaModifier);
    }
    void otherChordsDoNothing() {
        QFETCH(int, modifiers);
        chooseBackup(1);
        window->selectedBackupRow = -7;
        QTest::keyClick(window.get(), Qt::Key_E, Qt::KeyboardModifiers(modifiers));
        QCOMPARE(window->exportAllDbRunning(), false);
        QCOMPARE(window->selectedBackupRow, -7);
        QVERIFY(!QFile::exists(archive));
    }

    void withoutAChosenBackupNothingIsArchived() {
        window->selectedBackupRow = 5;
        pressAndWait(Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(window->selectedBackupRow, -1);
        QVERIFY(!QFile::exists(archive));
    }

    void aPressWhileAnArchiveIsMadeIsIgnored() {
        // A slow archiver beside the program, logging each run.
        const std::string helpers = dir->file("helpers");
        QVERIFY(QDir().mkpath(QString::fromStdString(helpers)));
        const std::string log = dir->file("7z.log");
        testkit::writeFile(helpers + "/7z", "#!/bin/sh\necho run >> '" + log + "'\nsleep 1\nprintf 7z > \"$3\"\n");
        ::chmod((helpers + "/7z").c_str(), 0755);
        window->helperDir = QString::fromStdString(helpers);
        chooseBackup(0);
        QTest::keyClick(window.get(), Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        QVERIFY(window->exportAllDbRunning());
        QTest::keyClick(window.get(), Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY_WITH_TIMEOUT(!window->exportAllDbRunning(), 30000);
        QCOMPARE(QString::fromStdString(testkit::readFile(log)), QStringLiteral("run\n"));
        QCOMPARE(QString::fromStdString(testkit::readFile(archive.toStdString())), QStringLiteral("7z"));
    }

    void closingTheWindowStopsTheArchiver() {
        const std::string helpers = dir->file("helpers");
        QVERIFY(QDir().mkpath(QString::fromStdString(helpers)));
        testkit::writeFile(helpers + "/7z", "#!/bin/sh\nprintf partial > \"$3\"\nexec sleep 60\n");
        ::chmod((helpers + "/7z").c_str(), 0755);
        window->helperDir = QString::fromStdString(helpers);
        chooseBackup(0);
        QTest::keyClick(window.get(), Qt::Key_E, Qt::ControlModifier | Qt::ShiftModifier);
        QTRY_VERIFY(QFile::exists(archive));  // the archiver runs
        QElapsedTimer timer;
        timer.start();
        window.reset();
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(!QFile::exists(archive));
    }
};

TESVOLO_GUI_TEST_MAIN(RawDatabaseArchiveKeyTest)
#include "RawDatabaseArchiveKeyTest.moc"
