#include "pages/ContactsPageWriter.h"
#include "pages/SmsPageWriter.h"
#include "TestKit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

std::string s(const QByteArray& bytes) { return bytes.toStdString(); }
std::string s(const QString& text) { return text.toStdString(); }

QByteArray fileBytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

std::string smsHead(int blanks) {
    const char* elements[] = {"<!DOCTYPE html>",
                              "<html lang=\"en\">",
                              "<head>",
                              "<meta charset=\"utf-8\">",
                              "<meta http-equiv=\"X-UA-Compatible\" content=\"IE=edge\">",
                              "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">",
                              "<title>聊天界面</title>",
                              "<link href=\"css/bootstrap.css\" rel=\"stylesheet\">",
                              "<link href=\"css/stylesms.css\" rel=\"stylesheet\">",
                              "<script src=\"js/jquery-1.11.3.min.js\"></script>",
                              "</head>",
                              "<body>",
                              "<div class=\"container\">"};
    std::string head;
    for (const char* element : elements) head += (head.empty() ? "" : std::string(blanks, ' ')) + element;
    return head;
}

SmsMessageRow sms(bool fromMe, uint8_t obtainWay, const std::string& content, const std::string& date = "2016-05-01 08:00:00") {
    SmsMessageRow row;
    row.handleId = 12;
    row.id = "+8613800000000";
    row.obtainWay = obtainWay;
    row.content = content;
    row.date = date;
    row.isFromMe = fromMe;
    return row;
}

const std::string kSender =
    "<div class=\"sender-wrapper\"><p>From：<span class=\"sender\">+8613800000000</span></p></div>"
    "<div class=\"title\"><span>短信内容</span><div class=\"devider\"></div></div>";

std::string smsBlock(const std::string& list, const std::string& date, const std::string& content, const std::string& text) {
    return list + "<li><p class=\"time\">" + date + "</p>" + content + text + "</p></li><div class=\"clear\"></div> </ul>";
}

TEST(SmsAndContactsPagesTest, SmsHeadsAreTheExactBytes) {
    EXPECT_EQ(s(SmsPageWriter::smsPageHead(SmsPageTarget::InApp)), smsHead(16));
    EXPECT_EQ(SmsPageWriter::smsPageHead(SmsPageTarget::InApp).size(), 577);
    EXPECT_EQ(s(SmsPageWriter::smsPageHead(SmsPageTarget::Export)), smsHead(12));
    EXPECT_EQ(SmsPageWriter::smsPageHead(SmsPageTarget::Export).size(), 529);
}

TEST(SmsAndContactsPagesTest, SmsBlocksBySideAndState) {
    struct Case {
        bool fromMe;
        uint8_t obtainWay;
        const char* list;
        const char* content;
    };
    const Case cases[] = {
        {true, 2, "<ul class=\"msg-mine\">", "<p class=\"cxt delete\">"},
        {true, 1, "<ul class=\"msg-mine\">", "<p class=\"cxt\">"},
        {false, 2, "<ul class=\"msg-sender\">", "<p class=\"cxt delete\">"},
        {false, 1, "<ul class=\"msg-sender\">", "<p class=\"cxt\">"},
        {false, 3, "<ul class=\"msg-sender\">", "<p class=\"cxt\">"},  // only 2 marks a recovered message
    };
    for (const Case& c : cases) {
        for (SmsPageTarget target : {SmsPageTarget::InApp, SmsPageTarget::Export}) {
            const std::string page = s(SmsPageWriter::renderPage({sms(c.fromMe, c.obtainWay, "x")}, target));
            EXPECT_EQ(page, s(SmsPageWriter::smsPageHead(target)) + kSender
                                + smsBlock(c.list, "2016-05-01 08:00:00", c.content, "x") + "</div></body></html>")
                << c.fromMe << int(c.obtainWay);
        }
    }
}

TEST(SmsAndContactsPagesTest, SmsPageNewestFirstEscapedWithCrLf) {
    std::vector<SmsMessageRow> rows = {sms(false, 1, "newest <b>&\"</b>\nsecond line", "2016-05-02 09:00:00"),
                                       sms(true, 2, "older\r\nwindows line", "2016-05-01 08:00:00")};
    rows[0].id = "a&b<c>";
    rows[1].id = "never shown";
    rows[0].contactName = "张三";  // a known name leaves the sender line alone
    const std::string expected =
        s(SmsPageWriter::smsPageHead(SmsPageTarget::Export))
        + "<div class=\"sender-wrapper\"><p>From：<span class=\"sender\">a&amp;b&lt;c&gt;</span></p></div>"
          "<div class=\"title\"><span>短信内容</span><div class=\"devider\"></div></div>"
        + smsBlock("<ul class=\"msg-sender\">", "2016-05-02 09:00:00", "<p class=\"cxt\">",
                   "newest &lt;b&gt;&amp;&quot;&lt;/b&gt;\r\nsecond line")
        + smsBlock("<ul class=\"msg-mine\">", "2016-05-01 08:00:00", "<p class=\"cxt delete\">", "older\r\r\nwindows line")
        + "</div></body></html>";
    EXPECT_EQ(s(SmsPageWriter::renderPage(rows, SmsPageTarget::Export)), expected);
    rows[0].id.clear();
    EXPECT_NE(s(SmsPageWriter::renderPage(rows, SmsPageTarget::Export)).find("<span class=\"sender\"></span>"),
              std::string::npos);
    EXPECT_TRUE(SmsPageWriter::renderPage({}, SmsPageTarget::InApp).isEmpty());
}

TEST(SmsAndContactsPagesTest, LongConversationsShowInAppAPartAtATime) {
    auto count = [](const std::string& page, const std::string& what) {
        std::size_t n = 0;
        for (std::size_t at = page.find(what); at != std::string::npos; at = page.find(what, at + 1)) ++n;
        return n;
    };
    const std::size_t PART = SmsPageWriter::kPartMessages;
    const struct {
        std::size_t messages;
        std::size_t part;   // asked for
        std::size_t parts;
        std::size_t shown;  // message blocks
        std::size_t first;  // index of the first one shown
        bool newer, older;  // links
    } cases[] = {
        {1, 0, 1, 1, 0, false, false},
        {PART, 0, 1, PART, 0, false, false},
        {PART + 1, 0, 2, PART, 0, false, true},
        {PART + 1, 1, 2, 1, PART, true, false},
        {2 * PART + 500, 1, 3, PART, PART, true, true},
        {2 * PART + 500, 2, 3, 500, 2 * PART, true, false},
        {2 * PART + 500, 9, 3, 500, 2 * PART, true, false},  // past the last part: the last
    };
    for (const auto& c : cases) {
        std::vector<SmsMessageRow> rows;
        for (std::size_t i = 0; i < c.messages; ++i) rows.push_back(sms(i % 2, 1, "m" + std::to_string(i) + "#"));
        EXPECT_EQ(SmsPageWriter::partCount(c.messages), c.parts);
        const std::string page = s(SmsPageWriter::renderInAppPart(rows, c.part));
        EXPECT_EQ(count(page, "<p class=\"cxt\">"), c.shown) << c.messages << " " << c.part;
        EXPECT_NE(page.find("<p class=\"cxt\">m" + std::to_string(c.first) + "#"), std::string::npos);
        const std::size_t part = std::min(c.part, c.parts - 1);
        EXPECT_EQ(count(page, "<a href=\"smspage:" + std::to_string(part - 1) + "\" title=\"较新的短信\">"),
                  c.newer ? 2u : 0u);
        EXPECT_EQ(count(page, "<a href=\"smspage:" + std::to_string(part + 1) + "\" title=\"更早的短信\">"),
                  c.older ? 2u : 0u);
        EXPECT_EQ(count(page, "<div class=\"pager\">"), c.parts > 1 ? 2u : 0u);
        if (c.parts == 1) {
            EXPECT_EQ(page, s(SmsPageWriter::renderPage(rows, SmsPageTarget::InApp)));
        }
        // An exported page holds every message.
        EXPECT_EQ(count(s(SmsPageWriter::renderPage(rows, SmsPageTarget::Export)), "<p class=\"cxt\">"), c.messages);
    }
    EXPECT_TRUE(SmsPageWriter::renderInAppPart({}, 0).isEmpty());

    const struct {
        const char* link;
        bool part;
        std::size_t number;
    } links[] = {{"smspage:0", true, 0}, {"smspage:12", true, 12}, {"smspage:", false, 0}, {"smspage:-1", false, 0},
                 {"smspage:1x", false, 0}, {"https://smspage:1", false, 0}, {"file:///tmp/smspage:1", false, 0}};
    for (const auto& l : links) {
        std::size_t number = 99;
        EXPECT_EQ(SmsPageWriter::partOfLink(QString::fromLatin1(l.link), number), l.part) << l.link;
        if (l.part) {
            EXPECT_EQ(number, l.number) << l.link;
        }
    }
}

TEST(SmsAndContactsPagesTest, SmsPageNames) {
    struct Case {
        const char* contactName;
        const char* id;
        int32_t handleId;
        const char* expected;
    };
    const Case cases[] = {
        {"张三", "+86138", 12, "张三"},
        {"", "+86138", 12, "+86138"},
        {"", "", 800001, "未知联系人800001"},
        {"a/b:c", "", 5, "abc"},
        {"", "mail:me@x.cn", 5, "mailme@x.cn"},
        {"/:*?", "+86138", 5, "未知联系人5"},  // the name is used, cleans up to nothing
        {"..", "", 6, "未知联系人6"},
    };
    for (const Case& c : cases) {
        SmsMessageRow row = sms(false, 1, "x");
        row.contactName = c.contactName;
        row.id = c.id;
        EXPECT_EQ(s(SmsPageWriter::pageName({row}, c.handleId)), c.expected) << c.contactName << "|" << c.id;
    }
}

TEST(SmsAndContactsPagesTest, SmsExportWritesOnePagePerConversation) {
    testkit::TempDir temp;
    const QString dir = QString::fromStdString(temp.path());
    PageNameRegistry names;
    SmsMessageRow first = sms(false, 1, "one");
    first.contactName = "张三";
    SmsMessageRow second = sms(false, 2, "two");
    second.contactName = "张三";
    const PageExportResult a = SmsPageWriter::exportTextmsg(12, {first}, dir, &names);
    const PageExportResult b = SmsPageWriter::exportTextmsg(13, {second}, dir, &names);
    EXPECT_TRUE(a.written);
    EXPECT_TRUE(b.written);
    EXPECT_EQ(s(QFileInfo(a.path).fileName()), "张三.html");
    EXPECT_EQ(s(QFileInfo(b.path).fileName()), "张三_13.html");
    EXPECT_EQ(fileBytes(a.path), SmsPageWriter::renderPage({first}, SmsPageTarget::Export));
    EXPECT_EQ(fileBytes(b.path), SmsPageWriter::renderPage({second}, SmsPageTarget::Export));

    const PageExportResult none = SmsPageWriter::exportTextmsg(14, {}, dir, &names);
    EXPECT_FALSE(none.written);
    EXPECT_EQ(QDir(dir).entryList(QDir::Files).size(), 2);
    EXPECT_FALSE(SmsPageWriter::exportTextmsg(12, {first}, dir + QStringLiteral("/missing")).written);
}

ContactRecord contact(const std::string& last, const std::string& first, const std::string& display,
                      std::vector<std::string> phones, int16_t status, const std::string& email) {
    ContactRecord row;
    row.lastName = last;
    row.firstName = first;
    row.displayName = display;
    row.phones = std::move(phones);
    row.deletedStatus = status;
    row.email = email;
    return row;
}

TEST(SmsAndContactsPagesTest, ContactsHeadIsTheExactBytes) {
    const std::string head = "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"utf-8\"><meta http-equiv=\"X-UA-"
                             "Compatible\" content=\"IE=edge\">"
                             + std::string(24, ' ')
                             + "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>联系人"
                               "</title></head><body>";
    EXPECT_EQ(s(ContactsPageWriter::pageHead()), head);
    EXPECT_EQ(ContactsPageWriter::pageHead().size(), 241);
}

TEST(SmsAndContactsPagesTest, ContactNameText) {
    EXPECT_EQ(s(ContactsPageWriter::nameText(contact("张", "三", "", {}, 1, ""))), "张三");
    EXPECT_EQ(s(ContactsPageWriter::nameText(contact("张", "三", "老张", {}, 1, ""))), "张三（老张）");
    EXPECT_EQ(s(ContactsPageWriter::nameText(contact("", "", "Boss", {}, 1, ""))), "（Boss）");
    EXPECT_EQ(s(ContactsPageWriter::nameText(contact("A\n", "B", "", {}, 1, ""))), "A\nB");
    // A contact of only a company is shown by it; a company beside a name is not.
    ContactRecord company = contact("", "", "", {"4008008888"}, 1, "");
    company.organization = "<Acme> 2";
    EXPECT_EQ(s(ContactsPageWriter::nameText(company)), "<Acme> 2");
    company.firstName = "Wei";
    EXPECT_EQ(s(ContactsPageWriter::nameText(company)), "Wei");
}

TEST(SmsAndContactsPagesTest, ContactsRowsMarkWhatIsNotLive) {
    const std::vector<ContactRecord> rows = {
        contact("张", "三", "", {"13800000000", "10086"}, 9, "z@x.cn"),
        contact("<b>", "&\"", "", {}, 3, "a\"b@x.cn"),
        contact("Li\n", "Si", "四", {"1"}, 1, ""),
    };
    const std::string expected =
        s(ContactsPageWriter::pageHead()) + "<table border=\"1\"><tr><td>姓名</td><td>电话号码</td><td>邮箱</td></tr>"
        + "<tr class=\"delete\" style=\"color: rgb(220, 0, 0)\"><td>张三</td><td>13800000000 10086 </td><td>z@x.cn</td></tr>"
        + "<tr class=\"delete\" style=\"color: rgb(220, 0, 0)\"><td>&lt;b&gt;&amp;&quot;</td><td></td><td>a&quot;b@x.cn</td></tr>"
        + "<tr><td>Li\nSi（四）</td><td>1 </td><td></td></tr>" + "</table></body></html>";
    EXPECT_EQ(s(ContactsPageWriter::renderPage(rows)), expected);
    EXPECT_EQ(s(ContactsPageWriter::renderPage({})),
              s(ContactsPageWriter::pageHead()) + "<table border=\"1\"><tr><td>姓名</td><td>电话号码</td><td>邮箱</td></tr>"
                                                  "</table></body></html>");
}

TEST(SmsAndContactsPagesTest, ContactsExportReplacesThePage) {
    testkit::TempDir temp;
    const QString dir = QString::fromStdString(temp.path());
    const std::vector<ContactRecord> first = {contact("A", "", "", {}, 1, "")};
    const std::vector<ContactRecord> second = {contact("B", "", "", {}, 9, "")};
    const PageExportResult a = ContactsPageWriter::exportContacts(first, dir);
    EXPECT_TRUE(a.written);
    EXPECT_EQ(s(a.path), temp.path() + "/联系人.html");
    const PageExportResult b = ContactsPageWriter::exportContacts(second, dir);
    EXPECT_TRUE(b.written);
    EXPECT_EQ(fileBytes(b.path), ContactsPageWriter::renderPage(second));
    EXPECT_FALSE(ContactsPageWriter::exportContacts(first, dir + QStringLiteral("/missing")).written);
}

} // namespace
