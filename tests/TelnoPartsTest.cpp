#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

#include "contacts/TelnoParts.h"

using i18n::phonenumbers::PhoneNumberUtil;
using tarvo::sqlite::iab::TelnoParts;

namespace {

// libphonenumber's own answer: whether it reads "+" `longer` as `shorter` behind a code.
bool parsedNational(const std::string& longer, const std::string& shorter) {
    const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
    i18n::phonenumbers::PhoneNumber number;
    if (util.Parse("+" + longer, "ZZ", &number) != PhoneNumberUtil::NO_PARSING_ERROR) return false;
    std::string national;
    util.GetNationalSignificantNumber(number, &national);
    return national == shorter;
}

} // namespace

// Whether a number is another behind its country calling code is libphonenumber's answer for
// every code in use, whether its trunk prefix or carrier code is taken from the front or not:
// national numbers of every length Parse takes and beyond, beginning with zeros, a trunk prefix,
// carrier codes ("11", "179" behind 86), a "15" (54), each digit and each two, and each
// region's example number behind its own trunk prefix.
TEST(TelnoPartsTest, NationalNumberAgreesWithLibphonenumbersParse) {
    const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
    std::set<int> codes;
    util.GetSupportedCallingCodes(&codes);
    ASSERT_GT(codes.size(), 200u);
    const std::vector<std::string> leads = {"", "0", "00", "000", "1", "11", "12", "179", "15", "2", "3", "4",
                                            "5", "6", "7", "8", "9", "80", "90"};
    const std::string tail = "3141592653589793238";
    int agreed = 0, national = 0, other = 0;
    for (int code : codes) {
        const std::string prefix = std::to_string(code);
        std::vector<std::string> numbers;
        for (const std::string& lead : leads)
            for (std::size_t length = lead.size() + 1; length <= 18; ++length)
                numbers.push_back(lead + tail.substr(0, length - lead.size()));
        // Every two-digit lead, alone and followed by more digits.
        for (int lead = 0; lead < 100; ++lead) {
            const std::string two = {static_cast<char>('0' + lead / 10), static_cast<char>('0' + lead % 10)};
            numbers.push_back(two);
            numbers.push_back(two + tail.substr(0, 5));
            numbers.push_back(two + tail.substr(0, 9));
        }
        std::string region;
        util.GetRegionCodeForCountryCode(code, &region);
        i18n::phonenumbers::PhoneNumber example;
        if (util.GetExampleNumber(region, &example) || util.GetExampleNumberForNonGeoEntity(code, &example)) {
            std::string significant, trunk;
            util.GetNationalSignificantNumber(example, &significant);
            util.GetNddPrefixForRegion(region, true, &trunk);
            numbers.push_back(significant);
            numbers.push_back(trunk + significant);
        }
        for (const std::string& number : numbers) {
            const bool expected = parsedNational(prefix + number, number);
            EXPECT_EQ(TelnoParts::isNationalOf(prefix + number, number), expected) << "+" << prefix << " " << number;
            ++agreed;
            ++(expected ? national : other);
        }
    }
    // Both answers were asked for, many times.
    EXPECT_GT(national, 10000);
    EXPECT_GT(other, 1000);
    EXPECT_GT(agreed, 40000);
}

// Pairs that are no number and its code by their digits alone are no pair.
TEST(TelnoPartsTest, NationalNumberNeedsTheDigitsBehindACode) {
    struct Case { const char* longer; const char* shorter; bool national; };
    const Case cases[] = {
        {"8613800138000", "13800138000", true},
        {"16502530000", "6502530000", true},
        {"4402079460000", "02079460000", false},  // the trunk "0" is no part of it
        {"1023456789", "23456789", false},        // "10" is no code
        {"8613800138000", "3800138000", false},   // "861" is no code
        {"86138", "138", true},
        {"861", "1", false},                      // one digit is no national number
        {"1", "", false},
        {"86a3800138000", "a3800138000", false},
        {"86123456789012345678", "123456789012345678", false},  // 18 digits: too long
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TelnoParts::isNationalOf(c.longer, c.shorter), c.national) << c.longer << " " << c.shorter;
        EXPECT_EQ(parsedNational(c.longer, c.shorter), c.national) << c.longer << " " << c.shorter;
    }
}
