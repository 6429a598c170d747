// The WeChat view and its account chooser on a fake host: which lists an entry goes to and what
// its rows show, the two filter boxes and the tabs, re-ordering by a column, the search and its
// hint, ticks, the timed fill (32 rows a tick, friends then groups), the detail card and the
// in-app chat page in the web view (recovered blocks marked, hostile text inert, a voice link
// reaching the player), the export slots, and the chooser's rows, states, marks and button.
#include "FakeViewHost.h"
#include "GuiTestSupport.h"

#include "ClickableLabel.h"
#include "SubWebView.h"
#include "TcmsgViewParts.h"
#include "TcmsgWidget.h"
#include "pages/WchatPageWriter.h"
#include "WchatSelect.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFocusEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTimer>
#include <QWebElement>
#include <QWebFrame>

#include <memory>

namespace {

WchatFriendRow entry(int id, const std::string& user, const std::string& nick, int chats, int recovered,
                     const std::string& pinyin = std::string(), const std::string& last = "2023-05-06 07:08:09") {
    WchatFriendRow row;
    row.rcFriendId = id;
    row.usrName = user;
    row.nickName = nick;
    row.chatNum = chats;
    row.rcChatNum = recovered;
    row.fullPY = pinyin.empty() ? user : pinyin;
    row.lastChatTimeText = last;
    return row;
}

WchatChatRow chat(int type, int des, uint8_t obtainWay, const std::string& message, int64_t time = 1500000000) {
    WchatChatRow row;
    row.obtainWay = obtainWay;
    row.mesLocalId = 7;
    row.createTime = time;
    row.message = message;
    row.type = type;
    row.des = des;
    return row;
}

// Whether a label shows this very pixmap (the shared one, not another image).
bool shows(const QLabel* label, const QPixmap& picture) {
    return !picture.isNull() && label->pixmap(Qt::ReturnByValue).cacheKey() == picture.cacheKey();
}

// How many rows of a table have their row widget made.
int madeRows(const QTableWidget* table) {
    int count = 0;
    for (int r = 0; r < table->rowCount(); ++r) count += table->cellWidget(r, 0) != nullptr;
    return count;
}

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TcmsgWidgetTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeViewHost> host;
    TcmsgWidget* view = nullptr;
    WchatSelect* chooser = nullptr;
    FriendsFill fill;
    QTimer timer;

    // A row's widget, made on demand as the view makes a row that comes into view.
    TcmsgWidgetItem* item(QTableWidget* table, int r) const { return view->rowItem(table, r); }
    std::vector<int> keys(QTableWidget* table) const {
        std::vector<int> out;
        for (int r = 0; r < table->rowCount(); ++r) out.push_back(item(table, r)->recordId);
        return out;
    }
    QString countOf(QTableWidget* table, int id) const {
        for (int r = 0; r < table->rowCount(); ++r) {
            if (item(table, r)->recordId == id) return item(table, r)->countLabel->text();
        }
        return QStringLiteral("<none>");
    }
    // The view in its window on the screen, so that its lists have rows in view.
    void showView() {
        host->resize(view->size());
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        QCoreApplication::processEvents();
    }
    // The rows of a shown list inside its viewport, each of which must have its widget.
    static std::pair<int, int> inView(QTableWidget* table) {
        const int first = table->rowAt(0);
        const int last = table->rowAt(table->viewport()->height() - 1);
        return {first, last < 0 ? table->rowCount() - 1 : last};
    }
    void insert(const WchatFriendRow& row) {
        view->insertFriend(row.rcFriendId, row.usrName, row.nickName, row.lastChatTimeText, row.chatNum,
                           row.rcChatNum, row);
    }
    void insertAll() {
        for (const WchatFriendRow& row : host->wchatFriends) insert(row);
    }
    void addFriend(const WchatFriendRow& row) {
        host->wchatFriends.push_back(row);
        host->wchatFriendsById[row.rcFriendId] = row;
    }
    // Clicks a label or box as the user does (its signal with the widget as sender).
    static void click(QWidget* widget) {
        if (auto* box = qobject_cast<QCheckBox*>(widget)) {
            box->click();
            return;
        }
        QTest::mouseClick(widget, Qt::LeftButton);
    }
    static void press(QWidget* tab) { QTest::mousePress(tab, Qt::LeftButton); }
    void clickRow(QTableWidget* table, int row) { emit table->cellClicked(row, 0); }

private slots:
    void init() {
        host = std::make_unique<FakeViewHost>();
        view = new TcmsgWidget(host.get());
        view->initUi();
        view->relayout();
        view->initConnections();
        chooser = new WchatSelect(host.get());
        chooser->initUi();
        chooser->relayout();
        chooser->initConnections();
        fill = FriendsFill();
        timer.stop();
        QObject::disconnect(&timer, nullptr, nullptr, nullptr);
    }
    void cleanup() {
        timer.stop();
        host.reset();
    }

    // Which lists an entry goes to, what its count shows there, and the default visibility.
    void routingAndCounts() {
        struct Case {
            WchatFriendRow row;
            QTableWidget* TcmsgWidget::*withChats;
            QTableWidget* TcmsgWidget::*all;
            QTableWidget* TcmsgWidget::*deleted;
            bool inWithChats, inDeleted;
            const char* allCount;
            const char* deletedCount;
        };
        const Case cases[] = {
            {entry(1, "wxid_none", "零", 0, 0), &TcmsgWidget::friendTable, &TcmsgWidget::allFriendTable,
             &TcmsgWidget::deletedFriendTable, false, false, "0", ""},
            {entry(2, "wxid_gone", "删", 0, 3), &TcmsgWidget::friendTable, &TcmsgWidget::allFriendTable,
             &TcmsgWidget::deletedFriendTable, false, true, "0(3)", "(3)"},
            {entry(3, "wxid_both", "两", 5, 2), &TcmsgWidget::friendTable, &TcmsgWidget::allFriendTable,
             &TcmsgWidget::deletedFriendTable, true, true, "5(2)", "(2)"},
            {entry(4, "GH_abc", "公", 12, 0), &TcmsgWidget::publicTable, &TcmsgWidget::allPublicTable,
             &TcmsgWidget::deletedPublicTable, true, false, "12", ""},
            {entry(5, "123@ChatRoom", "群", 1, 0), &TcmsgWidget::groupTable, &TcmsgWidget::allGroupTable,
             &TcmsgWidget::deletedGroupTable, true, false, "1", ""},
            {entry(6, "gh_x@chatroom", "二者", 2, 1), &TcmsgWidget::publicTable, &TcmsgWidget::allPublicTable,
             &TcmsgWidget::deletedPublicTable, true, true, "2(1)", "(1)"},
        };
        for (const Case& c : cases) insert(c.row);
        for (const Case& c : cases) {
            const int id = c.row.rcFriendId;
            QCOMPARE(countOf(view->*c.all, id), QString::fromLatin1(c.allCount));
            QCOMPARE(countOf(view->*c.withChats, id) != QLatin1String("<none>"), c.inWithChats);
            QCOMPARE(countOf(view->*c.deleted, id), c.inDeleted ? QString::fromLatin1(c.deletedCount)
                                                                 : QStringLiteral("<none>"));
        }
        // Key maps and rows agree; rows are 36 high; parity states.
        QCOMPARE(view->allFriendList.items.size(), std::size_t(3));
        QCOMPARE(view->allFriendTable->rowCount(), 3);
        QCOMPARE(view->allFriendTable->rowHeight(2), 36);
        QCOMPARE(item(view->allFriendTable, 1)->state, 1);
        QCOMPARE(item(view->allFriendTable, 2)->state, 0);
        // An entry is added to a list once.
        insert(cases[2].row);
        QCOMPARE(view->friendTable->rowCount(), 1);
        // Defaults: the friend tab's with-chats list.
        QVERIFY(!view->friendTable->isHidden());
        QVERIFY(view->allFriendTable->isHidden() && view->deletedFriendTable->isHidden());
        QVERIFY(!view->friendHeader->isHidden() && view->groupHeader->isHidden());
        // A chat room arrives with the group picture, the others with the unknown face.
        QVERIFY(shows(item(view->groupTable, 0)->avatarLabel, TcmsgWidgetItem::groupPicture()));
        QVERIFY(shows(item(view->friendTable, 0)->avatarLabel, TcmsgWidgetItem::unknownPicture()));
    }

    void namesAsPlainText() {
        addFriend(entry(1, "wxid_a", "<img src=x onerror=alert(1)>  很长的名字很长的名字很长的名字", 1, 0));
        insert(host->wchatFriends[0]);
        insert(entry(2, "wxid_nameless", "", 1, 0));
        TcmsgWidgetItem* first = item(view->friendTable, 0);
        QCOMPARE(first->nameLabel->textFormat(), Qt::PlainText);
        QVERIFY(first->nameLabel->text().startsWith(QLatin1String("<img")));
        QVERIFY(QFontMetrics(first->nameLabel->font()).horizontalAdvance(first->nameLabel->text()) <= 70);
        QCOMPARE(item(view->friendTable, 1)->name, QStringLiteral("wxid_nameless"));
        QCOMPARE(view->detailCard->nameLabel->textFormat(), Qt::PlainText);
        QVERIFY(view->detailCard->nameLabel->text().startsWith(QStringLiteral("昵称：<img")));
        view->showAccount(QString(), QStringLiteral("<b>我</b>"), QStringLiteral("sig"));
        QCOMPARE(view->accountNameLabel->textFormat(), Qt::PlainText);
        QCOMPARE(view->accountNameLabel->text(), QStringLiteral("昵称：<b>我</b>"));
        QVERIFY(view->accountSignatureLabel->isHidden());
    }

    // The first friend with chats is shown on arrival; chat rooms and public accounts are not.
    void firstFriendShown() {
        host->wchatChats[3] = {chat(1, 1, 1, "hello")};
        WchatFriendRow f = entry(3, "wxid_f", "朋友", 1, 0);
        f.conRemark = "备注名";
        f.sex = 2;
        f.province = "广东";
        f.city = "深圳";
        host->wchatFriendsById[3] = f;
        insert(entry(9, "x@chatroom", "群", 4, 0));
        insert(entry(8, "gh_p", "公", 4, 0));
        insert(entry(1, "wxid_nochat", "无", 0, 0));
        QCOMPARE(view->currentFriendId, 0);
        insert(f);
        QCOMPARE(view->currentFriendId, 3);
        QCOMPARE(view->chatRows.size(), std::size_t(1));
        insert(entry(4, "wxid_later", "后", 2, 0));
        QCOMPARE(view->currentFriendId, 3);
        QCOMPARE(view->detailCard->nameLabel->text(), QStringLiteral("昵称：朋友"));
        QCOMPARE(view->detailCard->remarkText, QStringLiteral("备注：备注名"));
        QCOMPARE(view->detailCard->sexText, QStringLiteral("性别：女"));
        QCOMPARE(view->detailCard->regionText, QStringLiteral("地区：广东-深圳"));
        QVERIFY(view->detailCard->signatureLabel->isHidden());
        QCOMPARE(view->detailCard->pos(), QPoint(381, 0));
        // Card packing: remark 15 px after the name; an empty remark leaves 30 px.
        const QFontMetrics m(view->detailCard->nameLabel->font());
        QCOMPARE(view->detailCard->remarkLabel->x(), 70 + m.horizontalAdvance(view->detailCard->nameText) + 15);
        const QByteArray page = fileBytes(QDir::currentPath() + QStringLiteral("/temp/index.html"));
        QVERIFY(page.contains("hello"));
        QVERIFY(!page.contains("playOrPaused(id,obj)")); // no player script in the in-app friend page
    }

    // The card above the chat spans the chat page's width whatever the view's: the backup's view
    // beside the category panel (900), a chosen database's across the window (1060), either
    // maximised. Its line reaches the view's right edge, 导出 stands 12 pixels in, the signature
    // takes the width between.
    void cardSpansTheChatPageAtEveryWidth() {
        host->wchatChats[3] = {chat(1, 1, 1, "hello")};
        WchatFriendRow f = entry(3, "wxid_f", "朋友", 1, 0);
        f.sex = 1;
        f.province = "广东";
        f.city = "深圳";
        f.sign = std::string(600, 's');
        host->wchatFriendsById[3] = f;
        insert(f);
        QCOMPARE(view->currentFriendId, 3);
        for (const int width : {900, 1060, 1206, 1760, 1920}) {
            view->setFixedSize(width, 530);
            view->relayout();
            showView();
            const TcmsgWidgetDetail* card = view->detailCard;
            const int cw = width - 381;
            QCOMPARE(card->geometry(), QRect(381, 0, cw, 64));
            QCOMPARE(card->exportButton->geometry(), QRect(cw - 80, 35, 68, 26));
            QCOMPARE(card->signatureLabel->width(), cw - 190);
            QCOMPARE(view->chatView->geometry().right(), card->geometry().right());
            const QImage shot = GuiTest::logicalShot(view);
            QCOMPARE(shot.pixelColor(width - 1, 63), QColor(220, 220, 220));
            QVERIFY2(shot.pixelColor(width - 20, 48).saturation() > 100, "导出 at the right end");
            QCOMPARE(shot.pixelColor(width - 1, 30), QColor(Qt::white));
            // The signature shows as much as the card's width holds.
            const QString shown = card->signatureLabel->text();
            QVERIFY(QFontMetrics(card->signatureLabel->font()).horizontalAdvance(shown) <= cw - 190);
            QVERIFY2(QFontMetrics(card->signatureLabel->font()).horizontalAdvance(shown) > cw - 190 - 40, qPrintable(shown));
            QVERIFY(shot.save(GuiTest::outputPath(QStringLiteral("card-%1.png").arg(width))));
        }
    }

    void filtersAndTabs() {
        insert(entry(1, "wxid_a", "a", 1, 0));
        insert(entry(2, "wxid_b", "b", 0, 2));
        insert(entry(3, "c@chatroom", "c", 0, 0));
        click(view->hideNoChatBox); // unticked: full list
        QVERIFY(view->friendTable->isHidden() && !view->allFriendTable->isHidden());
        click(view->hideUndeletedBox); // deleted list wins
        QVERIFY(view->allFriendTable->isHidden() && !view->deletedFriendTable->isHidden());
        click(view->hideNoChatBox); // no effect while hideUndeleted is ticked
        QVERIFY(!view->deletedFriendTable->isHidden() && view->friendTable->isHidden());
        click(view->hideUndeletedBox);
        QVERIFY(view->deletedFriendTable->isHidden() && !view->friendTable->isHidden());
        // Tabs: the group tab shows its header and its list by the same rule; others hidden.
        click(view->hideNoChatBox);
        press(view->groupSection);
        QVERIFY(view->groupSection->selected && !view->friendSection->selected);
        QVERIFY(view->friendTable->isHidden() && view->allFriendTable->isHidden());
        QVERIFY(!view->allGroupTable->isHidden() && !view->groupHeader->isHidden() && view->friendHeader->isHidden());
        press(view->unknownSection);
        QVERIFY(!view->unknownTable->isHidden() && view->allGroupTable->isHidden());
        QVERIFY(!view->unknownHeader->isHidden());
        click(view->hideNoChatBox); // nothing on the unknown tab
        QVERIFY(!view->unknownTable->isHidden() && view->groupTable->isHidden());
    }

    void orderByColumns() {
        insert(entry(1, "wxid_1", "一", 5, 1, "b", "2023-01-01 00:00:00"));
        insert(entry(2, "wxid_2", "二", 9, 3, "a", "2021-01-01 00:00:00"));
        insert(entry(3, "wxid_3", "三", 2, 2, "c", "2022-01-01 00:00:00"));
        ClickableLabel* count = view->friendHeader->countLabel;
        click(count); // first click: descending
        QCOMPARE(keys(view->friendTable), (std::vector<int>{2, 1, 3}));
        click(count);
        QCOMPARE(keys(view->friendTable), (std::vector<int>{3, 1, 2}));
        click(view->friendHeader->nameLabel);
        QCOMPARE(keys(view->friendTable), (std::vector<int>{3, 1, 2})); // "c","b","a" descending
        click(view->friendHeader->dateLabel);
        QCOMPARE(keys(view->friendTable), (std::vector<int>{1, 3, 2}));
        // Rows keep their own texts and the key map follows.
        QCOMPARE(view->friendList.items.at(2), 2);
        QCOMPARE(item(view->friendTable, 2)->countLabel->text(), QStringLiteral("9(3)"));
        // Ticks follow their entries.
        item(view->friendTable, 0)->checkBox->click(); // entry 1
        click(view->friendHeader->dateLabel);          // ascending now
        QCOMPARE(keys(view->friendTable), (std::vector<int>{2, 3, 1}));
        QVERIFY(item(view->friendTable, 2)->checkBox->isChecked());
        QVERIFY(!item(view->friendTable, 0)->checkBox->isChecked());
        // In the deleted list the count orders by recovered chats.
        click(view->hideUndeletedBox);
        ClickableLabel* fresh = view->friendHeader->countLabel;
        fresh->ascending = false;
        click(fresh);
        QCOMPARE(keys(view->deletedFriendTable), (std::vector<int>{2, 3, 1}));
    }

    void orderLeavesSingleRowAlone() {
        insert(entry(1, "wxid_1", "一", 5, 0));
        click(view->friendHeader->countLabel);
        QVERIFY(!view->friendHeader->countLabel->ascending);
        press(view->unknownSection);
        click(view->unknownHeader->countLabel);
        QVERIFY(!view->unknownHeader->countLabel->ascending);
    }

    void chatRoomFaceAfterReorder() {
        QTemporaryDir head;
        QImage face(8, 8, QImage::Format_ARGB32);
        face.fill(Qt::red);
        QVERIFY(face.save(head.path() + QStringLiteral("/5.png")));
        host->wchatHeadFolder = head.path();
        insert(entry(5, "a@chatroom", "a", 1, 0));
        insert(entry(6, "b@chatroom", "b", 2, 0));
        insert(entry(7, "wxid_face", "f", 0, 0));
        QVERIFY(shows(item(view->groupTable, 0)->avatarLabel, TcmsgWidgetItem::groupPicture()));
        press(view->groupSection);
        click(view->groupHeader->countLabel);
        QCOMPARE(keys(view->groupTable), (std::vector<int>{6, 5}));
        const QPixmap own = item(view->groupTable, 1)->avatarLabel->pixmap(Qt::ReturnByValue);
        QVERIFY(!own.isNull() && own.cacheKey() != TcmsgWidgetItem::groupPicture().cacheKey());
        QCOMPARE(own.toImage().pixelColor(0, 0), QColor(Qt::red));
        QVERIFY(shows(item(view->groupTable, 0)->avatarLabel, TcmsgWidgetItem::groupPicture()));
    }

    void searchAndHint() {
        for (int i = 0; i < 12; ++i) addFriend(entry(100 + i, "wxid_" + std::to_string(i), "张" + std::to_string(i), i, 0, "zhang" + std::to_string(i)));
        WchatFriendRow remarked = entry(200, "wxid_r", "李", 1, 0, "li");
        remarked.conRemark = "老张";
        addFriend(remarked);
        view->searchEdit->setText(QStringLiteral("张"));
        QVERIFY(!view->searchTable->isHidden());
        QCOMPARE(view->searchTable->rowCount(), 10);
        auto* top = qobject_cast<TcmsgWidgetSearch*>(view->searchTable->cellWidget(0, 0));
        QCOMPARE(top->recordId, 109); // the 10th match on top
        QCOMPARE(top->nameLabel->textFormat(), Qt::PlainText);
        view->searchEdit->setText(QStringLiteral("老张"));
        top = qobject_cast<TcmsgWidgetSearch*>(view->searchTable->cellWidget(0, 0));
        QCOMPARE(top->recordId, 200);
        QCOMPARE(top->nameLabel->text(), QStringLiteral("李(老张)"));
        view->searchEdit->setText(QStringLiteral("wxid")); // the user name is not searched
        QCOMPARE(view->searchTable->rowCount(), 0);
        view->searchEdit->setText(QStringLiteral("li")); // pinyin, case-sensitive
        QCOMPARE(view->searchTable->rowCount(), 1);
        view->searchEdit->setText(QStringLiteral("LI"));
        QCOMPARE(view->searchTable->rowCount(), 0);
        view->searchEdit->setText(QStringLiteral("张"));
        view->searchEdit->setText(QString()); // cleared: emptied and hidden
        QVERIFY(view->searchTable->isHidden());
        QCOMPARE(view->searchTable->rowCount(), 0);
        // The hint: focus in clears it, focus out puts it back and hides the results (kept).
        view->searchEdit->setText(FocusLineEdit::hint());
        view->searchEdit->hintShown = true;
        QFocusEvent in(QEvent::FocusIn, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(view->searchEdit, &in);
        QVERIFY(view->searchEdit->text().isEmpty());
        QVERIFY(!view->searchEdit->hintShown);
        view->searchEdit->setText(QStringLiteral("张"));
        QFocusEvent out(QEvent::FocusOut, Qt::MouseFocusReason);
        QCoreApplication::sendEvent(view->searchEdit, &out);
        QCOMPARE(view->searchEdit->text(), FocusLineEdit::hint());
        QVERIFY(view->searchEdit->hintShown);
        QVERIFY(view->searchTable->isHidden());
        QCOMPARE(view->searchTable->rowCount(), 10);
        // A click on a result opens that entry and hides the results.
        host->wchatChats[105] = {chat(1, 1, 1, "from search")};
        view->searchTable->show();
        const int row = view->searchTable->rowCount() - 1 - 5; // the 6th match
        clickRow(view->searchTable, row);
        QCOMPARE(view->currentFriendId, 105);
        QVERIFY(view->searchTable->isHidden());
    }

    void ticks() {
        insert(entry(1, "wxid_1", "一", 1, 0));
        insert(entry(2, "wxid_2", "二", 1, 0));
        insert(entry(3, "wxid_3", "三", 0, 1));
        view->friendHeader->checkBox->click();
        QCOMPARE(view->tickedFriendIds, (std::vector<int>{1, 2}));
        QVERIFY(item(view->friendTable, 1)->checkBox->isChecked());
        item(view->friendTable, 0)->checkBox->click();
        QCOMPARE(view->tickedFriendIds, (std::vector<int>{2}));
        QVERIFY(!view->friendHeader->checkBox->isChecked());
        item(view->friendTable, 0)->checkBox->click();
        QCOMPARE(view->tickedFriendIds, (std::vector<int>{2, 1}));
        QVERIFY(view->friendHeader->checkBox->isChecked());
        // A friend arriving while the header box is ticked comes in ticked.
        insert(entry(4, "wxid_4", "四", 2, 0));
        QVERIFY(item(view->friendTable, 2)->checkBox->isChecked());
        QCOMPARE(view->tickedFriendIds, (std::vector<int>{2, 1, 4}));
        QCOMPARE(view->checkedFriendIds(), (std::vector<int>{2, 1, 4}));
        // Unticking the header empties the category's selection; other categories untouched.
        insert(entry(9, "g@chatroom", "群", 1, 0));
        press(view->groupSection);
        view->groupHeader->checkBox->click();
        press(view->friendSection);
        view->friendHeader->checkBox->click();
        QVERIFY(view->tickedFriendIds.empty());
        QCOMPARE(view->tickedGroupIds, (std::vector<int>{9}));
        QCOMPARE(view->checkedFriendIds(), (std::vector<int>{9}));
        // With hideUndeleted ticked the header ticks the deleted list.
        click(view->hideUndeletedBox);
        view->friendHeader->checkBox->click();
        QCOMPARE(view->tickedFriendIds, (std::vector<int>{3}));
        // Unknown friends.
        view->insertUnknownFriend(7, 2, "2020-01-01 00:00:00");
        press(view->unknownSection);
        item(view->unknownTable, 0)->checkBox->click();
        QCOMPARE(view->checkedUnknownKeys(), (std::vector<int>{7}));
        QVERIFY(view->unknownHeader->checkBox->isChecked());
        view->emptyLists();
        QVERIFY(view->checkedFriendIds().empty() && view->checkedUnknownKeys().empty());
        QVERIFY(!view->friendHeader->checkBox->isChecked());
        QCOMPARE(view->unknownTable->rowCount(), 0);
        QCOMPARE(view->currentFriendId, 0);
    }

    void unknownFriends() {
        view->insertUnknownFriend(5, 0, "2020-01-01 00:00:00");
        view->insertUnknownFriend(6, 2, "");
        QCOMPARE(view->unknownTable->rowCount(), 0);
        host->lostChatGroups[7] = {};
        WchatLostChatRow lost;
        lost.pageNumber = 7;
        lost.obtainWay = 2;
        lost.created = "2019-02-03 04:05:06";
        lost.fromUserName = "wxid_<b>";
        lost.message = "<script>x</script>";
        lost.type = 1;
        lost.des = 1;
        host->lostChatGroups[7].push_back(lost);
        view->insertUnknownFriend(7, 1, lost.created);
        // A group whose chats name no sender is told apart by its page.
        WchatLostChatRow nameless = lost;
        nameless.pageNumber = 12345678;
        nameless.fromUserName.clear();
        host->lostChatGroups[12345678] = {nameless};
        view->insertUnknownFriend(12345678, 1, lost.created);
        // Each row shows what tells it apart: its sender's user name, else its page, cut on
        // the left so that the end stays; the whole name is the tool tip.
        QCOMPARE(item(view->unknownTable, 0)->name, QStringLiteral("wxid_<b>"));
        QCOMPARE(item(view->unknownTable, 0)->nameLabel->text(), QStringLiteral("wxid_<b>"));
        QCOMPARE(item(view->unknownTable, 0)->nameLabel->textFormat(), Qt::PlainText);
        QCOMPARE(item(view->unknownTable, 1)->name, QStringLiteral("未知好友12345678"));
        const QString cut = item(view->unknownTable, 1)->nameLabel->text();
        QVERIFY2(cut.startsWith(QChar(0x2026)) && cut.endsWith(QStringLiteral("5678")), qPrintable(cut));
        QVERIFY(item(view->unknownTable, 1)->toolTip().contains(QStringLiteral("未知好友12345678")));
        // Its one chat recovered from deleted data is counted as a friend's list counts it.
        QCOMPARE(item(view->unknownTable, 0)->countLabel->text(), QStringLiteral("1(1)"));
        press(view->unknownSection);
        view->currentFriendId = 3;
        clickRow(view->unknownTable, 0);
        QCOMPARE(view->currentUnknownKey, 7);
        QCOMPARE(view->currentFriendId, 0);
        QCOMPARE(item(view->unknownTable, 0)->state, -1);
        QCOMPARE(view->detailCard->nameLabel->text(), QStringLiteral("昵称：未知好友7"));
        QVERIFY(view->detailCard->sexLabel->isHidden() && view->detailCard->remarkLabel->isHidden());
        QCOMPARE(view->detailCard->signatureLabel->text(), QStringLiteral("用户名：wxid_<b>"));
        QVERIFY(!view->detailCard->signatureLabel->isHidden());
        const QByteArray page = fileBytes(QDir::currentPath() + QStringLiteral("/temp/index.html"));
        QVERIFY(page.contains("&lt;script&gt;x&lt;/script&gt;"));
        QVERIFY(page.contains("delete-left"));
        // A second click on the shown group does not rewrite the page.
        QFile::remove(QDir::currentPath() + QStringLiteral("/temp/index.html"));
        clickRow(view->unknownTable, 0);
        QVERIFY(!QFile::exists(QDir::currentPath() + QStringLiteral("/temp/index.html")));
        clickRow(view->unknownTable, 1);
        QCOMPARE(view->currentUnknownKey, 12345678);
        QCOMPARE(view->detailCard->signatureLabel->text(), QStringLiteral("来源：数据库第12345678页"));
    }

    // Live chats of conversations whose friend row is gone have no page: their groups (keyed -1,
    // -2, ... by the read-back) read as plain unknown friends, told apart by their sender where
    // their chats name one; no negative number shows in the list, its tool tips or the card.
    void unknownGroupsWithoutAPage() {
        const struct {
            int key;
            const char* sender;
            const char* name;
            const char* origin;
        } cases[] = {
            {-1, "", "未知好友", "来源：现存聊天记录（好友资料缺失）"},
            {-2, "", "未知好友", "来源：现存聊天记录（好友资料缺失）"},
            {-3, "wxid_gone", "wxid_gone", "用户名：wxid_gone"},
        };
        for (const auto& c : cases) {
            WchatLostChatRow live;
            live.pageNumber = c.key;
            live.obtainWay = 1;
            live.created = "2021-03-04 05:06:07";
            live.fromUserName = c.sender;
            live.message = "还在的消息";
            live.type = 1;
            live.des = 1;
            host->lostChatGroups[c.key] = {live};
            view->insertUnknownFriend(c.key, 1, live.created);
        }
        press(view->unknownSection);
        QCOMPARE(view->unknownTable->rowCount(), 3);
        const QRegularExpression negative(QStringLiteral("-\\d"));
        for (int row = 0; row < 3; ++row) {
            const auto& c = cases[row];
            TcmsgWidgetItem* shown = item(view->unknownTable, row);
            QCOMPARE(shown->name, QString::fromUtf8(c.name));
            clickRow(view->unknownTable, row);
            QCOMPARE(view->currentUnknownKey, c.key);
            QCOMPARE(view->detailCard->nameLabel->text(), QStringLiteral("昵称：未知好友"));
            QCOMPARE(view->detailCard->signatureLabel->text(), QString::fromUtf8(c.origin));
            QVERIFY(!view->detailCard->signatureLabel->isHidden());
            for (const QString& text : {shown->name, shown->nameLabel->text(), shown->toolTip(),
                                        view->detailCard->nameLabel->text(), view->detailCard->signatureLabel->text()})
                QVERIFY2(!text.contains(negative), qPrintable(text));
            const QByteArray page = fileBytes(QDir::currentPath() + QStringLiteral("/temp/index.html"));
            QVERIFY(page.contains("还在的消息"));
            QVERIFY(!page.contains("未知好友-") && !page.contains("第-"));
        }
    }

    void clicksAndHighlight() {
        host->wchatChats[1] = {chat(1, 0, 1, "live"), chat(1, 1, 2, "gone")};
        host->wchatChats[2] = {chat(1, 1, 1, "two")};
        insert(entry(1, "wxid_1", "一", 2, 1));
        insert(entry(2, "wxid_2", "二", 1, 0));
        view->friendTable->setCurrentCell(1, 0);
        clickRow(view->friendTable, 1);
        QCOMPARE(view->currentFriendId, 2);
        QCOMPARE(item(view->friendTable, 1)->state, -1);
        view->friendTable->setCurrentCell(0, 0);
        QCOMPARE(item(view->friendTable, 1)->state, 1);
        // With hideUndeleted ticked, a click loads only the recovered chats.
        click(view->hideUndeletedBox);
        clickRow(view->deletedFriendTable, 0);
        QCOMPARE(view->currentFriendId, 1);
        QCOMPARE(view->chatRows.size(), std::size_t(1));
        QCOMPARE(view->chatRows[0].message, std::string("gone"));
    }

    void exportSlots() {
        view->covery_file();
        QCOMPARE(host->recorder.notices.size(), std::size_t(1));
        QCOMPARE(host->recorder.notices[0].tipType, 6);
        QCOMPARE(host->recorder.notices[0].message, QStringLiteral("请勾选您需要导出的聊天记录！\r\n\r\n"));
        QVERIFY(host->recorder.folderQuestions.empty());
        insert(entry(1, "wxid_1", "一", 1, 0));
        view->friendHeader->checkBox->click();
        host->recorder.folderAnswer.clear();
        view->covery_file(); // cancelled
        QVERIFY(host->wchatSelectedExports.empty());
        host->recorder.folderAnswer = QStringLiteral("/tmp/out");
        view->covery_file();
        QCOMPARE(host->recorder.folderQuestions.back().caption, QStringLiteral("选择保存聊天记录文件目录"));
        QCOMPARE(host->recorder.folderQuestions.back().startDir, QStringLiteral(".."));
        QCOMPARE(host->wchatSelectedExports, (std::vector<QString>{QStringLiteral("/tmp/out")}));
        // The shown chat: the friend, then an unknown group; none shown: nothing.
        view->currentFriendId = 0;
        view->exportCurrent();
        QVERIFY(host->wchatCurrentExports.empty());
        view->currentFriendId = 1;
        click(view->detailCard->exportButton);
        QCOMPARE(host->wchatCurrentExports.size(), std::size_t(1));
        QCOMPARE(host->wchatCurrentExports[0].key, 1);
        QVERIFY(!host->wchatCurrentExports[0].unknown);
        view->currentUnknownKey = 4;
        view->exportCurrent();
        QCOMPARE(host->wchatCurrentExports[1].key, 4);
        QVERIFY(host->wchatCurrentExports[1].unknown);
        // Back to the chooser.
        view->currentFriendId = 5;
        click(view->switchAccountButton);
        QCOMPARE(host->wchatChooserShown, 1);
        QCOMPARE(view->currentFriendId, 0);
        QVERIFY(view->isHidden());
    }

    // The fill driven by the slots: 32 friends first, then the rest, then groups 32 a tick.
    void fillBySlots() {
        for (int i = 0; i < 70; ++i) addFriend(entry(i + 1, "wxid_" + std::to_string(i), "f", 1, 0));
        WchatLostChatRow lost;
        lost.created = "2020-01-01 00:00:00";
        for (int g = 0; g < 40; ++g) host->lostChatGroups[1000 + g] = {lost};
        view->fillFirst(fill, timer);
        QCOMPARE(view->friendTable->rowCount(), 32);
        QVERIFY(timer.isActive());
        QCOMPARE(timer.interval(), 1000);
        QVERIFY(!view->fillTick(fill, timer));
        QCOMPARE(view->friendTable->rowCount(), 64);
        QCOMPARE(view->unknownTable->rowCount(), 0);
        QVERIFY(!view->fillTick(fill, timer));
        QCOMPARE(view->friendTable->rowCount(), 70);
        QCOMPARE(view->unknownTable->rowCount(), 32);
        QVERIFY(view->fillTick(fill, timer));
        QCOMPARE(view->unknownTable->rowCount(), 40);
        QVERIFY(!timer.isActive());
        QCOMPARE(view->friendList.items.size(), std::size_t(70));
    }

    // One fill on the real timer (its 1000 ms interval checked, then shortened).
    void fillByRealTimer() {
        for (int i = 0; i < 40; ++i) addFriend(entry(i + 1, "wxid_" + std::to_string(i), "f", 1, 0));
        connect(&timer, &QTimer::timeout, this, [this] { view->fillTick(fill, timer); });
        view->fillFirst(fill, timer);
        QCOMPARE(timer.interval(), 1000);
        QCOMPARE(view->friendTable->rowCount(), 32);
        timer.setInterval(10);
        QTRY_VERIFY_WITH_TIMEOUT(!timer.isActive(), 5000);
        QCOMPARE(view->friendTable->rowCount(), 40);
    }

    // Row widgets are made only for the rows in view: the fill of a shown list makes those and
    // no more, a list shown later makes its own then, and rows scrolled into view show their
    // entry's data and tick, whatever was done to them while they had no widget.
    void rowsMadeAsTheyComeIntoView() {
        for (int i = 0; i < 120; ++i) {
            // Every third entry without chats; every other with recovered ones.
            addFriend(entry(i + 1, "wxid_" + std::to_string(i), "好友" + std::to_string(i), i % 3 ? i : 0, i % 2,
                            "py" + std::to_string(1000 + i)));
        }
        showView();
        QTableWidget* table = view->friendTable;
        view->fillFirst(fill, timer);
        while (!view->fillTick(fill, timer)) {
        }
        QCoreApplication::processEvents();
        QCOMPARE(table->rowCount(), 80);
        const int fitting = (table->height() + 35) / 36;
        QVERIFY(madeRows(table) > 0 && madeRows(table) <= fitting);
        const auto checkInView = [this](QTableWidget* shown, const TcmsgWidget::List& list) {
            const std::pair<int, int> rows = inView(shown);
            QVERIFY(rows.first >= 0 && rows.second >= rows.first);
            for (int r = rows.first; r <= rows.second; ++r) {
                auto* row = qobject_cast<TcmsgWidgetItem*>(shown->cellWidget(r, 0));
                QVERIFY2(row, qPrintable(QStringLiteral("row %1 in view has no widget").arg(r)));
                const TcmsgWidget::Row& data = list.shown[static_cast<std::size_t>(r)];
                QCOMPARE(row->recordId, data.recordId);
                QCOMPARE(row->name, data.name);
                QVERIFY(data.name.startsWith(QStringLiteral("好友")));
                QCOMPARE(row->dateLabel->text(), data.dateText);
                QCOMPARE(row->countLabel->text(), data.countText);
                QCOMPARE(row->checkBox->isChecked(), data.ticked);
            }
        };
        checkInView(table, view->friendList);
        // The texts in the rows' grey, as drawn inside the list.
        for (QLabel* label : {item(table, 0)->nameLabel, item(table, 0)->dateLabel, item(table, 0)->countLabel})
            QCOMPARE(label->palette().color(label->foregroundRole()), QColor(51, 51, 51));
        QCOMPARE(madeRows(view->allFriendTable), 0); // hidden lists make none
        QCOMPARE(madeRows(view->deletedFriendTable), 0);

        // Tick-all reaches every row, made or not; one row unticked by hand.
        view->friendHeader->checkBox->click();
        QCOMPARE(view->tickedFriendIds.size(), std::size_t(80));
        item(table, 0)->checkBox->click();
        QCOMPARE(view->tickedFriendIds.size(), std::size_t(79));
        const int firstId = view->friendList.shown[0].recordId;
        QVERIFY(!view->friendList.shown[0].ticked);
        // Sorting by count (descending) moves the records under the made widgets: the entry with
        // the most chats (id 120, 119 chats) on top, the unticked one (1 chat) at the bottom.
        click(view->friendHeader->countLabel);
        QCOMPARE(view->friendList.shown.front().recordId, 120);
        QCOMPARE(view->friendList.shown.back().recordId, firstId);
        QCOMPARE(view->friendList.items.at(firstId), 79);
        checkInView(table, view->friendList);
        QCOMPARE(item(table, 0)->recordId, 120);
        // Scrolled to the bottom: the rows coming into view are made there and then, with the
        // sorted data and the tick taken off while the row had no widget.
        const int before = madeRows(table);
        table->verticalScrollBar()->setValue(table->verticalScrollBar()->maximum());
        QVERIFY(madeRows(table) > before);
        QVERIFY(madeRows(table) < 80);
        auto* last = qobject_cast<TcmsgWidgetItem*>(table->cellWidget(79, 0));
        QVERIFY(last);
        QCOMPARE(last->recordId, firstId);
        QVERIFY(!last->checkBox->isChecked());
        QCOMPARE(last->countLabel->text(), QStringLiteral("1(1)"));
        checkInView(table, view->friendList);
        // Ticking a row made by scrolling writes back to the data.
        last->checkBox->click();
        QVERIFY(view->friendList.shown.back().ticked);
        QCOMPARE(view->tickedFriendIds.size(), std::size_t(80));
        QVERIFY(view->friendHeader->checkBox->isChecked());

        // The filters on lists that never had a widget: each list shown makes its rows in view.
        click(view->hideNoChatBox);
        QVERIFY(!view->allFriendTable->isHidden());
        QCOMPARE(view->allFriendTable->rowCount(), 120);
        QVERIFY(madeRows(view->allFriendTable) > 0 && madeRows(view->allFriendTable) <= fitting);
        checkInView(view->allFriendTable, view->allFriendList);
        click(view->hideUndeletedBox);
        QCOMPARE(view->deletedFriendTable->rowCount(), 60);
        checkInView(view->deletedFriendTable, view->deletedFriendList);
        QCOMPARE(item(view->deletedFriendTable, 59)->countLabel->text(), QStringLiteral("(1)"));
        // The header box on the deleted list: off clears the ticks, on ticks every row of the
        // shown list, made or not.
        QVERIFY(view->friendHeader->checkBox->isChecked());
        view->friendHeader->checkBox->click();
        QVERIFY(view->tickedFriendIds.empty());
        for (const TcmsgWidget::Row& row : view->deletedFriendList.shown) QVERIFY(!row.ticked);
        view->friendHeader->checkBox->click();
        QCOMPARE(view->tickedFriendIds.size(), std::size_t(60));
        for (const TcmsgWidget::Row& row : view->deletedFriendList.shown) QVERIFY(row.ticked);
        QVERIFY(item(view->deletedFriendTable, 30)->checkBox->isChecked());
        // A click on a row never made highlights it in the data; made later, it shows it.
        emit view->deletedFriendTable->cellClicked(40, 0);
        QCOMPARE(view->currentFriendId, view->deletedFriendList.shown[40].recordId);
        QCOMPARE(view->deletedFriendList.shown[40].state, -1);
        QCOMPARE(item(view->deletedFriendTable, 40)->state, -1);
    }

    // Emptying the lists for another account leaves no widget of the old rows behind, and the
    // next fill makes fresh rows with the new entries' data and no tick.
    void emptyListsLeavesNoStaleRows() {
        for (int i = 0; i < 40; ++i) addFriend(entry(i + 1, "wxid_" + std::to_string(i), "旧" + std::to_string(i), 1, 0));
        showView();
        view->fillFirst(fill, timer);
        while (!view->fillTick(fill, timer)) {
        }
        view->friendHeader->checkBox->click();
        std::vector<QPointer<TcmsgWidgetItem>> old;
        for (int r = 0; r < view->friendTable->rowCount(); ++r)
            if (auto* row = qobject_cast<TcmsgWidgetItem*>(view->friendTable->cellWidget(r, 0))) old.emplace_back(row);
        QVERIFY(!old.empty());
        view->emptyLists();
        QCOMPARE(view->friendTable->rowCount(), 0);
        QVERIFY(view->friendList.shown.empty() && view->friendList.items.empty() && view->friendList.rows.empty());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        for (const QPointer<TcmsgWidgetItem>& row : old) QVERIFY(row.isNull());
        host->wchatFriends.clear();
        host->wchatFriendsById.clear();
        for (int i = 0; i < 5; ++i) addFriend(entry(500 + i, "wxid_n" + std::to_string(i), "新" + std::to_string(i), 2, 0));
        fill = FriendsFill();
        view->fillFirst(fill, timer);
        QCoreApplication::processEvents();
        QCOMPARE(view->friendTable->rowCount(), 5);
        QCOMPARE(madeRows(view->friendTable), 5);
        for (int r = 0; r < 5; ++r) {
            auto* row = qobject_cast<TcmsgWidgetItem*>(view->friendTable->cellWidget(r, 0));
            QVERIFY(row);
            QCOMPARE(row->recordId, 500 + r);
            QCOMPARE(row->name, QStringLiteral("新%1").arg(r));
            QVERIFY(!row->checkBox->isChecked());
            QCOMPARE(row->state, r & 1);
        }
    }

    // What one entry shows is the same wherever it shows: another account's lists open on the
    // friends' tab (not on the unknown friends of the account before); the detail card falls
    // back on the group picture for a chat room only, as the rows do; a search result counts
    // like the list.
    void consistentAcrossLists() {
        view->insertUnknownFriend(7, 2, "2020-01-01 00:00:00");
        press(view->unknownSection);
        QVERIFY(view->unknownSection->selected && !view->unknownTable->isHidden());
        view->emptyLists();  // the window opens another account
        QVERIFY(view->friendSection->selected);
        QVERIFY(!view->unknownSection->selected);
        QVERIFY(view->unknownTable->isHidden() && view->unknownHeader->isHidden());
        QVERIFY(!view->friendTable->isHidden() && !view->friendHeader->isHidden());

        const struct {
            WchatFriendRow row;
            TcmsgSectionItem* tab;
            QTableWidget* table;
            const char* fallback;
        } cards[] = {
            {entry(2, "123@chatroom", "群", 2, 0), view->groupSection, view->groupTable, "group.jpg"},
            {entry(1, "wxid_noface", "无头像", 2, 1), view->friendSection, view->friendTable, "unknown.png"},
        };
        for (const auto& c : cards) {
            addFriend(c.row);
            host->wchatChats[c.row.rcFriendId] = {chat(1, 1, 1, "x")};
            insert(c.row);
            press(c.tab);
            clickRow(c.table, 0);
            QCOMPARE(view->currentFriendId, c.row.rcFriendId);
            QVERIFY2(view->detailCard->avatarLabel->styleSheet().contains(QLatin1String(c.fallback)),
                     qPrintable(view->detailCard->avatarLabel->styleSheet()));
        }

        view->searchEdit->setText(QStringLiteral("无头像"));
        QCOMPARE(view->searchTable->rowCount(), 1);
        auto* found = qobject_cast<TcmsgWidgetSearch*>(view->searchTable->cellWidget(0, 0));
        QCOMPARE(found->countLabel->text(), countOf(view->friendTable, 1));
        QCOMPARE(found->countLabel->text(), QStringLiteral("2(1)"));
    }

    // Avatars downloaded after the rows arrived: a made row shows its face at once, a row made
    // later reads it then; one image file read serves every row that shows it.
    void avatarsRefreshed() {
        QTemporaryDir head;
        host->wchatHeadFolder = head.path();
        insert(entry(1, "wxid_1", "一", 1, 0));
        insert(entry(2, "wxid_2", "二", 1, 0));
        TcmsgWidgetItem* first = item(view->friendTable, 0);
        QVERIFY(shows(first->avatarLabel, TcmsgWidgetItem::unknownPicture()));
        QImage face(8, 8, QImage::Format_ARGB32);
        face.fill(Qt::blue);
        QVERIFY(face.save(head.path() + QStringLiteral("/1.png")));
        QVERIFY(face.save(head.path() + QStringLiteral("/2.png")));
        view->refreshAvatars({1, 2});
        QCOMPARE(first->avatarLabel->pixmap(Qt::ReturnByValue).toImage().pixelColor(0, 0), QColor(Qt::blue));
        QCOMPARE(view->friendTable->cellWidget(1, 0), nullptr);
        QCOMPARE(item(view->friendTable, 1)->avatarLabel->pixmap(Qt::ReturnByValue).toImage().pixelColor(0, 0),
                 QColor(Qt::blue));
        // The same entry in another list shares the pixmap read for the first.
        QCOMPARE(item(view->allFriendTable, 0)->avatarLabel->pixmap(Qt::ReturnByValue).cacheKey(),
                 first->avatarLabel->pixmap(Qt::ReturnByValue).cacheKey());
        // A replaced file is read again.
        face.fill(Qt::green);
        QVERIFY(face.save(head.path() + QStringLiteral("/1.png")));
        view->refreshAvatars({1});
        QCOMPARE(first->avatarLabel->pixmap(Qt::ReturnByValue).toImage().pixelColor(0, 0), QColor(Qt::green));
    }

    // The in-app page in the web view: recovered blocks marked, hostile text inert, and a click
    // on a voice link reaches the player.
    void pageInWebView() {
        const std::string user = "wxid_voice";
        const QString digest = WchatPageWriter::friendDigest(user);
        const QString folder = QStringLiteral("0123456789abcdef0123456789abcdef");
        const QString fileId = QStringLiteral("aabbccddeeff00112233445566778899aabbccdd");
        std::map<QString, QString> audio{
            {QStringLiteral("Documents/") + folder + QStringLiteral("/Audio/") + digest + QStringLiteral("/7.aud"), fileId}};
        std::map<QString, QString> stored;
        host->wchatContext.media.accountFolder = folder;
        host->wchatContext.media.audioDir = QDir::currentPath() + QStringLiteral("/Audio");
        host->wchatContext.media.audioFiles = &audio;
        host->wchatContext.media.storedNames = &stored;
        host->wchatChats[1] = {chat(1, 1, 2, "<img src=x onerror=\"document.title='owned'\">"),
                               chat(1, 0, 1, "live text"),
                               chat(34, 1, 1, "<msg><voicemsg voicelength=\"4200\"/></msg>")};
        WchatFriendRow f = entry(1, user, "<b>声</b>", 3, 1);
        host->wchatFriendsById[1] = f;
        QSignalSpy loaded(view->chatView, &QWebView::loadFinished);
        insert(f);
        QVERIFY(loaded.wait(10000) || loaded.count() > 0);
        QWebFrame* frame = view->chatView->page()->mainFrame();
        QCOMPARE(frame->findAllElements(QStringLiteral("div.chat.leftside.delete-left")).count(), 1);
        QCOMPARE(frame->findAllElements(QStringLiteral("div.chat.rightside")).count(), 1);
        QCOMPARE(frame->findAllElements(QStringLiteral("div.delete")).count(), 0);
        QCOMPARE(frame->findAllElements(QStringLiteral("img[src=x]")).count(), 0);
        QVERIFY(frame->toPlainText().contains(QStringLiteral("<img src=x onerror=")));
        QCOMPARE(frame->title(), QStringLiteral("聊天界面"));
        QWebElement voice = frame->findFirstElement(QStringLiteral("a[href$=\".mp3\"]"));
        QVERIFY(!voice.isNull());
        voice.evaluateJavaScript(QStringLiteral("this.click();"));
        QTRY_COMPARE(host->playedVoices.size(), std::size_t(1));
        QVERIFY(host->playedVoices[0].toString().endsWith(fileId + QStringLiteral(".mp3")));
        QCOMPARE(frame->url(), QUrl::fromLocalFile(QDir::currentPath() + QStringLiteral("/temp/index.html")));
        view->show();
        QVERIFY(view->grab().save(GuiTest::outputPath(QStringLiteral("wchat-view.png"))));
    }

    // ---- the chooser ----

    void chooserRows() {
        WchatAccountInfo a;
        a.userName = QStringLiteral("wxid_<b>a</b>");
        a.nickName = QStringLiteral("甲");
        a.mobilePhone = QStringLiteral("13800000000");
        WchatAccountInfo b = a;
        b.userName = QStringLiteral("wxid_b");
        host->wchatAccounts = {{QStringLiteral("Documents/aaa/mmsetting.archive"), a},
                               {QStringLiteral("Documents/bbb/mmsetting.archive"), b}};
        chooser->insertAccounts();
        QCOMPARE(chooser->accountTable->rowCount(), 3);
        auto* header = qobject_cast<WchatItem*>(chooser->accountTable->cellWidget(0, 0));
        QCOMPARE(header->wchatIdLabel->text(), QStringLiteral("微信号"));
        QVERIFY(header->progressBar->isHidden() && !header->statusLabel->isHidden());
        auto* first = qobject_cast<WchatItem*>(chooser->accountTable->cellWidget(1, 0));
        auto* second = qobject_cast<WchatItem*>(chooser->accountTable->cellWidget(2, 0));
        QCOMPARE(first->state, 1);
        QCOMPARE(second->state, 0);
        QCOMPARE(first->wchatIdLabel->textFormat(), Qt::PlainText);
        QCOMPARE(first->wchatIdLabel->text(), QStringLiteral("wxid_<b>a</b>"));
        QVERIFY(first->wchatIdLabel->toolTip().isEmpty());
        QCOMPARE(first->progressBar->value(), 0);
        QVERIFY(first->statusIcon->styleSheet().contains(QLatin1String("dengdai")));
        QVERIFY(!chooser->viewButton->isEnabled());
        // The header row: no highlight, button stays disabled.
        chooser->accountTable->setCurrentCell(0, 0);
        emit chooser->accountTable->cellClicked(0, 0);
        QCOMPARE(header->state, 0);
        QVERIFY(!chooser->viewButton->isEnabled());
        chooser->accountTable->setCurrentCell(2, 0);
        emit chooser->accountTable->cellClicked(2, 0);
        QCOMPARE(second->state, -1);
        QVERIFY(chooser->viewButton->isEnabled());
        chooser->accountTable->setCurrentCell(1, 0);
        QCOMPARE(second->state, 0);
        // Progress; an unknown key is ignored.
        chooser->updateState(QStringLiteral("Documents/aaa/mmsetting.archive"), 3);
        chooser->updateState(QStringLiteral("nope"), 5);
        QCOMPARE(first->progressBar->value(), 3);
        // Not recovered yet: the wait notice; recovered: the account opens.
        click(chooser->viewButton);
        QCOMPARE(host->recorder.waitNotices.size(), std::size_t(1));
        QVERIFY(host->openedWchatAccounts.empty());
        chooser->updateState(QStringLiteral("Documents/aaa/mmsetting.archive"), 5);
        QVERIFY(first->statusIcon->styleSheet().contains(QLatin1String("wancheng")));
        host->wchatRecovered.insert(QStringLiteral("Documents/aaa/mmsetting.archive"));
        click(chooser->viewButton);
        QCOMPARE(host->openedWchatAccounts, (std::vector<QString>{QStringLiteral("Documents/aaa/mmsetting.archive")}));
        // A rebuild (the avatars arrived) keeps the reported progress.
        chooser->insertAccounts();
        first = qobject_cast<WchatItem*>(chooser->accountTable->cellWidget(1, 0));
        QCOMPARE(first->progressBar->value(), 5);
        QVERIFY(first->statusIcon->styleSheet().contains(QLatin1String("wancheng")));
        QVERIFY(!chooser->viewButton->isEnabled());
        // Geometry at the page's size.
        QCOMPARE(chooser->accountTable->geometry().topLeft(),
                 QPoint((chooser->width() - 680) / 2, (chooser->height() - 250) / 2));
    }

    // An account without a readable archive is named by its folder's 32 digits, longer than the
    // nickname's column: cut with "…" inside it, whole in its tooltip; so is a long WeChat id.
    void chooserCutsLongNamesWithATooltip() {
        WchatAccountInfo account;
        account.userName = QStringLiteral("wxid_") + QString(60, QLatin1Char('x'));
        account.nickName = QString(32, QLatin1Char('c'));
        host->wchatAccounts = {{QStringLiteral("Documents/ccc/mmsetting.archive"), account}};
        chooser->insertAccounts();
        auto* row = qobject_cast<WchatItem*>(chooser->accountTable->cellWidget(1, 0));
        for (QLabel* label : {row->wchatIdLabel, row->nickNameLabel}) {
            const QString whole = label == row->nickNameLabel ? account.nickName : account.userName;
            QVERIFY(label->text().endsWith(QChar(0x2026)));
            QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->width());
            QCOMPARE(label->toolTip(), whole);
        }
    }

    void chooserWithoutAccounts() {
        chooser->insertAccounts();
        QCOMPARE(chooser->accountTable->rowCount(), 1);
        QVERIFY(!chooser->viewButton->isEnabled());
    }

    // An account read only in part carries the mark beside its progress, and its row says why
    // in the plain words the host gives (as plain text: the nickname is the backup's); the
    // others carry none. Told while the chooser is shown, and kept when it is filled anew.
    void chooserMarksAnAccountReadInPart() {
        const QString partly = QStringLiteral("Documents/aaa/mmsetting.archive");
        const QString whole = QStringLiteral("Documents/bbb/mmsetting.archive");
        WchatAccountInfo a;
        a.nickName = QStringLiteral("<b>甲</b>");
        host->wchatAccounts = {{partly, a}, {whole, WchatAccountInfo()}};
        chooser->insertAccounts();
        const auto row = [this](const QString& key) { return chooser->rowsByAccount.at(key); };
        QVERIFY(row(partly)->partMark->isHidden() && row(whole)->partMark->isHidden());
        QVERIFY(row(partly)->toolTip().isEmpty());

        const QString line = QStringLiteral("微信：帐号“<b>甲</b>”的微信数据库中有1个表已损坏，只读出了一部分，微信聊天记录可能不完整。");
        host->wchatProblems[partly] = QStringList{line};
        chooser->updateProblems(partly);
        chooser->updateProblems(QStringLiteral("nope"));  // no such row: nothing
        QVERIFY(!row(partly)->partMark->isHidden());
        QVERIFY(row(whole)->partMark->isHidden());
        QVERIFY(!row(partly)->partMark->pixmap(Qt::ReturnByValue).isNull());
        QCOMPARE(row(partly)->toolTip(), row(partly)->partMark->toolTip());
        QTextDocument shown;
        shown.setHtml(row(partly)->toolTip());
        QCOMPARE(shown.toPlainText(), line);
        QVERIFY(row(whole)->toolTip().isEmpty());
        // The mark stands in the status cell, between the progress bar and the status icon.
        const QRect mark = row(partly)->partMark->geometry();
        QVERIFY(mark.left() > row(partly)->progressBar->geometry().right());
        QVERIFY(mark.right() < row(partly)->statusIcon->geometry().left());
        QVERIFY(mark.left() >= 540 && mark.right() < 679);

        // Filled anew (the avatars arrived): the mark stays.
        chooser->insertAccounts();
        QVERIFY(!row(partly)->partMark->isHidden());
        QCOMPARE(row(partly)->toolTip(), row(partly)->partMark->toolTip());
        QVERIFY(row(whole)->partMark->isHidden());
        chooser->resize(900, 530);
        QVERIFY(chooser->grab().save(GuiTest::outputPath(QStringLiteral("wchat-chooser-read-in-part.png"))));
    }

    void layoutVariants() {
        view->setFixedSize(900, 530);
        view->relayout();
        QCOMPARE(view->searchEdit->geometry(), QRect(0, 72, 380, 36));
        QCOMPARE(view->friendTable->geometry(), QRect(0, 200, 380, 294));
        QCOMPARE(view->searchTable->geometry().bottom(), 530 - 44);
        QCOMPARE(view->hideNoChatBox->geometry(), QRect(210, 499, 150, 26));
        QCOMPARE(view->chatView->geometry(), QRect(381, 64, 519, 466));
        view->accountAvatarLabel->hide();
        view->relayout();
        QCOMPARE(view->searchEdit->geometry(), QRect(0, 0, 380, 36));
        QCOMPARE(view->unknownSection->geometry(), QRect(285, 37, 95, 56));
        QCOMPARE(view->friendTable->geometry(), QRect(0, 128, 380, 366));
        QCOMPARE(view->searchTable->geometry().bottom(), 530 - 4);
    }
};

QTEST_MAIN(TcmsgWidgetTest)
#include "TcmsgWidgetTest.moc"
