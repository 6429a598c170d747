#include "format/SqliteFacility.h"

#include "SqliteFixture.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <random>

using tarvo::common::Incident;
using tarvo::sqlite::SqliteFacility;

namespace {

TEST(SqliteFacilityVarint, Decodes) {
    struct Case {
        std::vector<char> bytes;
        long long value;
        unsigned length;
    };
    std::vector<Case> cases = {
        {testkit::charBytes({0x00}), 0, 1},
        {testkit::charBytes({0x7F}), 127, 1},
        {testkit::charBytes({0x81, 0x00}), 128, 2},
        {testkit::charBytes({0xFF, 0x7F}), 16383, 2},
        {testkit::charBytes({0x81, 0x80, 0x00}), 16384, 3},
        {testkit::charBytes({0x81, 0x00, 0xFF}), 128, 2},  // bytes after the end are not read
        {testkit::charBytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), -1, 9},
        {testkit::charBytes({0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}), 1, 9},
        {testkit::charBytes({0xC0, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}), LLONG_MIN, 9},
    };
    for (const Case& c : cases) {
        Incident incident(-9);
        unsigned bytes = 99;
        EXPECT_EQ(SqliteFacility::parseVarint(c.bytes.data(), static_cast<unsigned>(c.bytes.size()), bytes, incident),
                  c.value);
        EXPECT_EQ(bytes, c.length);
        EXPECT_TRUE(incident.succeeded());
    }
}

TEST(SqliteFacilityVarint, OverflowsItsBuffer) {
    std::vector<char> bytes = testkit::charBytes({0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81});
    for (unsigned length : {0u, 1u, 2u, 8u}) {
        Incident incident;
        unsigned used = 77;
        SqliteFacility::parseVarint(bytes.data(), length, used, incident);
        EXPECT_EQ(incident.getCode(), -2) << length;
        EXPECT_EQ(incident.getMessage(), "parse varint overflow!");
        EXPECT_EQ(incident.getFunctionName(), "parseVarint");
        EXPECT_EQ(used, 77u);
    }
}

TEST(SqliteFacilityVarint, SerializeRoundTrips) {
    std::vector<long long> values = {0, 1, 127, 128, 16383, 16384, 2097151, 2097152, (1LL << 56) - 1, 1LL << 56,
                                     -1, LLONG_MIN, LLONG_MAX, 0x0123456789ABCDEFLL};
    std::mt19937_64 random(7);
    for (int i = 0; i < 2000; ++i) values.push_back(static_cast<long long>(random() >> (random() % 64)));
    for (long long value : values) {
        char buffer[9];
        unsigned length = 0;
        SqliteFacility::serializeVarint(value, buffer, length);
        unsigned long long u = static_cast<unsigned long long>(value);
        unsigned expected = u >> 56 ? 9 : 1;
        if (!(u >> 56))
            while (u >> (7 * expected)) ++expected;
        EXPECT_EQ(length, expected) << value;
        Incident incident;
        unsigned used = 0;
        EXPECT_EQ(SqliteFacility::parseVarint(buffer, length, used, incident), value);
        EXPECT_EQ(used, length);
    }
}

TEST(SqliteFacilityVarint, ParsesSeveral) {
    std::vector<char> bytes = testkit::charBytes({0x05, 0x81, 0x00, 0x7F, 0x81});
    Incident incident(-3);
    unsigned used = 0;
    EXPECT_EQ(SqliteFacility::parseVarints(bytes.data(), 4, 10, used, incident), (std::vector<long long>{5, 128, 127}));
    EXPECT_EQ(used, 4u);
    EXPECT_TRUE(incident.succeeded());

    EXPECT_EQ(SqliteFacility::parseVarints(bytes.data(), 5, 2, used, incident), (std::vector<long long>{5, 128}));
    EXPECT_EQ(used, 3u);

    EXPECT_EQ(SqliteFacility::parseVarints(bytes.data(), 5, 10, used, incident), (std::vector<long long>{5, 128, 127}));
    EXPECT_EQ(incident.getCode(), -2);
    EXPECT_EQ(incident.getMessage(), "parse varint overflow!");
    EXPECT_EQ(used, 4u);
}

TEST(SqliteFacilityTypes, Classes) {
    for (long long t = -3; t < 40; ++t) {
        EXPECT_EQ(SqliteFacility::isFieldTypeInteger(t), (t >= 1 && t <= 6) || t == 8 || t == 9) << t;
        EXPECT_EQ(SqliteFacility::isFieldTypeReal(t), t == 7) << t;
        EXPECT_EQ(SqliteFacility::isFieldTypeText(t), t >= 13 && t % 2) << t;
        EXPECT_EQ(SqliteFacility::isFieldTypeBlob(t), t >= 12 && t % 2 == 0) << t;
    }
    EXPECT_TRUE(SqliteFacility::isFieldTypeText(LLONG_MAX));
    EXPECT_FALSE(SqliteFacility::isFieldTypeText(LLONG_MIN + 1));
}

TEST(SqliteFacilityValues, Integers) {
    std::vector<char> ff = testkit::charBytes({0xFF, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01});
    unsigned bytes = 0;
    Incident incident;
    EXPECT_EQ(SqliteFacility::parseIntegerValue(ff.data(), 8, 1, bytes, incident), -1);
    EXPECT_EQ(bytes, 1u);
    EXPECT_EQ(SqliteFacility::parseIntegerValue(ff.data(), 8, 2, bytes, incident), -256);
    EXPECT_EQ(SqliteFacility::parseIntegerValue(ff.data(), 8, 5, bytes, incident), -(1LL << 40));
    EXPECT_EQ(bytes, 6u);
    EXPECT_EQ(SqliteFacility::parseIntegerValue(ff.data(), 8, 6, bytes, incident), static_cast<long long>(0xFF00000000000001ull));
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(SqliteFacility::parseIntegerValue(ff.data(), 8, 9, bytes, incident), 1);
    EXPECT_EQ(bytes, 0u);
    EXPECT_EQ(SqliteFacility::parseIntegerValue(ff.data(), 0, 8, bytes, incident), 0);
    EXPECT_TRUE(incident.succeeded());

    EXPECT_EQ(SqliteFacility::parseIntegerValue(ff.data(), 7, 6, bytes, incident), 0);
    EXPECT_EQ(incident.getCode(), -2);
    EXPECT_EQ(incident.getMessage(), "INTEGER required valueBytes[8] overflow to buffLength[7]!");
    SqliteFacility::parseIntegerValue(ff.data(), 8, 7, bytes, incident);
    EXPECT_EQ(incident.getCode(), -1);
    EXPECT_EQ(incident.getMessage(), "FieldType[7] not INTEGER!");
    SqliteFacility::parseIntegerValue(ff.data(), 8, -5, bytes, incident);
    EXPECT_EQ(incident.getMessage(), "FieldType[-5] not INTEGER!");

    EXPECT_EQ(SqliteFacility::parseUnsignedIntegerValue(ff.data(), 2), 0xFF00u);
    EXPECT_EQ(SqliteFacility::parseUnsignedIntegerValue(ff.data(), 1), 0xFFu);
    EXPECT_EQ(SqliteFacility::parseUnsignedIntegerValue(ff.data(), 0), 0xFFu);
    EXPECT_EQ(SqliteFacility::parseUnsignedIntegerValue(ff.data(), 8), 0xFF00000000000001ull);
}

TEST(SqliteFacilityValues, RealTextBlob) {
    std::vector<char> real = testkit::charBytes({0x40, 0x04, 0, 0, 0, 0, 0, 0});  // 2.5
    unsigned bytes = 0;
    bool partial = true;
    Incident incident;
    EXPECT_EQ(SqliteFacility::parseRealValue(real.data(), 8, bytes, incident), 2.5);
    EXPECT_EQ(bytes, 8u);
    SqliteFacility::parseRealValue(real.data(), 7, bytes, incident);
    EXPECT_EQ(incident.getCode(), -2);
    EXPECT_EQ(incident.getMessage(), "REAL required valueBytes[8] overflow to buffLength[7]!");

    char text[] = "abc";
    EXPECT_EQ(SqliteFacility::parseTextValue(text, 3, 19, false, partial, bytes, incident), "abc");
    EXPECT_FALSE(partial);
    EXPECT_EQ(bytes, 3u);
    EXPECT_EQ(SqliteFacility::parseTextValue(text, 2, 19, true, partial, bytes, incident), "ab");
    EXPECT_TRUE(partial);
    EXPECT_EQ(bytes, 2u);
    EXPECT_TRUE(incident.succeeded());
    EXPECT_EQ(SqliteFacility::parseTextValue(text, 2, 19, false, partial, bytes, incident), "");
    EXPECT_EQ(incident.getCode(), -2);
    EXPECT_EQ(incident.getMessage(), "TEXT required wholeValueBytes[3] overflow to buffLength[2]!");
    EXPECT_EQ(SqliteFacility::parseTextValue(text, 0, 13, false, partial, bytes, incident), "");
    EXPECT_TRUE(incident.succeeded());
    EXPECT_EQ(bytes, 0u);
    SqliteFacility::parseTextValue(text, 3, 18, true, partial, bytes, incident);
    EXPECT_EQ(incident.getCode(), -1);
    EXPECT_EQ(incident.getMessage(), "FieldType[18] not TEXT!");

    std::shared_ptr<char> blob = SqliteFacility::parseBlobValue(text, 3, 16, false, partial, bytes, incident);
    ASSERT_TRUE(blob);
    EXPECT_EQ(bytes, 2u);
    EXPECT_EQ(0, std::memcmp(blob.get(), "ab", 2));
    blob = SqliteFacility::parseBlobValue(text, 3, 12, false, partial, bytes, incident);
    EXPECT_TRUE(blob);  // empty BLOB: a zero-length array, not an empty pointer
    EXPECT_EQ(bytes, 0u);
    blob = SqliteFacility::parseBlobValue(text, 1, 18, true, partial, bytes, incident);
    ASSERT_TRUE(blob);
    EXPECT_TRUE(partial);
    EXPECT_EQ(bytes, 1u);
    EXPECT_FALSE(SqliteFacility::parseBlobValue(text, 1, 18, false, partial, bytes, incident));
    EXPECT_EQ(incident.getCode(), -2);
    EXPECT_FALSE(SqliteFacility::parseBlobValue(text, 3, 13, true, partial, bytes, incident));
    EXPECT_EQ(incident.getMessage(), "FieldType[13] not BLOB!");
    // A serial type announcing an enormous value takes only what the buffer holds.
    EXPECT_EQ(SqliteFacility::parseTextValue(text, 3, LLONG_MAX, true, partial, bytes, incident), "abc");
    EXPECT_TRUE(partial);
}

TEST(SqliteFacilityPage, CellArrayChecks) {
    std::vector<char> page(512, 0);
    Incident incident(-4);
    page[0] = 0x0D;
    page[5] = 0x01;  // content at 256, no cells
    EXPECT_TRUE(SqliteFacility::parseCellOffsetArrayInBtreeTablePage(page.data(), 512, incident).empty());
    EXPECT_TRUE(incident.succeeded());

    page[0] = 0x05;
    SqliteFacility::parseCellOffsetArrayInBtreeTablePage(page.data(), 512, incident);
    EXPECT_EQ(incident.getCode(), -1);
    EXPECT_EQ(incident.getMessage(), "PageFlag[00000005] not BtreeTablePage flag '0x0d'!");
    EXPECT_EQ(incident.getFunctionName(), "parseCellOffsetArrayInBtreeTablePage");
    page[0] = 0x0D;

    page[3] = 0x00;
    page[4] = static_cast<char>(252);  // 2 * 252 + 8 = 512, not below 512
    SqliteFacility::parseCellOffsetArrayInBtreeTablePage(page.data(), 512, incident);
    EXPECT_EQ(incident.getMessage(), "cells[252] too big!");

    page[4] = 2;
    page[5] = 0;
    page[6] = 10;
    SqliteFacility::parseCellOffsetArrayInBtreeTablePage(page.data(), 512, incident);
    EXPECT_EQ(incident.getMessage(), "contentOffset[10] invalid!");
    page[5] = 2;
    page[6] = 0;  // 512
    SqliteFacility::parseCellOffsetArrayInBtreeTablePage(page.data(), 512, incident);
    EXPECT_EQ(incident.getMessage(), "contentOffset[512] invalid!");

    page[5] = 1;  // 256
    page[8] = 1, page[9] = 0x10;   // 272
    page[10] = 0, page[11] = 0x20;  // 32: before the content area
    EXPECT_TRUE(SqliteFacility::parseCellOffsetArrayInBtreeTablePage(page.data(), 512, incident).empty());
    EXPECT_EQ(incident.getMessage(), "offset[32] not in[256, 512)!");
    page[10] = 1, page[11] = 0;
    EXPECT_EQ(SqliteFacility::parseCellOffsetArrayInBtreeTablePage(page.data(), 512, incident),
              (std::vector<unsigned>{272, 256}));
    EXPECT_TRUE(incident.succeeded());

    // A length too short for a header never reads past it.
    std::vector<char> tiny(1, 0x0D);
    SqliteFacility::parseCellOffsetArrayInBtreeTablePage(tiny.data(), 1, incident);
    EXPECT_EQ(incident.getMessage(), "cells[0] too big!");
}

// Decodes every cell of a real table leaf page and compares with what SQLite returns.
TEST(SqliteFacilityPage, DecodesWhatSqliteWrote) {
    testkit::TempDir dir;
    testkit::SqliteOptions options;
    options.pageSize = 4096;
    options.reservedBytes = 8;
    testkit::SqliteFixture db(dir.file("a.db"), options);
    db.exec("CREATE TABLE v (a, b, c)");
    std::vector<testkit::Row> rows = {
        {0, 1, nullptr},
        {100, -100, 127},
        {1000, -30000, 32767},
        {100000, -8000000, 8388607},
        {100000000, -2000000000, 2147483647LL},
        {100000000000LL, -140737488355328LL, 140737488355327LL},
        {1000000000000000LL, LLONG_MIN, LLONG_MAX},
        {2.5, -1e300, 0.1},
        {"", "hello", std::string(300, 'x')},
        {testkit::Value::blob(""), testkit::Value::blob(std::string("\x00\xFF\x10", 3)), "\xE4\xB8\xAD\xE6\x96\x87"},
    };
    std::vector<long long> rowids = {1, 2, 200, 70000, -5, 1LL << 40, LLONG_MAX, -1, 3, 4};
    for (size_t i = 0; i < rows.size(); ++i)
        db.run("INSERT INTO v (rowid, a, b, c) VALUES (?, ?, ?, ?)",
               {rowids[i], rows[i][0], rows[i][1], rows[i][2]});
    std::vector<unsigned> leaves = db.pagesOf("v", true);
    ASSERT_EQ(leaves.size(), 1u);
    db.close();

    std::vector<unsigned char> pageBytes = testkit::pageBytes(dir.file("a.db"), 4096, leaves[0]);
    std::vector<char> page(pageBytes.begin(), pageBytes.end());
    const unsigned usable = 4096 - 8;
    Incident incident;
    std::vector<unsigned> cells = SqliteFacility::parseCellOffsetArrayInBtreeTablePage(page.data(), usable, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    ASSERT_EQ(cells.size(), rows.size());

    size_t matched = 0;
    for (unsigned cell : cells) {
        unsigned used = 0;
        std::vector<long long> head = SqliteFacility::parseVarints(page.data() + cell, usable - cell, 3, used, incident);
        ASSERT_EQ(head.size(), 3u);
        long long rowid = head[1];
        size_t index = std::find(rowids.begin(), rowids.end(), rowid) - rowids.begin();
        ASSERT_LT(index, rows.size()) << rowid;
        // SQLite's own varint for the rowid is what serializeVarint writes.
        unsigned payloadBytes = 0, rowidBytes = 0;
        char expected[9];
        SqliteFacility::parseVarint(page.data() + cell, 9, payloadBytes, incident);
        SqliteFacility::serializeVarint(rowid, expected, rowidBytes);
        EXPECT_EQ(0, std::memcmp(expected, page.data() + cell + payloadBytes, rowidBytes));

        unsigned recordStart = cell + payloadBytes + rowidBytes;
        long long headerSize = head[2];
        unsigned headerUsed = 0;
        std::vector<long long> types = SqliteFacility::parseVarints(
            page.data() + recordStart, static_cast<unsigned>(headerSize), 4, headerUsed, incident);
        ASSERT_EQ(types.size(), 4u);  // header size and three serial types
        unsigned valueAt = recordStart + static_cast<unsigned>(headerSize);
        for (int column = 0; column < 3; ++column) {
            long long type = types[column + 1];
            const testkit::Value& want = rows[index][column];
            unsigned bytes = 0;
            bool partial = false;
            char* at = page.data() + valueAt;
            unsigned room = usable - valueAt;
            switch (want.kind) {
            case testkit::Value::Null: EXPECT_EQ(type, 0); break;
            case testkit::Value::Integer:
                EXPECT_TRUE(SqliteFacility::isFieldTypeInteger(type)) << type;
                EXPECT_EQ(SqliteFacility::parseIntegerValue(at, room, type, bytes, incident), want.integer);
                break;
            case testkit::Value::Real:
                EXPECT_EQ(type, 7);
                EXPECT_EQ(SqliteFacility::parseRealValue(at, room, bytes, incident), want.real);
                break;
            case testkit::Value::Text:
                EXPECT_EQ(SqliteFacility::parseTextValue(at, room, type, false, partial, bytes, incident), want.bytes);
                break;
            case testkit::Value::Blob: {
                std::shared_ptr<char> blob = SqliteFacility::parseBlobValue(at, room, type, false, partial, bytes, incident);
                ASSERT_TRUE(blob);
                EXPECT_EQ(std::string(blob.get(), bytes), want.bytes);
                break;
            }
            }
            EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
            valueAt += bytes;
        }
        EXPECT_EQ(valueAt - recordStart, static_cast<unsigned long long>(head[0]));
        ++matched;
    }
    EXPECT_EQ(matched, rows.size());
}

} // namespace
