// The SMS, contacts and QQ views as a person sees them: shown on a private X server (real X
// rendering, fonts and the web view's pages), filled from fixtures through a fake host, and
// kept as screenshots. Skipped when Xvfb is missing.
#include "FakeScan.h"
#include "FakeViewHost.h"
#include "GuiTestSupport.h"
#include "XvfbSession.h"

#include "ClickableLabel.h"
#include "DisplayWidget.h"
#include "MainWindow.h"

#include "ContactWidget.h"
#include "MqqSelect.h"
#include "MqqWidget.h"
#include "PhotoMqqWidget.h"
#include "PhotoOtherWidget.h"
#include "SubWebView.h"
#include "TextmsgWidget.h"
#include "TcmsgWidget.h"
#include "WchatSelect.h"

#include "QqDbFixture.h"
#include "TestKit.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QTimer>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QWebView>

#include <cstdio>
#include <memory>

namespace {

constexpr long long kOwner = 10001234;

bool near(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) < 60;
}

// Whether some pixel of the rectangle has about that colour.
bool hasColour(const QImage& image, const QRect& area, QColor colour) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (near(image.pixelColor(x, y), colour)) return true;
    return false;
}

} // namespace

class ViewsUnderXvfb : public QObject {
    Q_OBJECT

public:
    explicit ViewsUnderXvfb(xtest::XvfbSession& xvfb) : xvfb(xvfb) {}

private:
    xtest::XvfbSession& xvfb;
    std::unique_ptr<FakeViewHost> host;
    testkit::TempDir dir;

    // Shows the host with only `page` visible.
    bool showOnly(QWidget* page, const char* name) {
        for (QObject* child : host->children())
            if (auto* w = qobject_cast<QWidget*>(child)) w->setVisible(w == page);
        host->setWindowTitle(QString::fromLatin1(name));
        host->move(0, 0);
        host->show();
        host->raise();
        return QTest::qWaitForWindowExposed(host.get());
    }

    // The screen's picture of the host, kept for a person to look at.
    QImage shoot(const char* name) {
        QTest::qWait(200); // the X server draws what Qt sent
        const QImage shot = xvfb.grab().copy(QRect(host->geometry().topLeft(), host->size()));
        shot.save(GuiTest::outputPath(QString::fromLatin1(name) + QStringLiteral(".png")));
        return shot;
    }

    QImage showAlone(QWidget* page, const char* name) {
        return showOnly(page, name) ? shoot(name) : QImage();
    }

    template <typename View>
    View* page() {
        auto* view = new View(host.get());
        view->initUi();
        view->relayout();
        view->initConnections();
        return view;
    }

private slots:
    void init() {
        host = std::make_unique<FakeViewHost>();
        host->setFixedSize(900, 530);
    }
    void cleanup() { host.reset(); }

    void smsView() {
        host->addConversation(12, {
            smsRow(12, "13800138000", "王小明", "2023-05-05 21:14:09", "明天上午十点在公司门口见。", 1, false),
            smsRow(12, "13800138000", "王小明", "2023-05-05 21:12:41", "好的，我把合同带上。", 2, true),
            smsRow(12, "13800138000", "王小明", "2023-05-05 21:10:02", "合同的事情明天当面谈吧？", 2, false),
            smsRow(12, "13800138000", "王小明", "2023-05-04 08:30:00", "<b>早上好</b> & 周末愉快", 1, false),
        });
        host->addConversation(3, {smsRow(3, "10086", "", "2023-04-30 10:00:00", "您的话费余额为 12.30 元。", 1, false)});
        host->addConversation(800001, {smsRow(800001, "", "", "2022-01-01 00:00:00", "验证码 482913，五分钟内有效。", 2, false)});
        auto* view = page<TextmsgWidget>();
        view->setFixedSize(900, 530);
        view->relayout();
        QSignalSpy loaded(view->webView, &QWebView::loadFinished);
        view->updateTextmsg();
        QVERIFY(loaded.wait(10000));
        const QImage shot = showAlone(view, "sms-view");
        QVERIFY(!shot.isNull());
        QCOMPARE(shot.pixelColor(380, 300), QColor(220, 220, 220)); // the divider
        QVERIFY(hasColour(shot, QRect(0, 0, 380, 36), QColor(222, 236, 248))); // the shown row
        QVERIFY(hasColour(shot, QRect(381, 0, 519, 530), QColor(220, 0, 0))); // recovered text
    }

    void galleryPage() {
        // 30 photos of different sizes and colours, the last one unreadable; page 1 of 2 with
        // two ticked, and the other photos' gallery scaling a wide photo to the cell's height.
        std::vector<QString> paths;
        PhotoNameMap extensions;
        for (int i = 0; i < 30; ++i) {
            const QString path = QString::fromStdString(dir.file("photo" + std::to_string(i)));
            if (i < 29) {
                QImage image(i % 3 == 0 ? QSize(1600, 1200) : i % 3 == 1 ? QSize(600, 900) : QSize(80, 80), QImage::Format_RGB32);
                image.fill(QColor::fromHsv((i * 47) % 360, 180, 230));
                image.save(path, i % 2 ? "JPEG" : "PNG");
            }
            paths.push_back(path);
            extensions[path] = QStringLiteral(".jpg");
        }
        auto* view = page<PhotoMqqWidget>();
        view->setFixedSize(900, 530);
        view->relayout();
        view->setSource(&paths, &extensions);
        view->updatePhotoLayout();
        view->pageCells[1]->checkBox->click();
        view->pageCells[9]->checkBox->click();
        QCOMPARE(view->pageLabel->text(), QStringLiteral("1/2"));
        const QImage shot = showAlone(view, "gallery-qq");
        QVERIFY(!shot.isNull());
        QVERIFY(hasColour(shot, QRect(30, 10, 120, 130), QColor::fromHsv(0, 180, 230)));  // photo 0's colour

        auto* other = page<PhotoOtherWidget>();
        other->setFixedSize(900, 530);
        other->relayout();
        other->setSource(&paths, &extensions);
        other->updatePhotoLayout();
        other->lastPageButton->click();
        QCOMPARE(other->pageLabel->text(), QStringLiteral("2/2"));
        QVERIFY(!showAlone(other, "gallery-other-last-page").isNull());
    }

    void contactsView() {
        host->contacts = {
            contactRow("张", "伟", "", {"13800138000"}, "wei@example.com", 1),
            contactRow("李", "娜", "娜娜", {"13900139000", "01062345678"}, "", 1),
            contactRow("", "", "王五", {}, "", 3),
            contactRow("赵", "六", "", {"13700137000"}, "zhao@example.com", 9),
        };
        auto* view = page<ContactWidget>();
        view->insertAddressDetails();
        QVERIFY(showOnly(view, "contacts-view"));
        QTest::mouseClick(view->table->cellWidget(3, 0), Qt::LeftButton);
        QCOMPARE(view->nameLabel->text(), QStringLiteral("赵六"));
        const QImage shot = shoot("contacts-view");
        QVERIFY(hasColour(shot, QRect(54, 108, 200, 36), QColor(220, 0, 0)));  // 赵六 in red
        QVERIFY(!hasColour(shot, QRect(54, 0, 200, 72), QColor(220, 0, 0)));   // live ones not
        QCOMPARE(host->recorder.notices.size(), size_t(1));
    }

    void qqViewAndChooser() {
        const std::string path = dir.file("QQ.db");
        {
            testkit::QqDbFixture qq(path);
            qq.addC2cMessage(10001, testkit::QqC2cMessage::text(10001, 1500000000.0, "周末一起去爬山吗？", 1));
            qq.addC2cMessage(10001, testkit::QqC2cMessage::text(10001, 1500000300.0, "好啊，几点出发？", 0));
            qq.addC2cMessage(10001, testkit::QqC2cMessage::text(10001, 1500000600.0, "早上七点，地铁站见 <3", 1));
            qq.close();
        }
        const QString key = host->addQqAccount(QString::number(kOwner), path);
        host->mqqAccounts[FakeViewHost::qqKey(QStringLiteral("20002000"))] = SqliteConnection();
        const char* names[] = {"小明", "老王", "阿强", "小红", "大刘"};
        for (int i = 0; i < 5; ++i) {
            MqqfriendDetail f;
            f.uin = 10001 + 2 * i;
            f.nick = names[i];
            f.remark = i == 0 ? "明哥" : "";
            f.count = i == 3 ? 0 : 3 + i;
            f.lastTime = "2017-07-14 02:50:00";
            host->mqqFriends[key][f.uin] = f;
        }
        MqqgroupDetail g;
        g.groupcode = 20002;
        g.GroupName = "家人群";
        g.count = 12;
        g.lastTime = "2020-09-13 12:26:40";
        host->mqqTroops[key][g.groupcode] = g;

        auto* view = page<MqqWidget>();
        view->startInsertFriendOrGroup(key);
        QSignalSpy loaded(view->chatView, &QWebView::loadFinished);
        view->insertFriendOrGroupImpl();
        QVERIFY(loaded.wait(10000));
        QImage shot = showAlone(view, "qq-view");
        QVERIFY(!shot.isNull());
        QCOMPARE(shot.pixelColor(380, 300), QColor(220, 220, 220));
        QVERIFY(hasColour(shot, QRect(0, 200, 380, 36), QColor(222, 236, 248))); // the opened friend

        auto* chooser = page<MqqSelect>();
        chooser->promptLabel->setText(QStringLiteral("已检测到手机登录过的QQ号，请选择需要查看的QQ号："));
        chooser->insertAccounts();
        shot = showAlone(chooser, "qq-chooser");
        QVERIFY(!shot.isNull());
        QCOMPARE(shot.pixelColor(450, 10), QColor(Qt::white));
    }

    void wchatViewAndChooser() {
        const char* names[] = {"张伟", "李娜", "家人群", "王芳", "公众号助手", "刘洋"};
        const char* users[] = {"wxid_zw", "wxid_ln", "123@chatroom", "wxid_wf", "gh_help", "wxid_ly"};
        for (int i = 0; i < 6; ++i) {
            WchatFriendRow f;
            f.rcFriendId = i + 1;
            f.usrName = users[i];
            f.nickName = names[i];
            f.fullPY = users[i];
            f.chatNum = 3 + i;
            f.rcChatNum = i % 2;
            f.lastChatTimeText = "2023-05-0" + std::to_string(i + 1) + " 21:14:09";
            f.sex = 1;
            f.province = "广东";
            f.city = "深圳";
            f.sign = "每天进步一点点";
            f.conRemark = i == 0 ? "老同学" : "";
            host->wchatFriends.push_back(f);
            host->wchatFriendsById[f.rcFriendId] = f;
        }
        const auto chat = [](int des, int way, int64_t time, const char* text) {
            WchatChatRow row;
            row.des = des;
            row.obtainWay = static_cast<uint8_t>(way);
            row.createTime = time;
            row.type = 1;
            row.message = text;
            return row;
        };
        host->wchatChats[1] = {chat(1, 1, 1683400000, "周末有空吗？一起吃饭。"),
                               chat(0, 1, 1683400060, "好啊，周六中午怎么样？"),
                               chat(1, 2, 1683400120, "那就周六，老地方见（已删除的消息）"),
                               chat(0, 2, 1683400180, "<b>不见不散</b> & 带上合同")};
        WchatLostChatRow lost;
        lost.created = "2021-03-04 05:06:07";
        host->lostChatGroups[17] = {lost};
        auto* view = page<TcmsgWidget>();
        view->setFixedSize(900, 530);
        view->relayout();
        view->showAccount(QString(), QStringLiteral("我的微信"), QString());
        view->relayout();
        QSignalSpy loaded(view->chatView, &QWebView::loadFinished);
        FriendsFill fill;
        QTimer timer;
        view->fillFirst(fill, timer);
        view->fillTick(fill, timer);
        QVERIFY(loaded.wait(10000));
        QImage shot = showAlone(view, "wchat-view");
        QVERIFY(!shot.isNull());
        QCOMPARE(shot.pixelColor(380, 300), QColor(220, 220, 220)); // the divider
        QVERIFY(hasColour(shot, QRect(381, 64, 519, 466), QColor(220, 0, 0))); // recovered messages

        WchatAccountInfo a;
        a.userName = QStringLiteral("wxid_owner");
        a.nickName = QStringLiteral("我的微信");
        a.mobilePhone = QStringLiteral("13800138000");
        WchatAccountInfo b = a;
        b.userName = QStringLiteral("wxid_second");
        b.nickName = QStringLiteral("小号");
        host->wchatAccounts = {{QStringLiteral("Documents/a/mmsetting.archive"), a},
                               {QStringLiteral("Documents/b/mmsetting.archive"), b}};
        auto* chooser = page<WchatSelect>();
        chooser->insertAccounts();
        chooser->updateState(QStringLiteral("Documents/a/mmsetting.archive"), 5);
        chooser->updateState(QStringLiteral("Documents/b/mmsetting.archive"), 2);
        shot = showAlone(chooser, "wchat-chooser");
        QVERIFY(!shot.isNull());
    }

    // The views in the main window after a scan (the stand-in for the scan stages fills it).
    void viewsInTheWindowAfterAScan() {
        MainWindow window;
        window.move(0, 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        {
            GuiTest::FakeScan scan(window, dir.file("scan"));
            GuiTest::FakeScanPlan plan;
            plan.contacts = 8;
            plan.conversations = 6;
            plan.messagesPerConversation = 3;
            plan.qqAccounts = 1;
            plan.voiceReports = 0;
            scan.startBackupScan(plan, "张三的 iPhone");
            QTRY_VERIFY_WITH_TIMEOUT(window.screen == MainWindow::Screen::Results, 20000);
            QTRY_VERIFY_WITH_TIMEOUT(!window.scanRunning, 20000);
            QCOMPARE(scan.viewNotices().notices.size(), size_t(1)); // the contacts' colour tip
        }
        const QRect frame = window.frameGeometry();

        QSignalSpy smsLoaded(window.textmsgWidget->webView, &QWebView::loadFinished);
        emit window.displayWidget->label_sms->clicked();
        QVERIFY(window.textmsgWidget->isVisible());
        QTest::mouseClick(window.textmsgWidget->table->cellWidget(1, 0), Qt::LeftButton);
        QVERIFY(smsLoaded.wait(10000));
        QTest::qWait(200);
        QVERIFY(xvfb.grab().copy(frame).save(GuiTest::outputPath(QStringLiteral("window-sms.png"))));

        emit window.displayWidget->label_mqq->clicked();
        QVERIFY(window.mqqWidget->isVisible());
        window.mqqWidget->insertFriendOrGroupImpl();
        window.mqqWidget->hideNoChatBox->click(); // the scan's friend has no messages
        QCOMPARE(window.mqqWidget->allFriendTable->rowCount(), 1);
        QTest::qWait(200);
        QVERIFY(xvfb.grab().copy(frame).save(GuiTest::outputPath(QStringLiteral("window-qq.png"))));
        QVERIFY(window.releaseScanResults());
    }
};

int main(int argc, char** argv) {
    xtest::XvfbSession xvfb;
    if (!xvfb.available()) {
        std::puts("Xvfb is not installed or did not start: the views' X screenshots are skipped");
        return 0;
    }
    qputenv("DISPLAY", QByteArray::fromStdString(xvfb.display()));
    qputenv("QT_QPA_PLATFORM", "xcb");
    // The widgets draw without OpenGL. Qt's probe for it would load Mesa's software driver and
    // unload it again, and an allocation the driver keeps is then reported as lost from a
    // library LeakSanitizer can no longer name (so no suppression can match it).
    qputenv("QT_XCB_GL_INTEGRATION", "none");
    GuiTest::enterPrivateRunFolder();
    const auto app = GuiTest::makeApplication(argc, argv);
    ViewsUnderXvfb test(xvfb);
    return QTest::qExec(&test, argc, argv);
}

#include "ViewsUnderXvfb.moc"
