#include "pages/HtmlBuilder.h"
#include "pages/PageNameRegistry.h"
#include "pages/SafeText.h"
#include "TimeZone.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

struct TextCase {
    const char* input;
    const char* expected;
};

std::string utf8(const QString& text) { return text.toStdString(); }

TEST(SafeTextTest, HtmlTextEscapesTheFourCharactersOnly) {
    const TextCase cases[] = {
        {"", ""},
        {"plain 中文", "plain 中文"},
        {"a&b", "a&amp;b"},
        {"<img src=x onerror=alert(1)>", "&lt;img src=x onerror=alert(1)&gt;"},
        {"say \"hi\"", "say &quot;hi&quot;"},
        {"it's", "it's"},
        {"&amp;", "&amp;amp;"},
        {"line\nbreak", "line\nbreak"},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(utf8(SafeText::htmlText(QString::fromUtf8(c.input))), c.expected) << c.input;
        EXPECT_EQ(utf8(SafeText::htmlText(std::string(c.input))), c.expected) << c.input;
    }
}

TEST(SafeTextTest, HttpUrlKeepsOnlyHttpAndHttps) {
    const TextCase cases[] = {
        {"http://example.com/a?b=c&d", "http://example.com/a?b=c&d"},
        {"HTTPS://Example.com", "HTTPS://Example.com"},
        {"  \thttps://x.cn/p \n", "https://x.cn/p"},
        {"\x01http://x", "http://x"},
        {"javascript:alert(1)", ""},
        {"JavaScript:alert(1)", ""},
        {" javascript:alert(1)", ""},
        {"java\tscript:alert(1)", ""},
        {"data:text/html,<script>alert(1)</script>", ""},
        {"vbscript:msgbox", ""},
        {"file:///etc/passwd", ""},
        {"//evil.example/x", ""},
        {"/relative/path", ""},
        {"httpx://x", ""},
        {"http", ""},
        {"", ""},
        {"http://x\" onerror=\"alert(1)", "http://x\" onerror=\"alert(1)"},  // still escaped by the writer
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(utf8(SafeText::httpUrl(QString::fromUtf8(c.input))), c.expected) << c.input;
        EXPECT_EQ(utf8(SafeText::httpUrl(std::string(c.input))), c.expected) << c.input;
    }
}

TEST(SafeTextTest, LocalFileUrlEncodesWhatWouldBreakAnAttributeOrAUrl) {
    const TextCase cases[] = {
        {"/backup/ab/abcdef", "file:///backup/ab/abcdef"},
        {"/a b/c", "file:///a%20b/c"},
        {"/x#y/z?q", "file:///x%23y/z%3Fq"},
        {"/100%/f", "file:///100%25/f"},
        {"/q\"<t>/f", "file:///q%22%3Ct%3E/f"},
        {"/备份/f", "file:///%E5%A4%87%E4%BB%BD/f"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(utf8(SafeText::localFileUrl(QString::fromUtf8(c.input))), c.expected) << c.input;
}

TEST(SafeTextTest, StoredNamesAndFileIdsAreFortyHexDigits) {
    const QString id = QStringLiteral("0123456789abcdef0123456789ABCDEF01234567");
    struct Case {
        QString name;
        bool fileId;
        bool stored;
    };
    const Case cases[] = {
        {id, true, true},
        {QStringLiteral("01/") + id, false, true},
        {QStringLiteral("02/") + id, false, false},          // folder is not the id's first two digits
        {QStringLiteral("../") + id, false, false},
        {QStringLiteral("../../x"), false, false},
        {id.left(39), false, false},
        {id + QStringLiteral("0"), false, false},
        {id.left(39) + QStringLiteral("g"), false, false},
        {QStringLiteral("01/") + id + QStringLiteral("/x"), false, false},
        {QStringLiteral("/") + id, false, false},
        {QString(), false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SafeText::isFileId(c.name), c.fileId) << utf8(c.name);
        EXPECT_EQ(SafeText::isStoredName(c.name), c.stored) << utf8(c.name);
    }
}

TEST(SafeTextTest, ExtensionIsADotAndUpToTenWordCharacters) {
    const TextCase cases[] = {
        {".jpg", ".jpg"},   {".JPEG", ".JPEG"},       {".pic_hd", ".pic_hd"}, {".abcdefghij", ".abcdefghij"},
        {".abcdefghijk", ""}, {".", ""},              {"jpg", ""},            {".a/b", ""},
        {"./..", ""},        {".tar.gz", ""},         {". jpg", ""},          {".中文", ""},
        {"", ""},
    };
    for (const TextCase& c : cases) EXPECT_EQ(utf8(SafeText::safeExtension(QString::fromUtf8(c.input))), c.expected) << c.input;
}

TEST(SafeTextTest, FileNamePartRemovesWhatAFileNameCannotHold) {
    const TextCase cases[] = {
        {"张三", "张三"},
        {"a\\b/c:d*e?f\"g<h>i|j", "abcdefghij"},
        {"../../etc/passwd", "....etcpasswd"},
        {"..", ""},
        {".", ""},
        {"./", ""},
        {"/..", ""},
        {"...", "..."},
        {"tab\there\nnew\x01\x7f", "tabherenew"},
        {"\xc2\x85next", "next"},  // C1 control
        {"<>:\"/\\|?*", ""},
        {"", ""},
    };
    for (const TextCase& c : cases) EXPECT_EQ(utf8(SafeText::fileNamePart(QString::fromUtf8(c.input))), c.expected) << c.input;
}

TEST(SafeTextTest, FileNamePartCutsOnACharacterBoundary) {
    // 3-byte characters: 66 fit in 200 bytes (198), the 67th would not.
    const QString han = QString(100, QChar(0x4e2d));
    EXPECT_EQ(SafeText::fileNamePart(han).toUtf8().size(), 198);
    // A 4-byte character (surrogate pair in UTF-16) is never split.
    QString emoji;
    for (int i = 0; i < 60; ++i) emoji += QString::fromUtf8("\xf0\x9f\x98\x80");
    const QString cut = SafeText::fileNamePart(emoji);
    EXPECT_EQ(cut.toUtf8().size(), 200);
    EXPECT_EQ(cut.size(), 100);
    EXPECT_FALSE(cut.at(cut.size() - 1).isHighSurrogate());
    // ASCII is cut at exactly 200.
    EXPECT_EQ(SafeText::fileNamePart(QString(300, QLatin1Char('a'))).size(), 200);
}

TEST(SafeTextTest, FirstFileNameFallsBackInOrder) {
    EXPECT_EQ(utf8(SafeText::firstFileName({QStringLiteral("昵称"), QStringLiteral("wxid_1"), QStringLiteral("7")})), "昵称");
    EXPECT_EQ(utf8(SafeText::firstFileName({QStringLiteral("/:*"), QStringLiteral("wxid_1"), QStringLiteral("7")})), "wxid_1");
    EXPECT_EQ(utf8(SafeText::firstFileName({QString(), QStringLiteral(".."), QStringLiteral("7")})), "7");
    EXPECT_EQ(utf8(SafeText::firstFileName({QString(), QString()})), "");
}

TEST(SafeTextTest, PageNamesAreUniqueWithinOneRun) {
    PageNameRegistry names;
    EXPECT_EQ(utf8(names.claim(QStringLiteral("张三"), QStringLiteral("11"))), "张三");
    EXPECT_EQ(utf8(names.claim(QStringLiteral("张三"), QStringLiteral("12"))), "张三_12");
    EXPECT_EQ(utf8(names.claim(QStringLiteral("张三"), QStringLiteral("12"))), "张三_12_2");
    EXPECT_EQ(utf8(names.claim(QStringLiteral("Bob"), QStringLiteral("1"))), "Bob");
    EXPECT_EQ(utf8(names.claim(QStringLiteral("bob"), QStringLiteral("2"))), "bob_2");  // one file on a FAT drive
    // A suffix never pushes a name past the limit.
    const QString longName(200, QLatin1Char('x'));
    EXPECT_EQ(names.claim(longName, QStringLiteral("1")), longName);
    const QString second = names.claim(longName, QStringLiteral("123"));
    EXPECT_EQ(second.toUtf8().size(), 200);
    EXPECT_TRUE(second.endsWith(QStringLiteral("_123")));
    // A fresh run starts empty.
    PageNameRegistry next;
    EXPECT_EQ(utf8(next.claim(QStringLiteral("张三"), QStringLiteral("12"))), "张三");
}

TEST(SafeTextTest, DateTextsAndLeadingYear) {
    EXPECT_EQ(utf8(SafeText::utcDateText(0)), "1970-01-01 00:00:00");
    EXPECT_EQ(utf8(SafeText::utcDateText(1262304000)), "2010-01-01 00:00:00");
    EXPECT_EQ(utf8(SafeText::utcDateText(4102444800LL)), "2100-01-01 00:00:00");  // past 2038
    EXPECT_EQ(utf8(SafeText::utcDateText(-60)), "1969-12-31 23:59:00");
    EXPECT_EQ(utf8(SafeText::utcDateText(INT64_MAX)), "");
    // Local time follows the machine's zone.
    const struct {
        const char* zone;
        int64_t seconds;
        const char* expected;
    } local[] = {
        {"UTC0", 1500000000, "2017-07-14 02:40:00"},  {"CST-8", 1500000000, "2017-07-14 10:40:00"},
        {"EST5", 1500000000, "2017-07-13 21:40:00"},  {"CST-8", 0, "1970-01-01 08:00:00"},
        {"EST5", 4102444800LL, "2099-12-31 19:00:00"}, {"CST-8", INT64_MAX, ""},
    };
    for (const auto& c : local) {
        const testkit::ScopedTimeZone zone(c.zone);
        EXPECT_EQ(utf8(SafeText::localDateText(c.seconds)), c.expected) << c.zone << " " << c.seconds;
    }
    EXPECT_EQ(SafeText::leadingNumber(QStringLiteral("2010")), 2010);
    EXPECT_EQ(SafeText::leadingNumber(QStringLiteral("5-01")), 5);
    EXPECT_EQ(SafeText::leadingNumber(QStringLiteral("-196")), -196);
    EXPECT_EQ(SafeText::leadingNumber(QStringLiteral("abcd")), 0);
    EXPECT_EQ(SafeText::leadingNumber(QString()), 0);
}

// The removal as described step by step: each round removes one span and starts again.
QString stripMarkupByRounds(QString text) {
    for (;;) {
        const int open = text.indexOf(QLatin1Char('<'));
        const int close = text.indexOf(QLatin1Char('>'));
        if (open < 0 && close < 0) return text;
        if (open >= 0 && close > open)
            text.remove(open, close - open + 1);
        else if (close >= 0)
            text.remove(0, close + 1);  // a ">" before any "<": the end of a tag begun earlier
        else
            text.truncate(open);
    }
}

TEST(SafeTextTest, StripMarkupRemovesTagsAndStrayBrackets) {
    const TextCase cases[] = {
        {"a<b>c</b>d", "acd"},
        {"ab>cd", "cd"},
        {"ab<cd", "ab"},
        {"x>y<z>w", "yw"},
        {"\"<a href=\"weixin://x\">张三</a>\"邀请你加入了群聊", "\"张三\"邀请你加入了群聊"},
        {"a<b<c>d", "ad"},
        {"<<>>", ""},
        {"no markup & no tags", "no markup & no tags"},
        {"", ""},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(utf8(SafeText::stripMarkup(QString::fromUtf8(c.input))), c.expected) << c.input;
        EXPECT_EQ(utf8(stripMarkupByRounds(QString::fromUtf8(c.input))), c.expected) << c.input;
    }
}

TEST(SafeTextTest, StripMarkupMatchesTheRoundsOnRandomText) {
    std::mt19937 random(25);
    const char alphabet[] = "<>ab &\"";
    for (int n = 0; n < 3000; ++n) {
        QString text;
        const int length = static_cast<int>(random() % 24);
        for (int i = 0; i < length; ++i) text += QLatin1Char(alphabet[random() % (sizeof alphabet - 1)]);
        ASSERT_EQ(SafeText::stripMarkup(text), stripMarkupByRounds(text)) << utf8(text);
    }
}

TEST(SafeTextTest, StripMarkupIsLinearOnLongText) {
    QString text;
    for (int i = 0; i < 200000; ++i) text += QStringLiteral("a>");
    EXPECT_EQ(SafeText::stripMarkup(text), QString());
    QString tags;
    for (int i = 0; i < 200000; ++i) tags += QStringLiteral("<b>x");
    EXPECT_EQ(SafeText::stripMarkup(tags), QString(200000, QLatin1Char('x')));
}

TEST(SafeTextTest, BuilderEscapesBytesExactlyAsQtDoes) {
    const std::string cases[] = {
        "plain",
        "中文 & <b>\"q\"</b>",
        std::string("nul\0inside", 10),
        "\xEF\xBB\xBF" "bom in front",
        "bom \xEF\xBB\xBF inside",
        "\xED\xA0\x80 surrogate",
        "\xC0\xAF overlong",
        "truncated \xE4\xB8",
        "\xF4\x90\x80\x80 above U+10FFFF",
        "\xF0\x9F\x98\x80 emoji",
        "\xEF\xBF\xBE noncharacter",
        "\xFF\xFE bytes",
    };
    for (const std::string& input : cases) {
        HtmlBuilder out;
        out.text(input);
        EXPECT_EQ(out.bytes(), SafeText::htmlText(input).toUtf8()) << input;
    }
    std::mt19937 random(7);
    const unsigned char pieces[] = {'a', '<', '&', '"', 0x80, 0xBF, 0xC2, 0xE4, 0xB8, 0xAD, 0xED, 0xA0, 0xF0, 0x9F, 0xF4, 0xFF, 0xEF, 0xBB};
    for (int n = 0; n < 20000; ++n) {
        std::string input;
        const int length = static_cast<int>(random() % 12);
        for (int i = 0; i < length; ++i) input += static_cast<char>(pieces[random() % sizeof pieces]);
        HtmlBuilder out;
        out.text(input);
        ASSERT_EQ(out.bytes(), SafeText::htmlText(input).toUtf8()) << QByteArray::fromStdString(input).toHex().constData();
    }
}

} // namespace
