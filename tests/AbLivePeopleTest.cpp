// The address book's live people: read through SQLite, and from the tables' own pages where
// SQLite stops on a damaged row, with the numbers and addresses of their multi-value rows.

#include <valtrix/contacts/AbLivePeople.h>

#include <valtrix/base/Incident.h>
#include <valtrix/carve/MendedSource.h>
#include <valtrix/contacts/IosAddressBookSeeker.h>
#include <valtrix/format/Table.h>

#include "AddressBookFixture.h"
#include "DamagedDbKit.h"
#include "FileBytes.h"
#include "FileDamageKit.h"
#include "SampleBackup.h"
#include "SqliteFixture.h"
#include "TestKit.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <utility>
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

namespace {

using testkit::AbPersonLayout;

const char* const MARKER = "Shown-As-The-Whole-Family";

struct LayoutBook {
    std::string path;
    std::vector<testkit::AbContact> people;  // by rowid - 1
    long long longRow = 0;                   // the person whose display name lies on an overflow page
};

// 24 people of the person-table layout of one iOS version, each with a phone number and an
// e-mail address in ABMultiValue; the last one with a note long enough to carry their display
// name onto an overflow page.
LayoutBook makeLayoutBook(const std::string& path, AbPersonLayout layout,
                          testkit::AbLayout fullText = testkit::AbLayout::Ios7) {
    LayoutBook book{path, {}, 0};
    testkit::SqliteOptions options;
    options.pageSize = 1024;
    testkit::AddressBookFixture fixture(path, options, fullText, layout);
    for (int i = 0; i < 24; ++i) {
        testkit::AbContact c;
        c.first = i % 2 ? "\xE4\xBC\x9F" + std::to_string(i) : "Given" + std::to_string(i);
        c.last = i % 3 ? "Family" : "\xE5\xBC\xA0";
        c.organization = "Company " + std::to_string(i);
        c.phone = "139-0000-" + std::to_string(1000 + i) + " 1390000" + std::to_string(1000 + i);
        c.email = "p" + std::to_string(i) + "@example.com";
        c.phoneValues = {"139 0000 " + std::to_string(1000 + i)};
        c.emailValues = {*c.email};
        if (i == 23) c.note = std::string(3000, 'n');
        book.people.push_back(c);
        book.longRow = fixture.add(c);
    }
    // Only the person table holds it.
    fixture.db().run("UPDATE ABPerson SET DisplayName = ? WHERE ROWID = ?", {std::string(MARKER), book.longRow});
    fixture.close();
    return book;
}

// A copy of the book at `path` whose ABPerson CREATE text SQLite cannot parse ("CREATX
// TABLE"): SQLite refuses the whole file.
std::string refusedCopy(const std::string& path) {
    std::mt19937_64 random(2104);
    std::string what;
    const std::string copy = path + "-refused";
    testkit::writeFile(copy, testkit::damageSchema(testkit::readFile(path), "ABPerson",
                                                   testkit::SchemaDamage::CreateKeyword, random, what));
    return copy;
}

const std::vector<AbPersonLayout>& personLayouts() {
    static const std::vector<AbPersonLayout> layouts{AbPersonLayout::Ios6, AbPersonLayout::Ios9, AbPersonLayout::Ios17};
    return layouts;
}

void expectEveryPerson(const LayoutBook& book, const AbLivePeople& read) {
    ASSERT_EQ(read.people().size(), book.people.size()) << read.problem();
    for (std::size_t i = 0; i < book.people.size(); ++i) {
        const AbLivePerson& p = read.people()[i];
        const testkit::AbContact& c = book.people[i];
        SCOPED_TRACE(*c.first);
        EXPECT_EQ(p.rowid, static_cast<long long>(i) + 1);
        EXPECT_EQ(p.first, *c.first);
        EXPECT_EQ(p.last, *c.last);
        EXPECT_EQ(p.organization, *c.organization);
        EXPECT_EQ(p.phones, c.phoneValues);
        EXPECT_EQ(p.emails, c.emailValues);
        EXPECT_EQ(p.displayName, p.rowid == book.longRow ? MARKER : "");
    }
}

} // namespace

// The person table's layout the schema is rebuilt with covers the layout of every iOS version:
// each is the first columns of it, in order.
TEST(AbLivePeople, TheKnownPersonLayoutHoldsEveryIosLayoutAsItsFirstColumns) {
    std::vector<std::string> known;
    for (const tarvo::sqlite::KnownLayout& layout : AbLivePeople::knownLayouts()) {
        if (layout.name != "ABPerson") continue;
        const tarvo::sqlite::schema::Table table = tarvo::sqlite::schema::Table::parse(layout.ddl);
        for (unsigned i = 0; i < table.getFieldNum(); ++i) known.push_back(table.getFieldByFieldIndex(i).getFieldName());
    }
    for (AbPersonLayout layout : personLayouts()) {
        const std::vector<std::string> columns = testkit::AddressBookFixture::personColumns(layout);
        ASSERT_LE(columns.size(), known.size());
        for (std::size_t i = 0; i < columns.size(); ++i)
            EXPECT_EQ(columns[i].substr(0, columns[i].find(' ')), known[i]) << i;
    }
}

// A copy of the book at `path` (pages of 1024 bytes) that has lost its schema: page 1 zeroed,
// and every page of the schema's rows.
std::string schemaLostCopy(const std::string& path) {
    std::mt19937_64 random(2104);
    std::string what;
    std::string bytes = testkit::damageFile(testkit::readFile(path), testkit::FileDamage::PageOneZeroed, random, what);
    for (std::size_t at = bytes.find("CREATE "); at != std::string::npos; at = bytes.find("CREATE ", at + 1)) {
        const std::size_t page = at / 1024 * 1024;
        std::fill(bytes.begin() + static_cast<long>(page), bytes.begin() + static_cast<long>(page + 1024), '\0');
    }
    const std::string copy = path + "-schema-lost";
    testkit::writeFile(copy, bytes);
    return copy;
}

// The schema lost: the rebuilt schema finds the people of a book of every iOS layout by their
// rows' shape, with their names and numbers as written, the display name off its overflow page
// too.
TEST(AbLivePeople, PeopleOfEveryLayoutAreReadByShapeWhenTheSchemaIsLost) {
    for (AbPersonLayout layout : personLayouts()) {
        SCOPED_TRACE(static_cast<int>(layout));
        testkit::TempDir dir;
        const LayoutBook book = makeLayoutBook(dir.file("AddressBook.sqlitedb"), layout);
        const tarvo::sqlite::MendedSource source(schemaLostCopy(book.path), AbLivePeople::knownLayouts(), dir.path());
        ASSERT_EQ(source.state(), tarvo::sqlite::MendedSource::State::PageOneLost) << source.damage();
        const std::vector<std::string>& byShape = source.tablesByShape();
        EXPECT_NE(std::find(byShape.begin(), byShape.end(), "ABPerson"), byShape.end()) << source.damage();
        AbLivePeople people;
        people.read(source.path());
        EXPECT_TRUE(people.peopleRead()) << people.problem();
        expectEveryPerson(book, people);
    }
}

// ABPerson's CREATE text damaged ("CREATX TABLE"): SQLite refuses the whole file. Both tables
// are read from their pages, each record by its own header: rows of 34, 44 or 60 values under
// the fixed layout, never a value read from another's bytes; and the problem names the tables.
TEST(AbLivePeople, APeopleTableWhoseDefinitionSqliteRefusesIsReadFromItsPages) {
    for (AbPersonLayout layout : personLayouts()) {
        SCOPED_TRACE(static_cast<int>(layout));
        testkit::TempDir dir;
        const LayoutBook book = makeLayoutBook(dir.file("AddressBook.sqlitedb"), layout);
        AbLivePeople people;
        people.read(refusedCopy(book.path));
        EXPECT_TRUE(people.peopleRead()) << people.problem();
        EXPECT_FALSE(people.peopleReadBySqlite());
        EXPECT_NE(people.problem().find("the people table was read from its pages, 24 rows"), std::string::npos)
            << people.problem();
        expectEveryPerson(book, people);
    }
}

// A text whose bytes do not decode (a NUL character, a cut UTF-8 sequence) is unknown, not
// shown: through SQLite and from the pages alike.
TEST(AbLivePeople, ATextWhoseBytesDoNotDecodeIsUnknown) {
    testkit::TempDir dir;
    const std::string path = makeBook(dir);
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db,
                           "UPDATE ABPerson SET First = CAST(x'4D0000' AS TEXT) WHERE ROWID = 3;"
                           "UPDATE ABPerson SET Last = CAST(x'46616DC3' AS TEXT) WHERE ROWID = 4;"
                           "UPDATE ABMultiValue SET value = CAST(x'31333900' AS TEXT) WHERE record_id = 5 AND property = 3",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    sqlite3_close(db);
    for (const std::string& file : {path, refusedCopy(path)}) {
        SCOPED_TRACE(file);
        AbLivePeople people;
        people.read(file);
        ASSERT_EQ(people.people().size(), 30u) << people.problem();
        EXPECT_EQ(people.people()[2].first, "");
        EXPECT_EQ(people.people()[2].last, "Family");
        EXPECT_EQ(people.people()[3].first, "Given3");
        EXPECT_EQ(people.people()[3].last, "");
        EXPECT_TRUE(people.people()[4].phones.empty());
        EXPECT_EQ(people.people()[4].emails, std::vector<std::string>{"p4@example.com"});
    }
}

// A value whose overflow chain loops, or whose overflow page is lost, is unknown: the person's
// names on their page stay, the display name is no text made of other bytes.
TEST(AbLivePeople, AValueOffABrokenOverflowChainIsUnknown) {
    testkit::TempDir dir;
    const LayoutBook book = makeLayoutBook(dir.file("AddressBook.sqlitedb"), AbPersonLayout::Ios9);
    const testkit::DamagedCopy looped = testkit::makeDamagedCopy(book.path, dir.file("looped.sqlitedb"), "ABPerson",
                                                                 testkit::DbDamage::OverflowLoop);
    // The long note's record is the table's only one with overflow pages.
    ASSERT_FALSE(looped.pages.empty());
    std::string lost = testkit::readFile(book.path);
    const std::size_t marker = lost.find(MARKER);
    ASSERT_NE(marker, std::string::npos);
    ASSERT_EQ(lost.find(MARKER, marker + 1), std::string::npos);
    std::fill(lost.begin() + static_cast<long>(marker / 1024 * 1024), lost.begin() + static_cast<long>(marker / 1024 * 1024 + 1024), '\0');
    testkit::writeFile(dir.file("lost.sqlitedb"), lost);
    for (const std::string& file : {dir.file("looped.sqlitedb"), dir.file("lost.sqlitedb")}) {
        SCOPED_TRACE(file);
        AbLivePeople people;
        people.read(refusedCopy(file));
        ASSERT_EQ(people.people().size(), 24u) << people.problem();
        const AbLivePerson& p = people.people().back();
        EXPECT_EQ(p.first, *book.people.back().first);
        EXPECT_EQ(p.last, "Family");
        EXPECT_EQ(p.displayName, "");
        EXPECT_EQ(p.phones, std::vector<std::string>{"139 0000 1023"});
    }
}

// The schema lost, the full-text content table of each iOS layout is found by its rows' shape
// under that layout: the names, numbers and addresses of every row in their own columns (under
// the iOS 7 layout, the iOS 15 rows, one column more, would give the display name for the phone
// field and the phone field for the e-mail; the carving of the iOS 6 rows, one column fewer,
// would read every value from the bytes of the one before).
TEST(AbLivePeople, TheSearchCopyOfEveryLayoutIsFoundByShapeUnderItsOwnLayout) {
    for (testkit::AbLayout layout : {testkit::AbLayout::Ios6, testkit::AbLayout::Ios7, testkit::AbLayout::Ios15}) {
        SCOPED_TRACE(static_cast<int>(layout));
        testkit::TempDir dir;
        const LayoutBook book = makeLayoutBook(dir.file("AddressBook.sqlitedb"), AbPersonLayout::Ios9, layout);
        const tarvo::sqlite::MendedSource source(schemaLostCopy(book.path), AbLivePeople::knownLayouts(), dir.path());
        ASSERT_EQ(source.state(), tarvo::sqlite::MendedSource::State::PageOneLost) << source.damage();
        tarvo::sqlite::iab::IosAddressBookSeeker seeker(source.path());
        tarvo::common::Incident incident;
        seeker.seek(3, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        std::vector<std::string> live, expected;
        for (const auto& row : seeker.getAbPFTSCs())
            if (row->getDeletedStatus() == 1) {
                const std::vector<std::string> phones = row->getTidyTelnos();
                live.push_back(row->getC0First() + "|" + row->getC14DisplayName() + "|" +
                               (phones.empty() ? std::string() : phones.front()) + "|" + row->getC16Email());
            }
        for (std::size_t i = 0; i < book.people.size(); ++i)
            expected.push_back(*book.people[i].first + "||1390000" + std::to_string(1000 + i) + "|p" +
                               std::to_string(i) + "@example.com");
        EXPECT_EQ(live, expected);
    }
}

namespace {

// A person as the list shows them, for comparing whole lists.
std::string shown(const AbLivePerson& p) {
    std::string text = std::to_string(p.rowid) + " " + p.first + "|" + p.last + "|" + p.organization + "|" +
                       p.jobTitle + "|" + p.displayName;
    for (const std::string& phone : p.phones) text += " tel:" + phone;
    for (const std::string& email : p.emails) text += " mail:" + email;
    return text;
}

std::vector<std::string> shown(const AbLivePeople& people) {
    std::vector<std::string> list;
    for (const AbLivePerson& p : people.people()) list.push_back(shown(p));
    return list;
}

const AbLivePerson* named(const AbLivePeople& people, const std::string& first, const std::string& last) {
    for (const AbLivePerson& p : people.people())
        if (p.first == first && p.last == last) return &p;
    return nullptr;
}

} // namespace

// The sample's address book as a phone leaves it between checkpoints: three people added, one
// changed, one of the new ones deleted and two more added, all in its log. A last transaction
// in the log leaves the search table's definition one SQLite cannot parse (the file's own row
// damaged too, or not), so SQLite refuses the schema of the pair: the people and their numbers
// are read from the tables' pages as SQLite reads the pair, the log's last committed image of a
// page before the file's. Those the log added are live, the changed one with their new number,
// the deleted one is not. Through the mend, made on the pair's committed image, SQLite reads
// them all. The file and its log only read.
TEST(AbLivePeople, APairWhoseSchemaSqliteRefusesIsReadFromThePagesOfTheLog) {
    const testkit::LoggedDatabase sample = testkit::sampleLoggedDatabase("Library/AddressBook/AddressBook.sqlitedb");
    ASSERT_GT(sample.log.size(), 32u);
    testkit::TempDir dir;
    sample.writeTo(dir.file("intact.sqlitedb"));
    AbLivePeople intact;
    intact.read(dir.file("intact.sqlitedb"));
    ASSERT_TRUE(intact.peopleReadBySqlite()) << intact.problem();
    ASSERT_NE(named(intact, "Jing", "Chen"), nullptr);

    for (const bool fileToo : {false, true}) {
        SCOPED_TRACE(fileToo ? "the file's row damaged too" : "the log's row damaged");
        testkit::TempDir here;
        const std::string path = here.file("AddressBook.sqlitedb");
        sample.writeTo(path);
        testkit::writeToLog(path, {"PRAGMA writable_schema=ON",
                                   "UPDATE sqlite_master SET sql = 'CREATE TABLE ABPersonFullTextSearch_content "
                                   "(docid INTEGER PRIMARY KEY, c0First TEXT' WHERE name = "
                                   "'ABPersonFullTextSearch_content'"});
        if (fileToo) {
            std::mt19937_64 random(2104);
            std::string what;
            testkit::writeFile(path, testkit::damageSchema(testkit::readFile(path), "ABPersonFullTextSearch_content",
                                                           testkit::SchemaDamage::CreateParen, random, what));
        }
        for (const char* side : {"-shm", "-journal"}) std::filesystem::remove(path + side);
        const std::string before = testkit::readFile(path) + testkit::readFile(path + "-wal");

        testkit::TempDir scratch;
        {
            // Through the mend, which works on the pair's committed image: the row is given the
            // layout the reader knows, and SQLite reads the people.
            const tarvo::sqlite::MendedSource source(path, AbLivePeople::knownLayouts(), scratch.path());
            EXPECT_NE(source.damage().find("the description of table ABPersonFullTextSearch_content was damaged"),
                      std::string::npos)
                << source.damage();
            AbLivePeople mended;
            mended.read(source.path(), source.madeUp().any());
            EXPECT_TRUE(mended.peopleReadBySqlite()) << mended.problem();
            EXPECT_EQ(shown(mended), shown(intact));
        }
        {
            // The pair itself, which SQLite refuses: the people come from the pages.
            AbLivePeople people;
            people.read(path);
            EXPECT_TRUE(people.peopleRead()) << people.problem();
            EXPECT_FALSE(people.peopleReadBySqlite());
            EXPECT_NE(people.problem().find("the people table was read from its pages"), std::string::npos)
                << people.problem();
            EXPECT_NE(people.problem().find("malformed database schema (ABPersonFullTextSearch_content)"),
                      std::string::npos)
                << people.problem();
            EXPECT_EQ(shown(people), shown(intact));
            for (const auto& [first, last] : std::vector<std::pair<std::string, std::string>>{
                     {"Jing", "Chen"}, {"Maria", "Rossi"}, {"Sam", "Lee"}, {"Ana", "Silva"}})
                EXPECT_NE(named(people, first, last), nullptr) << first << " " << last;
            EXPECT_EQ(named(people, "Brief", "Visit"), nullptr);
            const AbLivePerson* changed = named(people, "\xE5\xA8\x9C", "\xE6\x9D\x8E");
            ASSERT_NE(changed, nullptr);
            EXPECT_EQ(changed->phones, std::vector<std::string>{"139 8765 4321"});
        }
        EXPECT_EQ(testkit::readFile(path) + testkit::readFile(path + "-wal"), before);
        std::set<std::string> beside;
        for (const auto& entry : std::filesystem::directory_iterator(here.path()))
            beside.insert(entry.path().filename().string());
        EXPECT_EQ(beside, (std::set<std::string>{"AddressBook.sqlitedb", "AddressBook.sqlitedb-wal"}));
        EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
    }
}
