// The WeChat view's timed fill and chat page, offscreen: per-tick stall of the fill (32 friends a
// tick) for 1 000 and 10 000 friends with the view shown as the user sees it (each tick's rows
// added, then the events of the tick handled: layout and painting of the rows in view), early and
// late in the fill; then the user scrolling the shown list a page at a time (rows made as they come
// into view); and the display of a 2 000-message in-app page (written, loaded, to loadFinished).
// Run from the run folder:
//   QT_QPA_PLATFORM=offscreen bench/window/wchat_view_bench
#include "BenchHost.h"
#include "PageFiles.h"
#include "SubWebView.h"
#include "TcmsgWidget.h"
#include "ViewHost.h"
#include "WchatPageWriter.h"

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
        view->chatRows = host.wchatFriendChats(2, false);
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
    view->chatRows = host.wchatFriendChats(2, false);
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

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The first fill in the process also pays for the first page load and the first rows ever
    // made and painted; reported apart, then the fills measured warm.
    fillBench(100, "cold");
    fillBench(1000, "warm");
    fillBench(10000, "warm");
    pageBench(2000);
    // Long texts: the whole text's layout grows with the square of its length, the in-app page
    // shows at most LongText::kInAppChars characters of it.
    const bool wholeToo = argc < 2 || std::string(argv[1]) != "--in-app-only";
    for (int chars : {10000, 40000, 100000, 1000000}) {
        if (wholeToo && chars <= 100000) longMessageBench(chars, true);
        longMessageBench(chars, false);
    }
    return 0;
}
