#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "AbPersonFullTextSearchContent.h"
#include "FieldValue.h"
#include "Record.h"
#include "RecordSkippedHead.h"

using tarvo::sqlite::FieldValue;
using tarvo::sqlite::Record;
using tarvo::sqlite::RecordSkippedHead;
using Content = tarvo::sqlite::iab::AbPersonFullTextSearchContent;

namespace {

const char* const kColumns[] = {
    "docid",    "c0First",   "c1Last",    "c2Middle",   "c3FirstPhonetic", "c4MiddlePhonetic",
    "c5LastPhonetic", "c6Organization", "c7Department", "c8Note", "c9Birthday", "c10JobTitle",
    "c11Nickname", "c12Prefix", "c13Suffix", "c14DisplayName", "c15Phone", "c16Email",
    "c17Address", "c18SocialProfile", "c19URL", "c20RelatedNames", "c21IM", "c22Date",
    "c23SupplementalCompositeNameTerms"};

std::shared_ptr<FieldValue> text(unsigned index, const std::string& value) {
    return std::make_shared<FieldValue>(5u, index, kColumns[index], static_cast<long long>(13 + 2 * value.size()),
                                        0u, static_cast<unsigned>(value.size()), value, false);
}

std::shared_ptr<FieldValue> integer(unsigned index, long long value) {
    return std::make_shared<FieldValue>(5u, index, kColumns[index], 1LL, 0u, 1u, value);
}

std::shared_ptr<FieldValue> null(unsigned index) {
    return std::make_shared<FieldValue>(5u, index, std::string(kColumns[index]));
}

// A cell head read back from `bytes`, which end where the second serial type would start.
std::shared_ptr<RecordSkippedHead> head(std::vector<unsigned char> bytes) {
    static std::vector<std::vector<char>> keep;
    keep.emplace_back(bytes.begin(), bytes.end());
    keep.back().resize(bytes.size() + 16, 0);
    return RecordSkippedHead::parse(keep.back().data(), static_cast<unsigned>(bytes.size()));
}

} // namespace

TEST(AbPersonFullTextSearchContentTest, TranslateTakesHeadTextsAndMarksMissingColumnsNull) {
    Record record;
    record.setPageNumber(5);
    // payload 0x85 0x03 (643) at 10, rowid 300 (0x82 0x2C) at 12, header size 0x1A, first type 0.
    std::vector<unsigned char> bytes(10, 0x00);
    for (unsigned char b : {0x85, 0x03, 0x82, 0x2C, 0x1A, 0x00}) bytes.push_back(b);
    record.setRecordSkippedHead(head(bytes));
    record.add(null(0));
    record.add(text(1, "Wei"));
    record.add(text(2, "\xE5\xBC\xA0"));  // 张
    record.add(null(3));
    record.add(integer(7, 42));           // c6Organization as an INTEGER: left invalid
    record.add(text(11, "Engineer\t\x01"));  // washed
    record.add(text(16, "138-0013-8000 13800138000"));
    record.add(text(17, "wei@example.com"));
    // c18SocialProfile onwards are absent (a record cut short).

    auto c = Content::translate(record);
    EXPECT_EQ(c->getObtainWay(), 2);
    EXPECT_EQ(c->getDeletedStatus(), 0);
    EXPECT_TRUE(c->isValid(Content::PAGE_NUMBER_BIT));
    EXPECT_EQ(c->getPageNumber(), 5u);
    ASSERT_TRUE(c->isValid(Content::DOCID_BIT));
    EXPECT_EQ(c->getDocid(), 300);
    ASSERT_TRUE(c->isValid(Content::RECORD_PAGE_OFFSET_BIT));
    EXPECT_EQ(c->getRecordPageOffset(), 10u);

    EXPECT_EQ(c->getC0First(), "Wei");
    EXPECT_EQ(c->getC1Last(), "\xE5\xBC\xA0");
    EXPECT_TRUE(c->isValid(Content::C0FIRST_BIT) && !c->isNull(Content::C0FIRST_BIT));
    // A NULL value leaves the field untouched: neither valid nor NULL.
    EXPECT_FALSE(c->isValid(Content::C2MIDDLE_BIT));
    EXPECT_FALSE(c->isNull(Content::C2MIDDLE_BIT));
    EXPECT_FALSE(c->isValid(Content::C6ORGANIZATION_BIT));
    EXPECT_EQ(c->getC10JobTitle(), "Engineer");
    EXPECT_EQ(c->getC15Phone(), "138-0013-8000 13800138000");
    EXPECT_EQ(c->getC16Email(), "wei@example.com");
    // Absent columns are NULL.
    for (auto bit : {Content::C17ADDRESS_BIT, Content::C19URL_BIT, Content::C7DEPARTMENT_BIT}) {
        EXPECT_TRUE(c->isValid(bit)) << bit;
        EXPECT_TRUE(c->isNull(bit)) << bit;
    }
    EXPECT_FALSE(c->isValid(Content::TIDY_TELNOS_BIT));
    EXPECT_TRUE(c->getTidyTelnos().empty());
}

TEST(AbPersonFullTextSearchContentTest, HeadPartsGoMissingIndependently) {
    struct Case { std::vector<unsigned char> bytes; bool docid; bool offset; };
    const Case cases[] = {
        {{0x80, 0x17}, false, false},        // only the first serial type was read back
        {{0x03, 0x04, 0x17}, true, false},   // rowid at offset 0, no size varint before it
        {{0x07, 0x03, 0x04, 0x17}, true, true},
    };
    for (const auto& c : cases) {
        Record record;
        record.setPageNumber(2);
        record.setRecordSkippedHead(head(c.bytes));
        record.add(text(1, "x"));
        auto content = Content::translate(record);
        EXPECT_EQ(content->isValid(Content::DOCID_BIT), c.docid);
        EXPECT_EQ(content->isValid(Content::RECORD_PAGE_OFFSET_BIT), c.offset);
    }
    Record bare;
    bare.add(text(1, "x"));
    auto content = Content::translate(bare);
    EXPECT_FALSE(content->isValid(Content::DOCID_BIT));
    EXPECT_FALSE(content->isValid(Content::RECORD_PAGE_OFFSET_BIT));
}

TEST(AbPersonFullTextSearchContentTest, SettersAndDump) {
    Content c(2);
    c.setPageNumber(4);
    c.setDeletedStatus(9);
    c.setRecordPageOffset(1200);
    c.setDocid(-3);
    c.setC0First("Na");
    c.setC1Last("Li");
    c.setC15Phone("1 2 3 4");
    c.setC16Email("bad@x");
    c.setNullValue(Content::C16EMAIL_BIT);
    c.setTidyTelnos({"13800138000", "8613800138000"});
    EXPECT_EQ(c.getC16Email(), "bad@x") << "a NULL mark keeps the text";

    std::ostringstream out;
    out << c;
    EXPECT_EQ(out.str(),
              "PageNumber: 4\nStatus: Deleted\nOffset: 1200\nDocid: -3\nFirst: Na\nLast: Li\n"
              "Searched Phones: 1 2 3 4\nTelphones: 13800138000 8613800138000\n");

    Content fresh(1);
    std::ostringstream status;
    status << fresh;
    EXPECT_EQ(status.str(), "Status: Unknown\n");
    fresh.setDeletedStatus(1);
    status.str("");
    status << fresh;
    EXPECT_EQ(status.str(), "Status: Normal\n");
}
