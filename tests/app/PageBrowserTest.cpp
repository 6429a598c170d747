// The pages as a browser sees them: exported pages made from hostile records are opened in
// headless Chromium, and the DOM it builds must hold the hostile text as text, with exactly
// the elements and attributes of the same page made from benign records. A few ordinary
// pages are also saved as screenshots (screenshots/*.png beside the test) for a person to
// look at. Skipped when Chromium is not installed.

#include "pages/ContactsPageWriter.h"
#include "HeadlessChromium.h"
#include "pages/MqqPageWriter.h"
#include "PageFixtures.h"
#include "pages/SmsPageWriter.h"
#include "TestKit.h"
#include "pages/WchatPageWriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace pagefixtures;

// One tag of a serialized DOM: "/" for an end tag, the name, and its attributes in order.
struct Tag {
    bool closing = false;
    std::string name;
    std::vector<std::pair<std::string, std::string>> attributes;
};

// Reads the tags of Chromium's serialization: text has "<" as "&lt;", attribute values are in
// double quotes with their own quotes as "&quot;", so every "<" starts a tag.
std::vector<Tag> tagsOf(const std::string& html) {
    std::vector<Tag> tags;
    size_t i = 0;
    const size_t n = html.size();
    const auto isNameChar = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == ':';
    };
    while ((i = html.find('<', i)) != std::string::npos) {
        ++i;
        if (i < n && html[i] == '!') {  // doctype or comment
            const size_t end = html.compare(i, 3, "!--") == 0 ? html.find("-->", i) : html.find('>', i);
            i = end == std::string::npos ? n : end + 1;
            continue;
        }
        Tag tag;
        if (i < n && html[i] == '/') {
            tag.closing = true;
            ++i;
        }
        while (i < n && isNameChar(html[i])) tag.name += html[i++];
        while (i < n && html[i] != '>') {
            if (html[i] == ' ' || html[i] == '/') {
                ++i;
                continue;
            }
            std::string name;
            while (i < n && html[i] != '=' && html[i] != ' ' && html[i] != '>') name += html[i++];
            std::string value;
            if (i < n && html[i] == '=') {
                i += 2;  // ="
                const size_t close = html.find('"', i);
                value = html.substr(i, close - i);
                i = close == std::string::npos ? n : close + 1;
            }
            tag.attributes.emplace_back(name, value);
        }
        tags.push_back(tag);
        if (tag.name == "script" && !tag.closing) {  // script text is raw
            const size_t end = html.find("</script>", i);
            i = end == std::string::npos ? n : end;
        }
    }
    return tags;
}

std::string shape(const Tag& tag) {
    std::string text = (tag.closing ? "/" : "") + tag.name + "[";
    for (const auto& attribute : tag.attributes) text += attribute.first + " ";
    return text + "]";
}

// What Chromium writes for a text node.
std::string asSerializedText(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

class PageBrowserTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        if (!QCoreApplication::instance()) {
            static int argc = 1;
            static char name[] = "PageBrowserTest";
            static char* argv[] = {name, nullptr};
            application = new QCoreApplication(argc, argv);
        }
    }
    static void TearDownTestSuite() {
        delete application;
        application = nullptr;
    }

    void SetUp() override {
        chromium = HeadlessChromium::program();
        if (chromium.isEmpty()) GTEST_SKIP() << "chromium is not installed (scripts/setup installs it)";
        run = QString::fromStdString(temp.path());
        QString error;
        ASSERT_TRUE(stagePageResources(run, &error)) << error.toStdString();
        folder = run + QStringLiteral("/export");
        ASSERT_TRUE(PageFiles::installPageResources(run + QStringLiteral("/temp"), folder));
    }

    // The DOM Chromium builds from a page, or empty text with the reason in `why`.
    struct Dom {
        std::string text;
        std::string why;
    };

    // Dumps the DOM of each page, one run after another (each run's time limit counts its own
    // work, not that of a run beside it), each into a file.
    std::vector<Dom> dumpDom(const QStringList& pages) {
        std::vector<Dom> doms;
        for (const QString& page : pages) {
            const QString output = page + QStringLiteral(".dom");
            HeadlessChromium browser(chromium, {QStringLiteral("--dump-dom"), QUrl::fromLocalFile(page).toString()}, output);
            Dom dom;
            if (browser.finish()) {
                QFile file(output);
                if (file.open(QIODevice::ReadOnly)) dom.text = file.readAll().toStdString();
                // Chromium ends with code 0 when the page itself failed to load, and writes nothing.
                if (dom.text.empty()) dom.why = "chromium wrote no DOM; its last words: " + browser.lastWords();
            } else {
                dom.why = browser.why();
            }
            doms.push_back(dom);
        }
        return doms;
    }

    // Saves a screenshot of `page` as `png`; empty text, or what went wrong.
    std::string screenshot(const QString& page, const QString& png) {
        HeadlessChromium shot(chromium,
                              {QStringLiteral("--hide-scrollbars"), QStringLiteral("--window-size=900,1100"),
                               QStringLiteral("--screenshot=") + png, QUrl::fromLocalFile(page).toString()},
                              run + QStringLiteral("/screenshot.out"));
        return shot.finish() ? std::string() : shot.why();
    }

    QString write(const QString& name, const QByteArray& bytes) {
        const QString path = folder + QLatin1Char('/') + name;
        EXPECT_TRUE(PageFiles::replacePage(path, bytes));
        return path;
    }

    // The hostile page parses into the benign page's elements and attributes, holds the hostile
    // texts of `tags` as text, links nothing but http(s), anchors and the page's own files, and
    // ran none of the hostile script.
    void expectInert(const QByteArray& hostilePage, const QByteArray& benignPage, const std::vector<std::string>& tags) {
        const std::vector<Dom> pages = dumpDom({write(QStringLiteral("hostile.html"), hostilePage),
                                                write(QStringLiteral("benign.html"), benignPage)});
        ASSERT_FALSE(pages[0].text.empty()) << "chromium gave no DOM for the hostile page: " << pages[0].why;
        ASSERT_FALSE(pages[1].text.empty()) << "chromium gave no DOM for the benign page: " << pages[1].why;
        const std::string& hostileDom = pages[0].text;
        const std::vector<Tag> hostileTags = tagsOf(hostileDom);
        const std::vector<Tag> benignTags = tagsOf(pages[1].text);
        ASSERT_EQ(hostileTags.size(), benignTags.size());
        for (size_t i = 0; i < hostileTags.size(); ++i) ASSERT_EQ(shape(hostileTags[i]), shape(benignTags[i])) << "tag " << i;
        for (const Tag& tag : hostileTags) {
            for (const auto& attribute : tag.attributes) {
                EXPECT_NE(attribute.first, "data-pwn");
                if (attribute.first == "href" || attribute.first == "src") {
                    const std::string value = lower(attribute.second);
                    EXPECT_EQ(value.find("script:"), std::string::npos) << attribute.second;
                    EXPECT_NE(value.rfind("data:", 0), 0u) << attribute.second;
                }
                if (attribute.first.rfind("on", 0) == 0) {
                    EXPECT_EQ(attribute.first, "onclick");
                    EXPECT_EQ(attribute.second.rfind("playOrPaused('", 0), 0u) << attribute.second;
                }
            }
        }
        for (const std::string& tag : tags)
            EXPECT_NE(hostileDom.find(asSerializedText(hostile(tag))), std::string::npos) << "hostile text missing: " << tag;
        EXPECT_EQ(hostileDom.find("<title>pwn"), std::string::npos) << "a hostile script ran";
    }

    static QCoreApplication* application;
    testkit::TempDir temp;
    QString chromium;
    QString run;
    QString folder;
};

QCoreApplication* PageBrowserTest::application = nullptr;

WchatPageContext wchatContext(const std::map<int, WchatFriendRow>& friends, bool isHostile) {
    WchatPageContext context;
    // A recovered user name never names a file outside the head folder, hostile or not.
    context.headDir = QStringLiteral("/nonexistent/head");
    context.ownUserName = QString::fromStdString(isHostile ? "../" + link(true) : std::string("wxid_own"));
    context.friendsById = &friends;
    return context;
}

TEST_F(PageBrowserTest, HostileWchatFriendPageIsInert) {
    const std::map<int, WchatFriendRow> hostileFriends = wchatMembers(true);
    const std::map<int, WchatFriendRow> benignFriends = wchatMembers(false);
    const QByteArray hostilePage = WchatPageWriter::renderFriendPage(wchatFriend(true), wchatChats(true),
                                                                     wchatContext(hostileFriends, true), WchatPageTarget::Export);
    const QByteArray benignPage = WchatPageWriter::renderFriendPage(wchatFriend(false), wchatChats(false),
                                                                    wchatContext(benignFriends, false), WchatPageTarget::Export);
    expectInert(hostilePage, benignPage, {"sent", "received", "other direction", "nick", "member says", "member-remark",
                                          "card-nick", "card-user", "title", "other", "duration"});
}

TEST_F(PageBrowserTest, HostileWchatUnknownFriendPageIsInert) {
    const std::map<int, WchatFriendRow> hostileFriends = wchatMembers(true);
    const std::map<int, WchatFriendRow> benignFriends = wchatMembers(false);
    expectInert(WchatPageWriter::renderUnknownFriendPage(wchatLostChats(true), wchatContext(hostileFriends, true), WchatPageTarget::InApp),
                WchatPageWriter::renderUnknownFriendPage(wchatLostChats(false), wchatContext(benignFriends, false), WchatPageTarget::InApp),
                {"sent", "from", "member-remark", "card-user", "title"});
}

TEST_F(PageBrowserTest, HostileSmsPageIsInert) {
    expectInert(SmsPageWriter::renderPage(smsMessages(true), SmsPageTarget::Export),
                SmsPageWriter::renderPage(smsMessages(false), SmsPageTarget::Export), {"mine recovered", "theirs"});
}

TEST_F(PageBrowserTest, HostileQqPagesAreInert) {
    expectInert(MqqPageWriter::renderC2CPage(mqqMessages(true), MqqPageTarget::InApp), MqqPageWriter::renderC2CPage(mqqMessages(false), MqqPageTarget::InApp),
                {"qq-content", "qq-remark", "qq-nick"});
}

TEST_F(PageBrowserTest, HostileContactsPageIsInert) {
    expectInert(ContactsPageWriter::renderPage(contacts(true)), ContactsPageWriter::renderPage(contacts(false)),
                {"last", "first", "display", "email"});
}

// Counts pixels of the recovered records' red.
int redPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.red() > 180 && c.green() < 60 && c.blue() < 60) ++count;
        }
    return count;
}

void expectViewable(const QString& png) {
    QImage image(png);
    ASSERT_FALSE(image.isNull()) << png.toStdString();
    EXPECT_EQ(image.width(), 900);
    EXPECT_GT(redPixels(image), 50) << "recovered records are not red in " << png.toStdString();
}

QString screenshotPath(const char* name) {
    QDir().mkpath(QStringLiteral("screenshots"));
    return QDir::current().absoluteFilePath(QStringLiteral("screenshots/") + QLatin1String(name));
}

TEST_F(PageBrowserTest, ScreenshotOfAWchatPage) {
    WchatFriendRow friendRow;
    friendRow.usrName = "wxid_li";
    friendRow.nickName = "李雷";
    std::map<int, WchatFriendRow> friends = {{7, friendRow}};
    std::vector<WchatChatRow> chats = {
        wchatChat(1, 1, 1, "周末一起去爬山吗？\n早上八点出发。"),
        wchatChat(1, 0, 1, "好啊，我带水和面包。"),
        wchatChat(1, 1, 2, "这条消息已被删除，是恢复出来的。"),
        wchatChat(34, 0, 1, "<msg><voicemsg voicelength=\"4200\"/></msg>"),
        wchatChat(49, 1, 1, "<msg><appmsg><des>李雷：恭喜发财，大吉大利</des><type>2001</type></appmsg></msg>"),
        wchatChat(49, 0, 2, "<msg><appmsg><title>山里的天气预报</title><type>5</type><url>http://127.0.0.1:9/w</url>"
                            "</appmsg></msg>"),
        wchatChat(42, 1, 1, "<msg nickname=\"韩梅梅\" username=\"wxid_han\" smallheadimgurl=\"\"/>"),
        wchatChat(50, 0, 1, "<voiplocalinfo><duration>95</duration></voiplocalinfo>"),
        wchatChat(10000, 1, 1, "\"<a href=\"weixin://x\">李雷</a>\"撤回了一条消息"),
        wchatChat(1, 0, 2, "恢复的消息也标成红色。"),
    };
    for (size_t i = 0; i < chats.size(); ++i) chats[i].createTime = 1500000000 + 60 * static_cast<int64_t>(i);
    WchatPageContext context = wchatContext(friends, false);  // no avatar downloaded: default faces
    const QString page = write(QStringLiteral("李雷.html"),
                               WchatPageWriter::renderFriendPage(friendRow, chats, context, WchatPageTarget::Export));
    const QString png = screenshotPath("wechat.png");
    ASSERT_EQ(screenshot(page, png), "");
    expectViewable(png);
}

TEST_F(PageBrowserTest, ScreenshotOfAnSmsPage) {
    std::vector<SmsMessageRow> rows;
    const auto add = [&](bool fromMe, uint8_t obtainWay, const char* text, const char* date) {
        SmsMessageRow row;
        row.id = "+86 138 0013 8000";
        row.obtainWay = obtainWay;
        row.content = text;
        row.date = date;
        row.isFromMe = fromMe;
        rows.push_back(row);
    };
    add(false, 1, "您的快递已到小区门口，请及时领取。", "2017-07-14 18:20:00");
    add(true, 2, "好的，谢谢！（已删除，恢复的短信）", "2017-07-14 18:05:00");
    add(false, 2, "验证码 482913，五分钟内有效。\n请勿告诉他人。", "2017-07-14 09:12:00");
    add(true, 1, "明天见。", "2017-07-13 22:40:00");
    const QString page = write(QStringLiteral("sms.html"), SmsPageWriter::renderPage(rows, SmsPageTarget::Export));
    const QString png = screenshotPath("sms.png");
    ASSERT_EQ(screenshot(page, png), "");
    expectViewable(png);
}

TEST_F(PageBrowserTest, ScreenshotOfAQqPage) {
    std::vector<MqqChatMessage> messages;
    const auto add = [&](int flag, const char* text, double time) {
        MqqChatMessage message;
        message.flag = flag;
        message.nick = "小明";
        message.remark = "同桌";
        message.content = text;
        message.time = time;
        messages.push_back(message);
    };
    add(1, "作业写完了吗？", 1500000000);
    add(0, "还差最后一道题。", 1500000060);
    add(1, "我给你讲讲思路。\n先画辅助线。", 1500000120);
    const QString page = write(QStringLiteral("mqq.html"), MqqPageWriter::renderC2CPage(messages, MqqPageTarget::InApp));
    const QString png = screenshotPath("qq.png");
    ASSERT_EQ(screenshot(page, png), "");
    QImage image(png);
    ASSERT_FALSE(image.isNull());
    EXPECT_EQ(image.width(), 900);
    EXPECT_GT(image.height(), 100);
}

} // namespace
