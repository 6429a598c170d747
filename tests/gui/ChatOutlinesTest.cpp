// The chat pages as the SMS, WeChat and QQ views show them, at every resolution: a scaled view is
// the 96-dpi view scaled, so every bubble keeps its thin border on all four sides, a deleted
// message its red outline as well as its red text, and the SMS page its dividing line. The pages
// are the writers' own with the installed style sheets, shown in the views' own web views and
// read back from the views' pictures in the screen's device pixels.
// gui-test-dpi: 120 144 168 192
#include "FakeViewHost.h"
#include "GuiTestSupport.h"

#include "MqqWidget.h"
#include "SubWebView.h"
#include "TcmsgWidget.h"
#include "TextmsgWidget.h"
#include "pages/MqqPageWriter.h"
#include "pages/PageFiles.h"
#include "pages/SmsPageWriter.h"
#include "pages/WchatPageWriter.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QWebElement>
#include <QWebFrame>

#include <cmath>
#include <memory>
#include <vector>

namespace {

const QColor kPage(0xf2, 0xf2, 0xf2);
const QColor kDeleted(0xdc, 0x00, 0x00);
const QColor kWhiteBorder(0xe0, 0xe0, 0xe0);
const QColor kGreenBorder(0x9f, 0xd1, 0x6c);

enum Side { Left = 1, Right = 2, Top = 4, Bottom = 8, AllSides = 15 };

// An outline the page draws: the first element that `selector` finds, the sides it has, and
// its colour.
struct Outline {
    const char* what;
    const char* selector;
    int sides;
    QColor colour;
};

int distance(QRgb pixel, const QColor& colour) {
    return std::abs(qRed(pixel) - colour.red()) + std::abs(qGreen(pixel) - colour.green()) +
           std::abs(qBlue(pixel) - colour.blue());
}

std::vector<SmsMessageRow> smsRows() {
    const auto row = [](bool fromMe, uint8_t obtainWay, const char* content) {
        SmsMessageRow message;
        message.handleId = 12;
        message.id = "+8613800000000";
        message.obtainWay = obtainWay;
        message.isFromMe = fromMe;
        message.content = content;
        message.date = "2016-05-01 08:00:00";
        return message;
    };
    return {row(false, 1, "晚上一起吃饭吗？"), row(false, 2, "删掉的短信：密码是1234"), row(true, 1, "好的，七点见")};
}

std::vector<WchatChatRow> wchatRows() {
    const auto row = [](int32_t des, uint8_t obtainWay, const char* message) {
        WchatChatRow chat;
        chat.obtainWay = obtainWay;
        chat.createTime = 1600000000;
        chat.type = 1;
        chat.des = des;
        chat.message = message;
        return chat;
    };
    return {row(1, 1, "Hey, long time no see"), row(1, 2, "删掉的消息：密码是1234"), row(0, 2, "我撤回的消息"),
            row(0, 1, "Hi Bob")};
}

std::vector<MqqChatMessage> qqMessages() {
    const auto message = [](int flag, const char* content) {
        MqqChatMessage m;
        m.time = 1500000000;
        m.flag = flag;
        m.nick = "明哥";
        m.content = content;
        return m;
    };
    return {message(1, "周末一起吃饭吗？"), message(0, "好的")};
}

} // namespace

class ChatOutlinesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeViewHost> host;
    TextmsgWidget* sms = nullptr;
    TcmsgWidget* wchat = nullptr;
    MqqWidget* qq = nullptr;

    // Shows `page` in the view's web view as the views show their pages: a file of the working
    // directory's "temp" folder, beside the installed style sheets.
    static bool show(QWebView* view, const QByteArray& page) {
        const QString path = QDir::currentPath() + QStringLiteral("/temp/outlines.html");
        if (!PageFiles::replacePage(path, page)) return false;
        QSignalSpy loaded(view, &QWebView::loadFinished);
        view->load(QUrl::fromLocalFile(path));
        return loaded.wait(10000);
    }

    // Whether every side of the outline is drawn: across its edge, the view's picture has a
    // device pixel clearly nearer the outline's colour than the page's grey and than the same
    // pixel of the page with the outline made transparent (which keeps the layout and shows what
    // lies beneath). A border the engine paints as none leaves at most the page's grey there.
    // The sides are crossed a quarter from their lower or right end, away from a bubble's arrow.
    static bool outlined(QWebView* view, const Outline& outline) {
        const QWebFrame* frame = view->page()->mainFrame();
        QWebElement element = frame->findFirstElement(QString::fromLatin1(outline.selector));
        if (element.isNull()) {
            qWarning("%s: no element %s", outline.what, outline.selector);
            return false;
        }
        const QRect box = element.geometry().translated(-frame->scrollPosition());
        const QImage with = picture(view);
        element.setStyleProperty(QStringLiteral("border-color"), QStringLiteral("transparent"));
        const QImage without = picture(view);
        const double ratio = with.devicePixelRatio();
        const auto device = [ratio](double css) { return static_cast<int>(std::floor(css * ratio)); };
        const auto drawn = [&](int x, int y) {
            if (!with.rect().contains(x, y)) return false;
            const int drawnColour = distance(with.pixel(x, y), outline.colour);
            return drawnColour + 12 < distance(without.pixel(x, y), outline.colour) &&
                   drawnColour + 12 < distance(kPage.rgb(), outline.colour);
        };
        const double alongX = box.left() + box.width() * 0.75;
        const double alongY = box.top() + box.height() * 0.75;
        struct Crossing {
            Side side;
            double edge;  // in CSS pixels
            bool vertical;
        };
        const Crossing crossings[] = {{Left, double(box.left()), true},
                                      {Right, double(box.left() + box.width()), true},
                                      {Top, double(box.top()), false},
                                      {Bottom, double(box.top() + box.height()), false}};
        bool all = true;
        for (const Crossing& c : crossings) {
            if (!(outline.sides & c.side)) continue;
            bool found = false;
            for (int d = device(c.edge - 1.5); d <= device(c.edge + 1.5) && !found; ++d)
                found = c.vertical ? drawn(d, device(alongY)) : drawn(device(alongX), d);
            if (!found) {
                qWarning("%s: no outline on side %d of %s (%d, %d) %d x %d at %.2f device pixels a pixel", outline.what,
                         c.side, outline.selector, box.left(), box.top(), box.width(), box.height(), ratio);
                all = false;
            }
        }
        return all;
    }

    // The view's picture in device pixels (its ratio the screen's).
    static QImage picture(QWebView* view) { return view->grab().toImage(); }

private slots:
    void init() {
        host = std::make_unique<FakeViewHost>();
        sms = new TextmsgWidget(host.get());
        sms->initUi();
        sms->relayout();
        sms->initConnections();
        wchat = new TcmsgWidget(host.get());
        wchat->initUi();
        wchat->relayout();
        wchat->initConnections();
        wchat->move(0, sms->height());
        qq = new MqqWidget(host.get());
        qq->initUi();
        qq->relayout();
        qq->initConnections();
        qq->move(0, sms->height() + wchat->height());
        host->resize(wchat->width(), sms->height() + wchat->height() + qq->height());
        host->show();
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
    }
    void cleanup() { host.reset(); }

    void pagesLaidOutForAWholeRatio() {
        // The engine rounds widths to the page's device pixels: at a fractional ratio its
        // rounding loses a one-pixel border. The page's ratio is the screen's rounded up.
        for (QWebView* view : {sms->webView, static_cast<QWebView*>(wchat->chatView), static_cast<QWebView*>(qq->chatView)}) {
            const qreal screen = view->devicePixelRatioF();
            const qreal page = view->page()->devicePixelRatio();
            QCOMPARE(page, std::max<qreal>(1, std::ceil(screen - 1e-3)));
        }
    }

    void everyOutlineDrawn_data() {
        QTest::addColumn<int>("view");
        QTest::addColumn<int>("outline");
        const auto add = [](const char* name, int view, int count) {
            for (int i = 0; i < count; ++i)
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(QLatin1String(name)).arg(i))) << view << i;
        };
        add("SMS", 0, 4);
        add("WeChat", 1, 4);
        add("QQ", 2, 2);
    }
    void everyOutlineDrawn() {
        QFETCH(int, view);
        QFETCH(int, outline);
        static const Outline outlines[3][4] = {
            {{"SMS, received", "ul.msg-sender p.cxt:not(.delete)", AllSides, kWhiteBorder},
             {"SMS, deleted", "ul.msg-sender p.cxt.delete", AllSides, kDeleted},
             {"SMS, sent", "ul.msg-mine p.cxt", AllSides, kGreenBorder},
             {"SMS, dividing line", ".devider", Top, QColor(0xd4, 0xd4, 0xd4)}},
            {{"WeChat, received", ".chat.leftside:not(.delete-left) .chat-box", AllSides, kWhiteBorder},
             {"WeChat, received and deleted", ".chat.delete-left .chat-box", AllSides, kDeleted},
             {"WeChat, sent and deleted", ".chat.rightside.delete .chat-box", AllSides, kDeleted},
             {"WeChat, sent", ".chat.rightside:not(.delete) .chat-box", AllSides, kGreenBorder}},
            {{"QQ, received", ".chat.leftside .chat-box", AllSides, kWhiteBorder},
             {"QQ, sent", ".chat.rightside .chat-box", AllSides, kGreenBorder}},
        };
        QWebView* web = nullptr;
        switch (view) {
        case 0:
            web = sms->webView;
            QVERIFY(show(web, SmsPageWriter::renderInAppPart(smsRows(), 0)));
            break;
        case 1:
            web = wchat->chatView;
            QVERIFY(show(web, WchatPageWriter::renderFriendPage(WchatFriendRow(), wchatRows(), WchatPageContext(),
                                                                WchatPageTarget::InApp)));
            break;
        default:
            web = qq->chatView;
            QVERIFY(show(web, MqqPageWriter::renderC2CPage(qqMessages(), MqqPageTarget::InApp)));
            break;
        }
        if (outline == 0) QVERIFY(picture(web).save(GuiTest::outputPath(QStringLiteral("outlines-%1.png").arg(view))));
        QVERIFY(outlined(web, outlines[view][outline]));
    }
};

TESVOLO_GUI_TEST_MAIN(ChatOutlinesTest)
#include "ChatOutlinesTest.moc"
