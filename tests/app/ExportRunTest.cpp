// The export runs into temporary folders: the category folders with their page resources, the
// photo names (ticked, all, thumbnails) and the rule that an existing copy is never replaced,
// pages written whole before they take a name that nothing holds (a file, a link, a folder),
// nothing left behind when a page cannot be written (a full disk), WeChat accounts' folders,
// the WeChat run's pages, media, progress texts, stop and restart, and hostile names that must
// not lead a write out of the chosen folder.

#include "export/ExportFolders.h"
#include "pages/PageFiles.h"
#include "PageFixtures.h"
#include "export/PhotoExport.h"
#include "TestKit.h"
#include "export/WchatHtmlExport.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>

#include <gtest/gtest.h>

#include <csignal>
#include <set>
#include <string>

#include <sys/resource.h>
#include <unistd.h>

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& text) { return text.toStdString(); }

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

QByteArray readFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return QByteArray("<missing>");
    return file.readAll();
}

// Every file under `dir`, as paths relative to it.
std::set<std::string> filesUnder(const QString& dir) {
    std::set<std::string> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) files.insert(s(QDir(dir).relativeFilePath(it.next())));
    return files;
}

// A working directory's "temp" with one file in each resource folder.
QString makeTemp(const QString& root) {
    const QString temp = root + QStringLiteral("/temp");
    writeFile(temp + QStringLiteral("/css/style.css"), "body{}");
    writeFile(temp + QStringLiteral("/images/face.png"), "PNG-ish");
    writeFile(temp + QStringLiteral("/js/player.js"), "var x;");
    QDir().mkpath(temp + QStringLiteral("/css/nested"));  // sub-folders are not copied
    return temp;
}

} // namespace

TEST(ExportFolders, CategoryFolderWithResourcesReusedWithoutReplacing) {
    testkit::TempDir root;
    const QString temp = makeTemp(q(root.path()));
    const QString chosen = q(root.file("out"));  // does not exist yet: made
    for (const QString& category : {ExportFolders::contacts, ExportFolders::sms, ExportFolders::wchat}) {
        const ExportFolders::Prepared first = ExportFolders::prepare(chosen, category, temp);
        ASSERT_TRUE(first.ok()) << s(category);
        EXPECT_EQ(s(first.path), s(chosen + category));
        EXPECT_EQ(filesUnder(first.path), (std::set<std::string>{"css/style.css", "images/face.png", "js/player.js"}));
        EXPECT_EQ(readFile(first.path + QStringLiteral("/css/style.css")), QByteArray("body{}"));
        // A second export into the same folder keeps a changed resource file as it is.
        writeFile(first.path + QStringLiteral("/css/style.css"), "mine");
        ASSERT_TRUE(ExportFolders::prepare(chosen, category, temp).ok());
        EXPECT_EQ(readFile(first.path + QStringLiteral("/css/style.css")), QByteArray("mine"));
    }
    // Photo folders carry no resources.
    const ExportFolders::Prepared photos = ExportFolders::prepare(chosen, ExportFolders::mqqPhotos);
    ASSERT_TRUE(photos.ok());
    EXPECT_TRUE(filesUnder(photos.path).empty());
}

TEST(ExportFolders, MissingResourceFolderEndsThePreparation) {
    testkit::TempDir root;
    const QString temp = makeTemp(q(root.path()));
    ASSERT_TRUE(QDir(temp + QStringLiteral("/images")).removeRecursively());
    const ExportFolders::Prepared prepared = ExportFolders::prepare(q(root.file("out")), ExportFolders::contacts, temp);
    EXPECT_TRUE(prepared.resourcesMissing);
    EXPECT_FALSE(prepared.ok());
    EXPECT_TRUE(QFileInfo(prepared.path + QStringLiteral("/css/style.css")).isFile());
    EXPECT_TRUE(QFileInfo(prepared.path + QStringLiteral("/images")).isDir());
    EXPECT_FALSE(QFileInfo::exists(prepared.path + QStringLiteral("/js")));
}

TEST(ExportFolders, FolderOfAChosenFile) {
    testkit::TempDir root;
    writeFile(q(root.file("a.txt")), "x");
    EXPECT_EQ(s(ExportFolders::folderOf(q(root.file("a.txt")))), root.path() + "/");
    EXPECT_EQ(s(ExportFolders::folderOf(q(root.path()))), root.path());
    EXPECT_EQ(s(ExportFolders::folderOf(q(root.file("none")))), root.file("none"));
}

// ---- photos ----

namespace {

struct Photos {
    testkit::TempDir backup;
    std::vector<QString> paths;
    PhotoNameMap extensions;

    // Photo i's bytes are "photo i"; its extension from `exts`.
    explicit Photos(const std::vector<std::string>& exts) {
        for (std::size_t i = 0; i < exts.size(); ++i) {
            // Stored names in an order unlike the gallery order, so the path order differs.
            const QString path = q(backup.file(std::string(1, static_cast<char>('z' - i)) + "0"));
            writeFile(path, QByteArray("photo ") + QByteArray::number(static_cast<int>(i)));
            paths.push_back(path);
            extensions[path] = q(exts[i]);
        }
    }
    QByteArray bytesOf(int i) const { return QByteArray("photo ") + QByteArray::number(i); }
};

std::vector<std::string> names(const std::vector<PhotoExport::Job>& jobs) {
    std::vector<std::string> out;
    for (const auto& job : jobs) out.push_back(s(job.name));
    return out;
}

} // namespace

TEST(PageFiles, ANewPageTakesTheFirstFreeNameAndNeverReplacesOne) {
    enum class Holder { Nothing, File, TwoFiles, Link, DanglingLink, Folder };
    const struct {
        const char* name;
        Holder holder;
        const char* page;
        const char* expected;
    } cases[] = {
        {"free", Holder::Nothing, "Page.html", "Page.html"},
        {"a page of that name", Holder::File, "Page.html", "Page (1).html"},
        {"two taken", Holder::TwoFiles, "Page.html", "Page (2).html"},
        {"a link to a file elsewhere", Holder::Link, "Page.html", "Page (1).html"},
        {"a link to nothing", Holder::DanglingLink, "Page.html", "Page (1).html"},
        {"a folder", Holder::Folder, "Page.html", "Page (1).html"},
        {"dots in the name", Holder::File, "张.三.html", "张.三 (1).html"},
        {"no extension", Holder::File, "Page", "Page (1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir root;
        const QString dir = q(root.file("out"));
        ASSERT_TRUE(QDir().mkpath(dir));
        const QString taken = dir + QLatin1Char('/') + QString::fromUtf8(c.page);
        const QString elsewhere = q(root.file("elsewhere.txt"));
        writeFile(elsewhere, "not to be touched");
        switch (c.holder) {
        case Holder::Nothing: break;
        case Holder::File: writeFile(taken, "earlier export"); break;
        case Holder::TwoFiles:
            writeFile(taken, "earlier export");
            writeFile(dir + QStringLiteral("/Page (1).html"), "earlier export");
            break;
        case Holder::Link: ASSERT_TRUE(QFile::link(elsewhere, taken)); break;
        case Holder::DanglingLink: ASSERT_TRUE(QFile::link(q(root.file("gone")), taken)); break;
        case Holder::Folder: ASSERT_TRUE(QDir().mkpath(taken)); break;
        }
        const std::set<std::string> before = filesUnder(dir);
        const QString written = PageFiles::writeNewPage(dir, QString::fromUtf8(c.page), "<html>new</html>");
        EXPECT_EQ(s(written), s(dir) + "/" + c.expected);
        EXPECT_EQ(readFile(written), QByteArray("<html>new</html>"));
        // What was there is as it was; only the page was added (no temporary file left).
        std::set<std::string> after = filesUnder(dir);
        after.erase(c.expected);
        EXPECT_EQ(after, before);
        if (c.holder == Holder::File || c.holder == Holder::TwoFiles) {
            EXPECT_EQ(readFile(taken), QByteArray("earlier export"));
        }
        EXPECT_EQ(readFile(elsewhere), QByteArray("not to be touched"));
        EXPECT_FALSE(QFileInfo::exists(q(root.file("gone"))));
    }
}

TEST(PageFiles, APageThatCannotBeWrittenWholeLeavesNothing) {
    testkit::TempDir root;
    const QString dir = q(root.file("out"));
    ASSERT_TRUE(QDir().mkpath(dir));
    writeFile(dir + QStringLiteral("/Page.html"), "earlier export");
    // A folder that does not exist: nothing is written anywhere.
    EXPECT_TRUE(PageFiles::writeNewPage(dir + QStringLiteral("/missing"), QStringLiteral("Page.html"), "x").isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dir + QStringLiteral("/missing")));
    // A disk that fills up in the middle of the page (a file size limit stands in for it).
    const QByteArray big(256 * 1024, 'p');
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const QString full = PageFiles::writeNewPage(dir, QStringLiteral("Page.html"), big);
    const bool replaced = PageFiles::replacePage(dir + QStringLiteral("/Page.html"), big);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_TRUE(full.isEmpty());
    EXPECT_FALSE(replaced);
    EXPECT_EQ(filesUnder(dir), (std::set<std::string>{"Page.html"}));
    EXPECT_EQ(readFile(dir + QStringLiteral("/Page.html")), QByteArray("earlier export"));
    // With room, the page follows beside it.
    EXPECT_EQ(s(PageFiles::writeNewPage(dir, QStringLiteral("Page.html"), big)), s(dir) + "/Page (1).html");
}

TEST(PageFiles, AViewsOwnPageReplacesTheEarlierOneAndNeverFollowsALink) {
    testkit::TempDir root;
    const QString dir = q(root.file("temp"));
    const QString elsewhere = q(root.file("elsewhere.txt"));
    writeFile(elsewhere, "not to be touched");
    ASSERT_TRUE(QDir().mkpath(dir));
    const QString page = dir + QStringLiteral("/sms.html");
    ASSERT_TRUE(QFile::link(elsewhere, page));
    EXPECT_TRUE(PageFiles::replacePage(page, "<html>one</html>"));
    EXPECT_FALSE(QFileInfo(page).isSymLink());
    EXPECT_TRUE(PageFiles::replacePage(page, "<html>two</html>"));
    EXPECT_EQ(readFile(page), QByteArray("<html>two</html>"));
    EXPECT_EQ(readFile(elsewhere), QByteArray("not to be touched"));
    EXPECT_EQ(filesUnder(dir), (std::set<std::string>{"sms.html"}));
}

TEST(WchatPageWriter, AccountFolderNames) {
    const struct {
        const char* nick;
        const char* user;
        const char* fallback;
        const char* expected;
    } cases[] = {
        {"小明", "wxid_a", "", "小明_wxid_a"},
        {"小明", "", "", "小明"},
        {"", "wxid_a", "", "wxid_a"},
        {"../../up", "wxid/../b", "", "....up_wxid..b"},
        {"..", "", "0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef"},
        {"", "", "", "微信帐号"},
        {"a:b*c?\"", "<wxid>|", "", "abc_wxid"},
    };
    for (const auto& c : cases) {
        WchatAccountInfo account;
        account.nickName = QString::fromUtf8(c.nick);
        account.userName = QString::fromUtf8(c.user);
        EXPECT_EQ(s(WchatPageWriter::accountFolderName(account, QString::fromUtf8(c.fallback))), c.expected)
            << c.nick << " " << c.user;
    }
    // A long nickname leaves room for the user name within one file name.
    WchatAccountInfo longName;
    longName.nickName = QString(300, QChar(0x6C49));
    longName.userName = QStringLiteral("wxid_long");
    const QString name = WchatPageWriter::accountFolderName(longName, QString());
    EXPECT_TRUE(name.endsWith(QStringLiteral("_wxid_long")));
    EXPECT_LE(name.toUtf8().size(), 255);
}

TEST(PhotoExport, NamesOfTickedAndAllPhotos) {
    const Photos photos({".jpg", ".jpg", ".gif", ".png", ".jpeg", ".JPG", ".pic_hd", ".png"});
    // Ticked 3 and 7: gallery index and extension, in ticking order.
    EXPECT_EQ(names(PhotoExport::tickedJobs({7, 3}, photos.paths, photos.extensions)),
              (std::vector<std::string>{"7.png", "3.png"}));
    // A photo ticked twice is written once; indexes beyond the list are passed over.
    EXPECT_EQ(names(PhotoExport::tickedJobs({6, 6, -1, 99, 1}, photos.paths, photos.extensions)),
              (std::vector<std::string>{"6.pic_hd", "1.jpg"}));
    // All: numbered in the gallery's order, as the ticked ones are (the stored paths run z0, y0,
    // ... so their own order is the reverse).
    const auto all = PhotoExport::allJobs(photos.paths, photos.extensions);
    EXPECT_EQ(names(all), (std::vector<std::string>{"0.jpg", "1.jpg", "2.gif", "3.png", "4.jpeg", "5.JPG", "6.pic_hd",
                                                    "7.png"}));
    EXPECT_EQ(all[0].source, photos.paths[0]);
    EXPECT_EQ(all[7].source, photos.paths[7]);
    // Ticking every photo gives the names of "all".
    EXPECT_EQ(names(PhotoExport::tickedJobs({0, 1, 2, 3, 4, 5, 6, 7}, photos.paths, photos.extensions)), names(all));
    // Thumbnails: index + ".png".
    EXPECT_EQ(names(PhotoExport::thumbnailJobs(3, nullptr)), (std::vector<std::string>{"0.png", "1.png", "2.png"}));
    const std::vector<int> ticked{2, 2, 5, 0};
    EXPECT_EQ(names(PhotoExport::thumbnailJobs(3, &ticked)), (std::vector<std::string>{"2.png", "0.png"}));
}

TEST(PhotoExport, ExtensionsThatAreNoPlainExtensionAreDropped) {
    const struct {
        const char* stored;
        const char* written;
    } cases[] = {{".pic_thum", ".pic_thum"}, {".JPEG", ".JPEG"}, {"/../../evil", ""}, {".a/b", ""},
                 {"", ""}, {".", ""}, {".verylongextension", ""}, {".p\nng", ""}};
    for (const auto& c : cases) {
        PhotoNameMap map{{QStringLiteral("/b/x"), QString::fromUtf8(c.stored)}};
        EXPECT_EQ(s(PhotoExport::extensionOf(map, QStringLiteral("/b/x"))), c.written) << c.stored;
    }
}

TEST(PhotoExport, CopiesAreByteIdenticalAndNeverReplaceAFile) {
    const Photos photos({".jpg", "/../../escape", ".pic_hd"});
    testkit::TempDir out;
    const ExportFolders::Prepared folder = ExportFolders::prepare(q(out.path()), ExportFolders::wchatPhotos);
    ASSERT_TRUE(folder.ok());
    const std::atomic<bool> stop{false};
    const auto jobs = PhotoExport::tickedJobs({0, 1, 2}, photos.paths, photos.extensions);  // all of them
    PhotoExport::Summary first = PhotoExport::copyPhotos(folder.path, jobs, stop);
    EXPECT_EQ(first.written, 3);
    EXPECT_TRUE(first.ok());
    EXPECT_EQ(filesUnder(q(out.path())),
              (std::set<std::string>{"微信图片/0.jpg", "微信图片/1", "微信图片/2.pic_hd"}));
    EXPECT_EQ(readFile(folder.path + QStringLiteral("/0.jpg")), photos.bytesOf(0));
    EXPECT_EQ(readFile(folder.path + QStringLiteral("/2.pic_hd")), photos.bytesOf(2));

    // The same export again: the first copies stay, the new ones take numbered names.
    PhotoExport::Summary second = PhotoExport::copyPhotos(folder.path, jobs, stop);
    EXPECT_EQ(second.written, 3);
    EXPECT_EQ(second.renamed, 3);
    EXPECT_EQ(filesUnder(folder.path), (std::set<std::string>{"0.jpg", "1", "2.pic_hd", "0 (1).jpg", "1 (1)",
                                                               "2 (1).pic_hd"}));
    EXPECT_EQ(readFile(folder.path + QStringLiteral("/0 (1).jpg")), photos.bytesOf(0));
    // A link planted under a name is not followed: the copy goes beside it.
    ASSERT_TRUE(QFile::link(q(out.file("outside")), folder.path + QStringLiteral("/5.jpg")));
    PhotoExport::copyPhotos(folder.path, {{photos.paths[0], 5, QStringLiteral("5.jpg")}}, stop);
    EXPECT_FALSE(QFileInfo::exists(q(out.file("outside"))));
    EXPECT_EQ(readFile(folder.path + QStringLiteral("/5 (1).jpg")), photos.bytesOf(0));
}

TEST(PhotoExport, MissingSourcesFailAndAStopEndsTheRun) {
    const Photos photos({".jpg", ".jpg", ".jpg"});
    testkit::TempDir out;
    ASSERT_TRUE(QFile::remove(photos.paths[1]));
    std::atomic<bool> stop{false};
    auto jobs = PhotoExport::allJobs(photos.paths, photos.extensions);
    const PhotoExport::Summary summary = PhotoExport::copyPhotos(q(out.path()), jobs, stop);
    EXPECT_EQ(summary.written, 2);
    EXPECT_EQ(summary.failed, 1);
    EXPECT_FALSE(summary.ok());

    testkit::TempDir again;
    const PhotoExport::Summary stopped = PhotoExport::copyPhotos(q(again.path()), jobs, stop, [&stop](int done) {
        if (done == 1) stop = true;
    });
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(filesUnder(q(again.path())).size(), 1u);
}

TEST(PhotoExport, ThumbnailsAsDecodablePngs) {
    testkit::TempDir out;
    std::vector<QImage> images;
    for (int i = 0; i < 3; ++i) {
        QImage image(20 + i, 10, QImage::Format_RGB32);
        image.fill(QColor(10 * i, 20, 30));
        images.push_back(image);
    }
    images.push_back(QImage());  // a frame that did not decode
    const auto imageOf = [&images](int i) { return images[static_cast<std::size_t>(i)]; };
    const std::vector<int> ticked{2, 0, 3};
    PhotoExport::Summary summary = PhotoExport::saveThumbnails(q(out.path()), PhotoExport::thumbnailJobs(4, &ticked), imageOf);
    EXPECT_EQ(summary.written, 2);
    EXPECT_EQ(summary.failed, 1);
    const QImage read(q(out.file("2.png")), "PNG");
    ASSERT_FALSE(read.isNull());
    EXPECT_EQ(read.size(), QSize(22, 10));
    EXPECT_EQ(read.pixel(0, 0), images[2].pixel(0, 0));
    PhotoExport::saveThumbnails(q(out.path()), PhotoExport::thumbnailJobs(4, &ticked), imageOf);
    EXPECT_EQ(filesUnder(q(out.path())), (std::set<std::string>{"0.png", "2.png", "0 (1).png", "2 (1).png"}));
}

// ---- WeChat ----

TEST(WchatHtmlExport, RemainingTimeTexts) {
    const struct {
        int total;
        int done;
        const char* time;
    } cases[] = {{23, 3, "00:00:04"}, {12, 1, "00:00:02"}, {12, 2, "00:00:02"}, {12, 3, "00:00:01"},
                 {1, 1, "00:00:00"}, {2000, 0, "00:06:40"}, {5 * 3600 * 25 + 10, 5, "01:00:01"}, {5, 9, "00:00:00"}};
    for (const auto& c : cases)
        EXPECT_EQ(s(WchatHtmlExport::remainingTimeText(c.total, c.done)), std::string("预计剩余时间：") + c.time)
            << c.total << " " << c.done;
}

TEST(WchatHtmlExport, ItemOrder) {
    const auto items = WchatHtmlExport::tickedItems({5, 1}, {9}, {4}, {30, 20});
    const std::vector<WchatExportItem> expected{{false, 5}, {false, 1}, {false, 9}, {false, 4}, {true, 30}, {true, 20}};
    EXPECT_EQ(items, expected);
    std::vector<WchatFriendRow> friends(2);
    friends[0].rcFriendId = 8;
    friends[1].rcFriendId = 2;
    std::map<int, std::vector<WchatLostChatRow>> groups{{40, {}}, {10, {}}};
    const std::vector<WchatExportItem> all{{false, 8}, {false, 2}, {true, 10}, {true, 40}};
    EXPECT_EQ(WchatHtmlExport::allItems(friends, groups), all);
}

namespace {

const QString kAccount = QStringLiteral("0123456789abcdef0123456789abcdef");
const QString kPicture = QStringLiteral("ab0123456789abcdef0123456789abcdef012345");
const QString kVoice = QStringLiteral("ef0123456789abcdef0123456789abcdef012345");

WchatFriendRow friendRow(int id, const std::string& user, const std::string& nick) {
    WchatFriendRow row;
    row.rcFriendId = id;
    row.usrName = user;
    row.nickName = nick;
    return row;
}

// A backup with one picture and one converted voice for friend 1, friends 1 to 4 (2 and 3 of
// one nickname, 4 with a hostile one), a group of chats without a friend, and chats read from
// `chats` per friend.
struct WchatRun {
    testkit::TempDir root;
    WchatExportSource source;
    QString dir;
    std::map<int, std::vector<WchatChatRow>> chats;
    std::vector<int> reads;  // friends whose chats were read, in order

    WchatRun() {
        source.backupDir = q(root.file("backup"));
        source.audioDir = q(root.file("Audio"));
        source.accountFolder = kAccount;
        writeFile(source.backupDir + QStringLiteral("/ab/") + kPicture, "picture bytes \x01\x02");
        writeFile(source.audioDir + QLatin1Char('/') + kVoice + QStringLiteral(".mp3"), "ID3 voice");
        const QString digest = WchatPageWriter::friendDigest("wxid_one");
        source.storedNames[QStringLiteral("Documents/") + kAccount + QStringLiteral("/Img/") + digest +
                           QStringLiteral("/5.pic")] = QStringLiteral("ab/") + kPicture;
        source.audioFiles[QStringLiteral("Documents/") + kAccount + QStringLiteral("/Audio/") + digest +
                          QStringLiteral("/6.aud")] = kVoice;
        source.friendsById[1] = friendRow(1, "wxid_one", "One");
        source.friendsById[2] = friendRow(2, "wxid_two", "Twin");
        source.friendsById[3] = friendRow(3, "wxid_three", "Twin");
        source.friendsById[4] = friendRow(4, "wxid_four", "../../../escape");
        source.lostChatGroups[77] = pagefixtures::wchatLostChats(false);
        auto picture = pagefixtures::wchatChat(3, 1, 1, "");
        picture.mesLocalId = 5;
        auto voice = pagefixtures::wchatChat(34, 1, 1, "<msg><voicemsg voicelength=\"4200\"/></msg>");
        voice.mesLocalId = 6;
        auto recovered = pagefixtures::wchatChat(1, 1, 2, "recovered text");
        chats[1] = {picture, voice, recovered};
        // More chats than the view shows: the export writes them all.
        for (int i = 0; i < 2500; ++i) chats[2].push_back(pagefixtures::wchatChat(1, i % 2, 1, "m" + std::to_string(i)));
        source.chatsOf = [this](int id) {
            reads.push_back(id);
            return chats[id];
        };
        const ExportFolders::Prepared prepared = ExportFolders::prepare(q(root.file("chosen")), ExportFolders::wchat,
                                                                        makeTemp(q(root.path())));
        dir = prepared.path;
    }
};

struct Reports {
    std::vector<std::string> texts;
    std::vector<int> done;
    int finished = 0;
    WchatHtmlExport::Report sink() {
        return [this](const QString& text, int d, bool fin) {
            texts.push_back(s(text));
            done.push_back(d);
            if (fin) ++finished;
        };
    }
};

WchatHtmlExport::Pacing countingPacing(std::vector<int>* pauses) {
    WchatHtmlExport::Pacing pacing;
    pacing.sleep = [pauses](int ms, const std::atomic<bool>&) { pauses->push_back(ms); };
    return pacing;
}

} // namespace

TEST(WchatHtmlExport, PagesBesideTheirResourcesWithMediaAndNames) {
    WchatRun run;
    Reports reports;
    std::vector<int> pauses;
    const std::atomic<bool> stop{false};
    const auto items = WchatHtmlExport::tickedItems({1, 2, 3, 4}, {}, {}, {77});
    const WchatHtmlExport::Summary summary =
        WchatHtmlExport::run(run.source, items, run.dir, stop, countingPacing(&pauses), reports.sink());
    EXPECT_TRUE(summary.ok());
    EXPECT_EQ(summary.written, 5);
    EXPECT_EQ(filesUnder(q(run.root.file("chosen"))),
              (std::set<std::string>{"微信聊天记录恢复/One.html", "微信聊天记录恢复/Twin.html", "微信聊天记录恢复/Twin_3.html",
                                     "微信聊天记录恢复/......escape.html", "微信聊天记录恢复/未知好友77.html",
                                     "微信聊天记录恢复/css/style.css", "微信聊天记录恢复/images/face.png",
                                     "微信聊天记录恢复/js/player.js", "微信聊天记录恢复/files/ab/" + s(kPicture),
                                     "微信聊天记录恢复/files/" + s(kVoice) + ".mp3"}));
    // Nothing outside the chosen folder (the hostile nickname became a plain name).
    EXPECT_EQ(filesUnder(q(run.root.path())).count("escape.html"), 0u);
    // Media byte-identical to the backup's.
    EXPECT_EQ(readFile(run.dir + QStringLiteral("/files/ab/") + kPicture),
              readFile(run.source.backupDir + QStringLiteral("/ab/") + kPicture));
    EXPECT_EQ(readFile(run.dir + QStringLiteral("/files/") + kVoice + QStringLiteral(".mp3")), QByteArray("ID3 voice"));
    const QByteArray one = readFile(run.dir + QStringLiteral("/One.html"));
    EXPECT_NE(one.indexOf("files/ab/" + kPicture.toUtf8()), -1);
    EXPECT_NE(one.indexOf("files/" + kVoice.toUtf8() + ".mp3"), -1);
    // Every chat of friend 2, beyond the view's 2000.
    const QByteArray twin = readFile(run.dir + QStringLiteral("/Twin.html"));
    EXPECT_NE(twin.indexOf(">m2499<"), -1);
    EXPECT_EQ(run.reads, (std::vector<int>{1, 2, 3, 4}));
    // Progress: after each item, then the closing report.
    EXPECT_EQ(reports.done, (std::vector<int>{1, 2, 3, 4, 5, 5}));
    EXPECT_EQ(reports.texts.front(), "预计剩余时间：00:00:00");
    EXPECT_EQ(reports.finished, 1);
    EXPECT_EQ(pauses, (std::vector<int>{100, 100, 100, 100, 100, 1000}));
}

TEST(WchatHtmlExport, StopAndRestartWriteEachPageOnce) {
    WchatRun run;
    std::atomic<bool> stop{false};
    Reports reports;
    WchatHtmlExport::Pacing pacing;
    pacing.sleep = [&stop](int, const std::atomic<bool>&) { stop = true; };  // the user stops during item 1's pause
    const auto items = WchatHtmlExport::tickedItems({1, 2, 3}, {}, {}, {77});
    const WchatHtmlExport::Summary stopped = WchatHtmlExport::run(run.source, items, run.dir, stop, pacing, reports.sink());
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(stopped.written, 1);
    EXPECT_EQ(reports.finished, 0);
    std::set<std::string> pages;
    for (const std::string& f : filesUnder(run.dir))
        if (f.size() > 5 && f.compare(f.size() - 5, 5, ".html") == 0) pages.insert(f);
    EXPECT_EQ(pages, (std::set<std::string>{"One.html"}));

    // Exporting again into the same folder: each page once more, the first run's page kept.
    const QByteArray first = readFile(run.dir + QStringLiteral("/One.html"));
    std::atomic<bool> fresh{false};
    Reports again;
    const WchatHtmlExport::Summary rerun =
        WchatHtmlExport::run(run.source, items, run.dir, fresh, WchatHtmlExport::Pacing(), again.sink());
    EXPECT_TRUE(rerun.ok());
    pages.clear();
    for (const std::string& f : filesUnder(run.dir))
        if (f.size() > 5 && f.compare(f.size() - 5, 5, ".html") == 0) pages.insert(f);
    EXPECT_EQ(pages, (std::set<std::string>{"One.html", "One (1).html", "Twin.html", "Twin_3.html", "未知好友77.html"}));
    EXPECT_EQ(readFile(run.dir + QStringLiteral("/One.html")), first);
    EXPECT_EQ(readFile(run.dir + QStringLiteral("/One (1).html")), first);
    EXPECT_EQ(again.finished, 1);
}

TEST(WchatHtmlExport, AFailedPageIsReportedAsFailed) {
    WchatRun run;
    // A plain file where the pages' media folder should go: no page can be written.
    writeFile(run.dir + QStringLiteral("/files"), "in the way");
    const std::atomic<bool> stop{false};
    const WchatHtmlExport::Summary summary =
        WchatHtmlExport::run(run.source, {{false, 1}, {false, 3}}, run.dir, stop, WchatHtmlExport::Pacing(), {});
    EXPECT_EQ(summary.written, 0);
    EXPECT_EQ(summary.failedPages, 2);
    EXPECT_FALSE(summary.ok());
}
