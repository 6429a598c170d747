#include <gtest/gtest.h>

#include <sstream>

#include <valtrix/format/FieldValue.h>
#include <valtrix/format/Record.h>

#include "contacts/AbMultiValue.h"
#include "contacts/AbMultiValueEntry.h"
#include "contacts/AbPerson.h"

using tarvo::sqlite::FieldValue;
using tarvo::sqlite::Record;
using tarvo::sqlite::iab::AbMultiValue;
using tarvo::sqlite::iab::AbMultiValueEntry;
using tarvo::sqlite::iab::AbPerson;

namespace {

std::shared_ptr<FieldValue> text(unsigned page, unsigned index, const std::string& name, const std::string& value) {
    return std::make_shared<FieldValue>(page, index, name, static_cast<long long>(13 + 2 * value.size()), 0u,
                                        static_cast<unsigned>(value.size()), value, false);
}

std::shared_ptr<FieldValue> integer(unsigned page, unsigned index, const std::string& name, long long value) {
    return std::make_shared<FieldValue>(page, index, name, 6LL, 0u, 8u, value);
}

} // namespace

TEST(AddressBookRowTypesTest, PersonTranslate) {
    Record record;
    record.setPageNumber(9);
    record.add(integer(9, 0, "ROWID", (1LL << 33) + 5));
    record.add(text(11, 1, "First", "Wei"));
    record.add(text(9, 2, "Last", "Zhang"));
    record.add(text(9, 10, "Kind", "person"));          // wrong class: left invalid
    record.add(integer(9, 18, "CreationDate", (1LL << 32) + 7));  // low 32 bits kept
    record.add(text(9, 34, "guid", "0f1e"));

    auto person = AbPerson::translate(record);
    EXPECT_EQ(person->getObtainWay(), 2);
    EXPECT_EQ(person->getRowId(), (1LL << 33) + 5);
    EXPECT_EQ(person->getFirst(), "Wei");
    EXPECT_EQ(person->getLast(), "Zhang");
    EXPECT_FALSE(person->isValid(AbPerson::KIND_BIT));
    EXPECT_FALSE(person->isNull(AbPerson::KIND_BIT));
    EXPECT_EQ(person->getCreationDate(), 7);
    EXPECT_TRUE(person->isNull(AbPerson::MIDDLE_BIT));
    EXPECT_TRUE(person->isNull(AbPerson::MODIFICATION_DATE_BIT));
    EXPECT_EQ(person->getGuid(), "0f1e");
    ASSERT_TRUE(person->isValid(AbPerson::PAGE_NUMBER_BIT));
    EXPECT_EQ(person->getPageNumber(), 11u) << "the page of the first-name value";

    std::ostringstream out;
    out << *person;
    EXPECT_EQ(out.str(), "rowId: 8589934597\nfirst: Wei\nlast: Zhang\ncreationDate: 7\nguid: 0f1e\n"
                         "pageNumber: 11\n");

    Record noFirst;
    noFirst.add(text(3, 2, "last", "Li"));
    noFirst.add(integer(3, 10, "kind", 0));
    auto other = AbPerson::translate(noFirst);
    EXPECT_FALSE(other->isValid(AbPerson::PAGE_NUMBER_BIT));
    EXPECT_TRUE(other->isValid(AbPerson::KIND_BIT));
    EXPECT_EQ(other->getKind(), 0);
}

TEST(AddressBookRowTypesTest, MultiValueAndEntryTranslate) {
    Record record;
    record.add(integer(4, 0, "UID", 1LL << 40));
    record.add(integer(6, 1, "record_id", (1LL << 31) + 1));
    record.add(integer(4, 2, "property", 3));
    record.add(integer(4, 4, "label", (1LL << 31) + 2));
    record.add(text(4, 5, "value", "+86 138 0013 8000"));

    auto value = AbMultiValue::translate(record);
    EXPECT_EQ(value->getUid(), 1LL << 40);
    EXPECT_EQ(value->getRecordId(), (1LL << 31) + 1);
    EXPECT_EQ(value->getProperty(), 3);
    EXPECT_EQ(value->getLabel(), static_cast<int>(0x80000002u));
    EXPECT_TRUE(value->isNull(AbMultiValue::IDENTIFIER_BIT));
    EXPECT_TRUE(value->isNull(AbMultiValue::GUID_BIT));
    EXPECT_EQ(AbMultiValue::GUID_BIT, 0x20000u);
    EXPECT_EQ(value->getPageNumber(), 6u);
    std::ostringstream out;
    out << *value;
    EXPECT_EQ(out.str(), "uid: 1099511627776\nrecordId: 2147483649\nproperty: 3\nlabel: -2147483646\n"
                         "value: +86 138 0013 8000\npageNumber: 6\n");

    Record entryRecord;
    entryRecord.add(integer(8, 0, "parent_id", (1LL << 35)));
    entryRecord.add(text(8, 2, "value", "Beijing"));
    auto entry = AbMultiValueEntry::translate(entryRecord);
    EXPECT_EQ(entry->getParentId(), 1LL << 35);
    EXPECT_TRUE(entry->isNull(AbMultiValueEntry::KEY_BIT));
    EXPECT_EQ(entry->getValue(), "Beijing");
    EXPECT_TRUE(entry->isValid(AbMultiValueEntry::VALUE_BIT));
    EXPECT_EQ(AbMultiValueEntry::VALUE_BIT, 0x20u);
    EXPECT_EQ(entry->getPageNumber(), 8u);
}
