#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "CommaLocale.h"
#include "base/CommonFacility.h"
#include "TestKit.h"

using tarvo::common::CommonException;
using tarvo::common::CommonFacility;
using tarvo::common::Incident;

TEST(CommonFacilityTest, ByteOrderOnThisHost) {
    const unsigned short one = 1;
    unsigned char first;
    std::memcpy(&first, &one, 1);
    ASSERT_EQ(CommonFacility::isBigEndian(), first == 0);
    ASSERT_FALSE(CommonFacility::isBigEndian()) << "the cases below are written for a little-endian host";

    EXPECT_EQ(CommonFacility::htobe16(0x1234), 0x3412);
    EXPECT_EQ(CommonFacility::htobe32(0x12345678u), 0x78563412u);
    EXPECT_EQ(CommonFacility::htobe64(0x0102030405060708ULL), 0x0807060504030201ULL);
    EXPECT_EQ(CommonFacility::be32toh(0x78563412u), 0x12345678u);
    EXPECT_EQ(CommonFacility::htole16(0x1234), 0x1234);
    EXPECT_EQ(CommonFacility::htole32(0x12345678u), 0x12345678u);
    EXPECT_EQ(CommonFacility::le64toh(0x0102030405060708ULL), 0x0102030405060708ULL);

    for (unsigned int x : {0u, 1u, 0x80u, 0xFFFFu, 0xABCDu}) {
        unsigned short v = static_cast<unsigned short>(x);
        EXPECT_EQ(CommonFacility::be16toh(CommonFacility::htobe16(v)), v);
        EXPECT_EQ(CommonFacility::le16toh(CommonFacility::htole16(v)), v);
    }
    for (unsigned long long v : {0ULL, 1ULL, 0x8000000000000000ULL, 0x0123456789ABCDEFULL}) {
        EXPECT_EQ(CommonFacility::be64toh(CommonFacility::htobe64(v)), v);
        EXPECT_EQ(CommonFacility::be32toh(CommonFacility::htobe32(static_cast<unsigned int>(v))),
                  static_cast<unsigned int>(v));
    }
}

TEST(CommonFacilityTest, BigEndianBytesReadFromAPage) {
    // A SQLite page stores integers big-endian: 0x00 0x00 0x10 0x00 is 4096.
    const unsigned char page[] = {0x00, 0x00, 0x10, 0x00, 0xFF, 0xFE};
    unsigned int raw;
    std::memcpy(&raw, page, 4);
    EXPECT_EQ(CommonFacility::be32toh(raw), 4096u);
    unsigned short raw16;
    std::memcpy(&raw16, page + 4, 2);
    EXPECT_EQ(CommonFacility::be16toh(raw16), 0xFFFE);
}

TEST(CommonFacilityTest, Reverse) {
    struct Case { std::string in; unsigned short length; std::string out; };
    const Case cases[] = {
        {"abc", 0, "abc"},
        {"abc", 1, "abc"},
        {"abc", 2, "bac"},
        {"abc", 3, "cba"},
        {"abcd", 4, "dcba"},
        {"abcd", 3, "cbad"},
    };
    for (const auto& c : cases) {
        std::string text = c.in;
        CommonFacility::reverse(&text[0], c.length);
        EXPECT_EQ(text, c.out) << c.in << " " << c.length;
    }
    unsigned char bytes[] = {0x01, 0x80, 0xFF};
    CommonFacility::reverse(bytes, 3);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0x80);
    EXPECT_EQ(bytes[2], 0x01);
}

TEST(CommonFacilityTest, CodeHexTextIsTheRecordsCodeText) {
    for (long long code : {0LL, -1LL, -2LL, 255LL, (1LL << 32) + 255, -(1LL << 32), 0x7FFFFFFFFFFFFFFFLL})
        EXPECT_EQ(CommonFacility::toHexString(code), Incident::codeText(code)) << code;
    EXPECT_EQ(CommonFacility::toHexString(0LL), "00000000");
    EXPECT_EQ(CommonFacility::toHexString(-1LL), "-00000001");
    EXPECT_EQ(CommonFacility::toHexString((1LL << 32) + 255), "00000001000000FF");
}

TEST(CommonFacilityTest, BytesHexText) {
    const unsigned char bytes[] = {0x00, 0xFF, 0x10};
    EXPECT_EQ(CommonFacility::toHexString(bytes, 3), "00ff10");
    EXPECT_EQ(CommonFacility::toHexString(bytes, 0), "");
    const char signedBytes[] = {'\x80', '\x7f', '\xab'};
    EXPECT_EQ(CommonFacility::toHexString(signedBytes, 3), "807fab");
}

TEST(CommonFacilityTest, ParseHexString) {
    struct Case { std::string hex; std::vector<unsigned char> bytes; };
    const Case cases[] = {
        {"00FF1", {0x00, 0xFF}},
        {"", {}},
        {"a", {}},
        {"aBcD", {0xAB, 0xCD}},
        {"807fab", {0x80, 0x7F, 0xAB}},
        {"5g", {0x05}},
        {"zz", {0x00}},
    };
    for (const auto& c : cases) {
        std::vector<unsigned char> out(c.bytes.size() + 1, 0xEE);
        CommonFacility::parseHexString(c.hex, out.data());
        EXPECT_EQ(std::vector<unsigned char>(out.begin(), out.end() - 1), c.bytes) << c.hex;
        EXPECT_EQ(out.back(), 0xEE) << c.hex << ": wrote past hex.size()/2 bytes";
    }
    // Round trip through both directions.
    std::vector<unsigned char> all(256);
    for (int i = 0; i < 256; ++i) all[i] = static_cast<unsigned char>(i);
    std::vector<unsigned char> back(256);
    CommonFacility::parseHexString(CommonFacility::toHexString(all.data(), 256), back.data());
    EXPECT_EQ(back, all);
}

TEST(CommonFacilityTest, TranslateMovesMessageToDebugInfo) {
    Incident incident(-2, "index[9] overflow!", "src/Database", "readPage", 77);
    CommonException e = CommonFacility::translate(incident);
    EXPECT_EQ(e.getCode(), -2);
    EXPECT_EQ(e.getMessage(), "");
    EXPECT_EQ(e.getDebugInfo(), "index[9] overflow!");
    EXPECT_EQ(e.getFilename(), "src/Database");
    EXPECT_EQ(e.getFunctionName(), "readPage");
    EXPECT_EQ(e.getLineNo(), 77u);
    EXPECT_STREQ(e.what(), "index[9] overflow!");
}

TEST(CommonFacilityTest, ExistAndRemoveFile) {
    testkit::TempDir dir;
    const std::string path = dir.file("a.db");
    EXPECT_TRUE(CommonFacility::existFile(dir.path()));
    EXPECT_FALSE(CommonFacility::existFile(path));
    std::ofstream(path) << "x";
    EXPECT_TRUE(CommonFacility::existFile(path));

    Incident incident(-1, "stale", "src/X", "y", 3);
    CommonFacility::removeFile(path, incident);
    EXPECT_TRUE(incident.succeeded());
    EXPECT_EQ(incident.toString("; "), Incident().toString("; "));
    EXPECT_FALSE(CommonFacility::existFile(path));

    CommonFacility::removeFile(path, incident);
    EXPECT_EQ(incident.getCode(), -1);
    EXPECT_EQ(incident.getMessage(), "No such file or directory");
    EXPECT_EQ(incident.getFunctionName(), "removeFile");
    EXPECT_GT(incident.getLineNo(), 0u);
    // The place names the library's own source, relative to the library's folder, never a path
    // of the machine that built it.
    const std::string file = incident.getFilename();
    EXPECT_EQ(file.rfind("src/base/", 0), 0u) << file;
    EXPECT_EQ(file.substr(file.size() - 4), ".cpp") << file;
}

TEST(CommonFacilityTest, RemoveFileMessageIgnoresProcessLocale) {
    testkit::CommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
    testkit::TempDir dir;
    Incident incident;
    CommonFacility::removeFile(dir.file("missing"), incident);
    EXPECT_EQ(incident.getMessage(), "No such file or directory");
}

TEST(CommonFacilityTest, FormatCapacity) {
    struct Case { unsigned long long bytes; const char* text; };
    const Case cases[] = {
        {0, "0Kib"},
        {1023, "0Kib"},
        {1536, "1Kib"},
        {3 * 1048576ULL + 5 * 1024, "3Mib5Kib"},
        {1048576ULL, "1Mib0Kib"},
        {1073741824ULL + 512 * 1048576ULL, "1Gib512Mib"},
        {5 * 1073741824ULL + 7, "5Gib0Mib"},
        {3ULL << 40, "3072Gib0Mib"},
    };
    for (const auto& c : cases) EXPECT_EQ(CommonFacility::formatCapacity(c.bytes), c.text) << c.bytes;
}

namespace {

struct FloatCase { unsigned long long bytes; const char* text; };
const FloatCase floatCases[] = {
    {0, "0.00"},
    {1, "1.00"},
    {1024, "1024.00"},
    {1025, "1.00K"},
    {1536, "1.50K"},
    {1048576, "1024.00K"},
    {1048577, "1.00M"},
    {1536 * 1048576ULL, "1.50G"},
    {1073741824ULL, "1024.00M"},
    {1099511627776ULL, "1024.00G"},
    {1099511627777ULL, "1.00T"},
    {5ULL << 40, "5.00T"},
    {0xFFFFFFFFFFFFFFFFULL, "16777216.00T"},
};

} // namespace

TEST(CommonFacilityTest, FormatCapacityToFloat) {
    for (const auto& c : floatCases) EXPECT_EQ(CommonFacility::formatCapacityToFloat(c.bytes), c.text) << c.bytes;
}

TEST(CommonFacilityTest, FormatCapacityToFloatMatchesPrintfInCLocale) {
    // The single-precision scaling and the two-decimal rounding are those of "%.2f".
    for (unsigned long long bytes = 1; bytes < (1ULL << 44); bytes = bytes * 3 + 7) {
        float value;
        const char* unit = "";
        float count = static_cast<float>(bytes);
        if (bytes <= 1024) value = count;
        else if (bytes <= 1048576) value = count * 0x1p-10f, unit = "K";
        else if (bytes <= 1073741824ULL) value = count * 0x1p-20f, unit = "M";
        else if (bytes <= 1099511627776ULL) value = count * 0x1p-30f, unit = "G";
        else value = count * 0x1p-40f, unit = "T";
        char expected[64];
        std::snprintf(expected, sizeof expected, "%.2f%s", value, unit);
        EXPECT_EQ(CommonFacility::formatCapacityToFloat(bytes), expected) << bytes;
    }
}

TEST(CommonFacilityTest, CapacityTextsIgnoreProcessLocale) {
    testkit::CommaLocale locale;
    if (!locale.active()) GTEST_SKIP() << "no locale with a decimal comma is installed";
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.2f", 1.5);
    ASSERT_STREQ(probe, "1,50") << locale.name();
    for (const auto& c : floatCases) EXPECT_EQ(CommonFacility::formatCapacityToFloat(c.bytes), c.text) << c.bytes;
    EXPECT_EQ(CommonFacility::formatCapacity(1073741824ULL + 512 * 1048576ULL), "1Gib512Mib");
}

namespace {

struct CmdLine {
    std::vector<std::string> words;
    std::vector<char*> argv;
    explicit CmdLine(std::vector<std::string> w) : words(std::move(w)) {
        for (auto& word : words) argv.push_back(&word[0]);
        argv.push_back(nullptr);
    }
    int argc() const { return static_cast<int>(words.size()); }
};

} // namespace

TEST(CommonFacilityTest, ParseCmdLineParameters) {
    const std::map<std::string, int> kinds = {{"-v", 0}, {"-o", 1}, {"-q", 2}};
    struct Case {
        std::vector<std::string> words;
        bool ok;
        std::vector<std::string> arguments;
        std::map<std::string, std::string> options;
        std::string error;
    };
    const Case cases[] = {
        {{"prog", "-v", "-o", "x", "-z", "y"}, true, {"prog", "-z", "y"}, {{"-v", ""}, {"-o", "x"}}, ""},
        {{"prog", "-o"}, false, {"prog"}, {}, "option '-o' invalid!"},
        {{"-v", "-v"}, false, {}, {{"-v", ""}}, "option '-v' repeated!"},
        {{"a", "-q", "b"}, false, {"a"}, {}, "option '-q' flags error!"},
        {{"-o", "-v", "-v"}, true, {}, {{"-o", "-v"}, {"-v", ""}}, ""},
        {{"--v", "-", "v"}, true, {"--v", "-", "v"}, {}, ""},
        {{}, true, {}, {}, ""},
    };
    for (const auto& c : cases) {
        CmdLine line(c.words);
        std::vector<std::string> arguments;
        std::map<std::string, std::string> options;
        std::string error;
        EXPECT_EQ(CommonFacility::parseCmdLineParameters(line.argc(), line.argv.data(), kinds, arguments, options, error),
                  c.ok);
        EXPECT_EQ(arguments, c.arguments);
        EXPECT_EQ(options, c.options);
        EXPECT_EQ(error, c.error);
    }
}

TEST(CommonFacilityTest, ParseCmdLineParametersAppends) {
    const std::map<std::string, int> kinds = {{"-v", 0}};
    std::vector<std::string> arguments = {"old"};
    std::map<std::string, std::string> options = {{"-k", "kept"}};
    std::string error;
    CmdLine line({"new", "-v"});
    EXPECT_TRUE(CommonFacility::parseCmdLineParameters(line.argc(), line.argv.data(), kinds, arguments, options, error));
    EXPECT_EQ(arguments, (std::vector<std::string>{"old", "new"}));
    EXPECT_EQ(options.size(), 2u);
    EXPECT_TRUE(CommonFacility::parseCmdLineParameters(-3, nullptr, kinds, arguments, options, error));
}
