#include "contacts/TelnoParts.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <set>
#include <vector>

#include <google/protobuf/io/coded_stream.h>
#include <phonenumbers/phonemetadata.pb.h>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>
#include <unicode/regex.h>
#include <unicode/unistr.h>

namespace i18n {
namespace phonenumbers {
// The metadata compiled into libphonenumber, as its PhoneNumberUtil loads it (the library's
// metadata.h, which it does not install).
int metadata_size();
const void* metadata_get();
} // namespace phonenumbers
} // namespace i18n

namespace tarvo {
namespace sqlite {
namespace iab {

namespace {

using i18n::phonenumbers::PhoneNumberUtil;

// The longest text taken for a vanity number: a number of 15 digits with its letters, blanks
// and punctuation stays well inside it; longer text (a note's line in the phone column, stray
// bytes) is no number and is not handed to libphonenumber's patterns.
constexpr std::size_t kLongestVanity = 64;

// libphonenumber's one instance, made on first use, once, whichever threads ask at the same
// time. Its methods are thread-safe.
const PhoneNumberUtil& phoneNumberUtil() {
    static const PhoneNumberUtil& util = *PhoneNumberUtil::GetInstance();
    return util;
}

// The country calling codes in use, geographic and global ("800"), read from libphonenumber's
// tables once: looked up for every token of every carved phone field, so kept as one flag per
// code of up to three digits.
const std::bitset<1000>& callingCodes() {
    static const std::bitset<1000> codes = [] {
        std::set<int> all;
        phoneNumberUtil().GetSupportedCallingCodes(&all);
        std::bitset<1000> flags;
        for (int code : all)
            if (code > 0 && code < 1000) flags.set(static_cast<std::size_t>(code));
        return flags;
    }();
    return codes;
}

// The shortest and longest national significant number libphonenumber's Parse takes.
constexpr std::size_t kShortestNational = 2;
constexpr std::size_t kLongestNational = 17;

// What Parse may strip from the front of the national number of each country calling code (a
// trunk prefix, a carrier code): the code's region's "national prefix for parsing", as an ICU
// pattern (Parse's own matching), null where the region has none. Read once from
// libphonenumber's metadata, for the codes Parse reads by that metadata (the main region's, a
// global network's own). With each pattern, the two-digit leads of the numbers it can match at
// the front of none.
struct NationalPrefixes {
    std::bitset<1000> known;
    std::array<std::unique_ptr<icu::RegexPattern>, 1000> patterns;
    std::array<std::bitset<100>, 1000> unmatchedLeads;
};

// Whether `matcher`'s pattern matches at the front of no text that begins with `lead` (digits):
// it fails on `lead` without looking past its end, as ICU tells.
bool matchesNoTextLedBy(icu::RegexMatcher& matcher, const std::string& lead) {
    const icu::UnicodeString text(lead.data(), static_cast<int32_t>(lead.size()), US_INV);
    UErrorCode status = U_ZERO_ERROR;
    matcher.reset(text);
    const bool found = matcher.lookingAt(status);
    return U_SUCCESS(status) && !found && !matcher.hitEnd();
}

// The two-digit leads `pattern` matches at the front of no number with.
std::bitset<100> unmatchedLeadsOf(const icu::RegexPattern& pattern) {
    std::bitset<100> leads;
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern.matcher(status));
    if (U_FAILURE(status) || !matcher) return leads;
    for (int first = 0; first < 10; ++first) {
        const std::string one(1, static_cast<char>('0' + first));
        const bool none = matchesNoTextLedBy(*matcher, one);
        for (int second = 0; second < 10; ++second)
            if (none || matchesNoTextLedBy(*matcher, one + static_cast<char>('0' + second)))
                leads.set(static_cast<std::size_t>(first * 10 + second));
    }
    return leads;
}

// One entry of libphonenumber's metadata: its region, calling code and national prefix for
// parsing.
struct RegionPrefix {
    std::string id;
    int code = 0;
    std::string prefix;
};

// Those three fields of every entry, read from the metadata's wire form by protobuf's reader,
// each entry's other fields (its many patterns) passed over: parsing the whole collection costs
// as much as tidying the phones of a small book. Empty where the form cannot be read.
std::vector<RegionPrefix> regionPrefixes() {
    using i18n::phonenumbers::PhoneMetadata;
    using google::protobuf::io::CodedInputStream;
    CodedInputStream in(static_cast<const std::uint8_t*>(i18n::phonenumbers::metadata_get()),
                        i18n::phonenumbers::metadata_size());
    // A field's wire type is the tag's low three bits, its number the rest.
    enum : std::uint32_t { kVarint = 0, kFixed64 = 1, kLengthDelimited = 2, kFixed32 = 5 };
    auto skip = [&in](std::uint32_t tag) {
        std::uint64_t varint = 0;
        std::uint32_t length = 0;
        switch (tag & 7) {
        case kVarint: return in.ReadVarint64(&varint);
        case kFixed64: return in.Skip(8);
        case kLengthDelimited: return in.ReadVarint32(&length) && in.Skip(static_cast<int>(length));
        case kFixed32: return in.Skip(4);
        default: return false;  // groups: not in this message
        }
    };
    auto readString = [&in](std::string& text) {
        std::uint32_t length = 0;
        return in.ReadVarint32(&length) && in.ReadString(&text, static_cast<int>(length));
    };
    std::vector<RegionPrefix> regions;
    for (std::uint32_t tag = in.ReadTag(); tag != 0; tag = in.ReadTag()) {
        if (tag >> 3 != i18n::phonenumbers::PhoneMetadataCollection::kMetadataFieldNumber ||
            (tag & 7) != kLengthDelimited) {
            if (!skip(tag)) return {};
            continue;
        }
        std::uint32_t length = 0;
        if (!in.ReadVarint32(&length)) return {};
        const CodedInputStream::Limit limit = in.PushLimit(static_cast<int>(length));
        RegionPrefix region;
        for (std::uint32_t field = in.ReadTag(); field != 0; field = in.ReadTag()) {
            const std::uint32_t number = field >> 3, type = field & 7;
            std::uint32_t code = 0;
            bool read = true;
            if (number == PhoneMetadata::kIdFieldNumber && type == kLengthDelimited) {
                read = readString(region.id);
            } else if (number == PhoneMetadata::kCountryCodeFieldNumber && type == kVarint) {
                read = in.ReadVarint32(&code);
                region.code = static_cast<int>(code);
            } else if (number == PhoneMetadata::kNationalPrefixForParsingFieldNumber && type == kLengthDelimited) {
                read = readString(region.prefix);
            } else {
                read = skip(field);
            }
            if (!read) return {};
        }
        if (!in.ConsumedEntireMessage()) return {};
        in.PopLimit(limit);
        regions.push_back(std::move(region));
    }
    if (!in.ConsumedEntireMessage()) return {};
    return regions;
}

const NationalPrefixes& nationalPrefixes() {
    static const NationalPrefixes prefixes = [] {
        NationalPrefixes table;
        const PhoneNumberUtil& util = phoneNumberUtil();
        for (const RegionPrefix& metadata : regionPrefixes()) {
            const int code = metadata.code;
            if (code <= 0 || code >= 1000 || !callingCodes().test(static_cast<std::size_t>(code))) continue;
            std::string region;
            util.GetRegionCodeForCountryCode(code, &region);
            if (metadata.id != region) continue;
            const std::string& prefix = metadata.prefix;
            if (!prefix.empty()) {
                UErrorCode status = U_ZERO_ERROR;
                UParseError where;
                std::unique_ptr<icu::RegexPattern> pattern(
                    icu::RegexPattern::compile(icu::UnicodeString::fromUTF8(prefix), 0, where, status));
                if (U_FAILURE(status) || !pattern) continue;
                table.unmatchedLeads[static_cast<std::size_t>(code)] = unmatchedLeadsOf(*pattern);
                table.patterns[static_cast<std::size_t>(code)] = std::move(pattern);
            }
            table.known.set(static_cast<std::size_t>(code));
        }
        return table;
    }();
    return prefixes;
}

// Whether Parse may take anything from the front of `national` (digits) behind `code` (a code
// in use): its national prefix for parsing matches there, or that prefix is not known.
bool mayStripNationalPrefix(int code, const std::string& national) {
    const NationalPrefixes& table = nationalPrefixes();
    const std::size_t at = static_cast<std::size_t>(code);
    if (!table.known.test(at)) return true;
    if (!table.patterns[at]) return false;
    if (national.size() >= 2) {
        const std::size_t first = static_cast<std::size_t>(national[0] - '0');
        const std::size_t second = static_cast<std::size_t>(national[1] - '0');
        if (first < 10 && second < 10 && table.unmatchedLeads[at].test(first * 10 + second)) return false;
    }
    // A matcher may serve one thread only, and making one costs more than its match: each
    // thread keeps one for each code it meets (a few hundred codes at most).
    struct Matchers {
        icu::UnicodeString text;
        std::array<std::unique_ptr<icu::RegexMatcher>, 1000> byCode;
    };
    thread_local Matchers matchers;
    matchers.text = icu::UnicodeString(national.data(), static_cast<int32_t>(national.size()), US_INV);
    std::unique_ptr<icu::RegexMatcher>& matcher = matchers.byCode[at];
    UErrorCode status = U_ZERO_ERROR;
    if (!matcher) matcher.reset(table.patterns[at]->matcher(matchers.text, status));
    if (U_FAILURE(status) || !matcher) {
        matcher.reset();
        return true;
    }
    matcher->reset(matchers.text);
    const bool found = matcher->lookingAt(status);
    return U_FAILURE(status) || found;
}

} // namespace

std::size_t TelnoParts::countryCodeLength(const std::string& text, std::size_t from) {
    // No code begins with a 0 (the international prefix of many countries does).
    if (from >= text.size() || text[from] == '0') return 0;
    int code = 0;
    for (std::size_t length = 1; length <= 3 && from + length <= text.size(); ++length) {
        const char c = text[from + length - 1];
        if (c < '0' || c > '9') return 0;
        code = code * 10 + (c - '0');
        if (callingCodes().test(static_cast<std::size_t>(code))) return length;
    }
    return 0;
}

std::string TelnoParts::withKeypadDigits(const std::string& telno) {
    auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (telno.size() > kLongestVanity || std::none_of(telno.begin(), telno.end(), isLetter)) return telno;
    // The letters in capitals, ASCII alone: libphonenumber makes its small letters' table with
    // the C library's tolower, in the process's locale when the table is first made (a Turkish
    // one has no small "i" for "I").
    std::string capitals = telno;
    for (char& c : capitals) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte > 0x7E) return telno;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    const PhoneNumberUtil& util = phoneNumberUtil();
    if (!util.IsAlphaNumber(capitals)) return telno;
    util.ConvertAlphaCharactersInNumber(&capitals);
    return capitals;
}

std::string TelnoParts::withAsciiDigits(const std::string& text) {
    // ASCII text holds no other script's digits.
    if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
        return text;
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                                                                        : lead >= 0xF0 && lead <= 0xF4 ? 4 : 1;
        for (std::size_t k = 1; k < length; ++k)
            if (i + k >= text.size() || (static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) length = 1;
        if (length > 1) {
            // One whole character: libphonenumber tells its decimal digit, if it is one.
            std::string digit = text.substr(i, length);
            phoneNumberUtil().NormalizeDigitsOnly(&digit);
            if (digit.size() == 1) {
                out += digit;
                i += length;
                continue;
            }
        }
        out.append(text, i, length);
        i += length;
    }
    return out;
}

bool TelnoParts::isNationalOf(const std::string& longer, const std::string& shorter) {
    if (shorter.empty() || longer.size() <= shorter.size() || longer.size() - shorter.size() > 3) return false;
    const std::size_t codeLength = longer.size() - shorter.size();
    if (longer.compare(codeLength, shorter.size(), shorter) != 0) return false;
    if (countryCodeLength(longer, 0) != codeLength) return false;
    for (char c : longer)
        if (c < '0' || c > '9') return false;
    // Parse reads "+" `longer` as the code and the digits behind it, and keeps those digits
    // whole unless its national prefix for parsing matches at their front: then alone is the
    // whole parse needed.
    int code = 0;
    for (std::size_t i = 0; i < codeLength; ++i) code = code * 10 + (longer[i] - '0');
    if (!mayStripNationalPrefix(code, shorter))
        return longer.size() > kShortestNational && shorter.size() >= kShortestNational &&
               shorter.size() <= kLongestNational;
    const PhoneNumberUtil& util = phoneNumberUtil();
    i18n::phonenumbers::PhoneNumber number;
    if (util.Parse("+" + longer, "ZZ", &number) != PhoneNumberUtil::NO_PARSING_ERROR) return false;
    std::string national;
    util.GetNationalSignificantNumber(number, &national);
    return national == shorter;
}

bool TelnoParts::isPossibleInternational(const std::string& digits) {
    if (digits.empty() || digits.size() > 17) return false;
    for (char c : digits)
        if (c < '0' || c > '9') return false;
    const PhoneNumberUtil& util = phoneNumberUtil();
    i18n::phonenumbers::PhoneNumber number;
    if (util.Parse("+" + digits, "ZZ", &number) != PhoneNumberUtil::NO_PARSING_ERROR) return false;
    return util.IsPossibleNumberWithReason(number) == PhoneNumberUtil::IS_POSSIBLE;
}

} // namespace iab
} // namespace sqlite
} // namespace tarvo
