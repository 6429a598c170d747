/*
 * Checks how a carved or read record of the full-text content table becomes a content object, and
 * what that object then prints and compares. Small helpers build field values and a cell head by
 * hand, so a record can be given exactly the columns and head bytes a case needs. Translation
 * takes the text fields from the record's values but the docid and the page offset from its head,
 * which may be partly lost. Each text field ends up with text, untouched, or NULL; later tests
 * rely on that distinction for layout lookup, dumping and comparing.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include <valtrix/contacts/AbPersonFullTextSearchContent.h>
#include <valtrix/format/FieldValue.h>
#include <valtrix/format/Record.h>
#include <valtrix/format/RecordSkippedHead.h>
#include <valtrix/format/Table.h>

using tarvo::sqlite::FieldValue;
using tarvo::sqlite::Record;
using tarvo::sqlite::RecordSkippedHead;
using Content = tarvo::sqlite::iab::AbPersonFullTextSearchContent;

namespace {

// Columns in record order. The docid takes index 0, so "c<n>" stands at index n + 1:
// c6Organization is 7, c15Phone is 16. The helpers below index this array unchecked, so their
// index must stay within 0 to 24.
const char* const kColumns[] = {
    "docid",    "c0First",   "c1Last",    "c2Middle",   "c3FirstPhonetic", "c4MiddlePhonetic",
    "c5LastPhonetic", "c6Organization", "c7Department", "c8Note", "c9Birthday", "c10JobTitle",
    "c11Nickname", "c12Prefix", "c13Suffix", "c14DisplayName", "c15Phone", "c16Email",
    "c17Address", "c18SocialProfile", "c19URL", "c20RelatedNames", "c21IM", "c22Date",
    "c23SupplementalCompositeNameTerms"};

// SQLite gives a text of n bytes the serial type 13 + 2n, so "Wei" gets 19. The size counts bytes,
// not characters: the three-byte UTF-8 surname used below also gets 19.
std::shared_ptr<FieldValue> text(unsigned index, const std::string& value) {
    return std::make_shared<FieldValue>(5u, index, kColumns[index], static_cast<long long>(13 + 2 * value.size()),
                                        0u, static_cast<unsigned>(value.size()), value, false);
}

// Serial type 1 is SQLite's one-byte integer, hence the size of 1; a value outside -128 to 127
// would contradict its own type.
std::shared_ptr<FieldValue> integer(unsigned index, long long value) {
    return std::make_shared<FieldValue>(5u, index, kColumns[index], 1LL, 0u, 1u, value);
}

// Built without a type or a value: the column is present in the record but holds NULL, unlike a
// column that is never added.
std::shared_ptr<FieldValue> null(unsigned index) {
    return std::make_shared<FieldValue>(5u, index, std::string(kColumns[index]));
}

// A cell head read back from `bytes`, which end where the second serial type would start.
std::shared_ptr<RecordSkippedHead> head(std::vector<unsigned char> bytes) {
    // Static, so the bytes outlive this call whether or not the parsed head still points into
    // them. When the outer vector grows, its inner vectors are moved and their buffers stay where
    // they are.
    static std::vector<std::vector<char>> keep;
    keep.emplace_back(bytes.begin(), bytes.end());
    // Pads the buffer before its address is taken, since a resize may reallocate. The length
    // passed to parse leaves the padding out, so the head still ends at the last given byte.
    keep.back().resize(bytes.size() + 16, 0);
    return RecordSkippedHead::parse(keep.back().data(), static_cast<unsigned>(bytes.size()));
}

} // namespace

TEST(AbPersonFullTextSearchContentTest, TranslateTakesHeadTextsAndMarksMissingColumnsNull) {
    Record record;
    record.setPageNumber(5);
    // payload 0x85 0x03 (643) at 10, rowid 300 (0x82 0x2C) at 12, header size 0x1A, first type 0.
    std::vector<unsigned char> bytes(10, 0x00);
    // The header size 0x1A is 26: one byte for itself and one for each of the 25 columns' types.
    // The zeros in front have no continuation bit, so the payload varint cannot be taken to start
    // before offset 10.
    for (unsigned char b : {0x85, 0x03, 0x82, 0x2C, 0x1A, 0x00}) bytes.push_back(b);
    record.setRecordSkippedHead(head(bytes));
    record.add(null(0));
    record.add(text(1, "Wei"));
    record.add(text(2, "\xE5\xBC\xA0"));  // 张
    record.add(null(3));
    // Index 8 is skipped here as well, so c7Department is absent from the middle of the record and
    // not just past its end.
    record.add(integer(7, 42));           // c6Organization as an INTEGER: left invalid
    record.add(text(11, "Engineer\t\x01"));  // washed
    record.add(text(16, "138-0013-8000 13800138000"));
    record.add(text(17, "wei@example.com"));
    // c18SocialProfile onwards are absent (a record cut short).

    auto c = Content::translate(record);
    EXPECT_EQ(c->getObtainWay(), 2);
    // Translation leaves the status at 0; the dump test shows 1 printed as Normal and 9 as
    // Deleted.
    EXPECT_EQ(c->getDeletedStatus(), 0);
    EXPECT_TRUE(c->isValid(Content::PAGE_NUMBER_BIT));
    EXPECT_EQ(c->getPageNumber(), 5u);
    ASSERT_TRUE(c->isValid(Content::DOCID_BIT));
    // Column 0 is NULL, as SQLite stores an INTEGER PRIMARY KEY, so 300 can come only from the
    // head's rowid.
    EXPECT_EQ(c->getDocid(), 300);
    ASSERT_TRUE(c->isValid(Content::RECORD_PAGE_OFFSET_BIT));
    // Counted back from the head's 16 bytes: one for the first type, one for the header size, two
    // for the rowid and two for the payload size leave 10, where the cell starts.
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
    // Translation keeps the phone text as it stands and does not split it into numbers; the tidy
    // list is filled through its own setter.
    EXPECT_FALSE(c->isValid(Content::TIDY_TELNOS_BIT));
    EXPECT_TRUE(c->getTidyTelnos().empty());
}

TEST(AbPersonFullTextSearchContentTest, HeadPartsGoMissingIndependently) {
    struct Case { std::vector<unsigned char> bytes; bool docid; bool offset; };
    // Each head ends in the type 0x17 and is read backwards from there. In the first, 0x80 has its
    // continuation bit set, so it cannot be the last byte of a header size. In the third, the cell
    // starts at offset 0, which must count as a valid offset and not as a missing one.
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
    // No head at all: translation must still work and leave both parts invalid.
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
    // Must follow the setter to test that marking NULL keeps the text. The dump below has no
    // e-mail line, so printing goes by the mark and not by the text.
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
    // Empties the stream, so the next comparison sees the second dump alone.
    status.str("");
    status << fresh;
    EXPECT_EQ(status.str(), "Status: Normal\n");
}

// The content table's layouts: the fields are found by the name after "c<n>", in any letter
// case, wherever they stand; a field the table lacks is NULL.
TEST(AbPersonFullTextSearchContentTest, FieldsAreFoundByNameInEveryLayout) {
    // c7OrganizationPhonetic pushes every later column up by one, so the phone is c16Phone here
    // though its bit is named C15PHONE_BIT. A lookup by number would return c15DisplayName.
    const std::string ios15 =
        "CREATE TABLE 'ABPersonFullTextSearch_content'(docid INTEGER PRIMARY KEY, 'c0First', 'c1Last', 'c2Middle', "
        "'c3FirstPhonetic', 'c4MiddlePhonetic', 'c5LastPhonetic', 'c6Organization', 'c7OrganizationPhonetic', "
        "'c8Department', 'c9Note', 'c10Birthday', 'c11JobTitle', 'c12Nickname', 'c13Prefix', 'c14Suffix', "
        "'c15DisplayName', 'c16Phone', 'c17Email', 'c18Address', 'c19SocialProfile', 'c20URL', 'c21RelatedNames', "
        "'c22IM', 'c23Date', 'c24SupplementalCompositeNameTerms')";
    const struct {
        const char* name;
        std::string ddl;
        const char* organizationColumn;
        const char* phoneColumn;  // empty: the layout has none
    } cases[] = {
        {"iOS 15", ios15, "c6Organization", "c16Phone"},
        {"iOS 7", "CREATE TABLE t (docid INTEGER PRIMARY KEY, c0First, c1Last, c6Organization, c14DisplayName, "
                  "c15Phone, c16Email)", "c6Organization", "c15Phone"},
        {"other case", "CREATE TABLE t (docid INTEGER PRIMARY KEY, C0FIRST, c1last, c6ORGANIZATION, C16phone)",
         "c6ORGANIZATION", "C16phone"},
        {"no phone", "CREATE TABLE t (docid INTEGER PRIMARY KEY, c0First, c1Last, c2Phonetic, c3Organization)",
         "c3Organization", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto table = tarvo::sqlite::schema::Table::parse(c.ddl);
        const Content::Layout layout = Content::Layout::of(table);
        ASSERT_TRUE(layout.column(Content::C6ORGANIZATION_BIT));
        // The spelling is the table's own: "c6ORGANIZATION" is matched without regard to case but
        // returned unchanged.
        EXPECT_EQ(layout.column(Content::C6ORGANIZATION_BIT)->spelled(), c.organizationColumn);
        EXPECT_EQ(layout.column(Content::C15PHONE_BIT) != nullptr, *c.phoneColumn != '\0');
        EXPECT_EQ(layout.column(Content::DOCID_BIT), nullptr);  // no text field

        // A record of the table, each column holding its own name.
        Record record;
        // With each value equal to its column's name, the text a getter returns tells which column
        // it was read from.
        for (unsigned i = 0; i < table.getFieldNum(); ++i) {
            const std::string name = table.getFieldByFieldIndex(i).getFieldName();
            record.add(std::make_shared<FieldValue>(5u, i, name, static_cast<long long>(13 + 2 * name.size()), 0u,
                                                    static_cast<unsigned>(name.size()), name, false));
        }
        const auto content = Content::translate(record, layout);
        EXPECT_EQ(content->getC6Organization(), c.organizationColumn);
        if (*c.phoneColumn) {
            EXPECT_EQ(content->getC15Phone(), c.phoneColumn);
        } else {
            EXPECT_TRUE(content->isNull(Content::C15PHONE_BIT));
        }
        if (std::string(c.name) == "iOS 15") {
            EXPECT_EQ(content->getC14DisplayName(), "c15DisplayName");
            EXPECT_EQ(content->getC16Email(), "c17Email");
            EXPECT_EQ(content->getC10JobTitle(), "c11JobTitle");
            EXPECT_EQ(content->getC7Department(), "c8Department");
            EXPECT_EQ(content->getC19URL(), "c20URL");
        }
    }
}

TEST(AbPersonFullTextSearchContentTest, SameValuesComparesTheTextFieldsOnly) {
    Content a(2), b(2);
    for (Content* c : {&a, &b}) {
        c->setC0First("Wei");
        c->setC15Phone("138 0013");
        c->setNullValue(Content::C1LAST_BIT);
    }
    a.setDocid(7);
    a.setPageNumber(3);
    a.setDeletedStatus(1);
    b.setDocid(7);
    b.setPageNumber(9);
    b.setDeletedStatus(9);
    EXPECT_TRUE(a.sameValues(b));  // found elsewhere, deleted: still the same values
    // Each copy starts from b and differs from a in one text field, so a failure points to a
    // single rule.
    Content c = b;
    c.setC15Phone("138 0014");
    EXPECT_FALSE(a.sameValues(c));
    Content d = b;
    d.setC2Middle("");  // an empty text is not an untouched field
    EXPECT_FALSE(a.sameValues(d));
    Content e = b;
    // The mark leaves "Wei" in place, as the dump test shows for the e-mail, so comparing the
    // texts alone would miss this difference.
    e.setNullValue(Content::C0FIRST_BIT);  // NULL where the other has text
    EXPECT_FALSE(a.sameValues(e));
}
