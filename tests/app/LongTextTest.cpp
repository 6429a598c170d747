// Very long message texts: the in-app chat pages cut them after a bound on a whole character
// with a note of the full length, the exported pages keep them whole.

#include "pages/LongText.h"
#include "pages/MqqPageWriter.h"
#include "PageFixtures.h"
#include "pages/SmsPageWriter.h"
#include "pages/WchatPageWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

std::string s(const QByteArray& bytes) { return bytes.toStdString(); }
std::string s(const QString& text) { return text.toStdString(); }

std::string note(long long total, LongText::Note kind = LongText::Note::SeeExport, int shown = 5) {
    return "<span class=\"chat-cut\">" + s(LongText::noteText(total, shown, kind)) + "</span>";
}

TEST(LongText, NotesInTheProgramsWords) {
    EXPECT_EQ(s(LongText::noteText(12345, 5000, LongText::Note::SeeExport)),
              "……（消息过长，共 12345 字，完整内容请导出查看）");
    EXPECT_EQ(s(LongText::noteText(12345, 5000, LongText::Note::FirstPartOnly)),
              "……（消息过长，共 12345 字，仅显示前 5000 字）");
}

// Five characters shown at most; the UTF-8 and the UTF-16 forms of a text give the same bytes.
TEST(LongText, CutsAfterTheBoundOnAWholeCharacter) {
    const std::string smile = "\xF0\x9F\x98\x80";  // U+1F600, a surrogate pair in UTF-16
    struct Case {
        const char* what;
        std::string text;
        std::string written;
    };
    const Case cases[] = {
        {"below the bound", "abcd", "abcd"},
        {"at the bound", "abcde", "abcde"},
        {"one above", "abcdef", "abcde" + note(6)},
        {"far above", std::string(100000, 'z'), "zzzzz" + note(100000)},
        {"a pair as the last character shown", "abcd" + smile + "x", "abcd" + smile + note(6)},
        {"a pair as the first character cut", "abcde" + smile, "abcde" + note(6)},
        {"pairs only, at the bound", smile + smile + smile + smile + smile, smile + smile + smile + smile + smile},
        {"pairs only, above", smile + smile + smile + smile + smile + smile,
         smile + smile + smile + smile + smile + note(6)},
        {"Chinese", "一二三四五六七", "一二三四五" + note(7)},
        {"an escaped character as the last shown", "abcd&<", "abcd&amp;" + note(6)},
        {"escaped characters on both sides of the cut", "ab\"<>&\"", "ab&quot;&lt;&gt;" + note(7)},
        {"markup in the text stays text", "<b>bold</b>", "&lt;b&gt;bo" + note(11)},
    };
    for (const Case& c : cases) {
        HtmlBuilder bytes;
        LongText::write(bytes, c.text, 5, LongText::Note::SeeExport);
        EXPECT_EQ(s(bytes.take()), c.written) << c.what;
        HtmlBuilder utf16;
        LongText::write(utf16, QString::fromStdString(c.text), 5, LongText::Note::SeeExport);
        EXPECT_EQ(s(utf16.take()), c.written) << c.what << " (UTF-16)";
        HtmlBuilder whole;
        LongText::write(whole, c.text, 0, LongText::Note::SeeExport);
        EXPECT_EQ(whole.bytes(), HtmlBuilder().text(c.text).bytes()) << c.what << " (whole)";
    }
}

// Bytes that are not plain UTF-8 are counted as the page decodes them (each bad sequence one
// U+FFFD); a lone surrogate of a UTF-16 text is one character.
TEST(LongText, OddTextsCountAsThePageShowsThem) {
    HtmlBuilder bad;
    LongText::write(bad, std::string("ab\xFF\xFE" "cdef"), 5, LongText::Note::FirstPartOnly);
    EXPECT_EQ(s(bad.take()), "ab\xEF\xBF\xBD\xEF\xBF\xBD" "c" + note(8, LongText::Note::FirstPartOnly));

    QString lone = QStringLiteral("abcd");
    lone.append(QChar(0xD83D)).append(QStringLiteral("xy"));
    EXPECT_EQ(LongText::length(lone), 7);
    HtmlBuilder loneOut;
    LongText::write(loneOut, lone, 5, LongText::Note::SeeExport);
    EXPECT_EQ(loneOut.bytes(), HtmlBuilder().text(lone.left(5)).bytes() + QByteArray::fromStdString(note(7)));
    EXPECT_EQ(LongText::length(QString::fromUtf8("a\xF0\x9F\x98\x80" "b")), 3);
}

// A text of the bound plus one, its last shown character a surrogate pair and its first cut
// one an "&": the in-app pages cut it there, the exported pages keep it whole.
std::string longText() { return std::string(LongText::kInAppChars - 1, 'x') + "\xF0\x9F\x98\x80&tail"; }
std::string shownPart() { return std::string(LongText::kInAppChars - 1, 'x') + "\xF0\x9F\x98\x80"; }
const long long kLongChars = LongText::kInAppChars + 5;

std::string wholeEscaped() { return std::string(LongText::kInAppChars - 1, 'x') + "\xF0\x9F\x98\x80&amp;tail"; }

TEST(LongText, WchatPagesCutInAppAndExportWhole) {
    WchatPageContext context;
    WchatChatRow text = pagefixtures::wchatChat(1, 1, 1, longText());
    WchatChatRow system = pagefixtures::wchatChat(10000, 1, 1, longText());
    WchatLostChatRow lost;
    lost.type = 1;
    lost.des = 1;
    lost.created = "2015-03-02 10:00:00";
    lost.message = longText();
    const std::string cut = "<p class=\"chat-cxt\">" + shownPart() + note(kLongChars, LongText::Note::SeeExport,
                                                                           LongText::kInAppChars) + "</p>";
    const std::string whole = "<p class=\"chat-cxt\">" + wholeEscaped() + "</p>";
    struct Case {
        const char* what;
        WchatPageTarget target;
        std::string expected;
    };
    for (const Case& c : {Case{"in-app", WchatPageTarget::InApp, cut}, Case{"export", WchatPageTarget::Export, whole}}) {
        for (const WchatChatRow& row : {text, system}) {
            const std::string page =
                s(WchatPageWriter::renderFriendPage(pagefixtures::wchatFriend(false), {row}, context, c.target));
            EXPECT_NE(page.find(c.expected), std::string::npos) << c.what << " friend page, type " << row.type;
            EXPECT_EQ(page.find("tail") == std::string::npos, c.target == WchatPageTarget::InApp) << c.what;
        }
        const std::string unknown = s(WchatPageWriter::renderUnknownFriendPage({lost}, context, c.target));
        EXPECT_NE(unknown.find(c.expected), std::string::npos) << c.what << " unknown-friend page";
    }
}

// A link card's title and description are cut in-app as a text is.
TEST(LongText, WchatCardTextsAreCutInApp) {
    const std::string title = std::string(LongText::kInAppChars + 1, 't');
    const WchatChatRow app = pagefixtures::wchatChat(
        49, 1, 1, "<msg><appmsg><title>" + title + "</title><des>d</des><type>5</type><url>http://a/</url></appmsg></msg>");
    WchatPageContext context;
    const std::string inApp =
        s(WchatPageWriter::renderFriendPage(pagefixtures::wchatFriend(false), {app}, context, WchatPageTarget::InApp));
    EXPECT_NE(inApp.find("分享链接：" + std::string(LongText::kInAppChars, 't') +
                         note(LongText::kInAppChars + 1, LongText::Note::SeeExport, LongText::kInAppChars)),
              std::string::npos);
    const std::string exported =
        s(WchatPageWriter::renderFriendPage(pagefixtures::wchatFriend(false), {app}, context, WchatPageTarget::Export));
    EXPECT_NE(exported.find("分享链接：" + title + "</a>"), std::string::npos);
}

TEST(LongText, QqPagesCutInAppAndWriteWholeOnRequest) {
    MqqChatMessage message;
    message.time = 1500000000;
    message.flag = 1;
    message.nick = "n";
    message.content = longText();
    const std::string cut = "<p class=\"chat-cxt\">" + shownPart() +
                            note(kLongChars, LongText::Note::FirstPartOnly, LongText::kInAppChars) + "</p>";
    const std::string whole = "<p class=\"chat-cxt\">" + wholeEscaped() + "</p>";
    EXPECT_NE(s(MqqPageWriter::renderC2CPage({message}, MqqPageTarget::InApp)).find(cut), std::string::npos);
    EXPECT_NE(s(MqqPageWriter::renderTroopPage({message}, MqqPageTarget::InApp)).find(cut), std::string::npos);
    EXPECT_NE(s(MqqPageWriter::renderC2CPage({message}, MqqPageTarget::Whole)).find(whole), std::string::npos);
    EXPECT_NE(s(MqqPageWriter::renderTroopPage({message}, MqqPageTarget::Whole)).find(whole), std::string::npos);
}

// The SMS pages, live and recovered messages alike: the in-app page and each of its parts
// cut, the exported page whole.
TEST(LongText, SmsPagesCutInAppAndExportWhole) {
    std::vector<SmsMessageRow> messages(2);
    for (std::size_t i = 0; i < messages.size(); ++i) {
        messages[i].id = "10086";
        messages[i].date = "2016-01-01 00:00:00";
        messages[i].obtainWay = static_cast<uint8_t>(i + 1);
        messages[i].content = longText();
    }
    const std::string cut = shownPart() + note(kLongChars, LongText::Note::SeeExport, LongText::kInAppChars) + "</p>";
    const std::string whole = wholeEscaped() + "</p>";
    for (const std::string& page : {s(SmsPageWriter::renderPage(messages, SmsPageTarget::InApp)),
                                    s(SmsPageWriter::renderInAppPart(messages, 0))}) {
        EXPECT_NE(page.find("<p class=\"cxt\">" + cut), std::string::npos);
        EXPECT_NE(page.find("<p class=\"cxt delete\">" + cut), std::string::npos);
        EXPECT_EQ(page.find("tail"), std::string::npos);
    }
    const std::string exported = s(SmsPageWriter::renderPage(messages, SmsPageTarget::Export));
    EXPECT_NE(exported.find("<p class=\"cxt\">" + whole), std::string::npos);
    EXPECT_NE(exported.find("<p class=\"cxt delete\">" + whole), std::string::npos);
    EXPECT_EQ(exported.find("chat-cut"), std::string::npos);
}

} // namespace
