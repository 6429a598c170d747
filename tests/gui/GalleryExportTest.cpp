// The photo galleries (paging, the select-all box and the ticks, pictures decoded at the cell's
// size) and the exports started from the export bar and the window: photos, contacts, SMS and
// WeChat pages with the progress dialog, its stop, and the notices.
#include "GuiTestSupport.h"

#include "FakeViewHost.h"
#include "TestKit.h"

#include "ContactWidget.h"
#include "CoveryWidget.h"
#include "DisplayWidget.h"
#include "ExportSchedule.h"
#include "FilesWidget.h"
#include "MainWindow.h"
#include "PhotoMqqWidget.h"
#include "PhotoOtherWidget.h"
#include "PhotoWidget.h"
#include "TextmsgWidget.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

#include <memory>
#include <set>

namespace {

// `count` small PNG photos in `dir`, each of its own colour; their paths and extensions.
struct PhotoSet {
    std::vector<QString> paths;
    PhotoNameMap extensions;
    PhotoSet(const QString& dir, int count, QSize size = QSize(100, 100)) {
        for (int i = 0; i < count; ++i) {
            const QString path = dir + QStringLiteral("/p%1").arg(i, 4, 10, QLatin1Char('0'));
            QImage image(size, QImage::Format_RGB32);
            image.fill(QColor::fromHsv((i * 37) % 360, 200, 220));
            image.save(path, "PNG");
            paths.push_back(path);
            extensions[path] = i % 2 ? QStringLiteral(".png") : QStringLiteral(".jpg");
        }
    }
};

QStringList pageIndexes(const PhotoGallery& gallery) {
    QStringList texts;
    for (const PhotoCell* cell : gallery.pageCells) texts << cell->indexLabel->text();
    return texts;
}

std::set<QString> filesUnder(const QString& dir) {
    std::set<QString> files;
    QDirIterator it(dir, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) files.insert(QDir(dir).relativeFilePath(it.next()));
    return files;
}

QByteArray bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class GalleryExportTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testkit::TempDir> photosDir;

    // A QQ gallery of `count` photos on a fake host, 900 × 530 (7 columns, 3 rows).
    std::unique_ptr<FakeViewHost> host;
    PhotoMqqWidget* gallery = nullptr;
    std::unique_ptr<PhotoSet> photos;

    void makeGallery(int count) {
        host = std::make_unique<FakeViewHost>();
        gallery = new PhotoMqqWidget(host.get());
        gallery->initUi();
        gallery->relayout();
        gallery->initConnections();
        gallery->setFixedSize(900, 530);
        gallery->relayout();
        photos = std::make_unique<PhotoSet>(QString::fromStdString(photosDir->path()), count);
        gallery->setSource(&photos->paths, &photos->extensions);
        gallery->updatePhotoLayout();
    }

    QString pagerState() const {
        return gallery->pageLabel->text() + QLatin1Char(' ') + QString::number(gallery->firstPageButton->isEnabled()) +
               QString::number(gallery->prevPageButton->isEnabled()) + QString::number(gallery->nextPageButton->isEnabled()) +
               QString::number(gallery->lastPageButton->isEnabled());
    }

private slots:
    void init() { photosDir = std::make_unique<testkit::TempDir>(); }
    void cleanup() {
        host.reset();
        photos.reset();
        photosDir.reset();
    }

    void pagingThroughTheGrid_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("afterNext");
        QTest::addColumn<int>("cellsAfterNext");
        QTest::addColumn<QString>("afterLast");
        QTest::addColumn<int>("lastStart");
        QTest::newRow("21") << 21 << "1/1 0000" << "" << 0 << "" << 0;
        QTest::newRow("22") << 22 << "1/2 0011" << "2/2 1100" << 1 << "2/2 1100" << 21;
        QTest::newRow("28") << 28 << "1/2 0011" << "2/2 1100" << 7 << "2/2 1100" << 21;
        QTest::newRow("42") << 42 << "1/2 0011" << "2/2 1100" << 21 << "2/2 1100" << 21;
        QTest::newRow("50") << 50 << "1/3 0011" << "2/3 1111" << 21 << "3/3 1100" << 42;
        QTest::newRow("empty") << 0 << "1/0 0000" << "" << 0 << "" << 0;
    }
    void pagingThroughTheGrid() {
        QFETCH(int, count);
        QFETCH(QString, first);
        QFETCH(QString, afterNext);
        QFETCH(int, cellsAfterNext);
        QFETCH(QString, afterLast);
        QFETCH(int, lastStart);
        makeGallery(count);
        QCOMPARE(gallery->columnsPerPage, 7);
        QCOMPARE(gallery->rowsPerPage, 3);
        QCOMPARE(pagerState(), first);
        QCOMPARE(static_cast<int>(gallery->pageCells.size()), std::min(count, 21));
        if (count > 0) QCOMPARE(gallery->pageCells.front()->indexLabel->text(), QStringLiteral("0"));
        if (afterNext.isEmpty()) return;
        gallery->nextPageButton->click();
        QCOMPARE(pagerState(), afterNext);
        QCOMPARE(static_cast<int>(gallery->pageCells.size()), cellsAfterNext);
        QCOMPARE(gallery->pageStart, 21);
        gallery->lastPageButton->click();
        QCOMPARE(pagerState(), afterLast);
        QCOMPARE(gallery->pageStart, lastStart);
        QCOMPARE(static_cast<int>(gallery->pageCells.size()), count - lastStart);
        gallery->firstPageButton->click();
        QCOMPARE(pagerState(), first);
        QCOMPARE(pageIndexes(*gallery).first(), QStringLiteral("0"));
    }

    void ticksShowTheSelection() {
        makeGallery(50);
        // Ticking cells by hand; the tick shows again when the page comes back.
        gallery->pageCells[3]->checkBox->click();
        gallery->pageCells[7]->checkBox->click();
        QCOMPARE(gallery->selectedIndexes, (std::vector<int>{3, 7}));
        gallery->nextPageButton->click();
        gallery->prevPageButton->click();
        QVERIFY(gallery->pageCells[3]->checkBox->isChecked());
        QVERIFY(!gallery->pageCells[4]->checkBox->isChecked());
        // Unticking removes it once.
        gallery->pageCells[3]->checkBox->click();
        QCOMPARE(gallery->selectedIndexes, (std::vector<int>{7}));

        // Select all: every index, later pages ticked.
        gallery->selectAllBox->click();
        QCOMPARE(static_cast<int>(gallery->selectedIndexes.size()), 50);
        QVERIFY(gallery->allSelected);
        gallery->lastPageButton->click();
        for (const PhotoCell* cell : gallery->pageCells) QVERIFY(cell->checkBox->isChecked());
        // One unticked: out of the selection, the box unticked, and unticked when shown again.
        gallery->pageCells[0]->checkBox->click();
        QVERIFY(!gallery->selectAllBox->isChecked());
        QCOMPARE(static_cast<int>(gallery->selectedIndexes.size()), 49);
        gallery->firstPageButton->click();
        gallery->lastPageButton->click();
        QVERIFY(!gallery->pageCells[0]->checkBox->isChecked());
        // Ticking it again completes the selection and the box.
        gallery->pageCells[0]->checkBox->click();
        QVERIFY(gallery->selectAllBox->isChecked());
        // Untick all, reset.
        gallery->selectAllBox->click();
        QVERIFY(gallery->selectedIndexes.empty());
        gallery->pageCells[1]->checkBox->click();
        gallery->reset();
        QVERIFY(gallery->selectedIndexes.empty());
        QVERIFY(!gallery->selectAllBox->isChecked());
        QCOMPARE(gallery->photoTable->rowCount(), 0);
    }

    void largePhotosAreDecodedAtTheCellSize() {
        host = std::make_unique<FakeViewHost>();
        auto* other = new PhotoOtherWidget(host.get());
        other->initUi();
        other->setFixedSize(900, 530);
        other->relayout();
        PhotoSet big(QString::fromStdString(photosDir->path()), 2, QSize(4000, 3000));
        std::vector<QString> paths = big.paths;
        paths.push_back(QString::fromStdString(photosDir->file("missing")));
        other->setSource(&paths, &big.extensions);
        other->updatePhotoLayout();
        QCOMPARE(static_cast<int>(other->pageCells.size()), 3);
        // Inside the 90 x 120 cell with its aspect ratio kept, centred.
        QCOMPARE(other->pageCells[0]->imageLabel->pixmap(Qt::ReturnByValue).size(), QSize(90, 67));
        QCOMPARE(other->pageCells[0]->imageLabel->alignment(), Qt::AlignCenter);
        // A file that cannot be read: an empty picture, the cell otherwise as any other.
        QVERIFY(other->pageCells[2]->imageLabel->pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(other->pageCells[2]->indexLabel->text(), QStringLiteral("2"));
        // The select-all box compares against the extension map (two entries).
        other->pageCells[0]->checkBox->click();
        other->pageCells[1]->checkBox->click();
        QVERIFY(other->selectAllBox->isChecked());
    }

    void galleryPageRendered() {
        makeGallery(30);
        gallery->pageCells[2]->checkBox->click();
        host->resize(900, 530);
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        gallery->grab().save(GuiTest::outputPath(QStringLiteral("gallery.png")));
    }

    // ---- the window ----

    void photoExportFromTheBar() {
        MainWindow window;
        RecordingPrompts prompts;
        window.viewPrompts = &prompts;
        PhotoSet set(QString::fromStdString(photosDir->path()), 10);
        window.session.mqqPhotoPaths = set.paths;
        window.session.mqqPhotoExtensions = set.extensions;
        window.photoMqqWidget->updatePhotoLayout();
        window.displayWidget->currentCategory = 6;
        testkit::TempDir out;
        prompts.folderAnswer = QString::fromStdString(out.path());

        // Nothing ticked: the tip, no folder question.
        window.coveryWidget->exportSelectedPhotoButton->show();
        window.coveryWidget->exportSelectedPhotoButton->click();
        QCOMPARE(prompts.notices.size(), std::size_t(1));
        QCOMPARE(prompts.notices[0].message, QStringLiteral("请勾选您需要导出的图片！\r\n\r\n"));
        QVERIFY(prompts.folderQuestions.empty());

        // Ticked 7 and 3 (and 3 again): 7 and 3 with their extensions, byte for byte.
        window.photoMqqWidget->selectedIndexes = {7, 3, 3};
        QSignalSpy finished(&window, &MainWindow::showPhotoExportFinished);
        window.coveryWidget->exportSelectedPhotoButton->click();
        QVERIFY(finished.wait(5000));
        QCOMPARE(prompts.folderQuestions.back().caption, QStringLiteral("选择保存图片文件目录"));
        QCOMPARE(filesUnder(QString::fromStdString(out.path())),
                 (std::set<QString>{QStringLiteral("QQ图片/7.png"), QStringLiteral("QQ图片/3.png")}));
        QCOMPARE(bytes(QString::fromStdString(out.path()) + QStringLiteral("/QQ图片/7.png")), bytes(set.paths[7]));
        QCOMPARE(prompts.notices.back().tipType, 2);

        // All: counter names; a second run keeps the first copies.
        window.coveryWidget->exportAllPhotoButton->click();
        QVERIFY(finished.wait(5000));
        window.coveryWidget->exportAllPhotoButton->click();
        QVERIFY(finished.wait(5000));
        const std::set<QString> files = filesUnder(QString::fromStdString(out.path()) + QStringLiteral("/QQ图片"));
        QCOMPARE(files.size(), std::size_t(2 + 10 + 10));
        QVERIFY(files.count(QStringLiteral("9.png")) && files.count(QStringLiteral("9 (1).png")) &&
                files.count(QStringLiteral("7 (1).png")));

        // Thumbnails: PNG on the GUI thread.
        QImage thumb(30, 40, QImage::Format_RGB32);
        thumb.fill(Qt::red);
        window.session.ithmbPixmaps = {thumb, thumb};
        window.displayWidget->currentCategory = 5;
        window.photoWidget->updatePhotoLayout();
        window.coveryWidget->exportAllPhotoButton->click();
        QVERIFY(QImage(QString::fromStdString(out.path()) + QStringLiteral("/图片恢复/1.png")).size() == QSize(30, 40));
        QCOMPARE(prompts.notices.back().tipType, 2);

        // A cancelled folder question exports nothing.
        prompts.folderAnswer.clear();
        const std::size_t before = prompts.notices.size();
        window.coveryWidget->exportAllPhotoButton->click();
        QCOMPARE(prompts.notices.size(), before);
    }

    void contactAndSmsExportsFromTheBar() {
        MainWindow window;
        RecordingPrompts prompts;
        window.viewPrompts = &prompts;
        testkit::TempDir out;
        prompts.folderAnswer = QString::fromStdString(out.path());
        // The contacts tip when nothing is ticked.
        window.coveryWidget->exportSelectedContactButton->click();
        QCOMPARE(prompts.notices.back().message, QStringLiteral("请勾选您需要导出的联系人！\r\n\r\n"));
        QVERIFY(prompts.folderQuestions.empty());
        // Export all opens the folder question even with no contacts, and writes the page.
        window.coveryWidget->exportAllContactButton->click();
        QCOMPARE(prompts.folderQuestions.back().caption, QStringLiteral("选择保存联系人目录"));
        const QString contacts = QString::fromStdString(out.path()) + QStringLiteral("/联系人恢复");
        QVERIFY(QFileInfo(contacts + QStringLiteral("/联系人.html")).isFile());
        for (const char* folder : {"css", "images", "js"})
            QCOMPARE(QDir(contacts + QLatin1Char('/') + QLatin1String(folder)).entryList(QDir::Files),
                     QDir(QDir::currentPath() + QStringLiteral("/temp/") + QLatin1String(folder)).entryList(QDir::Files));
        QCOMPARE(prompts.notices.back().tipType, 2);

        // SMS: every conversation, two of one name keep two pages.
        for (int handle : {5, 6}) {
            SmsMessageRow row;
            row.handleId = handle;
            row.id = "10086";
            row.contactName = "客服";
            row.date = "2023-01-01 08:00:00";
            row.content = "text";
            window.session.smsHandleIds.push_back(handle);
            window.session.smsConversations[handle] = {row};
        }
        window.coveryWidget->exportAllTextmsgButton->click();
        QCOMPARE(prompts.folderQuestions.back().caption, QStringLiteral("选择保存短信目录"));
        const std::set<QString> pages = filesUnder(QString::fromStdString(out.path()) + QStringLiteral("/短信恢复"));
        QVERIFY(pages.count(QStringLiteral("客服.html")));
        QVERIFY(pages.count(QStringLiteral("客服_6.html")));
        QCOMPARE(prompts.notices.back().tipType, 2);
    }

    void everyExportsChooserOpensWhereTheLastExportWent() {
        MainWindow window;
        RecordingPrompts prompts;
        window.viewPrompts = &prompts;
        testkit::TempDir first;
        testkit::TempDir second;
        const QString firstFolder = QString::fromStdString(first.path());
        const QString secondFolder = QString::fromStdString(second.path());
        SmsMessageRow row;
        row.handleId = 5;
        row.id = "10086";
        row.date = "2023-01-01 08:00:00";
        row.content = "text";
        window.session.smsHandleIds.push_back(5);
        window.session.smsConversations[5] = {row};

        // The first export's chooser opens at the start folder.
        prompts.folderAnswer = firstFolder;
        window.coveryWidget->exportAllContactButton->click();
        QCOMPARE(prompts.folderQuestions.back().startDir, QStringLiteral(".."));
        // The SMS view's chooser opens where the contacts went, and the next export's where the
        // SMS went; a cancelled chooser changes nothing.
        prompts.folderAnswer = secondFolder;
        window.textmsgWidget->selectedHandleIds = {5};
        window.textmsgWidget->covery_file();
        QCOMPARE(prompts.folderQuestions.back().caption, QStringLiteral("选择保存短信目录"));
        QCOMPARE(prompts.folderQuestions.back().startDir, firstFolder);
        QVERIFY(QFileInfo(secondFolder + QStringLiteral("/短信恢复")).isDir());
        prompts.folderAnswer.clear();
        for (QPushButton* button : {window.coveryWidget->exportAllPhotoButton, window.coveryWidget->exportAllWchatButton,
                                    window.coveryWidget->exportAllTextmsgButton}) {
            const std::size_t asked = prompts.folderQuestions.size();
            button->click();
            QCOMPARE(prompts.folderQuestions.size(), asked + 1);
            QCOMPARE(prompts.folderQuestions.back().startDir, secondFolder);
        }
        // The backup list's chooser keeps its own folder.
        window.filesWidget->folderButton->click();
        QCOMPARE(prompts.folderQuestions.back().caption, QStringLiteral("选择备份文件目录"));
        QCOMPARE(prompts.folderQuestions.back().startDir, QStringLiteral(".."));
    }

    void wchatExportWithItsDialogStopAndRestart() {
        MainWindow window;
        RecordingPrompts prompts;
        window.viewPrompts = &prompts;
        testkit::TempDir out;
        for (int id = 1; id <= 6; ++id) {
            WchatFriendRow row;
            row.rcFriendId = id;
            row.usrName = "wxid_" + std::to_string(id);
            row.nickName = "friend" + std::to_string(id);
            window.wchatFriends.push_back(row);
            window.wchatFriendsById[id] = row;
        }
        window.lostChatGroups[9] = {};
        // A database file's scan has no account fields: the pages go into a folder of that name.
        QString wchatDir = QString::fromStdString(out.path()) + QStringLiteral("/微信聊天记录恢复/微信帐号");
        const auto pages = [&] {
            std::set<QString> html;
            for (const QString& f : filesUnder(wchatDir))
                if (f.endsWith(QStringLiteral(".html"))) html.insert(f);
            return html;
        };

        // Stopped from the dialog while the first pages are written: no notice, fewer pages.
        window.exportPacing = WchatHtmlExport::realPacing();
        window.exportPacing.itemPauseMs = 300;
        QStringList progressTexts;
        GuiTest::whenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<ExportSchedule*>(modal);
            if (!dialog) return;
            QCOMPARE(dialog->progressBar->maximum(), 7);
            dialog->stopButton->click();
        });
        QString path = QString::fromStdString(out.path());
        window.exportAllHtmls(path);
        QCOMPARE(path, wchatDir);
        QVERIFY(prompts.notices.empty());
        const std::size_t written = pages().size();
        QVERIFY(written < 7);

        // Again, to the end: every page once more, the pages of the first run kept beside them
        // ("friend1 (1).html"), and the finished notice.
        window.exportPacing.itemPauseMs = 0;
        window.exportPacing.finalPauseMs = 0;
        QSignalSpy reports(&window, &MainWindow::updateExport);
        prompts.folderAnswer = QString::fromStdString(out.path());
        window.exportAllRecord();
        QCOMPARE(prompts.folderQuestions.back().caption, QStringLiteral("选择保存聊天记录文件目录"));
        QCOMPARE(pages().size(), written + 7);
        QVERIFY(pages().count(QStringLiteral("未知好友9.html")));
        QVERIFY(pages().count(QStringLiteral("friend1 (1).html")));
        QCOMPARE(prompts.notices.size(), std::size_t(1));
        QCOMPARE(prompts.notices.back().tipType, 2);
        QCOMPARE(reports.size(), 8);
        QCOMPARE(reports.first().at(0).toString(), QStringLiteral("预计剩余时间：00:00:01"));
        QCOMPARE(reports.last().at(2).toBool(), true);

        // Two accounts exported into one folder: each into a folder of its own, by nickname and
        // user name (cleaned for a path).
        const std::pair<QString, QString> accounts[] = {{QStringLiteral("小明"), QStringLiteral("wxid_a")},
                                                        {QStringLiteral("a/b:c"), QStringLiteral("wxid_b")}};
        for (const auto& account : accounts) {
            WchatAccountInfo info;
            info.nickName = account.first;
            info.userName = account.second;
            window.backupIndex->wchatAccounts[account.second] = info;
        }
        for (const auto& account : accounts) {
            window.currentWchatAccount = window.backupIndex->wchatAccounts[account.second];
            QString chosen = QString::fromStdString(out.path());
            window.exportAllHtmls(chosen);
        }
        for (const QString& folder : {QStringLiteral("小明_wxid_a"), QStringLiteral("abc_wxid_b")}) {
            wchatDir = QString::fromStdString(out.path()) + QStringLiteral("/微信聊天记录恢复/") + folder;
            QCOMPARE(pages().size(), std::size_t(7));
            QVERIFY(QFileInfo(wchatDir + QStringLiteral("/css")).isDir());
        }

        // Nothing ticked in the view: the tip, no folder question.
        const std::size_t questions = prompts.folderQuestions.size();
        window.exportSelectWchat();
        QCOMPARE(prompts.notices.back().message, QStringLiteral("请勾选您需要导出的聊天记录！\r\n\r\n"));
        QCOMPARE(prompts.folderQuestions.size(), questions);
    }
};

TESVOLO_GUI_TEST_MAIN(GalleryExportTest)
#include "GalleryExportTest.moc"
