// The address book's live people: read through SQLite, and from the tables' own pages where
// SQLite stops on a damaged row, with the numbers and addresses of their multi-value rows.

#include <valtrix/contacts/AbLivePeople.h>

#include "AddressBookFixture.h"
#include "DamagedDbKit.h"
#include "FileBytes.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

using tarvo::sqlite::iab::AbLivePeople;
using tarvo::sqlite::iab::AbLivePerson;

namespace {

std::string makeBook(const testkit::TempDir& dir) {
    const std::string path = dir.file("AddressBook.sqlitedb");
    testkit::SqliteOptions options;
    options.pageSize = 1024;
    testkit::AddressBookFixture book(path, options);
    for (int i = 0; i < 30; ++i) {
        testkit::AbContact c;
        c.first = "Given" + std::to_string(i);
        c.last = "Family";
        c.phone = "1390000" + std::to_string(1000 + i);
        c.phoneValues = {"139 0000 " + std::to_string(1000 + i)};
        c.emailValues = {"p" + std::to_string(i) + "@example.com"};
        book.add(c);
    }
    book.close();
    return path;
}

} // namespace

TEST(AbLivePeople, ReadsEveryPersonWithTheirNumbersThroughSqlite) {
    testkit::TempDir dir;
    AbLivePeople people;
    people.read(makeBook(dir));
    EXPECT_TRUE(people.peopleRead());
    EXPECT_EQ(people.problem(), "");
    ASSERT_EQ(people.people().size(), 30u);
    const AbLivePerson& p = people.people()[4];
    EXPECT_EQ(p.rowid, 5);
    EXPECT_EQ(p.first, "Given4");
    EXPECT_EQ(p.phones, std::vector<std::string>{"139 0000 1004"});
    EXPECT_EQ(p.emails, std::vector<std::string>{"p4@example.com"});
}

// A row SQLite stops at (a serial type no value has) leaves the rows past it to the pages.
TEST(AbLivePeople, RowsPastAPlaceSqliteStopsAtComeFromThePages) {
    testkit::TempDir dir;
    const std::string path = makeBook(dir);
    const testkit::TableBtreePages pages = testkit::tableBtreePages(path, "ABPerson");
    std::string bytes = testkit::readFile(path);
    const std::size_t leaf = static_cast<std::size_t>(pages.leaves.at(0) - 1) * pages.pageSize;
    const unsigned char* page = reinterpret_cast<const unsigned char*>(bytes.data()) + leaf;
    const std::size_t cell = leaf + ((page[8] << 8) | page[9]);
    // payload size (2 bytes), rowid (1), header size (2 bytes: 44 columns), then the serial
    // types: the "Note" column's (index 9) made 12 bytes of blob, past what the row holds.
    bytes[cell + 3 + 2 + 9] = 85;
    testkit::writeFile(path, bytes);

    AbLivePeople people;
    people.read(path);
    ASSERT_GE(people.people().size(), 29u) << people.problem();
    EXPECT_EQ(people.people().back().first, "Given29");
    EXPECT_EQ(people.people().back().phones, std::vector<std::string>{"139 0000 1029"});
}

// Where SQLite cannot read the schema (a definition's byte damaged), the pages still give them.
TEST(AbLivePeople, AFileSqliteRefusesIsReadFromItsPages) {
    testkit::TempDir dir;
    const std::string path = makeBook(dir);
    std::string bytes = testkit::readFile(path);
    const std::size_t at = bytes.find("CREATE INDEX ABMultiValueRecordIDIndex");
    ASSERT_NE(at, std::string::npos);
    bytes[at + 7] = '(';
    testkit::writeFile(path, bytes);

    AbLivePeople people;
    people.read(path);
    EXPECT_TRUE(people.peopleRead()) << people.problem();
    ASSERT_EQ(people.people().size(), 30u);
    EXPECT_EQ(people.people()[29].emails, std::vector<std::string>{"p29@example.com"});
}
