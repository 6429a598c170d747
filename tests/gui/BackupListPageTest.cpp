// The backup list page in the window: the backups of the iTunes folder ($AppData) and of the
// working directory, in their order, every one listed (a scroll bar past five), their Info.plist
// texts as they stand, the empty state, refresh, folders and database files chosen by hand, and
// the start button without a row.
// gui-test-dpi: 144

#include "GuiTestSupport.h"

#include "BackupFixture.h"
#include "CompleteWarn.h"
#include "window/DpiScale.h"
#include "FakeViewHost.h"
#include "FileBytes.h"
#include "FilesWidget.h"
#include "MainWindow.h"
#include "ScheduleWidget.h"
#include "SectionWidget.h"
#include "TestKit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextDocument>
#include <QTest>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Listed {
    QString device;
    QString date;
    QString serial;
};

// A backup folder with an Info.plist of the given values and a manifest that lists no file.
void writeBackup(const QString& folder, const std::string& device, const std::string& date = "2016-01-05T10:20:30Z",
                 const std::string& serial = "C39PQ0ABHG7F") {
    testkit::BackupFixture backup(folder.toStdString());
    backup.info.deviceName = device;
    backup.info.lastBackupDate = date;
    backup.info.serialNumber = serial;
    backup.write();
}

std::vector<Listed> rows(const QTableWidget& table) {
    std::vector<Listed> listed;
    for (int r = 0; r < table.rowCount(); ++r)
        listed.push_back({table.item(r, 0)->text(), table.item(r, 1)->text(), table.item(r, 2)->text()});
    return listed;
}

QStringList devices(const QTableWidget& table) {
    QStringList names;
    for (const Listed& row : rows(table)) names << row.device;
    return names;
}

} // namespace

class BackupListPageTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<testkit::TempDir> appData;
    std::unique_ptr<MainWindow> window;
    QStringList madeHere;  // backup folders made in the working directory

    QString itunesFolder() const {
        return QString::fromStdString(appData->path()) + QStringLiteral("/Apple Computer/MobileSync/Backup");
    }
    void writeHere(const QString& name, const std::string& device) {
        writeBackup(QDir::current().filePath(name), device);
        madeHere << name;
    }
    // The window, once its first listing has filled the page (`expected` rows).
    void openWindow(int expected) {
        window = std::make_unique<MainWindow>();
        window->scanTiming = ScanTiming::immediate();
        window->scanThreads = 1;
        window->filesWidget->show();
        QTRY_COMPARE(window->filesWidget->backupTable->rowCount(), expected);
        QCOMPARE(window->backupIndex->backups.size(), static_cast<std::size_t>(expected));
    }

private slots:
    void initTestCase() { GuiTest::enterPrivateRunFolder(); }
    void init() {
        appData = std::make_unique<testkit::TempDir>();
        qunsetenv("AppData");
    }
    void cleanup() {
        window.reset();
        for (const QString& name : madeHere) QDir(QDir::current().filePath(name)).removeRecursively();
        madeHere.clear();
        qunsetenv("AppData");
        appData.reset();
    }

    void listsTheItunesFolderFirstThenTheWorkingDirectoryEachByName() {
        writeBackup(itunesFolder() + QStringLiteral("/b"), "第二 iPhone", "2019-03-04T05:06:07Z", "SERIAL-B");
        writeBackup(itunesFolder() + QStringLiteral("/A"), "<b>First</b> & co", "2018-01-02T03:04:05Z", "SERIAL-A");
        writeBackup(itunesFolder() + QStringLiteral("/c"), "", "", "");
        QDir().mkpath(itunesFolder() + QStringLiteral("/d-no-info"));  // no Info.plist: not a backup
        writeHere(QStringLiteral("local-z"), "Zed");
        writeHere(QStringLiteral("Local-Y"), "Why");
        qputenv("AppData", QByteArray::fromStdString(appData->path()));
        openWindow(5);

        QTableWidget* table = window->filesWidget->backupTable;
        QVERIFY(!table->isHidden());
        QCOMPARE(table->columnCount(), 3);
        const std::vector<Listed> listed = rows(*table);
        // Capital letters become two blanks: date and time apart, the zone letter gone. Markup
        // in a device name stands as it is (the item draws plain text).
        QCOMPARE(listed[0].device, QStringLiteral("<b>First</b> & co"));
        QCOMPARE(listed[0].date, QStringLiteral("2018-01-02  03:04:05  "));
        QCOMPARE(listed[0].serial, QStringLiteral("SERIAL-A"));
        QCOMPARE(listed[1].device, QStringLiteral("第二 iPhone"));
        QCOMPARE(listed[2].device, QString());  // empty values give empty cells
        QCOMPARE(listed[2].date, QString());
        QCOMPARE(devices(*table), (QStringList{QStringLiteral("<b>First</b> & co"), QStringLiteral("第二 iPhone"),
                                               QString(), QStringLiteral("Why"), QStringLiteral("Zed")}));
        for (int r = 0; r < table->rowCount(); ++r) {
            QCOMPARE(table->rowHeight(r), DpiScale::of(*table).y(48));
            QCOMPARE(table->item(r, 1)->textAlignment(), int(Qt::AlignCenter));
            QVERIFY(!(table->item(r, 0)->flags() & Qt::ItemIsEditable));
        }
        QCOMPARE(table->currentRow(), 0);
        QCOMPARE(window->filesWidget->currentBackupRow(), 0);
        QCOMPARE(window->backupIndex->backups[3].folder, QDir::current().filePath(QStringLiteral("Local-Y")).toStdString());
        QVERIFY(table->selectionBehavior() == QAbstractItemView::SelectRows);
        QVERIFY(table->selectionMode() == QAbstractItemView::SingleSelection);
        window->filesWidget->grab().save(GuiTest::outputPath(QStringLiteral("backup-list.png")));
    }

    void withoutAppDataOnlyTheWorkingDirectoryIsListed() {
        writeBackup(itunesFolder() + QStringLiteral("/A"), "In iTunes");
        writeHere(QStringLiteral("here"), "Here");
        openWindow(1);
        QCOMPARE(devices(*window->filesWidget->backupTable), QStringList{QStringLiteral("Here")});
        // An empty value is no value either.
        window.reset();
        qputenv("AppData", QByteArray());
        openWindow(1);
        QCOMPARE(devices(*window->filesWidget->backupTable), QStringList{QStringLiteral("Here")});
    }

    void everyBackupIsListedWithAScrollBarPastFive() {
        for (int i = 1; i <= 7; ++i) writeHere(QStringLiteral("many-%1").arg(i), "Phone " + std::to_string(i));
        openWindow(7);
        QTableWidget* table = window->filesWidget->backupTable;
        window->show();
        window->filesWidget->show();
        QTRY_VERIFY(table->isVisible());
        // Five rows stand on the page; the rest are reached by scrolling.
        QCOMPARE(table->height(), DpiScale::of(*table).y(240));
        QVERIFY(table->verticalScrollBar()->isVisible());
        QCOMPARE(table->verticalScrollBar()->value(), 0);
        QCOMPARE(devices(*table).last(), QStringLiteral("Phone 7"));
        window->filesWidget->grab().save(GuiTest::outputPath(QStringLiteral("backup-list-scrolled.png")));
        // The start button scans the row's own backup, the last one included.
        table->setCurrentCell(6, 0);
        QTest::mouseClick(window->filesWidget->startButton, Qt::LeftButton);
        QCOMPARE(window->selectedBackupRow, 6);
        QCOMPARE(QString::fromStdString(window->scanDeviceName), QStringLiteral("Phone 7"));
        QVERIFY(window->screen != MainWindow::Screen::Start);
        // A backup without a manifest scans to an empty result.
        QTRY_VERIFY_WITH_TIMEOUT(window->screen == MainWindow::Screen::Results, 20000);
        QTRY_VERIFY(!window->scanRunning);
    }

    void aRefreshAddsOnlyTheNewBackups() {
        writeHere(QStringLiteral("first"), "First");
        openWindow(1);
        QTableWidget* table = window->filesWidget->backupTable;
        writeHere(QStringLiteral("0-second"), "Second");  // sorts before "first", listed after it
        table->setCurrentCell(0, 0);
        QTest::mouseClick(window->filesWidget->refreshButton, Qt::LeftButton);
        QTRY_COMPARE(table->rowCount(), 2);
        QCOMPARE(devices(*table), (QStringList{QStringLiteral("First"), QStringLiteral("Second")}));
        // Twice more, with nothing new: no row twice; the chosen row stays current.
        table->setCurrentCell(1, 0);
        const auto filled = GuiTest::countQueued(*window, &MainWindow::showFiles);
        for (int press = 1; press <= 2; ++press) {
            QTest::mouseClick(window->filesWidget->refreshButton, Qt::LeftButton);
            QTRY_COMPARE(*filled, press);
            QCOMPARE(table->currentRow(), 1);
        }
        QCOMPARE(window->backupIndex->backups.size(), std::size_t(2));
        QCOMPARE(table->rowCount(), 2);
        // A folder deleted meanwhile stays listed.
        QDir(QDir::current().filePath(QStringLiteral("first"))).removeRecursively();
        QTest::mouseClick(window->filesWidget->refreshButton, Qt::LeftButton);
        QTest::qWait(100);
        QTRY_COMPARE(table->rowCount(), 2);
    }

    void withoutBackupsThePageSaysSoAndStartNotices() {
        openWindow(0);
        FilesWidget* page = window->filesWidget;
        QVERIFY(page->backupTable->isHidden());
        // The grey message over the empty grid, with the column titles above it, both scaled like
        // the table.
        const DpiScale s = DpiScale::of(*page);
        const QImage picture = GuiTest::logicalShot(page);
        picture.save(GuiTest::outputPath(QStringLiteral("backup-list-empty.png")));
        int grey = 0;
        for (int y = s.y(189); y < s.y(236); ++y)
            for (int x = s.x(120); x < page->width() - s.x(41); ++x)
                if (picture.pixelColor(x, y) == QColor(209, 209, 209)) ++grey;
        QVERIFY2(grey > 50, qPrintable(QString::number(grey)));
        QCOMPARE(picture.pixelColor(s.x(40), s.y(200)), QColor(216, 216, 216));  // the grid's left edge

        bool noticed = false;
        GuiTest::whenModal([&noticed](QWidget* dialog) {
            noticed = dialog->inherits("SelectfileWarn");
            dialog->close();
        });
        QTest::mouseClick(page->startButton, Qt::LeftButton);
        QVERIFY(noticed);
        QVERIFY(!window->scanRunning);
        QCOMPARE(window->screen, MainWindow::Screen::Start);
        QVERIFY(page->startButton->isEnabled());
    }

    void aChosenFolderIsListedOnceAndItsRowSelected() {
        writeHere(QStringLiteral("listed"), "Listed");
        openWindow(1);
        RecordingPrompts prompts;
        window->viewPrompts = &prompts;
        const QString chosen = QString::fromStdString(appData->file("chosen"));
        writeBackup(chosen, "Chosen");
        QVERIFY(QFile::link(chosen, QString::fromStdString(appData->file("link-to-chosen"))));
        QDir().mkpath(QString::fromStdString(appData->file("not-a-backup")));
        const QString listed = QDir::current().filePath(QStringLiteral("listed"));

        const QString notABackup =
            QStringLiteral("所选文件夹不是iTunes备份（其中没有可读的Info.plist），请重新选择。");
        const QStringList both{QStringLiteral("Listed"), QStringLiteral("Chosen")};
        const struct {
            QString answer;
            QStringList devicesAfter;
            int currentRow;    // the chosen backup is the current row
            QString notice;    // empty: none
        } cases[] = {
            {QString(), {QStringLiteral("Listed")}, -1, QString()},  // cancelled: nothing changes
            {QString::fromStdString(appData->file("not-a-backup")), {QStringLiteral("Listed")}, -1, notABackup},
            {chosen, both, 1, QString()},
            // A folder listed already, in any spelling, keeps its one row and becomes the current one.
            {chosen, both, 1, QString()},
            {chosen + QStringLiteral("/"), both, 1, QString()},
            {QString::fromStdString(appData->file("link-to-chosen")), both, 1, QString()},
            {listed, both, 0, QString()},
            {QDir::current().filePath(QStringLiteral("./listed/")), both, 0, QString()},
            {QString::fromStdString(appData->file("no-such-folder")), both, -1, notABackup},
        };
        QTableWidget* table = window->filesWidget->backupTable;
        for (const auto& c : cases) {
            prompts.folderAnswer = c.answer;
            prompts.notices.clear();
            // Another row is current before: the choice must move it.
            const int before = table->rowCount() - 1 - std::max(c.currentRow, 0);
            table->setCurrentCell(before, 0);
            QTest::mouseClick(window->filesWidget->folderButton, Qt::LeftButton);
            QCOMPARE(devices(*table), c.devicesAfter);
            QCOMPARE(window->backupIndex->backups.size(), static_cast<std::size_t>(c.devicesAfter.size()));
            QCOMPARE(window->filesWidget->currentBackupRow(), c.currentRow < 0 ? before : c.currentRow);
            QCOMPARE(table->selectedItems().size(), 3);  // one whole row
            QCOMPARE(prompts.notices.size(), std::size_t(c.notice.isEmpty() ? 0 : 1));
            if (!c.notice.isEmpty()) {
                QCOMPARE(prompts.notices[0].tipType, 6);
                QCOMPARE(prompts.notices[0].message, c.notice);
                QCOMPARE(prompts.notices[0].parent, static_cast<QWidget*>(window->filesWidget));
            }
        }
        QCOMPARE(prompts.folderQuestions.size(), std::size_t(9));
        QCOMPARE(prompts.folderQuestions.front().caption, QStringLiteral("选择备份文件目录"));
        QCOMPARE(prompts.folderQuestions.front().startDir, QStringLiteral(".."));
        window->viewPrompts = &DialogPrompts::instance();
    }

    void aRefreshAfterAChosenFolderListsItOnce() {
        writeHere(QStringLiteral("listed"), "Listed");
        openWindow(1);
        RecordingPrompts prompts;
        window->viewPrompts = &prompts;
        // A backup made in the working directory since the first listing, chosen by hand in a
        // spelling of its own before a refresh lists it.
        writeHere(QStringLiteral("later"), "Later");
        prompts.folderAnswer = QDir::current().filePath(QStringLiteral("./later/"));
        QTest::mouseClick(window->filesWidget->folderButton, Qt::LeftButton);
        QTableWidget* table = window->filesWidget->backupTable;
        QCOMPARE(devices(*table), (QStringList{QStringLiteral("Listed"), QStringLiteral("Later")}));
        QCOMPARE(table->currentRow(), 1);
        for (int press = 0; press < 2; ++press) {
            const auto filled = GuiTest::countQueued(*window, &MainWindow::showFiles);
            QTest::mouseClick(window->filesWidget->refreshButton, Qt::LeftButton);
            QTRY_COMPARE(*filled, 1);  // the refresh has filled the list again
            QCOMPARE(devices(*table), (QStringList{QStringLiteral("Listed"), QStringLiteral("Later")}));
            QCOMPARE(table->currentRow(), 1);  // the chosen backup is still the chosen one
        }
        QCOMPARE(window->backupIndex->backups.size(), std::size_t(2));
        // 浏览 on it after the refresh still finds its one row.
        prompts.folderAnswer = QDir::current().filePath(QStringLiteral("later"));
        QTest::mouseClick(window->filesWidget->folderButton, Qt::LeftButton);
        QCOMPARE(table->rowCount(), 2);
        QCOMPARE(table->currentRow(), 1);
        window->viewPrompts = &DialogPrompts::instance();
    }

    void backupsOfOneDeviceAreToldApartByTheirFolder() {
        // Two backups of one device, alike in name, date and serial number; folder names that
        // look like markup stand as they are.
        const QString first = itunesFolder() + QStringLiteral("/<b>one &amp; more");
        const QString second = itunesFolder() + QStringLiteral("/two  spaced");
        writeBackup(first, "Same iPhone", "2020-02-03T04:05:06Z", "SAME-SERIAL");
        writeBackup(second, "Same iPhone", "2020-02-03T04:05:06Z", "SAME-SERIAL");
        const QString longName = QStringLiteral("很长的设备名").repeated(20);
        writeHere(QStringLiteral("long"), longName.toStdString());
        qputenv("AppData", QByteArray::fromStdString(appData->path()));
        openWindow(3);
        QTableWidget* table = window->filesWidget->backupTable;
        QCOMPARE(devices(*table), (QStringList{QStringLiteral("Same iPhone"), QStringLiteral("Same iPhone"), longName}));
        const QString folders[] = {first, second, QDir::current().filePath(QStringLiteral("long"))};
        for (int r = 0; r < table->rowCount(); ++r) {
            for (int column = 0; column < table->columnCount(); ++column) {
                const QTableWidgetItem* item = table->item(r, column);
                QTextDocument tip;
                tip.setHtml(item->toolTip());
                const QString shown = item->text().trimmed();
                const QString folderLine = QStringLiteral("备份文件夹：") + folders[r];
                QCOMPARE(tip.toPlainText(), shown.isEmpty() ? folderLine : shown + QLatin1Char('\n') + folderLine);
            }
        }
        // The long name is cut on one line in its cell, its whole text in the tooltip (above).
        QVERIFY(!table->wordWrap());
        QCOMPARE(table->textElideMode(), Qt::ElideRight);
        QVERIFY(QFontMetrics(table->font()).horizontalAdvance(longName) > table->columnWidth(0));
    }

    void theChosenBackupStaysChosenOverRefreshesAndAReturnFromItsScan() {
        // Two backups of one device, alike in every cell, and another; a scroll bar past five.
        for (int i = 1; i <= 4; ++i) writeHere(QStringLiteral("other-%1").arg(i), "Other " + std::to_string(i));
        writeHere(QStringLiteral("same-a"), "Same iPhone");
        writeHere(QStringLiteral("same-b"), "Same iPhone");
        openWindow(6);
        window->show();
        QTest::mouseClick(window->sectionWidget->backupButton, Qt::LeftButton);
        FilesWidget* page = window->filesWidget;
        QTableWidget* table = page->backupTable;
        QTRY_VERIFY(table->isVisible());
        RecordingPrompts prompts;
        window->viewPrompts = &prompts;
        const QString sameB = QDir::current().filePath(QStringLiteral("same-b"));
        // The chosen row: current, its whole row selected, in sight below the fold.
        const auto chosenRowStands = [&](int row) {
            QCOMPARE(table->currentRow(), row);
            QCOMPARE(page->currentBackupFolder(), QString::fromStdString(window->backupIndex->backups[row].folder));
            QCOMPARE(table->selectedItems().size(), 3);
            for (const QTableWidgetItem* item : table->selectedItems()) QCOMPARE(item->row(), row);
            QVERIFY(table->viewport()->rect().intersects(table->visualItemRect(table->item(row, 0))));
        };

        // 浏览 picks the second of the two, in a spelling of its own.
        prompts.folderAnswer = QDir::current().filePath(QStringLiteral("./same-b/"));
        QTest::mouseClick(page->folderButton, Qt::LeftButton);
        chosenRowStands(5);
        QCOMPARE(page->currentBackupFolder(), sameB);

        // 刷新, once with nothing new and once with a backup made meanwhile (listed last).
        writeHere(QStringLiteral("0-new"), "New");
        for (const int rows : {7, 7}) {
            const auto filled = GuiTest::countQueued(*window, &MainWindow::showFiles);
            QTest::mouseClick(page->refreshButton, Qt::LeftButton);
            QTRY_COMPARE(*filled, 1);
            QCOMPARE(table->rowCount(), rows);
            chosenRowStands(5);
        }

        // Its scan (no manifest: an empty result), then 返回首页: still the chosen one.
        QTest::mouseClick(page->startButton, Qt::LeftButton);
        QCOMPARE(window->selectedBackupRow, 5);
        QTRY_VERIFY_WITH_TIMEOUT(window->screen == MainWindow::Screen::Results, 30000);
        QTRY_VERIFY(!window->scanRunning);
        QCOMPARE(window->backupIndex->currentBackupDir, sameB);
        GuiTest::whenModal([](QWidget* dialog) {
            auto* question = qobject_cast<CompleteWarn*>(dialog);
            QVERIFY(question);
            question->okButton->click();
        });
        window->return_main();
        QCOMPARE(window->screen, MainWindow::Screen::Start);
        QTRY_VERIFY(table->isVisible());
        chosenRowStands(5);
        window->viewPrompts = &DialogPrompts::instance();
    }

    void aListWithoutTheChosenBackupFallsBackToItsFirstRow() {
        writeHere(QStringLiteral("one"), "One");
        writeHere(QStringLiteral("two"), "Two");
        openWindow(2);
        FilesWidget* page = window->filesWidget;
        QTableWidget* table = page->backupTable;
        const QString one = QDir::current().filePath(QStringLiteral("one"));
        const QString two = QDir::current().filePath(QStringLiteral("two"));
        QVERIFY(QFile::link(two, QDir::current().filePath(QStringLiteral("link-to-two"))));
        madeHere << QStringLiteral("link-to-two");
        const auto listOf = [](const QStringList& folders) {
            std::vector<BackupInfo> backups;
            for (const QString& folder : folders) {
                BackupInfo backup;
                backup.folder = folder.toStdString();
                backup.deviceName = QFileInfo(folder).fileName().toStdString();
                backups.push_back(backup);
            }
            return backups;
        };
        const struct {
            const char* what;
            QStringList folders;
            int current;  // after the list is shown again with `two` current before
        } cases[] = {
            {"the same list", {one, two}, 1},
            {"in another order", {two, one}, 0},
            {"spelled otherwise", {one, two + QStringLiteral("/.")}, 1},
            {"through a link", {one, QDir::current().filePath(QStringLiteral("link-to-two"))}, 1},
            {"no longer listed", {one, QDir::current().filePath(QStringLiteral("three"))}, 0},
            {"a folder of another name", {one, two + QStringLiteral("-x")}, 0},
        };
        for (const auto& c : cases) {
            page->showBackups(listOf({one, two}));
            table->setCurrentCell(1, 0);
            page->showBackups(listOf(c.folders));
            QVERIFY2(table->currentRow() == c.current, c.what);
            QCOMPARE(table->selectedItems().size(), 3);
        }
        // An empty list: no row; then the first row of the next list.
        page->showBackups({});
        QCOMPARE(table->currentRow(), -1);
        QCOMPARE(page->currentBackupFolder(), QString());
        page->showBackups(listOf({one, two}));
        QCOMPARE(table->currentRow(), 0);
    }

    void theBackupChosenByHandIsTheOneTheStartButtonScans() {
        writeHere(QStringLiteral("listed"), "Listed");
        openWindow(1);
        window->show();
        QTest::mouseClick(window->sectionWidget->backupButton, Qt::LeftButton);
        RecordingPrompts prompts;
        window->viewPrompts = &prompts;
        const QString chosen = QString::fromStdString(appData->file("chosen"));
        writeBackup(chosen, "Chosen");
        prompts.folderAnswer = chosen;
        QTest::mouseClick(window->filesWidget->folderButton, Qt::LeftButton);
        QCOMPARE(devices(*window->filesWidget->backupTable), (QStringList{QStringLiteral("Listed"), QStringLiteral("Chosen")}));

        const auto entered = GuiTest::countQueued(*window, &MainWindow::filesGetFinished);
        QTest::mouseClick(window->filesWidget->startButton, Qt::LeftButton);
        QCOMPARE(window->selectedBackupRow, 1);
        QCOMPARE(window->scanDeviceName, std::string("Chosen"));
        QTRY_COMPARE_WITH_TIMEOUT(*entered, 1, 20000);
        QCOMPARE(window->backupIndex->currentBackupDir, chosen);
        QTRY_VERIFY_WITH_TIMEOUT(!window->scanRunning, 60000);
        window->viewPrompts = &DialogPrompts::instance();
    }

    void aChosenDatabaseFileStartsItsScanAndAFailureReturnsToTheStart() {
        writeHere(QStringLiteral("listed"), "Listed");
        openWindow(1);
        window->show();
        QTest::mouseClick(window->sectionWidget->backupButton, Qt::LeftButton);
        QVERIFY(window->filesWidget->isVisible());
        // A file that is no database: the scan fails, the notice says so, the start page is back.
        const std::string broken = appData->file("MM.sqlite");
        testkit::writeFile(broken, std::string(4096, 'x'));
        int asked = 0;
        window->filesWidget->chooseDatabase = [&](QWidget*) {
            ++asked;
            return asked == 1 ? QString() : QString::fromStdString(broken);
        };
        QTest::mouseClick(window->filesWidget->databaseButton, Qt::LeftButton);  // cancelled
        QCOMPARE(window->screen, MainWindow::Screen::Start);
        QString notice;
        GuiTest::whenModal(
            [&notice](QWidget* dialog) {
                notice = dialog->metaObject()->className();
                dialog->close();
            },
            30000);
        QTest::mouseClick(window->filesWidget->databaseButton, Qt::LeftButton);
        QCOMPARE(window->scanSource, ScanSource::DatabaseFile);
        QCOMPARE(window->chosenDatabasePath, QString::fromStdString(broken));
        QTRY_COMPARE_WITH_TIMEOUT(notice, QStringLiteral("TipsWidget"), 30000);
        QTRY_COMPARE(window->screen, MainWindow::Screen::Start);
        QVERIFY(window->filesWidget->isVisible());
        QVERIFY(window->scheduleWidget->isHidden());
        QCOMPARE(devices(*window->filesWidget->backupTable), QStringList{QStringLiteral("Listed")});
    }
};

TESVOLO_GUI_TEST_MAIN(BackupListPageTest)
#include "BackupListPageTest.moc"
