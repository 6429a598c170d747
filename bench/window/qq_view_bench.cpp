// The QQ view's chat page for a friend of 100 000 and of 1 000 000 messages, offscreen: a QQ.db
// in the client's layout (the chat table keyed by its own msgId), read as the view reads it,
// first as it stands (pages in rowid order), then with an index on the time added (pages in
// time order). Each measurement runs in a child process of its own, so that its peak resident
// memory is its own:
//   - today's read, for comparison: the first 10 000 rows of the table in one query and their
//     page (written, loaded, to loadFinished);
//   - the reader alone: the chat opened (its count and its order), its newest page, one page
//     older, and its oldest page;
//   - the view: the friend opened by the fill (newest page read, written, loaded and scrolled
//     to its newest message, to loadFinished), then its oldest page through the page's link.
// Run from the run folder:
//   QT_QPA_PLATFORM=offscreen bench/window/qq_view_bench [--messages N]
#include "../app/BenchChild.h"
#include "BenchHost.h"
#include "scan/MqqChatReader.h"
#include "pages/MqqPageWriter.h"
#include "MqqWidget.h"
#include "SubWebView.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sql/ResultSet.h>
#include <valtrix/sql/SqliteAssistant.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QWebView>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using tarvo::common::Incident;
using tarvo::sqlite::baseapi::ResultSet;
using tarvo::sqlite::baseapi::SqliteAssistant;

constexpr long long kFriend = 123456789;
const char* const kNumber = "10001234";

// QQ.db with one friend's chat of `messages` messages, a message every 37 seconds.
void makeQqDb(const std::string& path, unsigned messages) {
    std::remove(path.c_str());
    Incident incident;
    void* db = SqliteAssistant::openDatabase(path, incident);
    const std::string table = MqqChatReader::c2cTable(kFriend);
    SqliteAssistant::executeSql(
        db,
        "PRAGMA synchronous=OFF; BEGIN;"
        "CREATE TABLE tb_userSummary (uin INTEGER PRIMARY KEY, nick TEXT, remark TEXT, gender INTEGER);"
        "CREATE TABLE tb_c2cTables (uin TEXT PRIMARY KEY, lastMsgTime REAL);"
        "CREATE TABLE " + table + " (msgId INTEGER PRIMARY KEY AUTOINCREMENT, uin TEXT, time REAL, type INTEGER, "
        "flag INTEGER, content TEXT, read INTEGER DEFAULT 1, msgSeq INTEGER DEFAULT 0, picUrl TEXT);"
        "INSERT INTO " + table + " (uin, time, type, flag, content) WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL "
        "SELECT i + 1 FROM n WHERE i < " + std::to_string(messages - 1) + ") SELECT '" + std::to_string(kFriend) +
        "', 1400000000.0 + 37 * i, 0, i % 2, CASE i % 4 WHEN 0 THEN '好的，明天见 ' WHEN 1 THEN "
        "'On my way, see you in ten minutes ' WHEN 2 THEN '周末一起吃饭吗？老地方不见不散 ' ELSE 'Thanks! 😀 ' END || i "
        "FROM n; COMMIT;",
        incident);
    SqliteAssistant::closeDatabase(db);
    std::printf("QQ.db: one chat of %u messages%s\n", messages, incident.succeeded() ? "" : " (failed)");
}

void addTimeIndex(const std::string& path) {
    Incident incident;
    void* db = SqliteAssistant::openDatabase(path, incident);
    SqliteAssistant::executeSql(db, "CREATE INDEX c2c_time ON " + MqqChatReader::c2cTable(kFriend) + " (time)", incident);
    SqliteAssistant::closeDatabase(db);
    std::printf("with an index on the time%s\n", incident.succeeded() ? "" : " (failed)");
}

double elapsedMs(const QElapsedTimer& clock) { return clock.nsecsElapsed() / 1e6; }

// Loads `page` into a web view of the view's size and waits for it.
void showPage(const QByteArray& page) {
    const QString path = QDir::currentPath() + QStringLiteral("/temp/qq_view_bench.html");
    QDir().mkpath(QDir::currentPath() + QStringLiteral("/temp"));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) file.write(page);
    file.close();
    QWebView view;
    view.resize(519, 466);
    view.show();
    QSignalSpy loaded(&view, &QWebView::loadFinished);
    view.load(QUrl::fromLocalFile(path));
    loaded.wait(300000);
    QFile::remove(path);
}

void todaysRead(const std::string& path, int argc, char** argv) {
    bench::inChild([&] {
        QApplication app(argc, argv);
        Incident incident;
        void* db = SqliteAssistant::openDatabaseReadOnly(path, incident);
        QElapsedTimer clock;
        clock.start();
        ResultSet rows;
        SqliteAssistant::query(db, 10000, "select  uin, time, type, flag, content from " + MqqChatReader::c2cTable(kFriend),
                               rows, incident);
        std::vector<MqqChatMessage> messages;
        for (unsigned r = 0; r < rows.getRowsNum(); ++r) {
            const ResultSet::Row& row = rows.getRow(r);
            MqqChatMessage m;
            m.uinText = row[0]->getTextValue();
            m.time = row[1]->getRealValue();
            m.flag = static_cast<int>(row[3]->getIntegerValue());
            m.content = row[4]->getTextValue();
            messages.push_back(std::move(m));
        }
        const double readMs = elapsedMs(clock);
        showPage(MqqPageWriter::renderC2CPage(messages, MqqPageTarget::InApp));
        std::printf("  today's read: %zu rows read in %.1f ms, page shown after %.0f ms, peak %ld MiB\n",
                    messages.size(), readMs, elapsedMs(clock), bench::peakKib() / 1024);
        SqliteAssistant::closeDatabase(db);
    });
}

void readerAlone(const std::string& path) {
    bench::inChild([&] {
        Incident incident;
        void* db = SqliteAssistant::openDatabaseReadOnly(path, incident);
        QElapsedTimer clock;
        clock.start();
        MqqChatReader chat = MqqChatReader::c2c(db, kFriend, MqqfriendDetail());
        const double openMs = elapsedMs(clock);
        clock.restart();
        const MqqChatPage newest = chat.newest();
        const double newestMs = elapsedMs(clock);
        clock.restart();
        chat.older();
        const double olderMs = elapsedMs(clock);
        clock.restart();
        const MqqChatPage oldest = chat.oldest();
        const double oldestMs = elapsedMs(clock);
        std::printf("  reader (%s order, %zu pages): open %.1f ms, newest page %.1f ms, one older %.1f ms, "
                    "oldest page (%zu messages) %.1f ms, peak %ld MiB\n",
                    chat.timeOrdered() ? "time" : "rowid", chat.pages(), openMs, newestMs, olderMs,
                    oldest.messages.size(), oldestMs, bench::peakKib() / 1024);
        if (newest.messages.empty()) std::printf("  (no messages read)\n");
        SqliteAssistant::closeDatabase(db);
    });
}

void viewPages(const std::string& path, int argc, char** argv) {
    bench::inChild([&] {
        QApplication app(argc, argv);
        BenchHost host;
        Incident incident;
        const QString key = QStringLiteral("Documents/contents/%1/QQ.db").arg(QLatin1String(kNumber));
        host.mqqAccounts[key] = SqliteConnection(SqliteAssistant::openDatabaseReadOnly(path, incident));
        MqqfriendDetail f;
        f.uin = kFriend;
        f.nick = "小明";
        f.count = 1;
        host.mqqFriends[key][kFriend] = f;
        auto* view = new MqqWidget(&host);
        view->initUi();
        view->relayout();
        view->initConnections();
        host.resize(view->size());
        view->show();
        host.show();
        QCoreApplication::processEvents();
        view->startInsertFriendOrGroup(key);
        QSignalSpy loaded(view->chatView, &QWebView::loadFinished);
        QElapsedTimer clock;
        clock.start();
        view->insertFriendOrGroupImpl();
        loaded.wait(300000);
        QCoreApplication::processEvents();
        const double newestMs = elapsedMs(clock);
        const std::size_t newestPage = view->shownPage.page;
        clock.restart();
        view->linkTest(QUrl(QStringLiteral("qqpage:oldest")));
        loaded.wait(300000);
        QCoreApplication::processEvents();
        std::printf("  view: newest page (%zu of %zu) shown after %.0f ms, oldest page (%zu) after %.0f ms, peak %ld MiB\n",
                    newestPage + 1, view->shownPage.pages, newestMs, view->shownPage.page + 1, elapsedMs(clock),
                    bench::peakKib() / 1024);
        delete view;
    });
}

} // namespace

int main(int argc, char** argv) {
    std::vector<unsigned> sizes = {100000, 1000000};
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--messages") sizes = {static_cast<unsigned>(std::strtoul(argv[i + 1], nullptr, 10))};
    const std::string path = "/tmp/qq_view_bench.db";
    for (unsigned messages : sizes) {
        makeQqDb(path, messages);
        for (bool indexed : {false, true}) {
            if (indexed) addTimeIndex(path);
            todaysRead(path, argc, argv);
            readerAlone(path);
            viewPages(path, argc, argv);
        }
    }
    std::remove(path.c_str());
    return 0;
}
