#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
// GCC 12 reports a false maybe-uninitialized inside <regex>'s compiler at -O2.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

#include <valtrix/thumbs/IthmbExtractor.h>
#include "IthmbFixture.h"
#include "TestKit.h"

using tarvo::common::Incident;
using tarvo::ithmb::IthmbExtractor;
using testkit::IthmbLayout;

namespace {

unsigned rowBytesOf(const IthmbLayout& l) { return (l.bmpWidth * 2 + 3) / 4 * 4; }
unsigned bmpFileSizeOf(const IthmbLayout& l) { return l.frameHeight * rowBytesOf(l) + 2 + 54; }

void putLe(std::vector<unsigned char>& out, std::size_t at, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// The BMP file a frame of the fixture pattern must turn into, built from the layout alone.
std::vector<unsigned char> expectedBmp(const IthmbLayout& l, unsigned frame) {
    const unsigned rowBytes = rowBytesOf(l);
    const unsigned fileSize = bmpFileSizeOf(l);
    std::vector<unsigned char> bmp(fileSize, 0xEE);
    bmp[0] = 'B';
    bmp[1] = 'M';
    putLe(bmp, 2, fileSize, 4);
    putLe(bmp, 6, 0, 4);
    putLe(bmp, 10, 54, 4);
    putLe(bmp, 14, 40, 4);
    putLe(bmp, 18, l.bmpWidth, 4);
    putLe(bmp, 22, static_cast<std::uint32_t>(-static_cast<std::int32_t>(l.frameHeight)), 4);
    putLe(bmp, 26, 1, 2);
    putLe(bmp, 28, 16, 2);
    putLe(bmp, 30, 0, 4);
    putLe(bmp, 34, fileSize - 54, 4);
    putLe(bmp, 38, 2834, 4);
    putLe(bmp, 42, 2834, 4);
    putLe(bmp, 46, 0, 4);
    putLe(bmp, 50, 0, 4);
    for (unsigned r = 0; r < l.frameHeight; ++r)
        for (unsigned k = 0; k < rowBytes / 2; ++k) {
            std::uint16_t pixel = testkit::ithmbPixel(frame, r, l.cropLeft + k);
            putLe(bmp, 54 + r * rowBytes + 2 * k, pixel, 2);
        }
    bmp[fileSize - 2] = 0;
    bmp[fileSize - 1] = 0;
    return bmp;
}

std::vector<unsigned char> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

} // namespace

TEST(IthmbExtractorTest, EveryLayoutGivesThePredictedBmpForEachIndexedFrame) {
    testkit::TempDir dir;
    for (const IthmbLayout& layout : testkit::ithmbLayouts()) {
        SCOPED_TRACE(layout.code);
        const std::string path = dir.file("F" + layout.code + ".ithmb");
        testkit::writeIthmbFile(path, layout, 4, {1});
        const auto before = readAll(path);

        IthmbExtractor extractor;
        Incident incident;
        extractor.open(path, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.toString("; ");
        EXPECT_EQ(extractor.getIthmbCode(), layout.code);
        EXPECT_EQ(extractor.getBmpWidth(), layout.bmpWidth);
        EXPECT_EQ(extractor.getBmpHeight(), layout.frameHeight);
        EXPECT_EQ(extractor.getBmpFileSize(), bmpFileSizeOf(layout));
        ASSERT_EQ(extractor.getBmpFileNum(), 3u);

        const unsigned frameOf[] = {0, 2, 3};
        std::vector<char> buffer(extractor.getBmpFileSize());
        for (unsigned index = 0; index < 3; ++index) {
            std::fill(buffer.begin(), buffer.end(), '\x77');
            extractor.extractBmpFileContent(index, buffer.data(), incident);
            ASSERT_TRUE(incident.succeeded()) << incident.toString("; ");
            auto expected = expectedBmp(layout, frameOf[index]);
            ASSERT_EQ(std::memcmp(buffer.data(), expected.data(), expected.size()), 0)
                << "index " << index;
        }
        extractor.close();
        EXPECT_EQ(readAll(path), before) << "the cache file must not change";
    }
}

TEST(IthmbExtractorTest, LayoutTableAgreesWithTheFrameGeometry) {
    for (const IthmbLayout& layout : testkit::ithmbLayouts()) {
        SCOPED_TRACE(layout.code);
        const auto* p = IthmbExtractor::findParameters(layout.code);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->frameWidth, layout.frameWidth);
        EXPECT_EQ(p->frameHeight, layout.frameHeight);
        EXPECT_EQ(p->bmpWidth, layout.bmpWidth);
        EXPECT_EQ(p->bmpHeight, layout.frameHeight);
        EXPECT_EQ(p->frameSize, testkit::ithmbFrameSize(layout));
        EXPECT_EQ(p->framePixelBytes, layout.frameWidth * layout.frameHeight * 2);
        EXPECT_EQ(p->rowStride, layout.frameWidth * 2);
        EXPECT_EQ(p->xOffset, layout.cropLeft * 2);
        EXPECT_EQ(p->rowBytes, rowBytesOf(layout));
        EXPECT_EQ(p->bmpImageSize, bmpFileSizeOf(layout) - 54);
        EXPECT_EQ(p->bmpFileSize, bmpFileSizeOf(layout));
        // Every copied row lies inside the frame's pixels.
        EXPECT_LE(p->xOffset + (p->bmpHeight - 1u) * p->rowStride + p->rowBytes, p->framePixelBytes);
    }
    const std::string codes[] = {IthmbExtractor::ITHMBCODE_3303, IthmbExtractor::ITHMBCODE_3304,
                                 IthmbExtractor::ITHMBCODE_3306, IthmbExtractor::ITHMBCODE_3309,
                                 IthmbExtractor::ITHMBCODE_3310, IthmbExtractor::ITHMBCODE_3314,
                                 IthmbExtractor::ITHMBCODE_4031};
    const char* digits[] = {"3303", "3304", "3306", "3309", "3310", "3314", "4031"};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(codes[i], digits[i]);
    EXPECT_EQ(IthmbExtractor::findParameters("3305"), nullptr);
}

TEST(IthmbExtractorTest, Code4031TakesTheMiddleNinetyColumns) {
    testkit::TempDir dir;
    const auto& layout = testkit::ithmbLayout("4031");
    const auto frame = testkit::ithmbFrame(layout, 0, testkit::ithmbImageTrailer(0));
    writeBytes(dir.file("x.ithmb"), frame);

    IthmbExtractor extractor;
    Incident incident;
    extractor.open(dir.file("x.ithmb"), IthmbExtractor::ITHMBCODE_4031, incident);
    ASSERT_TRUE(incident.succeeded());
    ASSERT_EQ(extractor.getBmpFileSize(), 21656u);
    std::vector<char> bmp(extractor.getBmpFileSize());
    extractor.extractBmpFileContent(0, bmp.data(), incident);
    ASSERT_TRUE(incident.succeeded());

    // BMP byte 54 on is frame bytes 30..209, then 270..449, and so on.
    for (unsigned r = 0; r < 120; ++r)
        ASSERT_EQ(std::memcmp(bmp.data() + 54 + r * 180, frame.data() + 30 + r * 240, 180), 0) << r;
    EXPECT_EQ(bmp[21654], 0);
    EXPECT_EQ(bmp[21655], 0);
    auto le32 = [&](int at) {
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bmp[at + i]);
        return v;
    };
    EXPECT_EQ(le32(18), 90u);
    EXPECT_EQ(static_cast<std::int32_t>(le32(22)), -120);
    EXPECT_EQ(static_cast<unsigned char>(bmp[28]), 16);
    EXPECT_EQ(le32(34), 21602u);
}

TEST(IthmbExtractorTest, FrameIndexSkipsFramesWhoseFirst27TrailerBytesAreZero) {
    testkit::TempDir dir;
    const auto& layout = testkit::ithmbLayout("4031");
    std::vector<unsigned char> first(28, 0), second(28, 0), third(28, 0);
    first[0] = 1;
    third[27] = 1;
    std::vector<unsigned char> file;
    for (const auto* trailer : {&first, &second, &third}) {
        auto frame = testkit::ithmbFrame(layout, 0, *trailer);
        file.insert(file.end(), frame.begin(), frame.end());
    }
    ASSERT_EQ(file.size(), 3u * 28828u);
    writeBytes(dir.file("a.ithmb"), file);

    IthmbExtractor extractor;
    Incident incident;
    extractor.open(dir.file("a.ithmb"), "4031", incident);
    ASSERT_TRUE(incident.succeeded());
    EXPECT_EQ(extractor.getBmpFileNum(), 1u);

    // A trailer byte in the middle (26) still marks an image; a partial frame at the end is ignored.
    second[26] = 9;
    file.clear();
    for (const auto* trailer : {&first, &second, &third}) {
        auto frame = testkit::ithmbFrame(layout, 0, *trailer);
        file.insert(file.end(), frame.begin(), frame.end());
    }
    file.resize(file.size() - 1);
    writeBytes(dir.file("b.ithmb"), file);
    extractor.open(dir.file("b.ithmb"), "4031", incident);
    ASSERT_TRUE(incident.succeeded());
    EXPECT_EQ(extractor.getBmpFileNum(), 2u);

    // Less than one frame: opens, indexes nothing.
    file.resize(28827);
    writeBytes(dir.file("c.ithmb"), file);
    extractor.open(dir.file("c.ithmb"), "4031", incident);
    EXPECT_TRUE(incident.succeeded());
    EXPECT_EQ(extractor.getBmpFileNum(), 0u);
    EXPECT_EQ(extractor.getBmpFileSize(), 21656u);
}

TEST(IthmbExtractorTest, FileNameRuleTable) {
    struct Case { const char* name; bool matches; const char* code; };
    const Case cases[] = {
        {"C:/b/F4031.ithmb", true, "4031"},
        {"C:\\backup\\F3309.ithmb", true, "3309"},
        {"12345.ITHMB", true, "2345"},
        {"/a/b/3303.IthMb", true, "3303"},
        {"4031.ithmb", true, "4031"},
        {"|4031.ithmb", true, "4031"},
        {"dir/\xE4\xB8\xAD" "4031.ithmb", true, "4031"},
        {"1234.ithmb.bak", false, ""},
        {"abc.ithmb", false, ""},
        {"123.ithmb", false, ""},
        {"12a4.ithmb", false, ""},
        {"4031ithmb", false, ""},
        {"4031.ithm", false, ""},
        {"4031.ithmbx", false, ""},
        {"a\nb/4031.ithmb", false, ""},
        {"a\rb/4031.ithmb", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        std::string code;
        EXPECT_EQ(IthmbExtractor::matchIthmbFilename(c.name, code), c.matches) << c.name;
        if (c.matches) {
            EXPECT_EQ(code, c.code) << c.name;
        }
    }
}

TEST(IthmbExtractorTest, FileNameRuleAgreesWithTheRegularExpression) {
    const std::regex reference("^.*[\\\\|/]?(\\d{4})\\.ithmb",
                               std::regex::ECMAScript | std::regex::icase);
    const std::string alphabet = std::string("0123/\\|.ithmbITHMBx\n\r\t ") + std::string(1, '\0');
    const std::string tails[] = {"", "1234.ithmb", "0000.ITHMB", "99.ithmb", "5678.iThMb"};
    std::mt19937 random(4031);
    for (int trial = 0; trial < 20000; ++trial) {
        std::string name;
        const int length = static_cast<int>(random() % 14);
        for (int i = 0; i < length; ++i) name += alphabet[random() % alphabet.size()];
        name += tails[random() % 5];
        std::smatch match;
        const bool expected = std::regex_match(name, match, reference);
        std::string code;
        ASSERT_EQ(IthmbExtractor::matchIthmbFilename(name, code), expected) << "[" << name << "]";
        if (expected) {
            ASSERT_EQ(code, match[1].str()) << name;
        }
    }
}

TEST(IthmbExtractorTest, FailuresCarryTheirMessages) {
    testkit::TempDir dir;
    IthmbExtractor extractor;
    std::vector<char> buffer(32000);

    Incident incident;
    extractor.extractBmpFileContent(0, buffer.data(), incident);
    EXPECT_EQ(incident.getCode(), -1);
    EXPECT_EQ(incident.getMessage(), "ithmb file not open!");
    EXPECT_EQ(incident.getFunctionName(), "extractBmpFileContent");

    for (const char* name : {"1234.ithmb.bak", "abc.ithmb"}) {
        Incident bad;
        extractor.open(name, bad);
        EXPECT_EQ(bad.getCode(), -1);
        EXPECT_EQ(bad.getMessage(), std::string("ithmbFilename '") + name + "' invalid!");
        EXPECT_EQ(bad.getFunctionName(), "open");
    }

    Incident unsupported;
    extractor.open("C:\\backup\\F1234.ithmb", unsupported);
    EXPECT_EQ(unsupported.getCode(), -1);
    EXPECT_EQ(unsupported.getMessage(), "ithmbCode '1234' not supports!");
    EXPECT_EQ(extractor.getIthmbCode(), "1234");
    EXPECT_EQ(extractor.getBmpFileSize(), 0u);
    EXPECT_EQ(extractor.getBmpFileNum(), 0u);

    Incident missing;
    const std::string absent = dir.file("F4031.ithmb");
    extractor.open(absent, missing);
    EXPECT_EQ(missing.getMessage(), "ithmbFilename '" + absent + "' open fail!");
    EXPECT_EQ(extractor.getIthmbCode(), "4031");
    EXPECT_EQ(extractor.getBmpWidth(), 0u);
    EXPECT_FALSE(std::filesystem::exists(absent)) << "opening never creates the file";

    const auto& layout = testkit::ithmbLayout("3309");
    const std::string path = dir.file("F3309.ithmb");
    testkit::writeIthmbFile(path, layout, 5);
    Incident ok;
    extractor.open(path, ok);
    ASSERT_TRUE(ok.succeeded());
    ASSERT_EQ(extractor.getBmpFileNum(), 5u);
    Incident overflow;
    extractor.extractBmpFileContent(5, buffer.data(), overflow);
    EXPECT_EQ(overflow.getMessage(), "index[5] overflow!");

    extractor.reset();
    EXPECT_EQ(extractor.getIthmbCode(), "");
    EXPECT_EQ(extractor.getBmpFileNum(), 0u);
    Incident closed;
    extractor.extractBmpFileContent(0, buffer.data(), closed);
    EXPECT_EQ(closed.getMessage(), "ithmb file not open!");
}

TEST(IthmbExtractorTest, FrameCutShortAfterOpenIsAFailureAndLeavesTheBufferAlone) {
    testkit::TempDir dir;
    const auto& layout = testkit::ithmbLayout("3306");
    const std::string path = dir.file("F3306.ithmb");
    testkit::writeIthmbFile(path, layout, 3);

    IthmbExtractor extractor;
    Incident incident;
    extractor.open(path, incident);
    ASSERT_EQ(extractor.getBmpFileNum(), 3u);

    const unsigned frameSize = testkit::ithmbFrameSize(layout);
    std::filesystem::resize_file(path, 2 * frameSize + 100);

    std::vector<char> buffer(extractor.getBmpFileSize(), '\x55');
    extractor.extractBmpFileContent(2, buffer.data(), incident);
    EXPECT_EQ(incident.getCode(), -1);
    EXPECT_EQ(incident.getMessage(), "frame[2] read fail!");
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(), [](char c) { return c == '\x55'; }));

    // The frames still whole read as before.
    Incident fresh;
    extractor.extractBmpFileContent(1, buffer.data(), fresh);
    EXPECT_TRUE(fresh.succeeded());
    auto expected = expectedBmp(layout, 1);
    EXPECT_EQ(std::memcmp(buffer.data(), expected.data(), expected.size()), 0);
}

TEST(IthmbExtractorTest, ReopenResetsAndSuccessLeavesTheRecordAlone) {
    testkit::TempDir dir;
    testkit::writeIthmbFile(dir.file("F3303.ithmb"), testkit::ithmbLayout("3303"), 2);
    testkit::writeIthmbFile(dir.file("F3314.ithmb"), testkit::ithmbLayout("3314"), 1);

    IthmbExtractor extractor;
    Incident incident(-7, "kept");
    extractor.open(dir.file("F3303.ithmb"), incident);
    EXPECT_EQ(incident.getCode(), -7);
    EXPECT_EQ(incident.getMessage(), "kept");
    EXPECT_EQ(extractor.getBmpFileNum(), 2u);

    extractor.open(dir.file("F3314.ithmb"), incident);
    EXPECT_EQ(extractor.getIthmbCode(), "3314");
    EXPECT_EQ(extractor.getBmpFileNum(), 1u);
    EXPECT_EQ(extractor.getBmpWidth(), 125u);

    Incident bad;
    extractor.open(dir.file("F3303.ithmb"), "9999", bad);
    EXPECT_EQ(bad.getMessage(), "ithmbCode '9999' not supports!");
    EXPECT_EQ(extractor.getBmpFileNum(), 0u);
}
