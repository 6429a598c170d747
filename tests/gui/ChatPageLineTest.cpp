// The page line of a long chat as a person reads it in the WeChat and the QQ view: the same text
// in both, on one line in the chat view of the narrowest window at every resolution, without a
// sideways scroll, at the newest, the oldest and a middle page, with the largest numbers a chat
// is likely to reach. The pages are the views' own (their writers, the installed style sheets).
// gui-test-dpi: 120 144 192
#include "FakeViewHost.h"
#include "GuiTestSupport.h"

#include "MqqWidget.h"
#include "SubWebView.h"
#include "TcmsgWidget.h"
#include "pages/MqqPageWriter.h"
#include "pages/PageFiles.h"
#include "pages/WchatPageWriter.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QWebElement>
#include <QWebFrame>

#include <memory>
#include <vector>

namespace {

struct Place {
    std::size_t fromOldest, pages, total;
};

// A page's worth of messages, enough to scroll: the view's width then loses its scroll bar's.
std::vector<WchatChatRow> wchatChats() {
    std::vector<WchatChatRow> chats;
    for (int i = 0; i < 30; ++i) {
        WchatChatRow row;
        row.obtainWay = 1;
        row.createTime = 1600000000 + i * 60;
        row.type = 1;
        row.des = i % 2;
        row.message = "第" + std::to_string(i) + "条：周末一起去爬山吗？";
        chats.push_back(row);
    }
    return chats;
}

std::vector<MqqChatMessage> qqMessages() {
    std::vector<MqqChatMessage> messages;
    for (int i = 0; i < 30; ++i) {
        MqqChatMessage m;
        m.time = 1600000000 + i * 60;
        m.flag = i % 2;
        m.nick = "小明";
        m.content = "第" + std::to_string(i) + "条：周末一起去爬山吗？";
        messages.push_back(m);
    }
    return messages;
}

} // namespace

class ChatPageLineTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeViewHost> host;
    TcmsgWidget* wchat = nullptr;
    MqqWidget* qq = nullptr;

    // Shows `page` in the web view as the view shows its chats: a file of the working
    // directory's "temp" folder, beside the installed style sheets.
    static bool show(SubWebView* view, const QByteArray& page) {
        const QString path = QDir::currentPath() + QStringLiteral("/temp/pageline.html");
        if (!PageFiles::replacePage(path, page)) return false;
        QSignalSpy loaded(view, &QWebView::loadFinished);
        view->load(QUrl::fromLocalFile(path));
        return loaded.wait(10000);
    }

    // The text of the page's lines; fails unless each stands on one line within the view.
    static QStringList checkedLines(SubWebView* view, const char* which) {
        QWebFrame* frame = view->page()->mainFrame();
        QStringList texts;
        const QWebElementCollection pagers = frame->findAllElements(QStringLiteral("div.pager"));
        for (const QWebElement& pager : pagers) {
            const QWebElementCollection items = pager.findAll(QStringLiteral("a, span"));
            const QRect place = pager.findFirst(QStringLiteral("span")).geometry();
            for (const QWebElement& item : items) {
                const QRect box = item.geometry();
                // Every item on the line of the place, none broken over two lines.
                if (box.top() != place.top() || box.height() != place.height() ||
                    box.right() > pager.geometry().right() || box.left() < pager.geometry().left()) {
                    qWarning("%s: \"%s\" at (%d, %d) %d x %d, the place at (%d, %d) %d x %d", which,
                             qPrintable(item.toPlainText()), box.left(), box.top(), box.width(), box.height(),
                             place.left(), place.top(), place.width(), place.height());
                    return {};
                }
            }
            // The line's own box holds one line.
            if (pager.geometry().height() >= place.height() * 3 / 2) return {};
            texts << pager.toPlainText();
        }
        // Nothing reaches out sideways.
        if (frame->scrollBarMaximum(Qt::Horizontal) != 0) return {};
        return texts;
    }

private slots:
    void init() {
        host = std::make_unique<FakeViewHost>();
        wchat = new TcmsgWidget(host.get());
        wchat->initUi();
        wchat->relayout();
        wchat->initConnections();
        qq = new MqqWidget(host.get());
        qq->initUi();
        qq->relayout();
        qq->initConnections();
        qq->move(0, wchat->height());
        host->resize(wchat->width(), wchat->height() + qq->height());
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        // The chat views of the 96-dpi window: the narrowest a page line meets.
        QCOMPARE(wchat->chatView->width(), 519);
        QCOMPARE(qq->chatView->width(), 519);
    }
    void cleanup() { host.reset(); }

    void oneLineAlikeInBothViews_data() {
        QTest::addColumn<int>("fromOldest");
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("total");
        QTest::addColumn<QString>("place");
        QTest::newRow("newest") << 23 << 24 << 11902 << QStringLiteral("第 24 / 24 页，共 11902 条消息");
        QTest::newRow("oldest") << 0 << 24 << 11902 << QStringLiteral("第 1 / 24 页，共 11902 条消息");
        QTest::newRow("middle") << 20 << 41 << 20002 << QStringLiteral("第 21 / 41 页，共 20002 条消息");
        QTest::newRow("newest of six") << 5 << 6 << 2962 << QStringLiteral("第 6 / 6 页，共 2962 条消息");
        QTest::newRow("a million messages") << 1000 << 2000 << 1000000
                                            << QStringLiteral("第 1001 / 2000 页，共 1000000 条消息");
        QTest::newRow("ten million") << 19998 << 20000 << 9999999
                                     << QStringLiteral("第 19999 / 20000 页，共 9999999 条消息");
    }
    void oneLineAlikeInBothViews() {
        QFETCH(int, fromOldest);
        QFETCH(int, pages);
        QFETCH(int, total);
        QFETCH(QString, place);
        WchatPagePlace wchatPlace;
        wchatPlace.index = static_cast<std::size_t>(fromOldest);
        wchatPlace.pages = static_cast<std::size_t>(pages);
        wchatPlace.total = total;
        WchatPageContext context;
        QVERIFY(show(wchat->chatView, WchatPageWriter::renderFriendPage(WchatFriendRow(), wchatChats(), context,
                                                                        WchatPageTarget::InApp, nullptr, &wchatPlace)));
        const QStringList wchatLines = checkedLines(wchat->chatView, "WeChat");
        MqqChatPage qqPage;
        qqPage.messages = qqMessages();
        qqPage.pages = static_cast<std::size_t>(pages);
        qqPage.page = static_cast<std::size_t>(pages - 1 - fromOldest);
        qqPage.total = static_cast<std::size_t>(total);
        QVERIFY(show(qq->chatView, MqqPageWriter::renderC2CPage(qqPage)));
        const QStringList qqLines = checkedLines(qq->chatView, "QQ");

        QCOMPARE(wchatLines.size(), 2);  // above and below the messages, each on one line
        QCOMPARE(qqLines, wchatLines);
        for (const QString& line : wchatLines) QVERIFY2(line.contains(place), qPrintable(line));
        QCOMPARE(wchatLines.front().contains(QStringLiteral("更早")), fromOldest > 0);
        QCOMPARE(wchatLines.front().contains(QStringLiteral("较新")), fromOldest + 1 < pages);
    }
};

TESVOLO_GUI_TEST_MAIN(ChatPageLineTest)
#include "ChatPageLineTest.moc"
