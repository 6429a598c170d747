// The QQ account chooser and the QQ view on a fake host: the chooser's rows and button, the
// view's fill of 32 rows a tick (friends first, then groups), which rows go to which list, a
// reset in the middle of a fill, tabs, the search and its hint, and chats read from a fixture
// QQ.db and shown as "temp/mqq.html".
#include "ClickableLabel.h"
#include "FakeViewHost.h"
#include "GuiTestSupport.h"

#include "pages/MqqPageWriter.h"
#include "MqqSelect.h"
#include "MqqViewParts.h"
#include "MqqWidget.h"
#include "scan/QqStage.h"
#include "scan/ScanReport.h"
#include "scan/ScanStop.h"
#include "SubWebView.h"

#include "QqDbFixture.h"
#include "SqliteFixture.h"
#include "TestKit.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QWebElement>
#include <QWebFrame>

#include <memory>
#include <set>

namespace {

constexpr long long kOwner = 10001234;
constexpr int kLongFriend = 1234;
constexpr int kLongGroup = 1001;
const QString kOwnerNumber = QStringLiteral("10001234");

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString qqPagePath() {
    return QDir::currentPath() + QStringLiteral("/temp/mqq.html");
}

MqqfriendDetail friendOf(int64_t uin, const std::string& nick, const std::string& remark, int count,
                         const std::string& lastTime = "2023-01-02 03:04:05") {
    MqqfriendDetail f;
    f.uin = uin;
    f.nick = nick;
    f.remark = remark;
    f.count = count;
    f.lastTime = count ? lastTime : std::string();
    return f;
}

MqqgroupDetail groupOf(int64_t groupcode, const std::string& name, int count) {
    MqqgroupDetail g;
    g.groupcode = groupcode;
    g.groupid = groupcode + 1;
    g.GroupName = name;
    g.count = count;
    g.lastTime = "2022-12-31 23:59:59";
    return g;
}

std::vector<int64_t> numbers(QTableWidget* table) {
    std::vector<int64_t> out;
    for (int r = 0; r < table->rowCount(); ++r) out.push_back(qobject_cast<MqqRow*>(table->cellWidget(r, 0))->number);
    return out;
}

} // namespace

class MqqViewTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeViewHost> host;
    MqqSelect* chooser = nullptr;
    MqqWidget* view = nullptr;
    std::unique_ptr<testkit::TempDir> dir;

    MqqWidgetItem* item(QTableWidget* table, int r) const {
        return qobject_cast<MqqWidgetItem*>(table->cellWidget(r, 0));
    }

    // One account whose QQ.db holds a friend's chat (own message, hostile text, a row whose
    // "uin" is no text, shown all the same), a group chat with a message of the owner, and no table for a friend
    // that the scan counted messages for.
    QString accountWithChats() {
        const std::string path = dir->file("QQ.db");
        {
            testkit::QqDbFixture qq(path);
            qq.addC2cMessage(10001, testkit::QqC2cMessage::text(10001, 1500000000.0, "你好", 0));
            qq.addC2cMessage(10001, testkit::QqC2cMessage::text(10001, 1500000060.0, "<script>alert(1)</script>", 1));
            testkit::QqC2cMessage odd = testkit::QqC2cMessage::text(10001, 1500000120.0, "也显示", 1);
            odd.uin = testkit::Value::blob("10001"); // the column is TEXT: only a blob stays no text
            qq.addC2cMessage(10001, odd);
            qq.addTroopMessage(20002, testkit::QqTroopMessage::text(kOwner, 1600000000, "我发的", "我"));
            qq.addTroopMessage(20002, testkit::QqTroopMessage::text(30003, 1600000100, "群友发的", "群友"));
            qq.close();
        }
        const QString key = host->addQqAccount(kOwnerNumber, path);
        host->mqqFriends[key] = {{10001, friendOf(10001, "小明", "明哥", 3)},
                                 {10003, friendOf(10003, "<b>无表</b>", "", 2)}};
        host->mqqTroops[key] = {{20002, groupOf(20002, "家人群", 2)}};
        return key;
    }

    // An account of `friends` friends that all have messages (numbers from 50001) and `groups`
    // groups (groupcodes from 90001); no database.
    QString accountOfSize(int friends, int groups) {
        const QString key = FakeViewHost::qqKey(kOwnerNumber);
        host->mqqAccounts[key] = SqliteConnection();
        for (int i = 0; i < friends; ++i)
            host->mqqFriends[key][50001 + i] = friendOf(50001 + i, "好友" + std::to_string(i), "", i + 1);
        for (int i = 0; i < groups; ++i) host->mqqTroops[key][90001 + i] = groupOf(90001 + i, "群" + std::to_string(i), 1);
        return key;
    }

    // An account whose friend 10001 has 1234 messages and whose group 20002 has 1001: three
    // pages each. Message i reads "c<i>" or "g<i>", one second after message i - 1.
    QString accountWithLongChats() {
        const std::string path = dir->file("QQ.db");
        {
            testkit::QqDbFixture qq(path);
            qq.db().exec("BEGIN");
            for (int i = 0; i < kLongFriend; ++i)
                qq.addC2cMessage(10001, testkit::QqC2cMessage::text(10001, 1500000000.0 + i, "c" + std::to_string(i), i % 2));
            for (int i = 0; i < kLongGroup; ++i)
                qq.addTroopMessage(20002, testkit::QqTroopMessage::text(i % 3 ? 30003 : kOwner, 1600000000 + i,
                                                                        "g" + std::to_string(i), i % 3 ? "群友" : "我"));
            qq.db().exec("COMMIT");
            qq.close();
        }
        const QString key = host->addQqAccount(kOwnerNumber, path);
        host->mqqFriends[key] = {{10001, friendOf(10001, "小明", "", kLongFriend)}};
        host->mqqTroops[key] = {{20002, groupOf(20002, "家人群", kLongGroup)}};
        return key;
    }

    // Clicks the link of the page on show that leads to `target` ("qqpage:older" and the like),
    // as a person would, and waits for the page it asks for.
    bool clickPageLink(const char* target) {
        QWebFrame* frame = view->chatView->page()->mainFrame();
        QWebElement link = frame->findFirstElement(QStringLiteral("a[href=\"%1\"]").arg(QLatin1String(target)));
        if (link.isNull()) return false;
        link.evaluateJavaScript(QStringLiteral("this.scrollIntoView()"));
        const QPoint at = link.geometry().center() - frame->scrollPosition();
        QSignalSpy loaded(view->chatView, &QWebView::loadFinished);
        QTest::mouseClick(view->chatView, Qt::LeftButton, Qt::NoModifier, at);
        return loaded.wait(5000);
    }

    static std::vector<std::string> contents(const std::vector<MqqChatMessage>& messages) {
        std::vector<std::string> out;
        for (const MqqChatMessage& m : messages) out.push_back(m.content);
        return out;
    }

private slots:
    void init() {
        dir = std::make_unique<testkit::TempDir>();
        host = std::make_unique<FakeViewHost>();
        chooser = new MqqSelect(host.get());
        chooser->initUi();
        chooser->relayout();
        chooser->initConnections();
        chooser->hide();
        view = new MqqWidget(host.get());
        view->initUi();
        view->relayout();
        view->initConnections();
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        QFile::remove(qqPagePath());
    }
    void cleanup() {
        host.reset();
        dir.reset();
    }

    // --- the account chooser ---

    void theChooserListsAccountsInKeyOrderUnderAHeaderRow() {
        for (const char* number : {"222", "111", "333"}) host->mqqAccounts[FakeViewHost::qqKey(QString::fromLatin1(number))] = SqliteConnection();
        chooser->show();
        chooser->insertAccounts();
        QCOMPARE(chooser->accountTable->rowCount(), 4);
        auto* header = qobject_cast<MqqItem*>(chooser->accountTable->cellWidget(0, 0));
        QCOMPARE(header->numberLabel->text(), QStringLiteral("QQ号"));
        QCOMPARE(header->statusLabel->text(), QStringLiteral("状态"));
        QVERIFY(header->statusLabel->isVisibleTo(header));
        QVERIFY(!header->progressBar->isVisibleTo(header));
        QVERIFY(!header->stateIcon->isVisibleTo(header));
        const char* expected[] = {"111", "222", "333"};
        for (int r = 1; r <= 3; ++r) {
            auto* row = qobject_cast<MqqItem*>(chooser->accountTable->cellWidget(r, 0));
            QCOMPARE(row->numberLabel->text(), QString::fromLatin1(expected[r - 1]));
            QCOMPARE(row->numberLabel->textFormat(), Qt::PlainText);
            QCOMPARE(row->state, r & 1);
            QCOMPARE(row->progressBar->value(), 5);
            QVERIFY(!row->statusLabel->isVisibleTo(row));
            QCOMPARE(chooser->accountTable->rowHeight(r), static_cast<int>(50 * chooser->logicalDpiX() / 96.0));
            QCOMPARE(chooser->accountItems.at(FakeViewHost::qqKey(QString::fromLatin1(expected[r - 1]))), row);
        }
        QVERIFY(!chooser->viewButton->isEnabled());

        // The header row takes no highlight and enables nothing.
        QTest::mouseClick(header, Qt::LeftButton);
        QCOMPARE(header->state, 0);
        QVERIFY(!chooser->viewButton->isEnabled());
        chooser->viewButton->click();
        QVERIFY(host->openedQqAccounts.empty());

        auto* row222 = qobject_cast<MqqItem*>(chooser->accountTable->cellWidget(2, 0));
        QTest::mouseClick(row222, Qt::LeftButton);
        QCOMPARE(row222->state, -1);
        QVERIFY(chooser->viewButton->isEnabled());
        QTest::mouseClick(chooser->viewButton, Qt::LeftButton);
        QCOMPARE(host->openedQqAccounts, std::vector<QString>{FakeViewHost::qqKey(QStringLiteral("222"))});

        // Moving to row 1 repaints row 2 grey.
        auto* row111 = qobject_cast<MqqItem*>(chooser->accountTable->cellWidget(1, 0));
        QTest::mouseClick(row111, Qt::LeftButton);
        QCOMPARE(row222->state, 0);
        QCOMPARE(row111->state, -1);
    }

    void accountKeysSortAsText() {
        for (const char* number : {"999", "1000"}) host->mqqAccounts[FakeViewHost::qqKey(QString::fromLatin1(number))] = SqliteConnection();
        chooser->insertAccounts();
        QCOMPARE(qobject_cast<MqqItem*>(chooser->accountTable->cellWidget(1, 0))->numberLabel->text(), QStringLiteral("1000"));
        QCOMPARE(qobject_cast<MqqItem*>(chooser->accountTable->cellWidget(2, 0))->numberLabel->text(), QStringLiteral("999"));
    }

    void theNumberIsCutFromTheKeyByLengths() {
        struct Case {
            const char* key;
            const char* number;
        };
        const Case cases[] = {
            {"Documents/contents/123456/QQ.db", "123456"},
            {"Documents/contents/<b>1</b>/QQ.db", "<b>1</b>"},
            {"Documents/contents//QQ.db", ""},
            {"QQ.db", ""},
            {"", ""},
        };
        for (const Case& c : cases)
            QCOMPARE(MqqSelect::numberOfKey(QString::fromUtf8(c.key)), QString::fromUtf8(c.number));
    }

    void chooserStateUpdatesAndReset() {
        const QString key = FakeViewHost::qqKey(QStringLiteral("111"));
        host->mqqAccounts[key] = SqliteConnection();
        chooser->insertAccounts();
        chooser->updateState(QStringLiteral("nobody"), 2);
        MqqItem* row = chooser->accountItems.at(key);
        QCOMPARE(row->progressBar->value(), 5);
        chooser->updateState(key, 3);
        QCOMPARE(row->progressBar->value(), 3);
        chooser->reset();
        QCOMPARE(chooser->accountTable->rowCount(), 0);
        QVERIFY(chooser->accountItems.empty());
        // Without accounts only the header row is listed, and the button opens nothing.
        host->mqqAccounts.clear();
        chooser->insertAccounts();
        QCOMPARE(chooser->accountTable->rowCount(), 1);
        chooser->showWchatRecord();
        QVERIFY(host->openedQqAccounts.empty());
    }

    // --- the view's fill ---

    void fillsThirtyTwoRowsATickFriendsFirst() {
        const QString key = accountOfSize(70, 5);
        view->startInsertFriendOrGroup(key);
        QVERIFY(view->insertTimer->isActive());
        QCOMPARE(view->insertTimer->interval(), 1000);
        QCOMPARE(view->accountLabel->text(), QStringLiteral("QQ：10001234"));
        QCOMPARE(view->ownerUin, double(kOwner));
        QCOMPARE(view->friendTable->rowCount(), 0);

        struct Tick {
            int friends;
            int groups;
            bool running;
        };
        const Tick ticks[] = {{32, 0, true}, {64, 0, true}, {70, 5, false}};
        for (const Tick& t : ticks) {
            view->insertFriendOrGroupImpl();
            QCOMPARE(view->friendTable->rowCount(), t.friends);
            QCOMPARE(view->allFriendTable->rowCount(), t.friends);
            QCOMPARE(view->groupTable->rowCount(), t.groups);
            QCOMPARE(view->allGroupTable->rowCount(), t.groups);
            QCOMPARE(view->insertTimer->isActive(), t.running);
        }
        const std::vector<int64_t> listed = numbers(view->friendTable);
        QCOMPARE(std::set<int64_t>(listed.begin(), listed.end()).size(), size_t(70));
        QVERIFY(std::is_sorted(listed.begin(), listed.end()));
        QCOMPARE(numbers(view->allGroupTable), (std::vector<int64_t>{90001, 90002, 90003, 90004, 90005}));
        // The scan's maps are only read.
        QCOMPARE(host->mqqFriends.size(), size_t(1));
        QCOMPARE(host->mqqTroops.size(), size_t(1));
    }

    void theTimerDrivesTheFill() {
        const QString key = accountOfSize(40, 2);
        view->startInsertFriendOrGroup(key);
        view->insertTimer->setInterval(1); // no test waits a second per tick
        QTRY_VERIFY_WITH_TIMEOUT(!view->insertTimer->isActive(), 5000);
        QCOMPARE(view->friendTable->rowCount(), 40);
        QCOMPARE(view->groupTable->rowCount(), 2);
    }

    void anAccountWithoutFriendsOrGroupsStopsAtTheFirstTick() {
        view->startInsertFriendOrGroup(FakeViewHost::qqKey(QStringLiteral("424242")));
        view->insertFriendOrGroupImpl();
        QVERIFY(!view->insertTimer->isActive());
        QCOMPARE(view->allFriendTable->rowCount(), 0);
        QVERIFY(host->mqqFriends.empty()); // a missing key is not added
    }

    void eachFriendAndGroupGoesToItsLists() {
        const QString key = FakeViewHost::qqKey(kOwnerNumber);
        host->mqqAccounts[key] = SqliteConnection();
        host->mqqFriends[key] = {
            {101, friendOf(101, "N", "R", 4)},
            {102, friendOf(102, "  多  个\t空格 ", "", 1)},
            {103, friendOf(103, "无消息", "", 0)},
            {104, friendOf(104, "一个非常非常非常非常非常长的昵称啊", "", 2)},
            {105, friendOf(105, "<img src=x>", "", 1)},
            {40004, friendOf(40004, "", "", 5)},  // a chat whose friend row is lost
        };
        host->mqqTroops[key] = {
            {201, groupOf(201, "空群", 0)}, {202, groupOf(202, "有群", 7)}, {50005, groupOf(50005, "", 3)}};
        view->startInsertFriendOrGroup(key);
        view->insertFriendOrGroupImpl();

        QCOMPARE(numbers(view->friendTable), (std::vector<int64_t>{101, 102, 104, 105, 40004}));
        QCOMPARE(numbers(view->allFriendTable), (std::vector<int64_t>{101, 102, 103, 104, 105, 40004}));
        QCOMPARE(numbers(view->groupTable), (std::vector<int64_t>{202, 50005}));
        QCOMPARE(numbers(view->allGroupTable), (std::vector<int64_t>{202, 50005}));
        // Without a name, a row shows the number.
        QCOMPARE(item(view->friendTable, 4)->nameLabel->text(), QStringLiteral("40004"));
        QCOMPARE(item(view->groupTable, 1)->nameLabel->text(), QStringLiteral("50005"));

        MqqWidgetItem* first = item(view->friendTable, 0);
        QCOMPARE(first->nameLabel->text(), QStringLiteral("R"));
        QCOMPARE(first->countLabel->text(), QStringLiteral("4"));
        QCOMPARE(first->dateLabel->text(), QStringLiteral("2023-01-02 03:04:05"));
        QCOMPARE(first->owner, view);
        QCOMPARE(item(view->friendTable, 1)->nameLabel->text(), QStringLiteral("多 个 空格"));
        QCOMPARE(item(view->friendTable, 1)->state, 1);
        QCOMPARE(item(view->allFriendTable, 2)->dateLabel->text(), QString());
        const QString longName = item(view->friendTable, 2)->nameLabel->text();
        QVERIFY(longName.endsWith(QChar(0x2026)));
        QVERIFY(QFontMetrics(item(view->friendTable, 2)->nameLabel->font()).horizontalAdvance(longName) <= 70);
        MqqWidgetItem* markup = item(view->friendTable, 3);
        QCOMPARE(markup->nameLabel->textFormat(), Qt::PlainText);
        QVERIFY(markup->nameLabel->text().startsWith(QStringLiteral("<img")));
        // The first friend with messages was opened at once; groups never are.
        QCOMPARE(first->state, -1);
        QCOMPARE(view->numberLabel->text(), QStringLiteral("QQ：101"));
        QCOMPARE(view->nameLabel->text(), QStringLiteral("昵称：N（R）"));
        QCOMPARE(item(view->groupTable, 0)->state, 0);
    }

    // The scan's lists of a QQ.db whose chats of friend 456789012 and group 655555555 have no
    // row in tb_userSummary or tb_troop: both are listed under their numbers, beside the named
    // ones, and open.
    void chatsWithoutAFriendOrGroupRowAreListedAndOpen() {
        const std::string path = dir->file("QQ.db");
        {
            testkit::QqDbFixture qq(path);
            testkit::QqFriend ming(10001);
            ming.nick = "小明";
            qq.addFriend(ming);
            qq.addC2cMessage(10001, testkit::QqC2cMessage::text(10001, 1500000000.0, "你好", 1));
            qq.addC2cMessage(456789012, testkit::QqC2cMessage::text(456789012, 1500000100.0, "陌生人的消息", 1));
            qq.addTroop(testkit::QqTroop::make(1, 20002, "家人群"));
            qq.addTroopMessage(20002, testkit::QqTroopMessage::text(30003, 1600000000, "群友发的", "群友"));
            qq.addTroopMessage(655555555, testkit::QqTroopMessage::text(30003, 1600000100, "无名群的消息", "群友"));
            qq.close();
        }
        const QString key = host->addQqAccount(kOwnerNumber, path);
        QqScanResult scanned;
        QVERIFY(QqStage::readAccount(host->mqqAccounts.at(key).get(), key, scanned));
        host->mqqFriends[key] = scanned.friends.at(key);
        host->mqqTroops[key] = scanned.troops.at(key);
        view->startInsertFriendOrGroup(key);
        view->insertFriendOrGroupImpl();

        QCOMPARE(numbers(view->friendTable), (std::vector<int64_t>{10001, 456789012}));
        QCOMPARE(item(view->friendTable, 1)->nameLabel->text(), QStringLiteral("456789012"));
        QCOMPARE(item(view->friendTable, 1)->countLabel->text(), QStringLiteral("1"));
        QTest::mouseClick(item(view->friendTable, 1), Qt::LeftButton);
        QCOMPARE(view->numberLabel->text(), QStringLiteral("QQ：456789012"));
        QCOMPARE(contents(view->c2cMessages), (std::vector<std::string>{"陌生人的消息"}));

        emit view->groupSection->press();
        QVERIFY(view->groupTable->isVisible());
        QCOMPARE(numbers(view->groupTable), (std::vector<int64_t>{20002, 655555555}));
        QCOMPARE(numbers(view->allGroupTable), (std::vector<int64_t>{20002, 655555555}));
        QTest::mouseClick(item(view->groupTable, 1), Qt::LeftButton);
        QCOMPARE(view->numberLabel->text(), QStringLiteral("QQ：655555555"));
        QCOMPARE(contents(view->troopMessages), (std::vector<std::string>{"无名群的消息"}));
        // The search finds it by its number.
        view->searchEdit->setText(QStringLiteral("6555"));
        QCOMPARE(view->searchTable->rowCount(), 1);
    }

    // A QQ.db that lost page 1: the scan finds its group chats by their rows' shape and lists
    // them under unknown groups. The group tab lists them, with the filter box ticked or not,
    // and each opens with its messages.
    void groupsFoundByShapeAreListedAndOpen() {
        const std::string backup = dir->file("backup");
        QVERIFY(QDir().mkpath(QString::fromStdString(backup)));
        const std::string stored(40, 'a');
        {
            testkit::QqDbFixture qq(backup + "/" + stored);
            qq.db().exec("BEGIN");
            for (long long uin : {10001LL, 10002LL}) {
                testkit::QqFriend f(uin);
                f.nick = uin == 10001 ? "小明" : "Lily";
                qq.addFriend(f);
                qq.addC2cMessage(uin, testkit::QqC2cMessage::text(uin, 1500000000.0, "hi " + std::to_string(uin), 1));
            }
            for (int g = 0; g < 3; ++g) {
                qq.addTroop(testkit::QqTroop::make(g, 20002 + g, "群" + std::to_string(g)));
                for (int i = 0; i <= g; ++i)
                    qq.addTroopMessage(20002 + g, testkit::QqTroopMessage::text(30003, 1600000000 + i,
                                                                                "群" + std::to_string(g) + "消息" + std::to_string(i), "n"));
            }
            qq.db().exec("COMMIT");
            qq.close();
        }
        testkit::patchBytes(backup + "/" + stored, 0, std::vector<unsigned char>(4096, 0));
        const QString key = FakeViewHost::qqKey(kOwnerNumber);
        BackupFileSets sets;
        sets.backupDir = QString::fromStdString(backup);
        sets.mqqDatabases[key] = QString::fromStdString(stored);
        ScanReport report;
        {
            ScanStop stop;
            ScanContext context(sets, report, stop);
            context.timing = ScanTiming::immediate();
            context.scratchDir = QString::fromStdString(dir->file("scratch"));
            QDir().mkpath(context.scratchDir);
            QqStage().run(context);
        }
        QVERIFY(report.session.mqqAccounts.count(key));
        host->mqqAccounts[key] = std::move(report.session.mqqAccounts.at(key));
        host->mqqFriends[key] = report.session.mqqFriends.at(key);
        host->mqqTroops[key] = report.session.mqqTroops.at(key);
        view->startInsertFriendOrGroup(key);
        view->insertFriendOrGroupImpl();

        QCOMPARE(view->friendTable->rowCount(), 2);
        emit view->groupSection->press();
        for (bool ticked : {true, false}) {
            if (view->hideNoChatBox->isChecked() != ticked) QTest::mouseClick(view->hideNoChatBox, Qt::LeftButton);
            QTableWidget* shown = ticked ? view->groupTable : view->allGroupTable;
            QVERIFY(shown->isVisible());
            QCOMPARE(shown->rowCount(), 3);
        }
        std::multiset<std::string> opened;
        for (int r = 0; r < 3; ++r) {
            MqqWidgetItem* row = item(view->allGroupTable, r);
            QCOMPARE(row->nameLabel->text(), QStringLiteral("未知群"));
            QTest::mouseClick(row, Qt::LeftButton);
            QCOMPARE(view->numberLabel->text(), QStringLiteral("QQ：未知"));
            QCOMPARE(view->troopMessages.size(), static_cast<std::size_t>(row->countLabel->text().toInt()));
            for (const MqqChatMessage& m : view->troopMessages) opened.insert(m.content);
        }
        QCOMPARE(opened.size(), std::size_t(6));  // 1 + 2 + 3 messages
        QVERIFY(opened.count("群2消息2"));
    }

    void aResetInTheMiddleOfAFillStopsIt() {
        const QString key = accountOfSize(70, 5);
        view->startInsertFriendOrGroup(key);
        view->insertFriendOrGroupImpl();
        QCOMPARE(view->friendTable->rowCount(), 32);
        view->reset();
        QVERIFY(!view->insertTimer->isActive());
        for (QTableWidget* list : {view->friendTable, view->groupTable, view->allFriendTable, view->allGroupTable})
            QCOMPARE(list->rowCount(), 0);
        QVERIFY(view->numberLabel->text().isEmpty());
        QVERIFY(view->nameLabel->text().isEmpty());
        // The window then drops the QQ maps; nothing of the old fill is left to run on them.
        host->mqqAccounts.clear();
        host->mqqFriends.clear();
        host->mqqTroops.clear();
        QTest::qWait(20);
        QCOMPARE(view->friendTable->rowCount(), 0);

        // The next scan's account fills from its beginning.
        const QString next = accountOfSize(3, 1);
        view->startInsertFriendOrGroup(next);
        view->insertFriendOrGroupImpl();
        QCOMPARE(numbers(view->friendTable), (std::vector<int64_t>{50001, 50002, 50003}));
        QCOMPARE(item(view->friendTable, 0)->state, -1);
        QVERIFY(!view->insertTimer->isActive());
    }

    void aNewFillClearsTheListsOfTheLastAccount() {
        view->startInsertFriendOrGroup(accountOfSize(10, 2));
        view->insertFriendOrGroupImpl();
        const QString other = QStringLiteral("Documents/contents/555/QQ.db");
        host->mqqFriends[other][7] = friendOf(7, "七", "", 1);
        view->startInsertFriendOrGroup(other);
        QCOMPARE(view->friendTable->rowCount(), 0);
        QCOMPARE(view->allGroupTable->rowCount(), 0);
        view->insertFriendOrGroupImpl();
        QCOMPARE(numbers(view->allFriendTable), std::vector<int64_t>{7});
        QCOMPARE(view->ownerUin, 555.0);
    }

    // --- tabs, the filter box, the search ---

    void tabsAndTheFilterBoxChooseTheShownList() {
        view->startInsertFriendOrGroup(accountOfSize(3, 2));
        view->insertFriendOrGroupImpl();
        const auto shown = [this] {
            std::vector<QTableWidget*> visible;
            for (QTableWidget* list : {view->friendTable, view->groupTable, view->allFriendTable, view->allGroupTable})
                if (list->isVisibleTo(view)) visible.push_back(list);
            return visible;
        };
        QCOMPARE(shown(), std::vector<QTableWidget*>{view->friendTable});
        emit view->groupSection->press();
        QCOMPARE(shown(), std::vector<QTableWidget*>{view->groupTable});
        QVERIFY(view->groupSection->selected && !view->friendSection->selected);
        QVERIFY(view->groupHeader->isVisibleTo(view) && !view->friendHeader->isVisibleTo(view));
        // Each header names what its list holds.
        QCOMPARE(view->groupHeader->nameTitle->text(), QStringLiteral("群"));
        QCOMPARE(view->friendHeader->nameTitle->text(), QStringLiteral("好友"));
        view->hideNoChatBox->click();
        QCOMPARE(shown(), std::vector<QTableWidget*>{view->allGroupTable});
        emit view->friendSection->press();
        QCOMPARE(shown(), std::vector<QTableWidget*>{view->allFriendTable});
        view->hideNoChatBox->click();
        QCOMPARE(shown(), std::vector<QTableWidget*>{view->friendTable});

        QSignalSpy presses(view->groupSection, &MqqSectionItem::press);
        QTest::mouseClick(view->groupSection, Qt::RightButton);
        QCOMPARE(presses.count(), 0);
        QTest::mouseClick(view->groupSection, Qt::LeftButton);
        QCOMPARE(presses.count(), 1);

        view->hideNoChatBox->click();
        view->reset();
        QCOMPARE(shown(), std::vector<QTableWidget*>{view->friendTable});
        QVERIFY(view->hideNoChatBox->isChecked());
        QVERIFY(view->friendSection->selected && !view->groupSection->selected);
    }

    void theSearchShowsTenMatchesTheLatestOnTop() {
        const QString key = accountOfSize(0, 0);
        for (int i = 0; i < 12; ++i) host->mqqFriends[key][60001 + i] = friendOf(60001 + i, "测试" + std::to_string(i), "", 1);
        host->mqqFriends[key][70001] = friendOf(70001, "别人", "测试备注", 2);
        host->mqqFriends[key][80123] = friendOf(80123, "号码", "", 3);
        host->mqqTroops[key][123456] = groupOf(123456, "", 4);
        host->mqqTroops[key][654321] = groupOf(654321, "测试群", 5);
        view->startInsertFriendOrGroup(key);

        view->searchEdit->setText(QStringLiteral("测试"));
        QVERIFY(view->searchTable->isVisibleTo(view));
        QCOMPARE(view->searchTable->rowCount(), 10);
        auto* top = qobject_cast<MqqWidgetSearch*>(view->searchTable->cellWidget(0, 0));
        QCOMPARE(top->number, int64_t(60010));
        QCOMPARE(top->state, 1);
        QCOMPARE(top->nameLabel->textFormat(), Qt::PlainText);

        struct Case {
            bool groups;
            const char* text;
            std::vector<int64_t> found; // top row first
        };
        const std::vector<Case> cases = {
            {false, "备注", {70001}},
            {false, "0123", {80123}},
            {false, "没有", {}},
            {true, "3456", {123456}},
            {true, "测试", {654321}},
        };
        for (const Case& c : cases) {
            emit (c.groups ? view->groupSection : view->friendSection)->press();
            view->searchEdit->setText(QString());
            view->searchEdit->setText(QString::fromUtf8(c.text));
            QCOMPARE(numbers(view->searchTable), c.found);
        }
        // A group without a name is listed by its number.
        view->searchEdit->setText(QStringLiteral("3456"));
        QCOMPARE(qobject_cast<MqqWidgetSearch*>(view->searchTable->cellWidget(0, 0))->nameLabel->text(),
                 QStringLiteral("123456"));

        view->searchEdit->setText(QString());
        QVERIFY(!view->searchTable->isVisibleTo(view));
        QCOMPARE(view->searchTable->rowCount(), 0);
        view->searchEdit->setText(QStringLiteral("测试"));
        view->searchEdit->setText(SubLineEdit::hint());
        QVERIFY(!view->searchTable->isVisibleTo(view));
    }

    void theSearchBoxKeepsItsHintWhileUnfocused() {
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
        QApplication::sendEvent(view->searchEdit, &out);
        QCOMPARE(view->searchEdit->text(), SubLineEdit::hint());
        QApplication::sendEvent(view->searchEdit, &in);
        QVERIFY(view->searchEdit->text().isEmpty());
        QVERIFY(!view->searchEdit->hintShown);
        view->searchEdit->setText(QStringLiteral("abc"));
        QApplication::sendEvent(view->searchEdit, &in);
        QCOMPARE(view->searchEdit->text(), QStringLiteral("abc"));
        QApplication::sendEvent(view->searchEdit, &out);
        QCOMPARE(view->searchEdit->text(), SubLineEdit::hint());
        QVERIFY(view->searchEdit->hintShown);
        QVERIFY(!view->searchTable->isVisibleTo(view));
        QApplication::sendEvent(view->searchEdit, &in);
        QVERIFY(view->searchEdit->text().isEmpty());
    }

    void aSearchRowLightsUpUnderTheMouse() {
        MqqWidgetSearch row(nullptr);
        for (int parity : {0, 1}) {
            row.state = parity;
            QEvent enter(QEvent::Enter);
            QEvent leave(QEvent::Leave);
            QApplication::sendEvent(&row, &enter);
            QCOMPARE(row.state, -1);
            QApplication::sendEvent(&row, &leave);
            QCOMPARE(row.state, parity);
        }
    }

    void theSwitchButtonGoesBackToTheChooser() {
        view->startInsertFriendOrGroup(accountOfSize(40, 0));
        view->switchAccountButton->click();
        QVERIFY(!view->isVisible());
        QCOMPARE(host->qqChooserShown, 1);
        QVERIFY(!view->insertTimer->isActive());
    }

    // --- chats read from QQ.db ---

    void aFriendsChatIsReadFromTheAccountsDatabase() {
        const QString key = accountWithChats();
        view->startInsertFriendOrGroup(key);
        view->insertFriendOrGroupImpl(); // opens friend 10001, the first with messages
        QCOMPARE(view->numberLabel->text(), QStringLiteral("QQ：10001"));
        QCOMPARE(view->nameLabel->text(), QStringLiteral("昵称：小明（明哥）"));
        QCOMPARE(view->nameLabel->textFormat(), Qt::PlainText);
        QCOMPARE(view->c2cMessages.size(), size_t(3)); // the row whose uin is no text is shown too
        QCOMPARE(view->c2cMessages[0].flag, 0);
        QCOMPARE(view->c2cMessages[1].remark, std::string("明哥"));
        const QByteArray page = fileBytes(qqPagePath());
        QCOMPARE(page, MqqPageWriter::renderC2CPage(view->shownPage));
        QCOMPARE(view->shownPage.messages.size(), view->c2cMessages.size());
        QVERIFY(page.contains("<div class=\"chat rightside\">"));
        QVERIFY(page.contains("明哥(小明)"));
        QVERIFY(page.contains("&lt;script&gt;alert(1)&lt;/script&gt;"));
        QVERIFY(page.contains("也显示"));
        QCOMPARE(view->chatView->page()->mainFrame()->requestedUrl(), QUrl::fromLocalFile(qqPagePath()));

        // A friend whose table is missing shows the empty page.
        QTest::mouseClick(item(view->friendTable, 1), Qt::LeftButton);
        QCOMPARE(view->numberLabel->text(), QStringLiteral("QQ：10003"));
        QCOMPARE(view->nameLabel->text(), QStringLiteral("昵称：<b>无表</b>"));
        QVERIFY(view->c2cMessages.empty());
        QCOMPARE(fileBytes(qqPagePath()), MqqPageWriter::renderC2CPage(MqqChatPage()));
        QVERIFY(fileBytes(qqPagePath()).endsWith("</div></body></html>"));
        QCOMPARE(item(view->friendTable, 1)->state, -1);
        QCOMPARE(item(view->friendTable, 0)->state, 0);
    }

    void aGroupChatPutsTheOwnersMessagesOnTheRight() {
        const QString key = accountWithChats();
        view->startInsertFriendOrGroup(key);
        view->insertFriendOrGroupImpl();
        emit view->groupSection->press();
        QSignalSpy loaded(view->chatView, &QWebView::loadFinished);
        QTest::mouseClick(item(view->groupTable, 0), Qt::LeftButton);
        QCOMPARE(view->numberLabel->text(), QStringLiteral("QQ：20002"));
        QCOMPARE(view->nameLabel->text(), QStringLiteral("昵称：家人群"));
        QCOMPARE(view->troopMessages.size(), size_t(2));
        QCOMPARE(view->troopMessages[0].flag, 0);
        QCOMPARE(view->troopMessages[1].flag, 1);
        const QByteArray page = fileBytes(qqPagePath());
        QCOMPARE(page, MqqPageWriter::renderTroopPage(view->shownPage));
        QVERIFY(page.indexOf("<div class=\"chat rightside\">") < page.indexOf("我发的"));
        QVERIFY(page.indexOf("<div class=\"chat leftside\">") < page.indexOf("群友发的"));
        QVERIFY(loaded.wait(5000));
        QVERIFY(view->chatView->page()->mainFrame()->toPlainText().contains(QStringLiteral("群友发的")));

        // A search result on the groups tab opens the group.
        view->troopMessages.clear();
        view->searchEdit->setText(QStringLiteral("家人"));
        QTest::mouseClick(view->searchTable->cellWidget(0, 0), Qt::LeftButton);
        QCOMPARE(view->troopMessages.size(), size_t(2));
    }

    // A friend's and a group's chat of three pages open at the newest page, scrolled to its
    // newest message; the page's links reach the oldest page and come back, and every message
    // is on exactly one page.
    void aLongChatOpensAtItsNewestPageAndWalksToTheOldestAndBack() {
        const QString key = accountWithLongChats();
        view->startInsertFriendOrGroup(key);
        for (bool group : {false, true}) {
            const int total = group ? kLongGroup : kLongFriend;
            const std::string letter = group ? "g" : "c";
            QSignalSpy loaded(view->chatView, &QWebView::loadFinished);
            if (group) {
                emit view->groupSection->press();
                QTest::mouseClick(item(view->groupTable, 0), Qt::LeftButton);
            } else {
                view->insertFriendOrGroupImpl(); // opens the friend, the first with messages
            }
            QVERIFY(loaded.wait(5000));
            const auto shownMessages = [&] { return contents(group ? view->troopMessages : view->c2cMessages); };
            const auto pageText = [&] { return view->chatView->page()->mainFrame()->toPlainText(); };
            QCOMPARE(view->shownPage.page, size_t(0));
            QCOMPARE(view->shownPage.pages, size_t(3));
            // Numbered as the WeChat view numbers its pages: the newest is the last.
            QVERIFY(pageText().contains(QStringLiteral("第 3 / 3 页，共 %1 条消息").arg(total)));
            QVERIFY(!pageText().contains(QStringLiteral("较新")));
            QCOMPARE(shownMessages().back(), letter + std::to_string(total - 1));
            // The newest message is in sight, not the top of the page.
            QVERIFY(view->chatView->page()->mainFrame()->scrollPosition().y() > 0);

            std::vector<std::vector<std::string>> pages{shownMessages()};
            for (int k = 2; k >= 1; --k) {
                QVERIFY(clickPageLink("qqpage:older"));
                QVERIFY(pageText().contains(QStringLiteral("第 %1 / 3 页").arg(k)));
                pages.push_back(shownMessages());
            }
            QVERIFY(!pageText().contains(QStringLiteral("更早")));
            QCOMPARE(shownMessages().front(), letter + "0");
            std::multiset<std::string> seen;
            for (const auto& page : pages) seen.insert(page.begin(), page.end());
            QCOMPARE(seen.size(), size_t(total));
            for (int i = 0; i < total; ++i) QCOMPARE(seen.count(letter + std::to_string(i)), size_t(1));

            // And back: the newer pages are the ones seen, then the ends of the chat.
            QVERIFY(clickPageLink("qqpage:newer"));
            QCOMPARE(shownMessages(), pages[1]);
            QVERIFY(clickPageLink("qqpage:newer"));
            QCOMPARE(shownMessages(), pages[0]);
            QVERIFY(pageText().contains(QStringLiteral("第 3 / 3 页")));
            QVERIFY(clickPageLink("qqpage:oldest"));
            QCOMPARE(shownMessages(), pages[2]);
            QVERIFY(pageText().contains(QStringLiteral("第 1 / 3 页")));
            QCOMPARE(view->chatView->page()->mainFrame()->scrollPosition().y(), 0);
            QVERIFY(clickPageLink("qqpage:newest"));
            QCOMPARE(shownMessages(), pages[0]);
            QVERIFY(view->chatView->page()->mainFrame()->scrollPosition().y() > 0);
            QCOMPARE(QString::fromUtf8(fileBytes(qqPagePath())).count(QStringLiteral("class=\"chat ")),
                     static_cast<int>(MqqChatReader::kPageMessages));
        }
        // A link of another kind, or one in a page of no chat, changes nothing.
        const std::vector<std::string> before = contents(view->troopMessages);
        view->linkTest(QUrl(QStringLiteral("https://example.com/")));
        QCOMPARE(contents(view->troopMessages), before);
        view->reset();
        view->linkTest(QUrl(QStringLiteral("qqpage:older")));
        QCOMPARE(contents(view->troopMessages), before);
    }

    void rendersTheViewAndTheChooser() {
        const QString key = accountWithChats();
        for (int i = 0; i < 6; ++i)
            host->mqqFriends[key][30001 + i] = friendOf(30001 + i, "同学" + std::to_string(i), i % 2 ? "备注" : "", i);
        view->startInsertFriendOrGroup(key);
        QSignalSpy loaded(view->chatView, &QWebView::loadFinished);
        view->insertFriendOrGroupImpl();
        QVERIFY(loaded.wait(5000));
        QVERIFY(view->grab().save(GuiTest::outputPath(QStringLiteral("qq-view.png"))));

        host->mqqAccounts[FakeViewHost::qqKey(QStringLiteral("20002000"))] = SqliteConnection();
        view->hide();
        chooser->show();
        chooser->promptLabel->setText(QStringLiteral("已检测到手机登录过的QQ号，请选择需要查看的QQ号："));
        chooser->insertAccounts();
        QTest::mouseClick(chooser->accountTable->cellWidget(1, 0), Qt::LeftButton);
        QVERIFY(chooser->grab().save(GuiTest::outputPath(QStringLiteral("qq-chooser.png"))));
    }
};

TESVOLO_GUI_TEST_MAIN(MqqViewTest)
#include "MqqViewTest.moc"
