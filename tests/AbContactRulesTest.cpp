#include <gtest/gtest.h>

#include <clocale>
#include <random>
#include <string>
#include <vector>

// GCC 12 reports a false maybe-uninitialized inside <regex>'s compiler at -O2.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

#include <valtrix/contacts/IosAddressBookSeeker.h>

using tarvo::sqlite::iab::IosAddressBookSeeker;

namespace {

std::string randomText(std::mt19937& random, const std::string& alphabet, int maxLength) {
    std::string text;
    const int length = static_cast<int>(random() % (maxLength + 1));
    for (int i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
    return text;
}

} // namespace

TEST(AbContactRulesTest, EmailTable) {
    struct Case { const char* email; bool ok; };
    const Case cases[] = {
        {"wei.zhang@example.com", true},
        {"Li_Na-88@mail.163.com", true},
        {"USER@EXAMPLE.COM", true},
        {"a@cn", true},              // the final letters alone after the "@"
        {"a@b-c.info", true},
        {"-.@x.io", true},
        {"a@b.museum", false},       // 6 final letters
        {"a@b.c", false},            // 1 final letter
        {"a@b.c0m", false},          // a digit in the final part
        {"a@b..com", false},         // empty label
        {"a@.com", false},
        {"@example.com", false},
        {"a+b@example.com", false},  // "+" before the "@"
        {"a@example.com b@example.com", false},
        {"a@@example.com", false},
        {"a@example.com.", false},
        {"a@example.com\n", false},
        {"wei@\xE4\xBE\x8B\xE5\xAD\x90.cn", false},  // non-ASCII bytes are no word characters
        {"\xE4\xBE\x8B@example.cn", false},
        {"", false},
        {"plain", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IosAddressBookSeeker::isEmailWellFormed(c.email), c.ok) << c.email;
}

TEST(AbContactRulesTest, EmailMatcherAgreesWithTheRegularExpression) {
    const std::regex reference("^[\\w\\.-]+@(?:[\\w-]+\\.)*[a-z]{2,4}$",
                               std::regex::ECMAScript | std::regex::icase);
    const std::string alphabet = "aZ9_.-@+ \nxYqc\xE4";
    std::mt19937 random(16);
    for (int trial = 0; trial < 40000; ++trial) {
        std::string email = randomText(random, alphabet, 12);
        if (trial % 3 == 0) email += "@" + randomText(random, "ab-.c", 5) + "." + randomText(random, "aBc1", 5);
        ASSERT_EQ(IosAddressBookSeeker::isEmailWellFormed(email), std::regex_match(email, reference))
            << "[" << email << "]";
    }
}

TEST(AbContactRulesTest, EmailMatcherTakesAPageLongField) {
    std::string email(65000, 'a');
    email += "@example.com";
    EXPECT_TRUE(IosAddressBookSeeker::isEmailWellFormed(email));
    std::string domain = "a@";
    for (int i = 0; i < 20000; ++i) domain += "ab.";
    EXPECT_TRUE(IosAddressBookSeeker::isEmailWellFormed(domain + "org"));
    EXPECT_FALSE(IosAddressBookSeeker::isEmailWellFormed(domain + "o"));
}

TEST(AbContactRulesTest, AnatomiseTable) {
    struct Case { const char* token; bool ok; const char* prefix; const char* number; };
    const Case cases[] = {
        {"+8613800138000", true, "+86", "13800138000"},
        {"008613800138000", true, "0086", "13800138000"},
        {"01186138001", true, "01186", "138001"},
        // The country code as long as it is: one, two or three digits.
        {"+12125550100", true, "+1", "2125550100"},
        {"+19192084530", true, "+1", "9192084530"},
        {"0019192084530", true, "001", "9192084530"},
        {"0111919208453", true, "0111", "919208453"},
        {"+261337193475", true, "+261", "337193475"},
        {"00261337193475", true, "00261", "337193475"},
        {"011261337193475", true, "011261", "337193475"},
        {"+886912345678", true, "+886", "912345678"},  // neither "8" nor "88" is a code
        {"+79161234567", true, "+7", "9161234567"},
        {"+80012345678", true, "+800", "12345678"},    // a global code
        {"+4012345678", true, "+40", "12345678"},      // a 0 inside the code
        {"+1(919)2084530", true, "+1", "(919)2084530"},
        // No code in use after the lead: every digit stays.
        {"+0613800138000", true, "+", "0613800138000"},
        {"+8013800138000", true, "+", "8013800138000"},
        {"0080123456", true, "", "0080123456"},
        {"01101234567", true, "", "01101234567"},
        // A vanity number's letters are the keypad's digits.
        {"1800MYAPPLE", true, "", "18006927753"},
        {"+1800MYAPPLE", true, "+1", "8006927753"},
        {"1800myapple", true, "", "18006927753"},
        {"MYAPPLE", true, "", "MYAPPLE"},              // no number: as it is
        {"\xE5\xBC\xA0" "ABC123", true, "", "\xE5\xBC\xA0" "ABC123"},  // not ASCII: no number
        {"+86", false, "", ""},                      // 3 characters or fewer
        {"+261", false, "", ""},                     // the code alone
        {"+861", true, "+86", "1"},
        {"+86\r123", false, "", ""},
        {"+0\n12345", false, "", ""},
        {"01012345678", true, "0", "1012345678"},    // a single trunk 0 ("010" is no "011")
        {"0337193475", true, "0", "337193475"},
        {"013800138000", true, "0", "13800138000"},
        {"13800138000", true, "", "13800138000"},
        {"110", false, "", ""},
        {"5550", true, "", "5550"},
        {"(555)0100", true, "", "(555)0100"},
    };
    for (const auto& c : cases) {
        std::string prefix = "?", number = "?";
        EXPECT_EQ(IosAddressBookSeeker::anatomiseTelno(c.token, prefix, number), c.ok) << c.token;
        if (c.ok) {
            EXPECT_EQ(prefix, c.prefix) << c.token;
            EXPECT_EQ(number, c.number) << c.token;
        }
    }
}

// Whatever the token, its parts are the token cut in two (it has no letters here): no character
// is lost or made up; the prefix is nothing, a trunk "0", a "+" alone, or a lead ("+", "00",
// "011") and a code of one to three digits; only an international form is ever refused, when it
// holds a line break or ends with its code, and a token of 3 characters or fewer.
TEST(AbContactRulesTest, AnatomiseCutsTheTokenInTwo) {
    auto international = [](const std::string& text) {
        return text.compare(0, 1, "+") == 0 || text.compare(0, 2, "00") == 0 || text.compare(0, 3, "011") == 0;
    };
    auto leadAndCode = [](const std::string& prefix) {
        for (const std::string& lead : {std::string("+"), std::string("00"), std::string("011")}) {
            if (prefix.compare(0, lead.size(), lead) != 0 || prefix.size() <= lead.size() ||
                prefix.size() - lead.size() > 3)
                continue;
            if (prefix.find_first_not_of("0123456789", lead.size()) == std::string::npos) return true;
        }
        return false;
    };
    std::mt19937 random(86);
    const std::string starts[] = {"+", "00", "011", "0", ""};
    for (int trial = 0; trial < 40000; ++trial) {
        const std::string token = starts[random() % 5] + randomText(random, "0123456789+()\r\n", 10);
        std::string prefix, number;
        if (!IosAddressBookSeeker::anatomiseTelno(token, prefix, number)) {
            ASSERT_TRUE(token.size() <= 3 || international(token)) << "[" << token << "]";
            continue;
        }
        ASSERT_EQ(prefix + number, token);
        ASSERT_FALSE(number.empty()) << "[" << token << "]";
        ASSERT_TRUE(prefix.empty() || prefix == "0" || prefix == "+" || leadAndCode(prefix)) << "[" << token << "]";
    }
}

// A vanity number reads alike whatever locale the process runs in, libphonenumber's tables
// made under it included: ctest runs each test in a process of its own, where this is the first
// use. A Turkish locale of one byte a character has no small "i" for "I".
TEST(AbContactRulesTest, AVanityNumberReadsAlikeInATurkishLocale) {
    const std::string before = std::setlocale(LC_ALL, nullptr);
    const char* turkish = nullptr;
    for (const char* name : {"tr_TR.ISO-8859-9", "tr_TR"})
        if (std::setlocale(LC_ALL, name)) {
            turkish = name;
            break;
        }
    if (!turkish) GTEST_SKIP() << "no Turkish locale installed";
    const struct {
        const char* token;
        const char* number;
    } cases[] = {
        {"1800microsoft", "1800642767638"},
        {"1800MICROSOFT", "1800642767638"},
        {"+1800MyApple", "8006927753"},
        {"+261337193475", "337193475"},
    };
    for (const auto& c : cases) {
        std::string prefix, number;
        EXPECT_TRUE(IosAddressBookSeeker::anatomiseTelno(c.token, prefix, number)) << c.token;
        EXPECT_EQ(number, c.number) << c.token;
    }
    std::setlocale(LC_ALL, before.c_str());
}

TEST(AbContactRulesTest, WorkedExampleOfTheTidyList) {
    const std::string field = "138-0013-8000 13800138000 +8613800138000 8613800138000";
    const auto tokens = IosAddressBookSeeker::splitTelnos(field);
    ASSERT_EQ(tokens, (std::vector<std::string>{"13800138000", "13800138000", "+8613800138000", "8613800138000"}));
    EXPECT_EQ(IosAddressBookSeeker::tidyTelnos(tokens), (std::vector<std::string>{"13800138000"}));
}

TEST(AbContactRulesTest, TidyListTable) {
    struct Case { const char* field; std::vector<std::string> tidy; };
    const Case cases[] = {
        // Exactly 5 characters after the prefix are dropped, 6 accepted.
        {"12345 123456 +86123456 0012345", {"123456"}},
        // A number inside an earlier one is dropped; a longer one holding an earlier one is
        // accepted when it comes first by length.
        {"+86123456789 91234567890 2345678", {"123456789", "91234567890"}},
        // Equal lengths keep their order in the field.
        {"222222 111111 333333 444444", {"222222", "111111", "333333", "444444"}},
        // A trunk 0 goes; "+", "00" and "011" codes of digits 1 to 9 go; a code with a 0 is dropped.
        {"02087654321 +442087654321 00442087654321 011442087654321",
         {"2087654321"}},
        // Four tokens and none usable: an empty list.
        {"+0 12 34 56", {}},
        // "+40" is a code (Romania), a 0 in it or not.
        {"+4012345678 12 34 56", {"12345678"}},
        {"+1-212-555-0100\t2125550100  (212)5550100 +1 2125550100", {"2125550100", "(212)5550100"}},
        // Numbers of one-, two- and three-digit codes keep every digit of their national
        // number; the same number written with its code alone counts once, as its national one.
        {"+1 (919) 208-4530 +19192084530 19192084530 9192084530", {"9192084530"}},
        {"+86 10 8888 6666 +861088886666 861088886666 1088886666", {"1088886666"}},
        {"033 71 934 75 +261337193475 261337193475 0337193475", {"337193475"}},
        {"00261 34 12 345 67 00261341234567 011261341234567", {"341234567"}},
        {"1-800-MY-APPLE +18006927753 8006927753", {"8006927753"}},
        // Digits behind no code that is one stay: 99 is no country's.
        {"+8613800138000 9913800138000", {"13800138000", "9913800138000"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IosAddressBookSeeker::tidyTelnos(IosAddressBookSeeker::splitTelnos(c.field)), c.tidy) << c.field;
}

TEST(AbContactRulesTest, AnEmailFieldOfSeveralAddressesKeepsTheWellFormedOnes) {
    struct Case { const char* field; const char* kept; };
    const Case cases[] = {
        {"andonyainar@yahoo.fr quium@facebook.com", "andonyainar@yahoo.fr quium@facebook.com"},
        {"a@x.cn", "a@x.cn"},
        {"  a@x.cn\t\tb@y.com ", "a@x.cn b@y.com"},
        {"noro@example.mg noro.rabe@example.photography", "noro@example.mg"},
        {"a+b@example.com c@example.com", "c@example.com"},
        {"not-an-address", ""},
        {"a@example.com\nb@example.com", ""},  // a line break separates no addresses
        {"", ""},
        {" \t", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(IosAddressBookSeeker::wellFormedEmails(c.field), c.kept) << c.field;
}

TEST(AbContactRulesTest, SplitRemovesHyphensAndRunsOfBlanks) {
    EXPECT_EQ(IosAddressBookSeeker::splitTelnos("  a-b \t\t c--d -  "), (std::vector<std::string>{"ab", "cd"}));
    EXPECT_TRUE(IosAddressBookSeeker::splitTelnos(" - \t").empty());
}

TEST(AbContactRulesTest, FixedDefinitionText) {
    const std::string& ddl = IosAddressBookSeeker::abPFTSCTableDdl();
    EXPECT_NE(ddl.find("c19URL TEXT,  c20RelatedNames TEXT"), std::string::npos);
    EXPECT_EQ(ddl.rfind("CREATE TABLE ABPersonFullTextSearch_content (docid INTEGER PRIMARY KEY, c0First TEXT, ", 0), 0u);
    const std::string tail = "c22Date TEXT, c23SupplementalCompositeNameTerms TEXT);";
    ASSERT_GT(ddl.size(), tail.size());
    EXPECT_EQ(ddl.substr(ddl.size() - tail.size()), tail);
}
