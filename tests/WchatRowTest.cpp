#include <valtrix/wechat/WchatChat.h>
#include <valtrix/wechat/WchatFriend.h>

#include <gtest/gtest.h>

// libstdc++'s <regex> trips a false -Wmaybe-uninitialized under the sanitizers.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include <random>
#include <regex>
#include <string>
#include <vector>

using namespace tarvo::sqlite::wchat;

namespace {

struct Names {
    bool tagged = false, from = false, to = false;
    std::string taggedName, fromName, toName;
};

Names scan(const std::string& text)
{
    WchatChat chat(1);
    chat.setMessageAndOthers(text);
    Names n;
    n.tagged = chat.isValid(WchatChat::TAGGED_USER_NAME);
    n.from = chat.isValid(WchatChat::FROM_USER_NAME);
    n.to = chat.isValid(WchatChat::TO_USER_NAME);
    n.taggedName = chat.getTaggedUserName();
    n.fromName = chat.getFromUserName();
    n.toName = chat.getToUserName();
    return n;
}

// The extraction written with std::regex, step for step; for short texts only.
Names reference(const std::string& text)
{
    static const std::regex tagged(R"re([\w|@|-]+)re");
    static const std::regex from(R"re(fromusername\s*=\s*"([\w|@|-]+)".*)re");
    static const std::regex to(R"re(tousername\s*=\s*"([\w|@|-]+)".*)re");
    Names n;
    const size_t colon = text.find(":\n");
    if (colon != std::string::npos) {
        const std::string prefix = text.substr(0, colon);
        if (std::regex_match(prefix, tagged)) {
            n.tagged = true;
            n.taggedName = prefix;
        }
    }
    std::smatch m;
    const size_t f = text.find("fromusername");
    if (f != std::string::npos && std::regex_match(text.cbegin() + f, text.cend(), m, from)) {
        n.from = true;
        n.fromName = m[1];
    }
    const size_t t = text.find("tousername");
    if (t != std::string::npos && std::regex_match(text.cbegin() + t, text.cend(), m, to)) {
        n.to = true;
        n.toName = m[1];
    }
    return n;
}

void expectSame(const Names& got, const Names& want, const std::string& text)
{
    SCOPED_TRACE(::testing::PrintToString(text));
    EXPECT_EQ(got.tagged, want.tagged);
    EXPECT_EQ(got.taggedName, want.taggedName);
    EXPECT_EQ(got.from, want.from);
    EXPECT_EQ(got.fromName, want.fromName);
    EXPECT_EQ(got.to, want.to);
    EXPECT_EQ(got.toName, want.toName);
}

} // namespace

TEST(WchatFriendTest, UserNameIsHashedIntoTheChatTableName)
{
    WchatFriend f(1);
    f.setUsrName("abc");
    EXPECT_EQ(f.getHashedUsrName(), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ("Chat_" + f.getHashedUsrName(), "Chat_900150983cd24fb0d6963f7d28e17f72");
    EXPECT_TRUE(f.isValid(WchatFriend::USR_NAME | WchatFriend::HASHED_USR_NAME));

    WchatFriend empty(1);
    empty.setUsrName("");
    EXPECT_EQ(empty.getHashedUsrName(), "d41d8cd98f00b204e9800998ecf8427e");

    // Hashed as stored: letter case and UTF-8 bytes count.
    EXPECT_NE(WchatFriend::hashUsrName("wxid_ABC"), WchatFriend::hashUsrName("wxid_abc"));
    EXPECT_EQ(WchatFriend::hashUsrName("wxid_alice01").size(), 32u);
}

TEST(WchatFriendTest, StartValuesFlagsAndMembers)
{
    WchatFriend f(101);
    EXPECT_EQ(f.getObtainWay(), 101);
    EXPECT_EQ(f.getTableVer(), 1);
    EXPECT_EQ(f.getValidFlags(), 0u);
    EXPECT_FALSE(f.getWcFriend());
    EXPECT_EQ(f.getRcFriendId(), 0);

    f.setHashedUsrName("0123456789abcdef0123456789abcdef");
    EXPECT_TRUE(f.isValid(WchatFriend::HASHED_USR_NAME));
    EXPECT_FALSE(f.isValid(WchatFriend::USR_NAME));

    f.setNullValue(WchatFriend::NICK_NAME);
    EXPECT_TRUE(f.isValid(WchatFriend::NICK_NAME));
    EXPECT_TRUE(f.isNull(WchatFriend::NICK_NAME));

    f.setRcFriendId(5000000000LL);
    EXPECT_EQ(f.getRcFriendId(), 5000000000LL);
    EXPECT_TRUE(f.isValid(WchatFriend::RC_FRIEND_ID));

    const unsigned long long before = f.getValidFlags();
    f.addMember("wxid_b");
    f.addMember("wxid_a");
    f.addMember("wxid_b");
    EXPECT_EQ(f.getValidFlags(), before);
    EXPECT_EQ(f.getMembersRef(), (std::set<std::string>{"wxid_a", "wxid_b"}));
    EXPECT_EQ(f.getMembers().size(), 2u);
}

TEST(WchatChatTest, StartValuesAndPlainMessage)
{
    WchatChat c(2);
    EXPECT_EQ(c.getTableVer(), 1);
    EXPECT_FALSE(c.isValid(WchatChat::TABLE_VER));
    c.setMessage("wxid_a:\nhello");
    EXPECT_TRUE(c.isValid(WchatChat::MESSAGE));
    EXPECT_FALSE(c.isValid(WchatChat::TAGGED_USER_NAME));
    c.setMesSvrId(4000000000123LL);
    EXPECT_EQ(c.getMesSvrId(), 4000000000123LL);
}

TEST(WchatChatTest, NameExtractionCases)
{
    const struct {
        const char* text;
        const char* tagged;  // nullptr: none
        const char* from;
        const char* to;
    } cases[] = {
        {"wxid_a1-b:\nhello", "wxid_a1-b", nullptr, nullptr},
        {"Tom Li:\nhello", nullptr, nullptr, nullptr},
        {":\nhello", nullptr, nullptr, nullptr},
        {"a:b:\nhello", nullptr, nullptr, nullptr},
        {"x|y@z:\n", "x|y@z", nullptr, nullptr},
        {"<msg>\n<img fromusername=\"wxid_x\" length=\"3\"/></msg>", nullptr, "wxid_x", nullptr},
        {"<msg>\n<img fromusername = \"wxid_x\" a=\"1\">\nmore</msg>", nullptr, nullptr, nullptr},
        {"<msg>\n<img fromusername=\"wxid_x\" a=\"1\">\r", nullptr, nullptr, nullptr},
        {"<a fromusername=\"wxid.x\"/> fromusername=\"wxid_y\"", nullptr, nullptr, nullptr},
        {"<a fromusername=\"\"/>", nullptr, nullptr, nullptr},
        {"fromusername\n=\t\"gh_1\"", nullptr, "gh_1", nullptr},
        {"wxid_s:\n<sysmsg fromusername=\"gh_3dfda90e39d6\" tousername=\"wxid_self\" type=\"1\"/>", "wxid_s",
         "gh_3dfda90e39d6", "wxid_self"},
        {"<x tousername=\"wxid_t\"/>", nullptr, nullptr, "wxid_t"},
        {"中文:\n你好 fromusername=\"wxid_中\"", nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const Names n = scan(c.text);
        EXPECT_EQ(n.tagged, c.tagged != nullptr);
        EXPECT_EQ(n.taggedName, c.tagged ? c.tagged : "");
        EXPECT_EQ(n.from, c.from != nullptr);
        EXPECT_EQ(n.fromName, c.from ? c.from : "");
        EXPECT_EQ(n.to, c.to != nullptr);
        EXPECT_EQ(n.toName, c.to ? c.to : "");
        expectSame(n, reference(c.text), c.text);
    }
}

TEST(WchatChatTest, NameNotFoundKeepsAnEarlierValue)
{
    WchatChat c(1);
    c.setFromUserName("earlier");
    c.setMessageAndOthers("no names here");
    EXPECT_EQ(c.getFromUserName(), "earlier");
    EXPECT_TRUE(c.isValid(WchatChat::FROM_USER_NAME));
}

TEST(WchatChatTest, ScannerAgreesWithStdRegexOnRandomShortTexts)
{
    // Pieces chosen so that the interesting shapes turn up often.
    const std::vector<std::string> pieces = {
        "fromusername", "tousername", ":\n", "\"", "=", " ", "\t", "\n", "\r", "\v", "\f", "a", "Z", "9", "_",
        "|", "@", "-", ".", ":", "wxid_", "gh_", "\xe4\xb8\xad", std::string(1, '\0'), "fromuser", "<", "/>"};
    std::mt19937 random(20240611);
    std::uniform_int_distribution<size_t> pick(0, pieces.size() - 1);
    std::uniform_int_distribution<int> length(0, 6);
    std::bernoulli_distribution often(0.8);
    const auto randomText = [&](int maxPieces) {
        std::string text;
        const int n = std::uniform_int_distribution<int>(0, maxPieces)(random);
        for (int i = 0; i < n; ++i) {
            text += pieces[pick(random)];
        }
        return text;
    };
    // One candidate of the shape <attribute>\s*=\s*"name"tail, each part usually right.
    const std::vector<std::string> spaces = {"", " ", "\t", "\n", "\r", "\v", "\f", "  "};
    const std::vector<std::string> nameBytes = {"a", "Z", "9", "_", "|", "@", "-"};
    const auto attribute = [&](const std::string& word) {
        std::string text = often(random) ? word : randomText(2);
        text += spaces[std::uniform_int_distribution<size_t>(0, spaces.size() - 1)(random)];
        text += often(random) ? "=" : randomText(1);
        text += spaces[std::uniform_int_distribution<size_t>(0, spaces.size() - 1)(random)];
        text += often(random) ? "\"" : randomText(1);
        const int n = length(random);
        for (int i = 0; i < n; ++i) {
            text += often(random) ? nameBytes[std::uniform_int_distribution<size_t>(0, nameBytes.size() - 1)(random)]
                                  : pieces[pick(random)];
        }
        text += often(random) ? "\"" : randomText(1);
        return text;
    };
    int found[3] = {0, 0, 0};
    for (int round = 0; round < 30000; ++round) {
        std::string text;
        switch (round % 3) {
        case 0:
            text = randomText(14);
            break;
        case 1: {
            const int n = length(random);
            for (int i = 0; i < n; ++i) {
                text += often(random) ? nameBytes[std::uniform_int_distribution<size_t>(0, nameBytes.size() - 1)(random)]
                                      : pieces[pick(random)];
            }
            text += ":\n" + randomText(4);
            break;
        }
        default:
            text = randomText(3) + attribute("fromusername") + randomText(3);
            if (often(random)) {
                text += attribute("tousername") + randomText(3);
            }
            break;
        }
        const Names got = scan(text);
        expectSame(got, reference(text), text);
        if (HasFailure()) {
            break;
        }
        found[0] += got.tagged;
        found[1] += got.from;
        found[2] += got.to;
    }
    // The generator must reach the matching shapes, not only the failing ones.
    EXPECT_GT(found[0], 500) << found[0];
    EXPECT_GT(found[1], 500) << found[1];
    EXPECT_GT(found[2], 200) << found[2];
}

TEST(WchatChatTest, MegabyteSingleLineMessageIsScanned)
{
    std::string text = "wxid_big:\n<msg fromusername=\"wxid_big\" tousername=\"wxid_self\">";
    text.append(1 << 20, 'x');
    text += "</msg>";
    std::string name(1 << 20, 'n');
    const Names n = scan(text);
    EXPECT_EQ(n.taggedName, "wxid_big");
    EXPECT_EQ(n.fromName, "wxid_big");
    EXPECT_EQ(n.toName, "wxid_self");

    // A megabyte-long tagged name and a megabyte of spaces before the "=".
    const Names longName = scan(name + ":\nhi");
    EXPECT_EQ(longName.taggedName.size(), name.size());
    const Names spaces = scan("fromusername" + std::string(1 << 20, ' ') + "=\"a\"");
    EXPECT_EQ(spaces.fromName, "a");
}
