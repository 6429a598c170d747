// The WeChat view's timed fill and chat page, offscreen: per-tick stall of the fill (32 friends a
// tick) for 1 000 and 10 000 friends with the view shown as the user sees it (each tick's rows
// added, then the events of the tick handled: layout and painting of the rows in view), early and
// late in the fill; then the user scrolling the shown list a page at a time (rows made as they come
// into view); the display of a 2 000-message in-app page (written, loaded, to loadFinished); and
// the pages of a chat of 100, 100 000 and 1 000 000 messages read from a result database: the
// newest and the oldest page beside the first 2 000 chats the view once showed
// (`--pages-only` stops after them).
// Run from the run folder:
//   QT_QPA_PLATFORM=offscreen bench/window/wchat_view_bench
#include "BenchHost.h"
#include "MemoryWatch.h"
#include "TestKit.h"
#include "pages/PageFiles.h"
#include "SubWebView.h"
#include "TcmsgWidget.h"
#include "ViewHost.h"
#include "pages/WchatPageWriter.h"
#include "scan/WchatReadBack.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/wechat/WchatTargetDbDao.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTimer>
#include <QWebFrame>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace {

// What the event loop does after a tick: the posted events (layout requests, the delayed item
// layout of the lists), then the repaint they asked for.
void settle() {
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

WchatFriendRow friendRow(int id) {
    WchatFriendRow row;
    row.rcFriendId = id;
    const int kind = id % 10;
    row.usrName = kind == 0 ? "gh_" + std::to_string(id) : kind == 1 ? std::to_string(id) + "@chatroom"
                                                                     : "wxid_" + std::to_string(id);
    row.nickName = "好友昵称" + std::to_string(id);
    row.fullPY = "haoyou" + std::to_string(id);
    row.chatNum = id % 3 ? id % 50 : 0;
    row.rcChatNum = id % 4 == 0 ? 2 : 0;
    row.lastChatTimeText = "2023-05-06 07:08:09";
    return row;
}

void fillBench(int n, const char* what) {
    BenchHost host;
    for (int i = 1; i <= n; ++i) {
        host.wchatFriends.push_back(friendRow(i));
        host.wchatFriendsById[i] = host.wchatFriends.back();
    }
    auto* view = new TcmsgWidget(&host);
    view->initUi();
    view->relayout();
    view->initConnections();
    // The view in its window, shown as the user sees it.
    host.resize(view->size());
    view->show();
    host.show();
    settle();
    FriendsFill fill;
    QTimer timer;
    QElapsedTimer clock;
    clock.start();
    view->fillFirst(fill, timer);
    settle();
    std::vector<double> ticks{clock.nsecsElapsed() / 1e6};
    bool done = false;
    while (!done) {
        clock.restart();
        done = view->fillTick(fill, timer);
        settle();
        ticks.push_back(clock.nsecsElapsed() / 1e6);
    }
    const auto stats = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return std::make_pair(v[v.size() / 2], v.back());
    };
    const std::size_t k = std::min<std::size_t>(10, ticks.size());
    const auto early = stats(std::vector<double>(ticks.begin(), ticks.begin() + k));
    const auto late = stats(std::vector<double>(ticks.end() - k, ticks.end()));
    const auto all = stats(ticks);
    std::printf("%s fill %6d friends: %4zu ticks; per tick median %.2f ms, max %.2f ms; first 10 median %.2f max %.2f; "
                "last 10 median %.2f max %.2f\n",
                what, n, ticks.size(), all.first, all.second, early.first, early.second, late.first, late.second);
    QTableWidget* shown = view->friendTable;
    const auto made = [shown] {
        int count = 0;
        for (int r = 0; r < shown->rowCount(); ++r) count += shown->cellWidget(r, 0) != nullptr;
        return count;
    };
    std::printf("  shown list: %d rows, %d row widgets made by the fill\n", shown->rowCount(), made());
    // The user scrolls the shown list a page at a time: each page makes the rows that come into
    // view and paints them.
    std::vector<double> pages;
    QScrollBar* bar = shown->verticalScrollBar();
    for (int page = 0; page < 30 && (page == 0 || bar->value() < bar->maximum()); ++page) {
        clock.restart();
        bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
        settle();
        pages.push_back(clock.nsecsElapsed() / 1e6);
    }
    const auto paged = stats(pages);
    std::printf("  scrolled %zu pages: per page median %.2f ms, max %.2f ms; %d row widgets made\n", pages.size(),
                paged.first, paged.second, made());
    delete view;
}

void pageBench(int messages) {
    BenchHost host;
    WchatFriendRow f = friendRow(2);
    host.wchatFriendsById[2] = f;
    std::vector<WchatChatRow>& chats = host.wchatChats[2];
    for (int i = 0; i < messages; ++i) {
        WchatChatRow row;
        row.obtainWay = i % 7 ? 1 : 2;
        row.createTime = 1500000000 + i * 60;
        row.message = "这是第" + std::to_string(i) + "条消息, some text to lay out in the page.";
        row.type = 1;
        row.des = i % 2;
        chats.push_back(row);
    }
    auto* view = new TcmsgWidget(&host);
    view->initUi();
    view->relayout();
    view->initConnections();
    view->show();
    for (int run = 0; run < 3; ++run) {
        view->chatRows = host.wchatChats[2];
        QSignalSpy loaded(view->chatView, &QWebView::loadFinished);
        QElapsedTimer clock;
        clock.start();
        view->loadFriendPage(2);
        const double written = clock.nsecsElapsed() / 1e6;
        loaded.wait(30000);
        std::printf("page of %d messages: written %.1f ms, loadFinished after %.1f ms\n", messages, written,
                    clock.nsecsElapsed() / 1e6);
    }
    delete view;
}

// One received message of `chars` characters without a break on a friend page, shown in the
// view's web view: written, loaded to loadFinished, laid out and painted once. `whole` shows the
// text uncut (the exported page's form, which the in-app page was before it cut long texts),
// otherwise the page the view writes. Also reports whether the page stays as wide as the view.
void longMessageBench(int chars, bool whole) {
    BenchHost host;
    host.wchatFriendsById[2] = friendRow(2);
    WchatChatRow row;
    row.obtainWay = 1;
    row.createTime = 1500000000;
    row.message = std::string(static_cast<std::size_t>(chars), 'x');
    row.type = 1;
    row.des = 1;
    host.wchatChats[2] = {row};
    auto* view = new TcmsgWidget(&host);
    view->initUi();
    view->relayout();
    view->initConnections();
    view->show();
    view->chatRows = host.wchatChats[2];
    QSignalSpy loaded(view->chatView, &QWebView::loadFinished);
    QElapsedTimer clock;
    clock.start();
    if (whole) {
        const QString path = QDir::currentPath() + QStringLiteral("/temp/index.html");
        PageFiles::replacePage(path, WchatPageWriter::renderFriendPage(host.wchatFriendsById[2], view->chatRows,
                                                                       host.wchatPageContext(), WchatPageTarget::Export));
        view->chatView->load(QUrl::fromLocalFile(path));
    } else {
        view->loadFriendPage(2);
    }
    loaded.wait(3600 * 1000);
    const double loadedMs = clock.nsecsElapsed() / 1e6;
    QWebFrame* frame = view->chatView->page()->mainFrame();
    const int width = frame->evaluateJavaScript(QStringLiteral("document.body.scrollWidth")).toInt();
    view->chatView->grab();
    const double shownMs = clock.nsecsElapsed() / 1e6;
    std::printf("one message of %7d characters without a break, %s: loadFinished after %9.1f ms, laid out and "
                "painted after %9.1f ms; page %d px wide in a view of %d\n",
                chars, whole ? "whole " : "in-app", loadedMs, shownMs, width, view->chatView->width());
    delete view;
}

void exec(void* db, const std::string& sql) {
    tarvo::common::Incident incident;
    tarvo::sqlite::baseapi::SqliteAssistant::executeSql(db, sql, incident);
    if (!incident.succeeded()) {
        std::fprintf(stderr, "%s: %s\n", sql.c_str(), incident.getMessage().c_str());
        std::exit(1);
    }
}

// A result database as the scan leaves it: friend 2 with `messages` chats (one in seven
// recovered), 50 other friends with as many chats between them as a tenth of that, all
// interleaved in time.
void buildResult(void* db, int messages) {
    tarvo::common::Incident incident;
    tarvo::sqlite::wchat::WchatTargetDbDao::initialize(db, incident);
    const std::string total = std::to_string(messages + messages / 10);
    exec(db, "BEGIN");
    exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i <= 51) INSERT INTO WC_Friend "
             "(rcFriendId, validFlag, obtainWay, usrName, nickName) SELECT i, 0, 1, 'wxid_' || i, 'nick ' || i FROM n");
    exec(db, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + total +
                 ") INSERT INTO WC_Chat (rcChatId, validFlag, obtainWay, createTime, message, type, des, mesLocalId) "
                 "SELECT i, 1, CASE WHEN i % 7 = 0 THEN 2 ELSE 1 END, 1500000000 + i * 30, "
                 "'这是第' || i || '条消息, some text to lay out in the page.', 1, i % 2, i FROM n");
    exec(db, "INSERT INTO WC_Chatroom (rcFriendId, rcChatId, deduceType, ratio) SELECT CASE WHEN rcChatId % 11 = 0 "
             "THEN 3 + rcChatId % 50 ELSE 2 END, rcChatId, 1, 1.0 FROM WC_Chat");
    exec(db, "COMMIT");
    tarvo::sqlite::wchat::WchatTargetDbDao::postProcess(db, incident);
    tarvo::sqlite::wchat::WchatTargetDbDao::releaseStatements(db);
}

// Opening a long chat of a result database in the view, as the program does: today's page
// (the first 2 000 chats by time, the only ones the view reached), then the paged view's
// newest page (the chat's opening) and its oldest (through the page's link): time to
// loadFinished, and the peak anonymous memory of each (above what the process held before).
void resultPageBench(int messages) {
    testkit::TempDir dir;
    tarvo::common::Incident incident;
    void* db = tarvo::sqlite::baseapi::SqliteAssistant::openDatabase(dir.file("result.db"), incident);
    QElapsedTimer clock;
    clock.start();
    buildResult(db, messages);
    const double built = clock.nsecsElapsed() / 1e6;
    clock.restart();
    tarvo::sqlite::wchat::WchatTargetDbDao::indexConversations(db, incident);
    std::printf("result database of %d messages of one friend: built in %.0f ms, conversation order in %.0f ms\n",
                messages, built, clock.nsecsElapsed() / 1e6);
    BenchHost host;
    host.wchatFriendsById = WchatReadBack::friends(db).byId;
    host.wchatResultDb = db;
    auto* view = new TcmsgWidget(&host);
    view->initUi();
    view->relayout();
    view->initConnections();
    view->show();
    testkit::AnonymousMemoryWatch memory;
    const auto measure = [&](const char* what, const std::function<void()>& show) {
        QCoreApplication::processEvents();
        const long before = testkit::AnonymousMemoryWatch::currentKib();
        memory.takePeak();
        QSignalSpy loaded(view->chatView, &QWebView::loadFinished);
        QElapsedTimer shown;
        shown.start();
        show();
        const double written = shown.nsecsElapsed() / 1e6;
        loaded.wait(600000);
        const double ms = shown.nsecsElapsed() / 1e6;
        std::printf("  %-44s %6zu chats: read and written %8.1f ms, loadFinished after %8.1f ms, peak +%6ld KiB\n",
                    what, view->chatRows.size(), written, ms, memory.takePeak() - before);
    };
    for (int run = 0; run < 2; ++run) {
        measure("before: first 2 000 by time (the old cap)", [&] {
            view->chatRows = WchatReadBack::friendChats(db, 2, 2000);
            view->currentFriendId = 2;
            view->loadFriendPage(2);
        });
        measure("after: newest page (the chat opening)", [&] {
            view->currentFriendId = 2;
            view->openChatPages(2, false);
            view->loadFriendPage(2);
        });
        measure("after: oldest page (its link)", [&] { view->turnPage(WchatPageStep::Oldest); });
        measure("after: one page older (its link)", [&] {
            view->turnPage(WchatPageStep::Newest);
            view->turnPage(WchatPageStep::Older);
        });
        measure("after: recovered only, newest page", [&] {
            view->openChatPages(2, true);
            view->loadFriendPage(2);
        });
    }
    memory.stop();
    delete view;
    tarvo::sqlite::baseapi::SqliteAssistant::closeDatabase(db);
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The first fill in the process also pays for the first page load and the first rows ever
    // made and painted; reported apart, then the fills measured warm.
    const bool pagesOnly = argc > 1 && std::string(argv[1]) == "--pages-only";
    if (!pagesOnly) {
        fillBench(100, "cold");
        fillBench(1000, "warm");
        fillBench(10000, "warm");
        pageBench(2000);
    }
    for (int messages : {100, 100000, 1000000}) resultPageBench(messages);
    if (pagesOnly) return 0;
    // Long texts: the whole text's layout grows with the square of its length, the in-app page
    // shows at most LongText::kInAppChars characters of it.
    const bool wholeToo = argc < 2 || std::string(argv[1]) != "--in-app-only";
    for (int chars : {10000, 40000, 100000, 1000000}) {
        if (wholeToo && chars <= 100000) longMessageBench(chars, true);
        longMessageBench(chars, false);
    }
    return 0;
}
