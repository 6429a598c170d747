#include "sources/MbdbReader.h"

#include "sources/BackupFileIndex.h"
#include "BackupNames.h"
#include "FileBytes.h"
#include "MbdbWriter.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using testkit::MbdbEntry;

std::vector<ManifestRecord> readBytes(const std::string& bytes, ManifestReadReport* report = nullptr) {
    std::istringstream in(bytes);
    return MbdbReader::read(in, report);
}

struct StringCase {
    const char* name;
    std::string field;     // the bytes of one string field, length included
    std::string plain;     // value by the plain rule
    std::string hex;       // value by the hex rule
};

TEST(MbdbReader, StringFieldRules) {
    const StringCase cases[] = {
        {"absent (0xFFFF) is empty", testkit::mbdbAbsent(), "", ""},
        {"length 0 is empty", std::string("\x00\x00", 2), "", ""},
        {"ASCII text", testkit::mbdbString("Library/SMS"), "Library/SMS", "Library/SMS"},
        {"0x7F stays text", testkit::mbdbString("a\x7f" "b"), "a\x7f" "b", "a\x7f" "b"},
        {"0x20 stays text", testkit::mbdbString(" x "), " x ", " x "},
        {"control byte makes hex", testkit::mbdbString("a\x1f"), "a\x1f", "611F"},
        {"non-ASCII UTF-8 makes hex", testkit::mbdbString("\xe5\xbc\xa0"), "\xe5\xbc\xa0", "E5BCA0"},
        {"zero byte cuts plain text, hex keeps all bytes", testkit::mbdbString(std::string("ab\0cd", 5)), "ab",
         "6162006364"},
        {"20-byte hash", testkit::mbdbString(std::string("\x00\x10\x7f\x80\xff", 5) + std::string(15, 'A')), "",
         "00107F80FF414141414141414141414141414141"},
    };
    for (const StringCase& c : cases) {
        std::istringstream in(c.field);
        EXPECT_EQ(MbdbReader::readHexString(in), c.hex) << c.name;
        std::istringstream again(c.field);
        EXPECT_EQ(BackupFileIndex::readMbdbString(again), c.hex) << c.name;
        // The plain rule through a whole record's domain field.
        MbdbEntry entry = MbdbEntry::directory("x", "y");
        std::string record = c.field + testkit::mbdbString("path") + testkit::mbdbAbsent() + testkit::mbdbAbsent() +
                             testkit::mbdbAbsent() + testkit::mbdbFixedBytes(entry);
        auto records = readBytes(testkit::mbdbHeader() + record);
        ASSERT_EQ(records.size(), 1u) << c.name;
        EXPECT_EQ(records[0].domain, c.plain) << c.name;
        EXPECT_EQ(records[0].fileID, testkit::storedNameOf(c.plain, "path")) << c.name;
    }
}

TEST(MbdbReader, AbsentFieldConsumesOnlyItsLength) {
    // A data hash of 0xFFFF directly followed by the next field's length bytes.
    MbdbEntry entry = MbdbEntry::file("HomeDomain", "a.txt", "hello");
    entry.dataHash.reset();
    entry.encryptionKey = std::string("K");
    auto records = readBytes(testkit::encodeMbdb({entry, MbdbEntry::directory("HomeDomain", "b")}));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].dataHash, "");
    EXPECT_EQ(records[0].encryptionKey, "K");
    EXPECT_EQ(records[1].relativePath, "b");
}

TEST(MbdbReader, HeaderCases) {
    struct Case {
        const char* name;
        std::string bytes;
        std::size_t records;
        bool error;
    };
    const std::string oneRecord = testkit::encodeMbdbEntry(MbdbEntry::directory("HomeDomain", "Library"));
    const Case cases[] = {
        {"header only", testkit::mbdbHeader(), 0, false},
        {"header and one record", testkit::mbdbHeader() + oneRecord, 1, false},
        {"sixth byte not zero", std::string("mbdb\x05\x01", 6) + oneRecord, 0, true},
        {"version 4", std::string("mbdb\x04\x00", 6) + oneRecord, 0, true},
        {"short header", std::string("mbdb\x05", 5), 0, true},
        {"empty file", "", 0, true},
        {"another format", "SQLite format 3" + std::string(1, '\0'), 0, true},
    };
    for (const Case& c : cases) {
        ManifestReadReport report;
        EXPECT_EQ(readBytes(c.bytes, &report).size(), c.records) << c.name;
        EXPECT_EQ(!report.error.empty(), c.error) << c.name;
        EXPECT_EQ(report.kind, ManifestKind::Mbdb) << c.name;
    }
}

TEST(MbdbReader, FixedBytesText) {
    const unsigned char zeros[40] = {};
    EXPECT_EQ(MbdbReader::fixedFieldsText(zeros),
              "0000 00000000 00000000 00000000 00000000 00000000 00000000 00000000 0000000000000000 00 00");
    unsigned char counting[40];
    for (unsigned i = 0; i < 40; ++i) counting[i] = static_cast<unsigned char>(i * 7);
    const std::string text = MbdbReader::fixedFieldsText(counting);
    EXPECT_EQ(text.size(), 90u);
    EXPECT_EQ(text.substr(0, 13), "0007 0E151C23");
    EXPECT_EQ(text.substr(text.size() - 5), "0A 11");  // bytes 38 and 39: 266 & 0xFF, 273 & 0xFF
}

TEST(MbdbReader, RecordFieldsAndProperties) {
    MbdbEntry entry = MbdbEntry::file("AppDomain-com.tencent.xin", "Documents/x/DB/MM.sqlite", "content");
    entry.linkTarget = std::string("target");
    entry.encryptionKey = std::string("\x01\x02", 2);
    entry.mode = 0x81A4;
    entry.inode = 0x0102030405060708ULL;
    entry.size = 7;
    entry.protection = 0x80;  // flag byte: signed
    entry.properties = {{"com.apple.assetsd.UUID", "plain"}, {"com.apple.x", "\xe4\xb8\xad"}};
    auto records = readBytes(testkit::encodeMbdb({entry}));
    ASSERT_EQ(records.size(), 1u);
    const ManifestRecord& r = records[0];
    EXPECT_EQ(r.domain, entry.domain);
    EXPECT_EQ(r.relativePath, entry.relativePath);
    EXPECT_EQ(r.linkTarget, "target");
    EXPECT_EQ(r.dataHash.size(), 40u);  // SHA-1 of the content, binary -> hex
    EXPECT_EQ(r.encryptionKey, "0102");
    EXPECT_EQ(r.fixedFields.substr(0, 23), "81A4 01020304 05060708 ");
    EXPECT_EQ(r.flag, -128);
    EXPECT_EQ(r.propertyCount, 2);
    ASSERT_EQ(r.properties.size(), 2u);
    EXPECT_EQ(r.properties[0], std::make_pair(std::string("com.apple.assetsd.UUID"), std::string("plain")));
    EXPECT_EQ(r.properties[1].second, "E4B8AD");
    EXPECT_EQ(r.fileID, testkit::storedNameOf(entry.domain, entry.relativePath));
}

TEST(MbdbReader, NegativePropertyCountReadsNoProperties) {
    MbdbEntry odd = MbdbEntry::directory("HomeDomain", "odd");
    odd.propertyCountByte = 0xFF;  // -1
    MbdbEntry next = MbdbEntry::directory("HomeDomain", "next");
    auto records = readBytes(testkit::encodeMbdb({odd, next}));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].propertyCount, -1);
    EXPECT_TRUE(records[0].properties.empty());
    EXPECT_EQ(records[1].relativePath, "next");
}

TEST(MbdbReader, CutFileKeepsWholeRecordsOnly) {
    MbdbEntry first = MbdbEntry::file("HomeDomain", "Library/SMS/sms.db", "abc");
    MbdbEntry second = MbdbEntry::directory("CameraRollDomain", "Media/DCIM");
    second.properties = {{"name", "value"}};
    MbdbEntry third = MbdbEntry::link("HomeDomain", "Library/link", "/var/mobile");
    const std::string header = testkit::mbdbHeader();
    const std::size_t ends[] = {header.size() + testkit::encodeMbdbEntry(first).size(),
                                header.size() + testkit::encodeMbdbEntry(first).size() +
                                    testkit::encodeMbdbEntry(second).size()};
    const std::string whole = testkit::encodeMbdb({first, second, third});
    for (std::size_t length = header.size(); length <= whole.size(); ++length) {
        ManifestReadReport report;
        auto records = readBytes(whole.substr(0, length), &report);
        std::size_t expected = length < ends[0] ? 0 : length < ends[1] ? 1 : length < whole.size() ? 2 : 3;
        ASSERT_EQ(records.size(), expected) << "cut at " << length;
        const bool atBoundary = length == header.size() || length == ends[0] || length == ends[1] ||
                                length == whole.size();
        EXPECT_EQ(report.truncated, !atBoundary) << "cut at " << length;
        for (const ManifestRecord& r : records) EXPECT_EQ(r.fileID.size(), 40u);
    }
}

TEST(MbdbReader, ReadsAFileAndReportsAMissingOne) {
    testkit::TempDir dir;
    testkit::writeFile(dir.file("Manifest.mbdb"),
                       testkit::encodeMbdb({MbdbEntry::file("HomeDomain", "Library/SMS/sms.db", "x")}));
    auto records = BackupFileIndex::readManifestMbdb(dir.file("Manifest.mbdb"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].fileID, "3d0d7e5fb2ce288813306e4d4636395e047a3d28");

    ManifestReadReport report;
    EXPECT_TRUE(MbdbReader::read(dir.file("missing.mbdb"), &report).empty());
    EXPECT_FALSE(report.error.empty());
}

} // namespace
