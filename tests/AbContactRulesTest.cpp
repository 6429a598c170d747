#include <gtest/gtest.h>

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
        {"+12125550100", true, "+12", "125550100"},  // a one-digit code takes the next digit too
        {"+0613800138000", false, "", ""},           // a 0 among the code digits
        {"+8013800138000", false, "", ""},
        {"0080123456", false, "", ""},
        {"01101234567", false, "", ""},
        {"+86", false, "", ""},                      // 3 characters or fewer
        {"+861", true, "+86", "1"},
        {"+86\r123", false, "", ""},
        {"01012345678", true, "0", "1012345678"},    // a single trunk 0 ("010" is no "011")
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

TEST(AbContactRulesTest, AnatomiseAgreesWithTheRegularExpressions) {
    const std::regex plus("^(\\+[1-9]{2})(.+)$");
    const std::regex zeroZero("^(00[1-9]{2})(.+)$");
    const std::regex zeroOneOne("^(011[1-9]{2})(.+)$");
    auto reference = [&](const std::string& t, std::string& prefix, std::string& number) {
        if (t.size() <= 3) return false;
        const std::regex* pattern = nullptr;
        if (t[0] == '+') pattern = &plus;
        else if (t.compare(0, 2, "00") == 0) pattern = &zeroZero;
        else if (t.compare(0, 3, "011") == 0) pattern = &zeroOneOne;
        if (pattern) {
            std::smatch m;
            if (!std::regex_match(t, m, *pattern)) return false;
            prefix = m[1].str();
            number = m[2].str();
            return true;
        }
        prefix = t[0] == '0' ? "0" : "";
        number = t[0] == '0' ? t.substr(1) : t;
        return true;
    };
    std::mt19937 random(86);
    const std::string starts[] = {"+", "00", "011", "0", ""};
    for (int trial = 0; trial < 40000; ++trial) {
        std::string token = starts[random() % 5] + randomText(random, "0011928+\r\nx", 8);
        std::string p1, n1, p2, n2;
        const bool expected = reference(token, p1, n1);
        ASSERT_EQ(IosAddressBookSeeker::anatomiseTelno(token, p2, n2), expected) << "[" << token << "]";
        if (expected) {
            ASSERT_EQ(p2, p1) << token;
            ASSERT_EQ(n2, n1) << token;
        }
    }
}

TEST(AbContactRulesTest, WorkedExampleOfTheTidyList) {
    const std::string field = "138-0013-8000 13800138000 +8613800138000 8613800138000";
    const auto tokens = IosAddressBookSeeker::splitTelnos(field);
    ASSERT_EQ(tokens, (std::vector<std::string>{"13800138000", "13800138000", "+8613800138000", "8613800138000"}));
    EXPECT_EQ(IosAddressBookSeeker::tidyTelnos(tokens),
              (std::vector<std::string>{"13800138000", "8613800138000"}));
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
        {"+4012345678 12 34 56", {}},
        {"+1-212-555-0100\t2125550100  (212)5550100 +1 2125550100",
         {"125550100", "(212)5550100", "2125550100"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IosAddressBookSeeker::tidyTelnos(IosAddressBookSeeker::splitTelnos(c.field)), c.tidy) << c.field;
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
