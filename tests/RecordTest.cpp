#include <valtrix/format/Record.h>

#include <valtrix/base/CommonException.h>

#include "format/SqliteFacility.h"
#include "SqliteFixture.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>

using tarvo::common::Incident;
using tarvo::sqlite::FieldValue;
using tarvo::sqlite::Record;
using tarvo::sqlite::RecordSkippedHead;
using tarvo::sqlite::SqliteFacility;

namespace {

TEST(RecordSkippedHead, ReadsAllFourParts) {
    std::vector<char> page = testkit::charBytes({0x05, 0x03, 0x04, 0x17, 0x01});
    std::shared_ptr<RecordSkippedHead> head = RecordSkippedHead::parse(page.data(), 4);
    EXPECT_TRUE(head->isValid(15));
    EXPECT_EQ(head->getRecordSize(), 5);
    EXPECT_EQ(head->getRecordSizeOffset(), 0u);
    EXPECT_EQ(head->getRowId(), 3);
    EXPECT_EQ(head->getRowIdOffset(), 1u);
    EXPECT_EQ(head->getHeaderSize(), 4);
    EXPECT_EQ(head->getHeaderSizeOffset(), 2u);
    EXPECT_EQ(head->getFirstFieldType(), 23);
    EXPECT_EQ(head->getFirstFieldTypeOffset(), 3u);
    EXPECT_EQ(head->getFirstFieldTypeBytes(), 1);
    EXPECT_EQ(head->getMinimalOffset(), 0u);

    std::ostringstream text;
    text << *head;
    EXPECT_EQ(text.str(),
              "Minimal Offset: 0\nRecordSize: 5\nRecordSize Offset: 0\nRecordSize Bytes: 1\n"
              "rowId: 3\nrowId Offset: 1\nrowId Bytes: 1\nHeaderSize: 4\nHeaderSize Offset: 2\nHeaderSize Bytes: 1\n"
              "FirstFieldType: 23\nFirstFieldType Offset: 3\nFirstFieldType Bytes: 1\n");
}

TEST(RecordSkippedHead, StopsAtTheStartOfThePage) {
    std::vector<char> page = testkit::charBytes({0x04, 0x17, 0x01});
    std::shared_ptr<RecordSkippedHead> head = RecordSkippedHead::parse(page.data(), 2);
    EXPECT_TRUE(head->isValid(RecordSkippedHead::FIRST_FIELD_TYPE | RecordSkippedHead::HEADER_SIZE));
    EXPECT_FALSE(head->isValid(RecordSkippedHead::ROW_ID));
    EXPECT_FALSE(head->isValid(RecordSkippedHead::RECORD_SIZE));
    EXPECT_EQ(head->getRowId(), 0);
    EXPECT_EQ(head->getRowIdOffset(), 0u);
    EXPECT_EQ(head->getRowIdBytes(), 0);
    EXPECT_EQ(head->getMinimalOffset(), 0u);

    std::ostringstream text;
    text << *head;
    EXPECT_EQ(text.str(),
              "Minimal Offset: 0\nHeaderSize: 4\nHeaderSize Offset: 0\nHeaderSize Bytes: 1\n"
              "FirstFieldType: 23\nFirstFieldType Offset: 1\nFirstFieldType Bytes: 1\n");

    head = RecordSkippedHead::parse(page.data(), 0);
    EXPECT_FALSE(head->isValid(RecordSkippedHead::FIRST_FIELD_TYPE));
    EXPECT_TRUE(head->isValid(0));
    EXPECT_EQ(head->getMinimalOffset(), 0u);
}

TEST(RecordSkippedHead, NothingBeforeAnUnfinishedVarint) {
    // The byte before the offset has its high bit set: no varint can end there.
    std::vector<char> page = testkit::charBytes({0x05, 0x03, 0x04, 0x97, 0x01});
    std::shared_ptr<RecordSkippedHead> head = RecordSkippedHead::parse(page.data(), 4);
    EXPECT_FALSE(head->isValid(RecordSkippedHead::FIRST_FIELD_TYPE));
    EXPECT_EQ(head->getMinimalOffset(), 4u);
    std::ostringstream text;
    text << *head;
    EXPECT_EQ(text.str(), "Minimal Offset: 4\n");

    // A nine-byte varint (here the rowid) is read back whole.
    page = testkit::charBytes({0x30, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x03, 0x11});
    head = RecordSkippedHead::parse(page.data(), 12);
    EXPECT_TRUE(head->isValid(15));
    EXPECT_EQ(head->getRowId(), -129);
    EXPECT_EQ(head->getRowIdOffset(), 1u);
    EXPECT_EQ(head->getRowIdBytes(), 9);
    EXPECT_EQ(head->getRecordSize(), 0x30);
    EXPECT_EQ(head->getMinimalOffset(), 0u);

    // Ten bytes with the high bit set before a clear one: the varint would be too long.
    page = testkit::charBytes({0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x01, 0x13});
    head = RecordSkippedHead::parse(page.data(), 12);
    EXPECT_TRUE(head->isValid(RecordSkippedHead::FIRST_FIELD_TYPE));
    EXPECT_TRUE(head->isValid(RecordSkippedHead::HEADER_SIZE));
    EXPECT_EQ(head->getHeaderSizeBytes(), 9);  // taken as the last nine bytes of the run
}

// Live cells of a real table leaf page: reading back from the second serial type recovers
// what reading forward from the cell start finds.
TEST(RecordSkippedHead, LiveCellsOfARealPage) {
    testkit::TempDir dir;
    testkit::SqliteFixture db(dir.file("a.db"));
    db.exec("CREATE TABLE m (n INTEGER, r, t TEXT)");
    // (A negative rowid ends in a byte with the high bit set, which hides the header size
    // behind it from a backward reader; carving does not meet those in iOS tables.)
    std::vector<long long> rowids = {1, 127, 128, 70000, 1LL << 40, 16383, 9000000000000000000LL};
    for (size_t i = 0; i < rowids.size(); ++i)
        db.run("INSERT INTO m (rowid, n, r, t) VALUES (?, ?, ?, ?)",
               {rowids[i], static_cast<long long>(i) * 1000003, i % 2 ? testkit::Value(0.5 * static_cast<double>(i)) : testkit::Value(nullptr),
                std::string(i * 40 + 1, static_cast<char>('a' + i))});
    std::vector<unsigned> leaves = db.pagesOf("m", true);
    ASSERT_EQ(leaves.size(), 1u);
    db.close();

    std::vector<unsigned char> bytes = testkit::pageBytes(dir.file("a.db"), 4096, leaves[0]);
    std::vector<char> page(bytes.begin(), bytes.end());
    Incident incident;
    std::vector<unsigned> cells = SqliteFacility::parseCellOffsetArrayInBtreeTablePage(page.data(), 4096, incident);
    ASSERT_EQ(cells.size(), rowids.size());
    for (unsigned cell : cells) {
        unsigned used = 0;
        std::vector<long long> forward = SqliteFacility::parseVarints(page.data() + cell, 4096 - cell, 4, used, incident);
        ASSERT_EQ(forward.size(), 4u);
        std::shared_ptr<RecordSkippedHead> head = RecordSkippedHead::parse(page.data(), cell + used);
        ASSERT_TRUE(head->isValid(15)) << "cell at " << cell;
        EXPECT_EQ(head->getRecordSize(), forward[0]);
        EXPECT_EQ(head->getRowId(), forward[1]);
        EXPECT_EQ(head->getHeaderSize(), forward[2]);
        EXPECT_EQ(head->getFirstFieldType(), forward[3]);
        EXPECT_EQ(head->getRecordSizeOffset(), cell);
        EXPECT_EQ(head->getMinimalOffset(), cell);
        unsigned rowidBytes = 0;
        char expected[9];
        SqliteFacility::serializeVarint(forward[1], expected, rowidBytes);
        EXPECT_EQ(head->getRowIdBytes(), rowidBytes);

        // The values decode as SQLite stored them.
        size_t index = std::find(rowids.begin(), rowids.end(), forward[1]) - rowids.begin();
        ASSERT_LT(index, rowids.size());
        unsigned headerStart = head->getHeaderSizeOffset();
        std::vector<long long> types = SqliteFacility::parseVarints(
            page.data() + headerStart, static_cast<unsigned>(forward[2]), 4, used, incident);
        ASSERT_EQ(types.size(), 4u);
        unsigned valueAt = headerStart + static_cast<unsigned>(forward[2]);
        Record record;
        record.setPageNumber(leaves[0]);
        record.setRecordSkippedHead(head);
        const char* names[3] = {"n", "r", "t"};
        for (unsigned column = 0; column < 3; ++column) {
            bool partial = true;
            unsigned taken = 0;
            std::shared_ptr<FieldValue> value = FieldValue::parse(page.data(), 4096, valueAt, leaves[0], column,
                                                                  names[column], types[column + 1], false, partial,
                                                                  taken, incident);
            ASSERT_TRUE(value) << incident.getMessage();
            EXPECT_FALSE(partial);
            if (!value->isNull()) {
                EXPECT_EQ(value->getLocalOffset(), valueAt);
            }
            EXPECT_EQ(value->getLocalSize(), taken);
            record.add(value);
            valueAt += taken;
        }
        EXPECT_EQ(record.getFieldValueByFieldName("N")->getIntegerValue(), static_cast<long long>(index) * 1000003);
        if (index % 2)
            EXPECT_EQ(record.getFieldValueByFieldName("r")->getRealValue(), 0.5 * static_cast<double>(index));
        else
            EXPECT_TRUE(record.getFieldValueByFieldName("r")->isNull());
        EXPECT_EQ(record.getFieldValueByFieldIndex(2)->getTextValue(),
                  std::string(index * 40 + 1, static_cast<char>('a' + index)));
        EXPECT_EQ(record.getRecordSkippedHead().get(), head.get());
    }
}

TEST(FieldValue, TypedGetters) {
    FieldValue nine(3, 1, "flag", 9, 0, 0, 1LL);
    EXPECT_EQ(nine.getIntegerValue(), 1);
    EXPECT_TRUE(nine.isInteger());
    FieldValue real(3, 2, "r", 7, 10, 8, 2.5);
    EXPECT_EQ(real.getRealValue(), 2.5);
    try {
        real.getIntegerValue();
        FAIL() << "no exception";
    } catch (const tarvo::common::CommonException& e) {
        EXPECT_EQ(e.getCode(), -1);
        EXPECT_EQ(e.getDebugInfo(), "FieldValue: fieldType[7] not INTEGER!");
        EXPECT_EQ(e.getFunctionName(), "getIntegerValue");
    }
    FieldValue null(3, 0, "id");
    EXPECT_TRUE(null.isNull());
    EXPECT_EQ(null.getLocalSize(), 0u);
    EXPECT_THROW(null.getTextValue(), tarvo::common::CommonException);
    try {
        null.getBlobValue();
        FAIL() << "no exception";
    } catch (const tarvo::common::CommonException& e) {
        EXPECT_EQ(e.getDebugInfo(), "FieldValue: fieldType[0] not BLOB!");
        EXPECT_EQ(e.getFunctionName(), "getBlobValue");
    }
    // An integer primary key column: serial type 0 carrying the rowid from the cell head.
    FieldValue alias(3, 0, "ROWID", 0, 0, 0, 42LL);
    EXPECT_TRUE(alias.isNull());
    EXPECT_THROW(alias.getIntegerValue(), tarvo::common::CommonException);

    std::shared_ptr<char> bytes(new char[2]{'x', 'y'}, std::default_delete<char[]>());
    FieldValue blob(3, 4, "data", 16, 0, 2, bytes, false);
    EXPECT_EQ(blob.getBlobValue().second, 2u);
    EXPECT_EQ(blob.getBlobValue().first.get(), bytes.get());
    try {
        blob.getRealValue();
        FAIL() << "no exception";
    } catch (const tarvo::common::CommonException& e) {
        EXPECT_EQ(e.getDebugInfo(), "FieldValue: fieldType[16] not REAL!");
    }
}

TEST(FieldValue, Parse) {
    std::vector<char> data = testkit::charBytes({0x00, 0x00, 'h', 'i', 0x01, 0x02, 0xFF});
    Incident incident(-7);
    bool partial = true;
    unsigned bytes = 99;

    std::shared_ptr<FieldValue> value =
        FieldValue::parse(data.data(), 7, 2, 5, 1, "t", 13, false, partial, bytes, incident);
    ASSERT_TRUE(value);
    EXPECT_TRUE(incident.succeeded());
    EXPECT_EQ(value->getTextValue(), "");
    EXPECT_EQ(value->getLocalSize(), 0u);
    EXPECT_EQ(bytes, 0u);

    value = FieldValue::parse(data.data(), 7, 2, 5, 1, "t", 17, false, partial, bytes, incident);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->getTextValue(), "hi");
    EXPECT_EQ(value->getLocalOffset(), 2u);
    EXPECT_EQ(value->getLocalSize(), 2u);
    EXPECT_EQ(value->getPageNumber(), 5u);
    EXPECT_EQ(value->getFieldIndex(), 1u);
    EXPECT_EQ(value->getFieldName(), "t");

    value = FieldValue::parse(data.data(), 7, 4, 5, 1, "b", 20, true, partial, bytes, incident);
    ASSERT_TRUE(value);
    EXPECT_TRUE(partial);
    EXPECT_TRUE(value->isPartial());
    EXPECT_EQ(bytes, 3u);
    EXPECT_EQ(value->getBlobValue().second, 3u);

    value = FieldValue::parse(data.data(), 7, 6, 5, 1, "n", 1, false, partial, bytes, incident);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->getIntegerValue(), -1);
    EXPECT_FALSE(partial);

    value = FieldValue::parse(data.data(), 7, 7, 5, 1, "n", 8, false, partial, bytes, incident);
    ASSERT_TRUE(value);
    EXPECT_EQ(value->getIntegerValue(), 0);
    EXPECT_EQ(value->getLocalSize(), 0u);

    value = FieldValue::parse(data.data(), 7, 7, 5, 1, "z", 0, false, partial, bytes, incident);
    ASSERT_TRUE(value);
    EXPECT_TRUE(value->isNull());

    for (long long unknown : {10LL, 11LL, -1LL}) {
        EXPECT_FALSE(FieldValue::parse(data.data(), 7, 0, 5, 1, "x", unknown, true, partial, bytes, incident));
        EXPECT_EQ(incident.getCode(), -1);
        EXPECT_EQ(incident.getMessage(), "Unknown FieldType[" + std::to_string(unknown) + "]!");
    }

    EXPECT_FALSE(FieldValue::parse(data.data(), 7, 8, 5, 1, "x", 1, true, partial, bytes, incident));
    EXPECT_EQ(incident.getCode(), -2);
    EXPECT_EQ(incident.getMessage(), "valueOffset[8] overflow to buffLength[7]!");

    // The decoder's failure stays as it reported it.
    EXPECT_FALSE(FieldValue::parse(data.data(), 7, 3, 5, 1, "x", 7, true, partial, bytes, incident));
    EXPECT_EQ(incident.getMessage(), "REAL required valueBytes[8] overflow to buffLength[4]!");
    EXPECT_EQ(incident.getCode(), -2);
    EXPECT_FALSE(FieldValue::parse(data.data(), 7, 3, 5, 1, "x", 31, false, partial, bytes, incident));
    EXPECT_EQ(incident.getCode(), -2);
}

TEST(Record, LookupsAndOrder) {
    Record record;
    EXPECT_EQ(record.getPageNumber(), 0u);
    EXPECT_FALSE(record.getRecordSkippedHead());
    record.setPageNumber(12);
    record.add(std::make_shared<FieldValue>(12, 2, "Text", 15, 0, 1, std::string("x"), false));
    record.add(std::make_shared<FieldValue>(12, 0, "ROWID", 0, 0, 0, 7LL));
    record.add(std::make_shared<FieldValue>(12, 1, "handle_id", 1, 0, 1, 3LL));
    // Same index, and a name equal but for case: the values already filed stay.
    record.add(std::make_shared<FieldValue>(12, 1, "other", 1, 0, 1, 99LL));
    record.add(std::make_shared<FieldValue>(12, 5, "TEXT", 1, 0, 1, 98LL));
    record.add(nullptr);

    EXPECT_EQ(record.getFieldValueNum(), 4u);
    EXPECT_EQ(record.getFieldValueByFieldName("text")->getTextValue(), "x");
    EXPECT_EQ(record.getFieldValueByFieldName("HANDLE_ID")->getIntegerValue(), 3);
    EXPECT_EQ(record.getFieldValueByFieldIndex(1)->getIntegerValue(), 3);
    EXPECT_EQ(record.getFieldValueByFieldIndex(5)->getIntegerValue(), 98);
    // Each map keeps its own first entry: the second value is filed by its new name only.
    EXPECT_EQ(record.getFieldValueByFieldName("other")->getIntegerValue(), 99);
    EXPECT_FALSE(record.getFieldValueByFieldIndex(4));
    EXPECT_FALSE(record.getFieldValueByFieldName("missing"));
    EXPECT_EQ(record.getAllFieldIndexes(), (std::vector<unsigned>{0, 1, 2, 5}));
    EXPECT_EQ(record.getAllFieldNames(), (std::vector<std::string>{"ROWID", "handle_id", "Text", "TEXT"}));
    // A name hashed once finds what the name given each time finds.
    for (const char* name : {"text", "TEXT", "Handle_Id", "other", "rowid", "missing", ""})
        EXPECT_EQ(record.findFieldValue(Record::FieldName(name)), record.getFieldValueByFieldName(name).get()) << name;
    for (unsigned index : {0u, 1u, 2u, 4u, 5u, 9u})
        EXPECT_EQ(record.findFieldValue(index), record.getFieldValueByFieldIndex(index).get()) << index;

    Record copy = record;
    EXPECT_EQ(copy.getFieldValueByFieldIndex(2).get(), record.getFieldValueByFieldIndex(2).get());
    record.clear();
    EXPECT_EQ(record.getFieldValueNum(), 0u);
    EXPECT_EQ(record.getPageNumber(), 0u);
    EXPECT_EQ(copy.getFieldValueNum(), 4u);
}

TEST(Record, DebugText) {
    Record record;
    record.setPageNumber(1234567);
    record.add(std::make_shared<FieldValue>(1, 0, "id"));
    record.add(std::make_shared<FieldValue>(1, 1, "n", 6, 0, 8, 1234567890123LL));
    record.add(std::make_shared<FieldValue>(1, 2, "r", 7, 0, 8, 2.5));
    record.add(std::make_shared<FieldValue>(1, 3, "t", 25, 0, 6, std::string("a\tb\r\n\xE4\xB8\xAD"), false));
    record.add(std::make_shared<FieldValue>(1, 4, "b", 14, 0, 1, std::shared_ptr<char>(new char[1](), std::default_delete<char[]>()), false));
    record.add(std::make_shared<FieldValue>(1, 5, "odd", 10, 0, 0, 0LL));
    std::ostringstream text;
    text << record;
    EXPECT_EQ(text.str(),
              "Page Number: 1234567\nid: NULL\nn: 1234567890123\nr: 2.5\nt: ab\n\xE4\xB8\xAD\nb: NOT SUPPORTED!\n"
              "odd: UNKNOWN fieldType[10]!\n");
}

} // namespace
