// Long WeChat chats in the view, a page at a time: a friend's and a chat room's chats, read from
// a result database the library wrote with its conversation order, and an unknown friend's
// carved chats open at their newest page (scrolled to its end), reach the oldest page through
// the page's links and come back, and show every chat on exactly one page, recovered ones in
// red; the lists show all of 12 000 friends and 12 000 chats of no known friend.
#include "FakeViewHost.h"
#include "GuiTestSupport.h"

#include "SubWebView.h"
#include "TcmsgViewParts.h"
#include "TcmsgWidget.h"
#include "TestKit.h"
#include "scan/WchatReadBack.h"

#include <valtrix/base/Incident.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/wechat/WchatTargetDbDao.h>

#include <QCheckBox>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWebElement>
#include <QWebFrame>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using tarvo::common::Incident;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::wchat::WchatTargetDbDao;

// The marker of chat `i` of conversation `tag`: fixed width, so that a page's text gives them back.
QString marker(const char* tag, int i) { return QStringLiteral("%1-%2-end").arg(QLatin1String(tag)).arg(i, 5, 10, QLatin1Char('0')); }

std::string markerSql(const char* tag) {
    return std::string("'") + tag + "-' || substr('0000' || i, -5, 5) || '-end'";
}

// A result database as the scan leaves it, its rows put in by hand: friend 1 with 1 201 chats,
// chat room 2 with 601 chats of two members, friend 3 with one; one chat in five recovered.
// The chats of the three are interleaved in time; friend 1 has runs of chats of one second.
class ResultDb {
public:
    explicit ResultDb(const std::string& path) {
        Incident incident;
        db = SqliteAssistant::openDatabase(path, incident);
        WchatTargetDbDao::initialize(db, incident);
        exec("BEGIN");
        exec("INSERT INTO WC_Friend (rcFriendId, validFlag, obtainWay, usrName, nickName) VALUES "
             "(1, 0, 1, 'wxid_long', '长聊'), (2, 0, 1, '12345@chatroom', '群'), (3, 0, 1, 'wxid_short', '短')");
        chats(1, "f", 1201, "1500000000 + (i / 3) * 60", "NULL");
        chats(2, "r", 601, "1500000020 + i * 60", "CASE WHEN i % 2 THEN 'wxid_long' ELSE 'wxid_short' END");
        chats(3, "s", 1, "1500000040", "NULL");
        exec("COMMIT");
        WchatTargetDbDao::postProcess(db, incident);
        WchatTargetDbDao::indexConversations(db, incident);
        ok = incident.succeeded();
        WchatTargetDbDao::releaseStatements(db);
    }
    ~ResultDb() { SqliteAssistant::closeDatabase(db); }
    void exec(const std::string& sql) {
        Incident incident;
        SqliteAssistant::executeSql(db, sql, incident);
        if (!incident.succeeded()) qWarning("%s: %s", sql.c_str(), incident.getMessage().c_str());
    }
    void chats(int friendId, const char* tag, int count, const std::string& time, const std::string& member) {
        const std::string base = std::to_string(friendId * 100000);
        exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(count) +
             ") INSERT INTO WC_Chat (rcChatId, validFlag, obtainWay, createTime, message, type, des, mesLocalId, "
             "taggedUserName) SELECT " + base + " + i, 1, CASE WHEN i % 5 = 0 THEN 2 ELSE 1 END, " + time + ", " +
             markerSql(tag) + ", 1, i % 2, i, " + member + " FROM n");
        exec("INSERT INTO WC_Chatroom (rcFriendId, rcChatId, deduceType, ratio) SELECT " + std::to_string(friendId) +
             ", rcChatId, 1, 1.0 FROM WC_Chat WHERE rcChatId / 100000 = " + std::to_string(friendId));
    }
    void* db = nullptr;
    bool ok = false;
};

} // namespace

class TcmsgChatPagesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<testkit::TempDir> dir;
    std::unique_ptr<ResultDb> result;
    std::unique_ptr<FakeViewHost> host;
    TcmsgWidget* view = nullptr;

    QWebFrame* frame() const { return view->chatView->page()->mainFrame(); }
    // The markers of `tag` on the page shown, in page order.
    QStringList shownMarkers(const char* tag) const {
        QStringList out;
        const QRegularExpression pattern(QLatin1String(tag) + QStringLiteral("-\\d{5}-end"));
        auto it = pattern.globalMatch(frame()->toPlainText());
        while (it.hasNext()) out << it.next().captured(0);
        return out;
    }
    QString place() const { return frame()->findFirstElement(QStringLiteral("div.pager span")).toPlainText(); }
    // Follows a link of the page shown as the user clicks it; false when the page has none.
    bool follow(const char* step) {
        QWebElement link = frame()->findFirstElement(QStringLiteral("a[href=\"wchatpage:%1\"]").arg(QLatin1String(step)));
        if (link.isNull()) return false;
        QSignalSpy loaded(view->chatView, &QWebView::loadFinished);
        link.evaluateJavaScript(QStringLiteral("this.click();"));
        return loaded.wait(20000);
    }
    // Runs `open` and waits for its page.
    void openAndWait(const std::function<void()>& open) {
        QSignalSpy loaded(view->chatView, &QWebView::loadFinished);
        open();
        QVERIFY(loaded.wait(20000));
    }
    // From the newest page (shown) to the oldest and back through the links: every chat on
    // exactly one page, in time order, each page's recovered chats in red, the newest page's
    // end in view and the oldest page's top.
    void walk(const char* tag, int count, int pages) {
        const QString total = QString::number(count);
        QCOMPARE(place(), QStringLiteral("第 %1 / %1 页，共 %2 条消息").arg(pages).arg(total));
        QVERIFY(frame()->scrollBarMaximum(Qt::Vertical) > 0);
        QCOMPARE(frame()->scrollBarValue(Qt::Vertical), frame()->scrollBarMaximum(Qt::Vertical));
        QVERIFY(frame()->findFirstElement(QStringLiteral("a[href=\"wchatpage:newer\"]")).isNull());
        QStringList expected;
        for (int i = 1; i <= count; ++i) expected << marker(tag, i);

        std::vector<QStringList> older;
        for (int page = pages; page >= 1; --page) {
            QCOMPARE(place(), QStringLiteral("第 %1 / %2 页，共 %3 条消息").arg(page).arg(pages).arg(total));
            const QStringList shown = shownMarkers(tag);
            QCOMPARE(frame()->findAllElements(QStringLiteral("div.pager")).count(), 2);  // above and below
            int recovered = 0;
            for (const QString& m : shown) recovered += m.midRef(2, 5).toInt() % 5 == 0;
            QCOMPARE(frame()->findAllElements(QStringLiteral("div.delete, div.delete-left")).count(), recovered);
            older.push_back(shown);
            QCOMPARE(follow("older"), page > 1);
        }
        QStringList joined;
        for (auto it = older.rbegin(); it != older.rend(); ++it) joined << *it;
        QCOMPARE(joined, expected);
        QCOMPARE(older.front().size(), static_cast<int>(WchatChatPages::kPageChats));

        // Back to the newest, then from the oldest upwards page by page.
        QVERIFY(follow("newest"));
        QCOMPARE(shownMarkers(tag), older.front());
        QVERIFY(follow("oldest"));
        QCOMPARE(frame()->scrollBarValue(Qt::Vertical), 0);
        QStringList upwards = shownMarkers(tag);
        while (follow("newer")) upwards << shownMarkers(tag);
        QCOMPARE(upwards, expected);
        QCOMPARE(place(), QStringLiteral("第 %1 / %1 页，共 %2 条消息").arg(pages).arg(total));
    }

private slots:
    void initTestCase() {
        dir = std::make_unique<testkit::TempDir>();
        result = std::make_unique<ResultDb>(dir->file("result.db"));
        QVERIFY(result->ok);
    }
    void init() {
        host = std::make_unique<FakeViewHost>();
        const WchatFriendList friends = WchatReadBack::friends(result->db);
        host->wchatFriends = friends.friends;
        host->wchatFriendsById = friends.byId;
        host->wchatResultDb = result->db;
        view = new TcmsgWidget(host.get());
        view->initUi();
        view->relayout();
        view->initConnections();
        host->resize(view->size());
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    }
    void cleanup() { host.reset(); }
    void cleanupTestCase() {
        result.reset();
        dir.reset();
    }

    // The first friend with chats to arrive opens at its newest page; the list counts its whole chat.
    void aFriendsLongChat() {
        openAndWait([this] {
            for (const WchatFriendRow& row : host->wchatFriends)
                view->insertFriend(row.rcFriendId, row.usrName, row.nickName, row.lastChatTimeText, row.chatNum,
                                   row.rcChatNum, row);
        });
        QCOMPARE(view->currentFriendId, 1);
        QCOMPARE(view->friendList.shown.front().countText, QStringLiteral("1201(240)"));
        walk("f", 1201, 3);
        // The recovered chats alone, through the deleted list: one page of 240.
        view->hideUndeletedBox->click();
        const auto& deleted = view->deletedFriendList.shown;
        const auto at = std::find_if(deleted.begin(), deleted.end(), [](const auto& row) { return row.recordId == 1; });
        QVERIFY(at != deleted.end());
        view->currentFriendId = 0;
        openAndWait([&] { emit view->deletedFriendTable->cellClicked(static_cast<int>(at - deleted.begin()), 0); });
        QCOMPARE(shownMarkers("f").size(), 240);
        QVERIFY(frame()->findFirstElement(QStringLiteral("div.pager")).isNull());  // one page: no line
        QCOMPARE(frame()->findAllElements(QStringLiteral("div.delete, div.delete-left")).count(), 240);
    }

    void aChatRoomsLongChat() {
        for (const WchatFriendRow& row : host->wchatFriends) {
            if (row.rcFriendId == 2)
                view->insertFriend(row.rcFriendId, row.usrName, row.nickName, row.lastChatTimeText, row.chatNum,
                                   row.rcChatNum, row);
        }
        QTest::mousePress(view->groupSection, Qt::LeftButton);
        QCOMPARE(view->groupTable->rowCount(), 1);
        openAndWait([this] { emit view->groupTable->cellClicked(0, 0); });
        QCOMPARE(view->currentFriendId, 2);
        walk("r", 601, 2);
        QVERIFY(frame()->toPlainText().contains(QStringLiteral("长聊")));  // a member's name
    }

    // An unknown friend's carved chats are in memory: the same pages, cut from the newest end.
    void anUnknownFriendsLongChat() {
        std::vector<WchatLostChatRow>& rows = host->lostChatGroups[42];
        for (int i = 1; i <= 600; ++i) {
            WchatLostChatRow row;
            row.pageNumber = 42;
            row.obtainWay = i % 5 == 0 ? 2 : 1;
            row.created = "2020-01-01 00:00:00";
            row.fromUserName = "wxid_gone";
            row.message = marker("u", i).toStdString();
            row.type = 1;
            row.des = 2;
            rows.push_back(row);
        }
        view->insertUnknownFriend(42, 600, rows.front().created);
        // Counted as a friend's chats are: all of them, the recovered ones in brackets.
        QCOMPARE(view->unknownList.shown.front().countText, QStringLiteral("600(120)"));
        QTest::mousePress(view->unknownSection, Qt::LeftButton);
        openAndWait([this] { emit view->unknownTable->cellClicked(0, 0); });
        QCOMPARE(view->currentUnknownKey, 42);
        walk("u", 600, 2);
    }

    // No cap on the lists: 12 000 friends read back from a result database and 12 000 chats of
    // no known friend in 40 groups, all in the view once the timed fill ends.
    void listsShowEveryRow() {
        ResultDb big(dir->file("big.db"));
        big.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000) INSERT INTO "
                 "WC_Friend (rcFriendId, validFlag, obtainWay, usrName, nickName) SELECT 10 + i, 0, 1, 'wxid_' || i, "
                 "'n' || i FROM n");
        big.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 12000) INSERT INTO "
                 "WC_Chat (rcChatId, validFlag, obtainWay, pageNumber, createTime, message) "
                 "SELECT 900000 + i, 1, 2, 10 + i % 40, 1500000000 + i, 'lost' FROM n");
        const WchatFriendList friends = WchatReadBack::friends(big.db);
        const WchatLostChats lost = WchatReadBack::lostChats(big.db);
        host->wchatFriends = friends.friends;
        host->wchatFriendsById = friends.byId;
        host->lostChatGroups = lost.groups;
        host->wchatResultDb = big.db;
        FriendsFill fill;
        QTimer timer;
        view->fillFirst(fill, timer);
        for (int tick = 0; tick < 100000 && !view->fillTick(fill, timer); ++tick) {
        }
        view->hideNoChatBox->click();
        QCOMPARE(view->allFriendTable->rowCount(), 12002);  // and friends 1 and 3; the chat room has its tab
        QCOMPARE(view->allGroupTable->rowCount(), 1);
        QCOMPARE(view->unknownTable->rowCount(), 40);
        // Every chat of a group is recovered: "n(n)", as a friend's list counts them.
        int chats = 0;
        for (const auto& row : view->unknownList.shown) {
            const int n = row.countText.section(QLatin1Char('('), 0, 0).toInt();
            QCOMPARE(row.countText, QStringLiteral("%1(%1)").arg(n));
            chats += n;
        }
        QCOMPARE(chats, 12000);
        host->wchatResultDb = result->db;
    }
};

TESVOLO_GUI_TEST_MAIN(TcmsgChatPagesTest)
#include "TcmsgChatPagesTest.moc"
