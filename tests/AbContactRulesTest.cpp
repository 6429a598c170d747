#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <random>
#include <set>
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
        {"a@b-c.info", true},
        // Plus tags, apostrophes, top-level domains of any length, letters of any script.
        {"john+tag@gmail.com", true},
        {"o'brien@example.ie", true},
        {"a.b@example.photography", true},
        {"a@b.museum", true},
        {"user@\xE4\xBE\x8B\xE5\xAD\x90.\xE4\xB8\xAD\xE5\x9B\xBD", true},  // user@例子.中国
        {"\xE4\xBE\x8B@example.cn", true},
        {"b\xC3\xA9@\xC3\xA9t\xC3\xA9.fr", true},
        {"a@b.c0m", true},
        {"a@cn", false},             // a domain without a dot
        {"a@b.c", false},            // a one-letter last label
        {"a@10.0.0.1", false},       // digits alone last
        {"-.@x.io", false},          // a dot ends the local part
        {".a@x.io", false},
        {"a..b@x.io", false},
        {"a@b..com", false},         // empty label
        {"a@.com", false},
        {"a@example.com.", false},
        {"@example.com", false},
        {"a@", false},
        {"a@@example.com", false},
        {"a@b@example.com", false},
        {"a<b>@example.com", false},
        {"a,b@example.com", false},
        {"a\"b@example.com", false},
        {"a@exa_mple.com", false},
        // Blanks and control characters of any script.
        {"a@example.com b@example.com", false},
        {"a@example.com\n", false},
        {"a\tb@example.com", false},
        {"a\x7F@example.com", false},
        {"a\xC2\xA0" "b@example.com", false},         // no-break space
        {"a@exa\xE3\x80\x80mple.com", false},           // ideographic space
        {"a\xC2\x85" "b@example.com", false},         // a C1 control character
        {"a\xFF@example.com", false},                   // no UTF-8
        {"\xE4\xBE@example.com", false},                // a character cut short
        // What a deleted person's field holds where no address is.
        {"call me maybe", false},
        {"0324087040 324087040 4087040 u", false},
        {"otographyModellogt 2040 \xC3\xA9tage 101 An", false},
        {"", false},
        {"plain", false},
    };
    for (const auto& c : cases) EXPECT_EQ(IosAddressBookSeeker::isEmailWellFormed(c.email), c.ok) << c.email;
}

// On ASCII text the scanner means exactly this expression.
TEST(AbContactRulesTest, EmailMatcherAgreesWithTheRegularExpression) {
    const std::string atom = "[^\\x00-\\x20\\x7F()<>,;:\\\\\"\\[\\]@.]+";
    const std::regex reference("^" + atom + "(\\." + atom + ")*@([A-Za-z0-9-]+\\.)+(?![0-9]+$)[A-Za-z0-9-]{2,}$",
                               std::regex::ECMAScript);
    const std::string alphabet = "aZ9_.-@+ \n'x1q(<;\"\x7F";
    std::mt19937 random(16);
    for (int trial = 0; trial < 40000; ++trial) {
        std::string email = randomText(random, alphabet, 12);
        if (trial % 3 == 0) email += "@" + randomText(random, "ab-.c", 5) + "." + randomText(random, "aB.c1", 5);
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
    EXPECT_EQ(IosAddressBookSeeker::telnoAsWritten("\xEF\xBC\x91\xEF\xBC\x93\xEF\xBC\x98\xEF\xBC\x90\xEF\xBC\x90"
                                                   "\xEF\xBC\x91\xEF\xBC\x93\xEF\xBC\x98\xEF\xBC\x90\xEF\xBC\x90"
                                                   "\xEF\xBC\x90 EXT 12"),
              "13800138000EXT12");
    EXPECT_TRUE(IosAddressBookSeeker::sameTelno("8613800138000", "13800138000"));
    EXPECT_TRUE(IosAddressBookSeeker::isEmailWellFormed("I.Yilmaz@EXAMPLE.COM.TR"));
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
        // A number that only ends another, or lies inside it, is a number of its own.
        {"+86123456789 91234567890 2345678", {"123456789", "91234567890", "2345678"}},
        // Equal lengths keep their order in the field.
        {"222222 111111 333333 444444", {"222222", "111111", "333333", "444444"}},
        // A trunk 0 goes; "+", "00" and "011" codes of digits 1 to 9 go; a code with a 0 is dropped.
        {"02087654321 +442087654321 00442087654321 011442087654321",
         {"2087654321"}},
        // Four tokens and none usable: an empty list.
        {"+0 12 34 56", {}},
        // "+40" is a code (Romania), a 0 in it or not.
        {"+4012345678 12 34 56", {"12345678"}},
        {"+1-212-555-0100\t2125550100  (212)5550100 +1 2125550100", {"2125550100"}},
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

// The phone field as a person wrote the numbers (raw) and as iOS spells them (the typed form,
// then with "+" and the code, the code alone, national): pauses, waits and extensions, numbers
// that end alike, digits of other scripts, words, vanity numbers and service codes.
TEST(AbContactRulesTest, TidyListOfNumbersAsWritten) {
    struct Case { const char* field; std::vector<std::string> tidy; };
    const Case cases[] = {
        // A wait, a pause or an extension is no digit of the number and no number of its own.
        {"+1 (650) 253-0000;123", {"6502530000;123"}},
        {"+1 (650) 253-0000;123 +16502530000;123 16502530000;123 6502530000;123", {"6502530000;123"}},
        {"+1 650-253-0000,123 +16502530000,123 16502530000,123 6502530000,123", {"6502530000,123"}},
        {"+1 650-253-0000 ext. 123 +16502530000 16502530000 6502530000", {"6502530000ext.123"}},
        {"+1 650-253-0000 X 12 +16502530000", {"6502530000X12"}},
        {"+86 138 0013 8000 \xE5\x88\x86\xE6\x9C\xBA 123456 +8613800138000 8613800138000 13800138000",
         {"13800138000\xE5\x88\x86\xE6\x9C\xBA" "123456"}},
        {"+1 650-253-0000x123 +16502530000x123 16502530000x123 6502530000x123", {"6502530000x123"}},
        {"138 0013 8000,,5 13800138000,,5 8613800138000,,5 +8613800138000,,5", {"13800138000,,5"}},
        {"+86 138 0013 8000;5 +8613800138000;5 8613800138000;5 13800138000;5", {"13800138000;5"}},
        {"010 8888 6666\xE8\xBD\xAC" "5 +861088886666\xE8\xBD\xAC" "5 861088886666 1088886666",
         {"1088886666\xE8\xBD\xAC" "5"}},
        // An international lead alone, then the code and the number's groups.
        {"011 86 138 0013 8000 +8613800138000 8613800138000 13800138000", {"13800138000"}},
        {"00 852 2345 6789 +85223456789", {"23456789"}},
        {"+ 86 138 0013 8000 13800138000", {"13800138000"}},
        // Numbers that end alike under other codes are two.
        {"+852 2345 6789 +85223456789 85223456789 23456789 +86 10 2345 6789 +861023456789 861023456789 1023456789",
         {"1023456789", "23456789"}},
        {"+852 2345 6789 +86 10 2345 6789", {"1023456789", "23456789"}},
        // A piece of a number written with blanks is no number.
        {"650 253-0000 +16502530000 16502530000 6502530000", {"6502530000"}},
        // A last group with a 0 first ("0692", "0013") ends the number written with blanks: it
        // begins no number of its own and takes no digits of the spellings after it.
        {"130 3063 0692 13030630692 +8613030630692 8613030630692", {"13030630692"}},
        {"130 3063 0692 13030630692 +8613030630692 8613030630692 130 3073 5421 13030735421 +8613030735421 "
         "8613030735421",
         {"13030630692", "13030735421"}},
        {"138 0013 8000 13800138000 +8613800138000 8613800138000", {"13800138000"}},
        // ... nor is it an "00" or "011" lead ("0013", "0118") with a code.
        {"133 1539 0013 13315390013 +8613315390013 8613315390013", {"13315390013"}},
        {"130 4848 0118 13048480118 +8613048480118 8613048480118", {"13048480118"}},
        {"+86 138 0013 8000 +8613800138000 8613800138000 13800138000", {"13800138000"}},
        {"+86 138 0013 8000", {"13800138000"}},
        {"+86 130 3063 0692", {"13030630692"}},
        {"+1 650 253 0000 +16502530000 16502530000 6502530000", {"6502530000"}},
        {"+1 650 253 0000", {"6502530000"}},
        // A trunk group before a whole number is no part of it; before its own groups it is.
        {"0692 13030630692", {"13030630692"}},
        {"020 1234 5678 +862012345678 862012345678 2012345678", {"2012345678"}},
        {"0755 12345678", {"75512345678"}},
        // Two numbers in one field are two.
        {"13800138000 13900139000", {"13800138000", "13900139000"}},
        {"13800138000 13900139000 +8613800138000 8613800138000 +8613900139000 8613900139000",
         {"13800138000", "13900139000"}},
        // Full-width and Arabic-Indic digits are digits.
        {"\xEF\xBC\x91\xEF\xBC\x93\xEF\xBC\x98\xEF\xBC\x90\xEF\xBC\x90\xEF\xBC\x91\xEF\xBC\x93\xEF\xBC\x98"
         "\xEF\xBC\x90\xEF\xBC\x90\xEF\xBC\x90 13800138000 +8613800138000 8613800138000",
         {"13800138000"}},
        {"\xEF\xBC\x8B\xEF\xBC\x98\xEF\xBC\x96\xEF\xBC\x91\xEF\xBC\x93\xEF\xBC\x98\xEF\xBC\x90\xEF\xBC\x90"
         "\xEF\xBC\x91\xEF\xBC\x93\xEF\xBC\x98\xEF\xBC\x90\xEF\xBC\x90\xEF\xBC\x90 a b c",
         {"13800138000"}},
        {"\xD9\xA0\xD9\xA2\xD9\xA0\xD9\xA8\xD9\xA8\xD9\xA8\xD9\xA8\xD9\xA6\xD9\xA6\xD9\xA6\xD9\xA6 x y z",
         {"2088886666"}},
        // A word after a blank is no part of the number; letters become digits only in a
        // vanity number, of 15 digits at most.
        {"13800138000 home 8613800138000 +8613800138000", {"13800138000"}},
        {"33731AJessicadyGuerinTR 2 3 4", {}},
        {"1-800-MY-APPLE +18006927753 18006927753 8006927753", {"8006927753"}},
        // More than 15 digits is no number.
        {"1234567890123456 +861234567890123456 123456789012345 x", {"123456789012345"}},
        // A service code is kept as written; one of 5 characters or fewer is too short to tell.
        {"*106*0330125826# #204#5*1# *21# 13800138000", {"*106*0330125826#", "13800138000", "#204#5*1#"}},
        // Carved text with a "*" or "#" is no code and no number.
        {"x#y13800138000 ab*1234567 13912345678 4", {"13912345678"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IosAddressBookSeeker::tidyTelnos(IosAddressBookSeeker::splitTelnos(c.field)), c.tidy) << c.field;
}

// Phone fields of a few numbers, each typed with a lead, its code and its groups however a
// person spaces them, alone (raw) or followed by iOS's other spellings, the numbers in any
// order: the tidy list is exactly those numbers, each once, whatever ends alike.
TEST(AbContactRulesTest, TidyListOfRandomFieldsHoldsTheirNumbersOnly) {
    struct Number { const char* code; const char* national; std::vector<const char*> typings; };
    const Number pool[] = {
        {"1", "6502530000", {"(650) 253-0000", "650-253-0000", "650 253 0000", "6502530000"}},
        {"86", "13800138000", {"138 0013 8000", "138-0013-8000", "13800138000"}},
        {"86", "1023456789", {"10 2345 6789", "10-2345-6789"}},
        {"852", "23456789", {"2345 6789", "2345-6789"}},
        {"261", "337193475", {"33 719 3475", "33 71 934 75"}},
        {"44", "2079460018", {"20 7946 0018", "(20) 7946 0018"}},
        {"39", "3331234567", {"333 123 4567"}},
    };
    const char* leads[] = {"+", "+", "00"};
    std::mt19937 random(78);
    for (int trial = 0; trial < 1000; ++trial) {
        std::vector<std::size_t> chosen;
        const std::size_t count = 1 + random() % 3;
        while (chosen.size() < count) {
            const std::size_t pick = random() % (sizeof(pool) / sizeof(pool[0]));
            if (std::find(chosen.begin(), chosen.end(), pick) == chosen.end()) chosen.push_back(pick);
        }
        const bool spelled = random() % 2 == 0;
        std::string field;
        std::set<std::string> expected;
        for (std::size_t pick : chosen) {
            const Number& n = pool[pick];
            const std::string typed = std::string(leads[random() % 3]) + n.code + (random() % 4 ? " " : "") +
                                      n.typings[random() % n.typings.size()];
            field += (field.empty() ? "" : " ") + typed;
            if (spelled)
                field += std::string(" +") + n.code + n.national + " " + n.code + n.national + " " + n.national;
            expected.insert(n.national);
        }
        const std::vector<std::string> tidy = IosAddressBookSeeker::tidyTelnos(IosAddressBookSeeker::splitTelnos(field));
        ASSERT_EQ(std::set<std::string>(tidy.begin(), tidy.end()), expected) << "[" << field << "]";
        ASSERT_EQ(tidy.size(), expected.size()) << "[" << field << "]";
    }
}

// A value of the multi-value table, as the person wrote it.
TEST(AbContactRulesTest, ANumberAsWritten) {
    struct Case { const char* value; const char* shown; };
    const Case cases[] = {
        {"+86 138-0013-8000", "13800138000"},
        {"+1 (919) 208-4530", "9192084530"},
        {"011 261 33 719 3475", "337193475"},
        {"033 71 934 75", "337193475"},
        {"+1 (650) 253-0000;123", "6502530000;123"},
        {"+1 650-253-0000,123", "6502530000,123"},
        {"+1 650-253-0000 ext. 123", "6502530000ext.123"},
        {"650-253-0000 X 12", "6502530000X12"},
        {"138 0013 8000,,5", "13800138000,,5"},
        {"+86 138 0013 8000;5", "13800138000;5"},
        {"010-8888 6666 \xE5\x88\x86\xE6\x9C\xBA 203", "1088886666\xE5\x88\x86\xE6\x9C\xBA" "203"},
        {"13800138000;", "13800138000"},  // a wait with nothing after it
        {"\xEF\xBC\x91\xEF\xBC\x93\xEF\xBC\x98\xEF\xBC\x90\xEF\xBC\x90\xEF\xBC\x91\xEF\xBC\x93\xEF\xBC\x98"
         "\xEF\xBC\x90\xEF\xBC\x90\xEF\xBC\x90",
         "13800138000"},
        {"\xEF\xBC\x8B\xEF\xBC\x98\xEF\xBC\x96 138 0013 8000", "13800138000"},
        {"13800138000 home", "13800138000"},
        {"13800138000 \xE5\xAE\xB6", "13800138000"},
        {"1-800-MY-APPLE", "18006927753"},
        {"+1-800-MY-APPLE", "8006927753"},
        {"*21#", "*21#"},
        {"*106*0330125826#", "*106*0330125826#"},
        {" #204#5*1# ", "#204#5*1#"},
        {"*31# 138", "*31# 138"},
        {"call *21# now", ""},
        {"110", "110"},
        {"1234567890123456", ""},
        {"+86 1380013800012345", ""},
        {"call me maybe", ""},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(IosAddressBookSeeker::telnoAsWritten(c.value), c.shown) << c.value;
}

TEST(AbContactRulesTest, SameNumberByItsNationalNumber) {
    struct Case { const char* a; const char* b; bool same; const char* shown; };
    const Case cases[] = {
        {"13800138000", "13800138000", true, "13800138000"},
        {"13800138000", "8613800138000", true, "13800138000"},
        {"19192084530", "9192084530", true, "9192084530"},
        {"261337193475", "337193475", true, "337193475"},
        {"85223456789", "23456789", true, "23456789"},
        {"23456789", "1023456789", false, ""},   // "10" is no code
        {"2530000", "6502530000", false, ""},    // only the end
        {"13800138000", "8013800138000", false, ""},
        {"13800138000", "13800138001", false, ""},
        // An extension written in one copy only goes with the number; two differing are two.
        {"6502530000;123", "16502530000", true, "6502530000;123"},
        {"6502530000", "6502530000,123", true, "6502530000,123"},
        {"6502530000;123", "6502530000;456", false, ""},
        {"*21#", "*21#", true, "*21#"},
        {"*21#", "21", false, ""},
        {"", "13800138000", false, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IosAddressBookSeeker::sameTelno(c.a, c.b), c.same) << c.a << " " << c.b;
        EXPECT_EQ(IosAddressBookSeeker::sameTelno(c.b, c.a), c.same) << c.b << " " << c.a;
        if (c.same) {
            EXPECT_EQ(IosAddressBookSeeker::mergedTelno(c.a, c.b), c.shown) << c.a << " " << c.b;
        }
    }
}

TEST(AbContactRulesTest, AnEmailFieldOfSeveralAddressesKeepsTheWellFormedOnes) {
    struct Case { const char* field; const char* kept; };
    const Case cases[] = {
        {"andonyainar@yahoo.fr quium@facebook.com", "andonyainar@yahoo.fr quium@facebook.com"},
        {"a@x.cn", "a@x.cn"},
        {"  a@x.cn\t\tb@y.com ", "a@x.cn b@y.com"},
        {"noro@example.mg noro.rabe@example.photography", "noro@example.mg noro.rabe@example.photography"},
        {"a+b@example.com c@example..com", "a+b@example.com"},
        {"call me maybe", ""},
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
