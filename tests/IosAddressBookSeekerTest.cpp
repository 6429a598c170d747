#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <fstream>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>

#include "AddressBookFixture.h"
#include "CommittedPageDamage.h"
#include "FileBytes.h"
#include <valtrix/contacts/IosAddressBookSeeker.h>
#include "LogSession.h"
#include <valtrix/carve/SeekProgressIndicator.h>
#include <valtrix/format/Table.h>
#include <valtrix/sql/SqliteAssistant.h>
#include "TestKit.h"
#include "sql/LogAppliedCopy.h"

using tarvo::common::Incident;
using tarvo::sqlite::SeekProgressIndicator;
using tarvo::sqlite::iab::AbPersonFullTextSearchContent;
using tarvo::sqlite::iab::IosAddressBookSeeker;
using testkit::AbContact;
using Content = AbPersonFullTextSearchContent;
using ContentList = std::vector<std::shared_ptr<Content>>;

namespace {

// A contact as the test writes it and what the recovery must make of it.
struct Person {
    AbContact contact;
    bool retained;                  // a name and a usable phone list or e-mail
    std::vector<std::string> tidy;  // expected tidy numbers (empty when none stored)
    bool tidyStored;
    bool emailValid;
    std::optional<std::string> emailKept;  // the well-formed addresses of the field, when not all of it
    long long docid = 0;
    bool deleted = false;
};

Person person(std::optional<std::string> first, std::optional<std::string> last,
              std::optional<std::string> phone, std::optional<std::string> email, bool retained,
              std::vector<std::string> tidy, bool tidyStored, bool emailValid) {
    Person p;
    p.contact.first = std::move(first);
    p.contact.last = std::move(last);
    p.contact.phone = std::move(phone);
    p.contact.email = std::move(email);
    p.retained = retained;
    p.tidy = std::move(tidy);
    p.tidyStored = tidyStored;
    p.emailValid = emailValid;
    return p;
}

// The hand-made contacts: names in Chinese and English, numbers written the ways people
// store them, good and bad e-mail addresses.
std::vector<Person> handMadePeople() {
    std::vector<Person> people;
    people.push_back(person("\xE4\xBC\x9F", "\xE5\xBC\xA0", "138-0013-8000 13800138000 +8613800138000 8613800138000",
                            "zhang.wei@example.cn", true, {"13800138000"}, true, true));
    people.push_back(person("John", "Smith", "+1 (212) 555-0100 +12125550100 2125550100 0012125550100",
                            std::nullopt, true, {"2125550100"}, true, false));
    // Of the words of an e-mail field, the well-formed addresses are kept.
    Person fang = person("\xE8\x8A\xB3", "\xE7\x8E\x8B", "010-8888-6666 01088886666 +861088886666 861088886666",
                         "wang fang@example.com", true, {"1088886666"}, true, true);
    fang.emailKept = "fang@example.com";
    people.push_back(fang);
    people.push_back(person("Li", "Na", "011-86-139-1234-5678 13912345678 +86 139 1234 5678",
                            "li.na@mail.163.com", true, {"13912345678"}, true, true));
    // Phone of three tokens, all too short: a live row, so its (empty) tidy list is stored.
    people.push_back(person("Maria", std::nullopt, "555 0100 12", "maria@example.org", true, {}, true, true));
    // Bad e-mail and only three tokens, but a live row of the table: kept, with its tidy list.
    people.push_back(person("Short", "Field", "555-0100 5550100 +15550100", "not-an-address", true,
                            {"5550100"}, true, false));
    // Four tokens of which none survives: retained with an empty list.
    people.push_back(person("Short", "Numbers", "12 34 56 78", std::nullopt, true, {}, true, false));
    // No name but a company: kept, the phone shows it by its company.
    Person company = person(std::nullopt, std::nullopt, "400-800-8888 4008008888 +864008008888 864008008888",
                            "info@company.com", true, {"4008008888"}, true, true);
    company.contact.organization = "Company";
    people.push_back(company);
    // Nickname only.
    Person nick = person(std::nullopt, std::nullopt, std::nullopt, "xiaoming@example.com", true, {}, false, true);
    nick.contact.nickname = "\xE5\xB0\x8F\xE6\x98\x8E";
    people.push_back(nick);
    // Organisation, job title and display name carried through.
    Person worker = person("Chen", "Jing", "0755-2345-6789 075523456789 +8675523456789 8675523456789",
                           "CHEN.JING@WORK.COM", true, {"75523456789"}, true, true);
    worker.contact.organization = "\xE8\x85\xBE\xE8\xAE\xAF";
    worker.contact.jobTitle = "Engineer";
    worker.contact.displayName = "\xE9\x99\x88\xE9\x9D\x99";
    people.push_back(worker);
    // Rows too long for their page, read whole from their overflow pages: a long note, and a
    // long display name.
    Person noted = person("Long", "Note", "021-6666-8888 02166668888 +862166668888 862166668888",
                          std::nullopt, true, {"2166668888"}, true, false);
    for (int i = 0; noted.contact.note.value_or("").size() < 5000; ++i)
        noted.contact.note = noted.contact.note.value_or("") + "line " + std::to_string(i) + " \xE7\xAC\x94\xE8\xAE\xB0. ";
    people.push_back(noted);
    Person named = person("Long", "Name", "021-6666-9999 02166669999 +862166669999 862166669999",
                          "long.name@example.com", true, {"2166669999"}, true, true);
    named.contact.displayName = std::string(3000, 'L') + " \xE5\x90\x8D";
    people.push_back(named);
    return people;
}

// Filler contacts that spread the table over many pages.
Person filler(int i) {
    const std::string n = std::to_string(1000000 + i);
    Person p = person("Filler" + std::to_string(i), i % 2 ? "\xE6\x9D\x8E" : "Lee",
                      "139-" + n.substr(0, 4) + "-" + n.substr(4) + " 139" + n + " +86139" + n + " 86139" + n,
                      "filler" + std::to_string(i) + "@example.com", true, {"139" + n}, true, true);
    p.contact.note = std::string(40, 'n');
    // Some cells end in Chinese text: the bytes before the next cell have their high bit set.
    if (i % 3 == 0) p.contact.address = "\xE5\x8C\x97\xE4\xBA\xAC\xE5\xB8\x82";
    return p;
}

struct Book {
    std::string path;
    std::vector<Person> people;
    std::vector<Person> earlier;  // versions an edit replaced: deleted, with their docid
    std::vector<std::string> contentColumns;
};

// 12 hand-made contacts (docids 1 to 12) then 120 fillers (13 to 132); the hand-made
// contacts 2 and 4 and the filler 70 are deleted singly, the fillers 40 to 65 as one range,
// and the contact 3 is edited (other names and numbers). The table's root page, a leaf until
// the first rows filled it, keeps stale copies of them when it becomes an interior page: of
// contact 3 its earlier version. With `rowsInLog` the book is written in WAL mode and never
// checkpointed: the file as stored is its first page, everything else is in its log; with
// `secureDelete` too, deleted rows are whole only in the log's older frames.
Book buildBook(const testkit::TempDir& dir, testkit::AbLayout layout = testkit::AbLayout::Ios7,
               unsigned pageSize = 1024, bool rowsInLog = false, bool secureDelete = false) {
    Book book;
    book.path = dir.file("AddressBook.sqlitedb");
    testkit::SqliteOptions options;
    options.pageSize = pageSize;
    options.secureDelete = secureDelete;
    if (rowsInLog) {
        options.journalMode = "WAL";
        options.keepWal = true;
    }
    testkit::AddressBookFixture fixture(book.path, options, layout);
    book.people = handMadePeople();
    for (int i = 0; i < 120; ++i) book.people.push_back(filler(i));
    for (auto& p : book.people) p.docid = fixture.add(p.contact);
    auto removeOne = [&](long long docid) {
        fixture.remove(docid);
        book.people[docid - 1].deleted = true;
    };
    removeOne(2);
    removeOne(4);
    removeOne(70);
    fixture.removeRange(40, 65);
    for (long long d = 40; d <= 65; ++d) book.people[d - 1].deleted = true;
    Person& edited = book.people[3 - 1];
    book.earlier.push_back(edited);
    book.earlier.back().deleted = true;
    edited.contact.first = "\xE8\x8A\xB3\xE8\x8A\xB3";
    edited.contact.phone = "139-8888-0100 13988880100 +8613988880100 8613988880100";
    edited.tidy = {"13988880100"};
    fixture.update(3, edited.contact);
    book.contentColumns = fixture.contentColumns();
    fixture.close();
    return book;
}

std::string dump(const ContentList& list) {
    std::ostringstream out;
    for (const auto& c : list) out << *c << "--\n";
    return out.str();
}

void expectPerson(const Content& c, const Person& p) {
    auto textOrNull = [&](unsigned long long bit, const std::optional<std::string>& want, const std::string& got) {
        if (want) {
            EXPECT_TRUE(c.isValid(bit) && !c.isNull(bit)) << bit;
            EXPECT_EQ(got, *want) << bit;
        } else {
            // A stored SQL NULL leaves the field untouched.
            EXPECT_FALSE(c.isValid(bit)) << bit;
        }
    };
    textOrNull(Content::C0FIRST_BIT, p.contact.first, c.getC0First());
    textOrNull(Content::C1LAST_BIT, p.contact.last, c.getC1Last());
    textOrNull(Content::C6ORGANIZATION_BIT, p.contact.organization, c.getC6Organization());
    textOrNull(Content::C10JOBTITLE_BIT, p.contact.jobTitle, c.getC10JobTitle());
    textOrNull(Content::C11NICKNAME_BIT, p.contact.nickname, c.getC11Nickname());
    textOrNull(Content::C14DISPLAYNAME_BIT, p.contact.displayName, c.getC14DisplayName());
    textOrNull(Content::C8NOTE_BIT, p.contact.note, c.getC8Note());
    textOrNull(Content::C15PHONE_BIT, p.contact.phone, c.getC15Phone());
    if (p.contact.email) {
        EXPECT_EQ(c.getC16Email(), p.emailKept.value_or(*p.contact.email));
        EXPECT_TRUE(c.isValid(Content::C16EMAIL_BIT));
        EXPECT_EQ(c.isNull(Content::C16EMAIL_BIT), !p.emailValid) << *p.contact.email;
    } else {
        EXPECT_FALSE(c.isValid(Content::C16EMAIL_BIT));
    }
    EXPECT_EQ(c.isValid(Content::TIDY_TELNOS_BIT), p.tidyStored);
    EXPECT_EQ(c.getTidyTelnos(), p.tidy);
    EXPECT_EQ(c.getObtainWay(), 2);
}

ContentList seekAll(const std::string& path, unsigned threads, Incident& incident) {
    IosAddressBookSeeker seeker(path);
    seeker.seek(threads, incident);
    return seeker.getAbPFTSCs();
}

// What the recovery must make of the book: every live person live exactly once, first among
// the copies of its docid, with its names and numbers exact, and no other copy holding the
// same values (a stale copy); a deleted person never live; the people deleted one by one and
// an edit's earlier version back as deleted records with their names and numbers. Returns the
// live people as found, one line each.
std::string expectRecovered(const Book& book, const ContentList& found) {
    std::map<long long, std::vector<std::shared_ptr<Content>>> byDocid;
    for (const auto& c : found)
        if (c->isValid(Content::DOCID_BIT)) byDocid[c->getDocid()].push_back(c);

    std::ostringstream live;
    for (const Person& p : book.people) {
        SCOPED_TRACE("docid " + std::to_string(p.docid));
        const auto& copies = byDocid[p.docid];
        const auto liveCount = std::count_if(copies.begin(), copies.end(),
                                             [](const auto& c) { return c->getDeletedStatus() == 1; });
        if (!p.retained) {
            EXPECT_TRUE(copies.empty());
            continue;
        }
        if (p.deleted) {
            EXPECT_EQ(liveCount, 0) << "a deleted contact is never reported live";
            continue;
        }
        if (liveCount != 1) {
            ADD_FAILURE() << liveCount << " live copies";
            continue;
        }
        const Content& c = *copies.front();
        EXPECT_EQ(c.getDeletedStatus(), 1) << "the live record comes first";
        expectPerson(c, p);
        for (size_t i = 1; i < copies.size(); ++i) EXPECT_FALSE(copies[i]->sameValues(c)) << "a stale copy";
        live << p.docid << ' ' << c.getC0First() << ' ' << c.getC1Last() << ' ' << c.getC6Organization() << ' '
             << c.getC14DisplayName().size() << ' ' << c.getC15Phone() << ' ' << c.getC16Email() << ' '
             << c.getC8Note().size() << '\n';
    }

    // The contacts deleted one by one stay in their pages' free blocks and come back deleted,
    // with their names and numbers (the free block's header overwrites the cell's first bytes,
    // so their docid is not asserted); so does the version an edit replaced.
    std::vector<const Person*> deleted = {&book.people[2 - 1], &book.people[4 - 1], &book.people[70 - 1]};
    for (const Person& p : book.earlier) deleted.push_back(&p);
    for (const Person* p : deleted) {
        EXPECT_TRUE(p->deleted);
        SCOPED_TRACE("deleted docid " + std::to_string(p->docid));
        const auto match = std::find_if(found.begin(), found.end(), [&](const auto& c) {
            return c->getDeletedStatus() == 9 && c->getC0First() == p->contact.first.value_or("") &&
                   c->getC1Last() == p->contact.last.value_or("") &&
                   c->getC15Phone() == p->contact.phone.value_or("");
        });
        if (match == found.end()) {
            ADD_FAILURE() << "not found";
            continue;
        }
        EXPECT_EQ((*match)->getTidyTelnos(), p->tidy);
    }

    // Nothing else: every record found holds the names and numbers of a row the book held.
    std::set<std::string> written;
    for (const Person& p : book.people) written.insert(p.contact.first.value_or("") + "|" + p.contact.phone.value_or(""));
    for (const Person& p : book.earlier) written.insert(p.contact.first.value_or("") + "|" + p.contact.phone.value_or(""));
    for (const auto& c : found) EXPECT_EQ(written.count(c->getC0First() + "|" + c->getC15Phone()), 1u) << *c;

    // Ascending docid, records without one last.
    bool sawMissing = false;
    long long previous = LLONG_MIN;
    for (const auto& c : found) {
        if (!c->isValid(Content::DOCID_BIT)) {
            sawMissing = true;
            continue;
        }
        EXPECT_FALSE(sawMissing) << "a docid after a record without one";
        EXPECT_GE(c->getDocid(), previous);
        previous = c->getDocid();
    }
    return live.str();
}

} // namespace

// One address book and its one-thread recovery, shared by the tests that only read them.
class IosAddressBookSeekerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new testkit::TempDir();
        book = new Book(buildBook(*dir));
        Incident incident;
        found = new ContentList(seekAll(book->path, 1, incident));
        ASSERT_TRUE(incident.succeeded()) << incident.toString("; ");
    }
    static void TearDownTestSuite() {
        delete found;
        delete book;
        delete dir;
    }
    static testkit::TempDir* dir;
    static Book* book;
    static ContentList* found;
};

testkit::TempDir* IosAddressBookSeekerTest::dir = nullptr;
Book* IosAddressBookSeekerTest::book = nullptr;
ContentList* IosAddressBookSeekerTest::found = nullptr;

TEST_F(IosAddressBookSeekerTest, FixtureHasTheColumnsOfTheFixedDefinition) {
    auto table = tarvo::sqlite::schema::Table::parse(IosAddressBookSeeker::abPFTSCTableDdl());
    EXPECT_TRUE(table.check());
    EXPECT_EQ(table.getTableName(), "ABPersonFullTextSearch_content");
    std::vector<std::string> names;
    for (unsigned i = 0; i < table.getFieldNum(); ++i) names.push_back(table.getFieldByFieldIndex(i).getFieldName());
    EXPECT_EQ(names, book->contentColumns);
    EXPECT_EQ(names.size(), 25u);
}

TEST_F(IosAddressBookSeekerTest, LiveAndDeletedContactsComeBackAsTheRulesSay) { expectRecovered(*book, *found); }

TEST_F(IosAddressBookSeekerTest, RecordsOnPagesFreedToTheFreeListKeepTheirDocid) {
    int exact = 0;
    for (long long d = 40; d <= 65; ++d) {
        const Person& p = book->people[d - 1];
        // A freed page that became a free-list trunk has its first bytes overwritten: take
        // the copy whose phone field came through whole.
        for (const auto& c : *found)
            if (c->isValid(Content::DOCID_BIT) && c->getDocid() == d && c->getC15Phone() == *p.contact.phone) {
                EXPECT_EQ(c->getDeletedStatus(), 9) << d;
                expectPerson(*c, p);
                ++exact;
                break;
            }
    }
    EXPECT_GE(exact, 5) << "whole freed pages keep their cells, docids included";
}

TEST_F(IosAddressBookSeekerTest, SameResultOnOneThreeAndSevenThreads) {
    Incident three, seven;
    const std::string one = dump(*found);
    EXPECT_EQ(dump(seekAll(book->path, 3, three)), one);
    EXPECT_EQ(dump(seekAll(book->path, 7, seven)), one);
    EXPECT_TRUE(three.succeeded() && seven.succeeded());
}

TEST_F(IosAddressBookSeekerTest, CallbacksIndicatorAndTheSourceLeftAlone) {
    const auto before = testkit::readBytes(book->path);
    const auto stamp = std::filesystem::last_write_time(book->path);

    IosAddressBookSeeker seeker(book->path);
    std::vector<std::string> calls;
    unsigned long long bytes = 0;
    unsigned threadsSeen = 99, countSeen = 0;
    seeker.registerCallbacksToReadDatabaseData([&] { calls.push_back("read"); },
                                               [&](unsigned long long, unsigned long long b) {
                                                   calls.push_back("read done");
                                                   bytes = b;
                                               });
    seeker.registerCallbacksToSeekAbPFTSCs([&](unsigned t) { calls.push_back("seek"); threadsSeen = t; },
                                           [&](unsigned long long, unsigned n) {
                                               calls.push_back("seek done");
                                               countSeen = n;
                                           });
    SeekProgressIndicator indicator;
    seeker.registerSeekAbPFTSCProgressIndicator(&indicator);
    Incident incident;
    seeker.seek(0, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.toString("; ");

    EXPECT_EQ(calls, (std::vector<std::string>{"read", "read done", "seek", "seek done"}));
    EXPECT_EQ(bytes, before.size());
    EXPECT_EQ(threadsSeen, 1u) << "a thread count of 0 runs on one thread";
    const auto again = seeker.getAbPFTSCs();
    EXPECT_EQ(again.size(), found->size());
    EXPECT_EQ(countSeen, again.size());

    // The indicator counts every record the carving took, stale copies of live records too.
    unsigned total = 0, pages = 0, records = 0;
    unsigned long long elapsed = 0;
    bool completed = false;
    indicator.get(total, elapsed, pages, records, completed);
    EXPECT_TRUE(completed);
    EXPECT_EQ(total, before.size() / 1024);
    EXPECT_EQ(pages, total);
    EXPECT_GE(records, again.size());

    // A second seek appends and sorts; reset empties.
    seeker.seek(2, incident);
    ASSERT_TRUE(incident.succeeded());
    EXPECT_EQ(seeker.getAbPFTSCs().size(), 2 * again.size());
    seeker.reset();
    EXPECT_TRUE(seeker.getAbPFTSCs().empty());

    EXPECT_EQ(testkit::readBytes(book->path), before);
    EXPECT_EQ(std::filesystem::last_write_time(book->path), stamp);
    for (const char* side : {"-journal", "-wal", "-shm"})
        EXPECT_FALSE(std::filesystem::exists(book->path + side)) << side;
}

TEST_F(IosAddressBookSeekerTest, FailuresStopAtTheirStep) {
    testkit::TempDir dir;
    struct Case { std::string path; std::string content; std::string message; };
    const std::string missing = dir.file("missing.sqlitedb");
    const std::string notSqlite = dir.file("text.sqlitedb");
    {
        std::ofstream out(notSqlite);
        out << std::string(200, 'x');
    }
    const Case cases[] = {
        {missing, "", "SqliteDB: open[" + missing + "] fail!"},
        {notSqlite, "", "SqliteDB: magic number invalid!"},
    };
    for (const auto& c : cases) {
        IosAddressBookSeeker seeker(c.path);
        int calls = 0;
        seeker.registerCallbacksToReadDatabaseData([&] { ++calls; }, [&](unsigned long long, unsigned long long) { ++calls; });
        seeker.registerCallbacksToSeekAbPFTSCs([&](unsigned) { ++calls; }, [&](unsigned long long, unsigned) { ++calls; });
        Incident incident;
        seeker.seek(3, incident);
        EXPECT_EQ(incident.getCode(), -1);
        EXPECT_EQ(incident.getMessage(), c.message);
        EXPECT_EQ(calls, 0);
        EXPECT_TRUE(seeker.getAbPFTSCs().empty());
    }
    EXPECT_FALSE(std::filesystem::exists(missing)) << "a missing address book is never created";

    // A file cut short of the pages its header counts (in the middle of a page): its whole
    // pages are read and carved, the records on them come back. A row longer than its page
    // may have its overflow pages past the cut: it comes back with the columns before the
    // cut, marked partial.
    const std::string cut = dir.file("cut.sqlitedb");
    std::filesystem::copy_file(book->path, cut);
    testkit::resizeFile(cut, 40 * 1024 + 300);
    IosAddressBookSeeker seeker(cut);
    std::vector<std::string> calls;
    seeker.registerCallbacksToReadDatabaseData(
        [&] { calls.push_back("read"); },
        [&](unsigned long long, unsigned long long bytes) { calls.push_back("read " + std::to_string(bytes)); });
    Incident incident;
    seeker.seek(1, incident);
    EXPECT_TRUE(incident.succeeded()) << incident.getMessage();
    EXPECT_EQ(calls, (std::vector<std::string>{"read", "read 40960"}));
    std::map<long long, std::shared_ptr<Content>> cutLive, wholeLive;
    for (const auto& c : seeker.getAbPFTSCs())
        if (c->getDeletedStatus() == 1) cutLive[c->getDocid()] = c;
    for (const auto& c : *found)
        if (c->getDeletedStatus() == 1 && c->getPageNumber() <= 40) wholeLive[c->getDocid()] = c;
    EXPECT_FALSE(cutLive.empty());
    ASSERT_EQ(cutLive.size(), wholeLive.size());
    for (const auto& [docid, c] : cutLive) {
        SCOPED_TRACE("docid " + std::to_string(docid));
        ASSERT_EQ(wholeLive.count(docid), 1u);
        const Content& whole = *wholeLive[docid];
        EXPECT_EQ(c->getC0First(), whole.getC0First());
        EXPECT_EQ(c->getC1Last(), whole.getC1Last());
        if (!c->isPartial()) {
            EXPECT_TRUE(c->sameValues(whole));
        }
    }
}

TEST_F(IosAddressBookSeekerTest, LiveStatusComesFromTheCellPointersOfTheRecordsOwnPage) {
    // Damage the page flag of the table leaf that holds docid 1: its cell pointer array no
    // longer counts, so the records on it come back deleted.
    testkit::TempDir dir;
    const std::string copy = dir.file("flag.sqlitedb");
    std::filesystem::copy_file(book->path, copy);
    unsigned page = 0;
    for (const auto& c : *found)
        if (c->isValid(Content::DOCID_BIT) && c->getDocid() == 1 && c->getDeletedStatus() == 1) page = c->getPageNumber();
    ASSERT_GT(page, 1u);
    testkit::patchBytes(copy, static_cast<std::uint64_t>(page - 1) * 1024, {0x0A});

    Incident incident;
    const ContentList damaged = seekAll(copy, 2, incident);
    ASSERT_TRUE(incident.succeeded());
    size_t onPage = 0;
    for (const auto& c : damaged) {
        if (c->getPageNumber() != page) continue;
        ++onPage;
        EXPECT_EQ(c->getDeletedStatus(), 9) << c->getDocid();
    }
    EXPECT_GT(onPage, 0u);
    // Records elsewhere keep their status.
    size_t liveBefore = 0, liveAfter = 0;
    for (const auto& c : *found) liveBefore += c->getDeletedStatus() == 1 && c->getPageNumber() != page;
    for (const auto& c : damaged) liveAfter += c->getDeletedStatus() == 1 && c->getPageNumber() != page;
    EXPECT_EQ(liveAfter, liveBefore);
}

std::vector<std::string> columnNames(const tarvo::sqlite::schema::Table& table) {
    std::vector<std::string> names;
    for (unsigned i = 0; i < table.getFieldNum(); ++i) names.push_back(table.getFieldByFieldIndex(i).getFieldName());
    return names;
}

// The address books of iOS 6 (24 fields), iOS 7 and 8 (25) and iOS 15 and 16 (26, every field
// after the company one place further on), each carved with the definition it stores: the
// same people come back from each. A book whose stored definition cannot be found (its name
// damaged in the schema) is carved with the fixed definition, the iOS 7 layout.
TEST(IosAddressBookSeekerLayouts, EveryLayoutGivesTheSamePeople) {
    const struct {
        const char* name;
        testkit::AbLayout layout;
        unsigned fields;
        bool damageSchema;
    } cases[] = {
        {"iOS 6", testkit::AbLayout::Ios6, 24, false},
        {"iOS 7", testkit::AbLayout::Ios7, 25, false},
        {"iOS 15", testkit::AbLayout::Ios15, 26, false},
        {"iOS 7, no stored definition", testkit::AbLayout::Ios7, 25, true},
    };
    std::string expected;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testkit::TempDir dir;
        const Book book = buildBook(dir, c.layout);
        ASSERT_EQ(book.contentColumns.size(), c.fields);  // the docid and the full-text columns
        std::vector<std::string> carvedColumns = book.contentColumns;
        if (c.damageSchema) {
            auto bytes = testkit::readBytes(book.path);
            const std::string name = "ABPersonFullTextSearch_content";
            size_t patched = 0;
            for (auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end()); at != bytes.end();
                 at = std::search(at + 1, bytes.end(), name.begin(), name.end())) {
                *(at + name.size() - 1) = 'X';
                ++patched;
            }
            ASSERT_GE(patched, 2u);  // the row's name and its statement
            testkit::writeBytes(book.path, bytes);
            carvedColumns = columnNames(tarvo::sqlite::schema::Table::parse(IosAddressBookSeeker::abPFTSCTableDdl()));
        }

        for (unsigned threads : {1u, 3u}) {
            IosAddressBookSeeker seeker(book.path);
            Incident incident;
            seeker.seek(threads, incident);
            ASSERT_TRUE(incident.succeeded()) << incident.toString("; ");
            EXPECT_EQ(columnNames(seeker.getAbPFTSCTable()), carvedColumns);
            const std::string live = expectRecovered(book, seeker.getAbPFTSCs());
            if (expected.empty()) expected = live;
            EXPECT_EQ(live, expected) << threads << " threads";
        }
    }
}

// iOS keeps a number written with a blank in fewer spellings ("(020) 8888-6666 02088886666":
// three tokens). A live contact is a person whatever the shape of its phone field; a deleted
// record in free space still needs four tokens or an e-mail to be told from stray bytes.
TEST(IosAddressBookSeekerPhoneField, ALiveContactIsKeptWhateverTheShapeOfItsPhoneField) {
    testkit::TempDir dir;
    const std::string path = dir.file("AddressBook.sqlitedb");
    testkit::SqliteOptions options;
    options.pageSize = 1024;
    testkit::AddressBookFixture fixture(path, options);
    AbContact office;
    office.organization = "Pizza Place";
    office.phone = "(020) 8888-6666 02088886666";
    AbContact single;
    single.first = "One";
    single.last = "Token";
    single.phone = "13800138000";
    AbContact gone;
    gone.first = "Gone";
    gone.last = "Away";
    gone.phone = "(021) 5555-6666 02155556666";
    fixture.add(office);
    fixture.add(single);
    const long long goneId = fixture.add(gone);
    for (int i = 0; i < 10; ++i) fixture.add(filler(i).contact);
    fixture.remove(goneId);
    fixture.close();

    for (unsigned threads : {1u, 3u, 7u}) {
        Incident incident;
        const ContentList found = seekAll(path, threads, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.toString("; ");
        auto live = [&](const std::string& phone) {
            return std::count_if(found.begin(), found.end(), [&](const auto& c) {
                return c->getDeletedStatus() == 1 && c->getC15Phone() == phone;
            });
        };
        EXPECT_EQ(live(*office.phone), 1) << threads;
        EXPECT_EQ(live(*single.phone), 1) << threads;
        for (const auto& c : found) {
            if (c->getC15Phone() == *office.phone) {
                EXPECT_EQ(c->getTidyTelnos(), std::vector<std::string>{"2088886666"});
            }
            EXPECT_NE(c->getC15Phone(), *gone.phone) << "a deleted three-token record without e-mail";
        }
    }
}

// A book cut inside the overflow pages of a live person's row (a long note): the person comes
// back live with the columns before the cut and its note as far as it goes, marked partial,
// its phone and e-mail unknown (neither a value nor NULL); whole rows come back whole.
TEST(IosAddressBookSeekerCut, ALivePersonCutBeforeItsPhoneKeepsTheColumnsItHolds) {
    testkit::TempDir dir;
    const std::string path = dir.file("AddressBook.sqlitedb");
    testkit::SqliteOptions options;
    options.pageSize = 1024;
    std::vector<Person> people = {filler(1), filler(2)};
    Person noted = person("Long", "Note", "021-6666-8888 02166668888 +862166668888 862166668888", "ln@example.com",
                          true, {"2166668888"}, true, true);
    noted.contact.note = std::string(6000, 'n');
    people.push_back(noted);
    unsigned firstOverflow = 0;
    {
        testkit::AddressBookFixture fixture(path, options);
        for (Person& p : people) p.docid = fixture.add(p.contact);
        // The first overflow page of the content table: the long row's chain starts there.
        const auto rows = fixture.db().query(
            "SELECT min(pageno) FROM dbstat WHERE name = 'ABPersonFullTextSearch_content' AND pagetype = 'overflow'");
        ASSERT_EQ(rows.size(), 1u);
        firstOverflow = static_cast<unsigned>(rows[0][0].integer);
        fixture.close();
    }
    ASSERT_GT(firstOverflow, 2u);
    testkit::resizeFile(path, (firstOverflow - 1) * 1024ull);

    for (unsigned threads : {1u, 3u}) {
        Incident incident;
        const ContentList found = seekAll(path, threads, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.toString("; ");
        for (const Person& p : people) {
            SCOPED_TRACE(*p.contact.first);
            std::vector<std::shared_ptr<Content>> live;
            for (const auto& c : found)
                if (c->getDeletedStatus() == 1 && c->getDocid() == p.docid) live.push_back(c);
            ASSERT_EQ(live.size(), 1u);
            const Content& c = *live[0];
            EXPECT_EQ(c.getC0First(), *p.contact.first);
            EXPECT_EQ(c.getC1Last(), *p.contact.last);
            if (p.docid != people.back().docid) {
                EXPECT_FALSE(c.isPartial());
                expectPerson(c, p);
                continue;
            }
            EXPECT_TRUE(c.isPartial());
            // The note as far as its local part goes; the phone and e-mail past it unknown.
            EXPECT_EQ(c.getC8Note(), std::string(c.getC8Note().size(), 'n'));
            EXPECT_LT(c.getC8Note().size(), p.contact.note->size());
            for (unsigned long long bit : {Content::C15PHONE_BIT, Content::C16EMAIL_BIT}) {
                EXPECT_FALSE(c.isValid(bit)) << bit;
                EXPECT_FALSE(c.isNull(bit)) << bit;
            }
            EXPECT_TRUE(c.getTidyTelnos().empty());
        }
    }
}

TEST(IosAddressBookSeekerEmoji, DeletedContactsKeepTheEmojiInTheirNames) {
    // Names, nicknames and notes as people type them today. Contacts 2 and 4 are deleted one by
    // one (their cells become free blocks), the fillers 20 to 40 as a range (their pages may
    // go to the free list); every text comes back byte for byte.
    testkit::TempDir dir;
    const std::string path = dir.file("AddressBook.sqlitedb");
    testkit::SqliteOptions options;
    options.pageSize = 1024;
    testkit::AddressBookFixture fixture(path, options);
    std::vector<Person> people;
    auto add = [&](Person p, const std::optional<std::string>& nickname, const std::optional<std::string>& note,
                   const std::optional<std::string>& displayName) {
        p.contact.nickname = nickname;
        p.contact.note = note;
        p.contact.displayName = displayName;
        people.push_back(p);
    };
    add(person("Anna \xF0\x9F\x8C\xB8", "M\xC3\xBCller", "138-0013-8001 13800138001 +8613800138001 8613800138001",
               "anna@example.de", true, {"13800138001", "8613800138001"}, true, true),
        "\xF0\x9F\x91\xA9\xF0\x9F\x8F\xBD\xE2\x80\x8D\xF0\x9F\x92\xBB", std::nullopt, std::nullopt); // technologist
    add(person("\xE5\xB0\x8F\xE6\x98\x8E\xF0\x9F\x98\x80", "\xE7\x8E\x8B",
               "138-0013-8002 13800138002 +8613800138002 8613800138002", std::nullopt, true,
               {"13800138002", "8613800138002"}, true, false),
        std::nullopt, "\xF0\xA0\x80\x8B \xE7\x94\x9F\xE6\x97\xA5 1\xEF\xB8\x8F\xE2\x83\xA3", // ext. B, keycap
        "\xE5\xB0\x8F\xE6\x98\x8E\xF0\x9F\x98\x80 \xE7\x8E\x8B");
    add(person("Dad", "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", // family
               "138-0013-8003 13800138003 +8613800138003 8613800138003", "dad@example.com", true,
               {"13800138003", "8613800138003"}, true, true),
        "\xF0\x9F\x8F\xB3\xEF\xB8\x8F\xE2\x80\x8D\xF0\x9F\x8C\x88", std::nullopt, std::nullopt); // rainbow flag
    add(person("Oliver", "Smith \xF0\x9F\x8F\xB4\xF3\xA0\x81\xA7\xF3\xA0\x81\xA2\xF3\xA0\x81\xA5\xF3\xA0\x81\xAE"
                         "\xF3\xA0\x81\xA7\xF3\xA0\x81\xBF", // flag of England
               "+44 20 7946 0958 +442079460958 02079460958 442079460958", "oliver@example.co.uk", true,
               {"2079460958", "442079460958"}, true, true),
        "\xF0\x9F\x87\xAC\xF0\x9F\x87\xA7", "\xF0\x9F\xAB\xA0 \xE2\x9D\xA4\xEF\xB8\x8F", std::nullopt);
    for (int i = 0; i < 60; ++i) {
        Person p = filler(i);
        p.contact.first = *p.contact.first + " \xF0\x9F\x91\x8D";
        people.push_back(p);
    }
    for (size_t i = 0; i < people.size(); ++i) people[i].docid = fixture.add(people[i].contact);
    for (long long docid : {2, 4}) {
        fixture.remove(docid);
        people[docid - 1].deleted = true;
    }
    fixture.removeRange(20, 40);
    for (long long d = 20; d <= 40; ++d) people[d - 1].deleted = true;
    fixture.close();

    Incident incident;
    const ContentList found = seekAll(path, 3, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.toString("; ");
    unsigned deletedFound = 0;
    for (const Person& p : people) {
        SCOPED_TRACE("docid " + std::to_string(p.docid));
        // The copy whose phone field came through whole (the first bytes of a deleted cell may
        // be overwritten); names and notes must match it exactly.
        const auto match = std::find_if(found.begin(), found.end(), [&](const auto& c) {
            return c->getDeletedStatus() == (p.deleted ? 9 : 1) && c->getC15Phone() == *p.contact.phone;
        });
        if (p.deleted && match == found.end()) continue;  // a page reused by the free list
        ASSERT_NE(match, found.end());
        deletedFound += p.deleted;
        EXPECT_EQ((*match)->getC0First(), p.contact.first.value_or(""));
        EXPECT_EQ((*match)->getC1Last(), p.contact.last.value_or(""));
        EXPECT_EQ((*match)->getC11Nickname(), p.contact.nickname.value_or(""));
        EXPECT_EQ((*match)->getC8Note(), p.contact.note.value_or(""));
        EXPECT_EQ((*match)->getC14DisplayName(), p.contact.displayName.value_or(""));
    }
    EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const auto& c) {
        return c->getDeletedStatus() == 9 && c->getC15Phone() == *people[1].contact.phone;
    })) << "the contact deleted alone comes back";
    EXPECT_TRUE(std::any_of(found.begin(), found.end(), [&](const auto& c) {
        return c->getDeletedStatus() == 9 && c->getC15Phone() == *people[3].contact.phone;
    }));
    EXPECT_GE(deletedFound, 10u);
}

namespace {

std::map<std::string, std::string> folderBytes(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const auto bytes = testkit::readBytes(entry.path().string());
        files[entry.path().filename().string()] = std::string(bytes.begin(), bytes.end());
    }
    return files;
}

} // namespace

// An iOS 15/16 book: the file as stored is one page, every row is in the log, its schema
// too. The copy with the log applied gives the table's definition (the iOS 15 columns, which
// the fixed definition misreads) and the live people the same book stored without a log
// gives, by the same rules, for any thread count, and the backup's files stay as they were.
TEST(IosAddressBookSeekerLog, RowsKeptInTheLogComeBackAsFromABookWithout) {
    for (testkit::AbLayout layout : {testkit::AbLayout::Ios7, testkit::AbLayout::Ios15}) {
        SCOPED_TRACE("layout " + std::to_string(static_cast<int>(layout)));
        testkit::TempDir plainDir, logDir;
        const Book plain = buildBook(plainDir, layout);
        const Book logged = buildBook(logDir, layout, 1024, true);
        ASSERT_EQ(1024u, std::filesystem::file_size(logged.path));
        auto liveDocids = [](const ContentList& list) {
            std::vector<long long> docids;
            for (const auto& c : list)
                if (c->getDeletedStatus() == 1) docids.push_back(c->getDocid());
            return docids;
        };
        Incident incident;
        const std::vector<long long> expected = liveDocids(seekAll(plain.path, 1, incident));
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        const auto before = folderBytes(logDir.path());
        for (unsigned threads : {1u, 3u, 7u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            IosAddressBookSeeker seeker(logged.path);
            seeker.seek(threads, incident);
            ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
            const tarvo::sqlite::schema::Table& table = seeker.getAbPFTSCTable();
            std::vector<std::string> columns;
            for (unsigned i = 0; i < table.getFieldNum(); ++i)
                columns.push_back(table.getFieldByFieldIndex(i).getFieldName());
            EXPECT_EQ(columns, logged.contentColumns);
            const ContentList found = seeker.getAbPFTSCs();
            expectRecovered(logged, found);
            EXPECT_EQ(liveDocids(found), expected);
            EXPECT_EQ(folderBytes(logDir.path()), before);
        }
    }
}

// Every row the book ever held in the log, deleted since and overwritten in its pages (secure
// delete): each deleted person (one by one, as a range, an edit's earlier version) comes back
// deleted exactly once with its names and numbers, from the log's older frames; every live
// person live once; for any thread count.
TEST(IosAddressBookSeekerLog, RowsDeletedInTheLogComeBackFromItsOlderFrames) {
    testkit::TempDir dir;
    const Book book = buildBook(dir, testkit::AbLayout::Ios7, 1024, true, true);
    std::vector<const Person*> deleted;
    for (const Person& p : book.people)
        if (p.deleted && p.retained) deleted.push_back(&p);
    for (const Person& p : book.earlier) deleted.push_back(&p);
    ASSERT_GT(deleted.size(), 25u);
    for (unsigned threads : {1u, 3u, 7u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        Incident incident;
        IosAddressBookSeeker seeker(book.path);
        seeker.seek(threads, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        EXPECT_TRUE(seeker.getPartialFailures().empty());
        const ContentList found = seeker.getAbPFTSCs();
        expectRecovered(book, found);
        for (const Person* p : deleted) {
            SCOPED_TRACE("deleted docid " + std::to_string(p->docid));
            const auto copies = std::count_if(found.begin(), found.end(), [&](const auto& c) {
                return c->getDeletedStatus() == 9 && c->getC0First() == p->contact.first.value_or("") &&
                       c->getC1Last() == p->contact.last.value_or("") &&
                       c->getC15Phone() == p->contact.phone.value_or("");
            });
            EXPECT_EQ(copies, 1);
        }
    }
}

// The book's log, which holds page 1, naming another page size in it (512, 4096, 65536, one no
// database has) than its frames' 1024: the book is read by the frames' size, every person as
// from the intact book, deleted ones from the older frames, for any thread count.
TEST(IosAddressBookSeekerLog, APageSizeTheLogsPageOneNamesWronglyReadsAsTheIntactBook) {
    testkit::TempDir dir;
    const Book book = buildBook(dir, testkit::AbLayout::Ios7, 1024, true, true);
    const std::string file = testkit::readFile(book.path), log = testkit::readFile(book.path + "-wal");
    ASSERT_FALSE(testkit::logCopiesOf(log, 1).empty());
    Incident incident;
    const std::string intact = dump(seekAll(book.path, 1, incident));
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    const std::pair<const char*, const char*> sizes[] = {
        {"512", "\x02\x00"}, {"4096", "\x10\x00"}, {"65536", "\x00\x01"}, {"0x3A11", "\x3A\x11"}};
    for (const auto& [said, field] : sizes) {
        SCOPED_TRACE(std::string("page 1 says ") + said);
        testkit::ImageDamage damage{file, log, ""};
        ASSERT_GT(testkit::patchCommittedPage(damage, 1, 16, std::string(field, 2)), 0u);
        testkit::writeFile(book.path + "-wal", damage.log);
        for (unsigned threads : {1u, 3u, 7u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            const ContentList found = seekAll(book.path, threads, incident);
            ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
            expectRecovered(book, found);
            EXPECT_EQ(dump(found), intact);
        }
    }
    testkit::writeFile(book.path + "-wal", log);
}

// The log cut after it was applied, before the carving reads its older images (a backup
// folder changed under the scan): the images it no longer holds are a failure told in plain
// words, never a crash; every record of the database's own pages is found as from the whole
// log, for any thread count.
TEST(IosAddressBookSeekerLog, ALogCutBeforeItsOlderImagesAreReadIsAFailureAndTheRestStays) {
    testkit::TempDir dir;
    const Book book = buildBook(dir, testkit::AbLayout::Ios7, 1024, true, true);
    const std::string log = book.path + "-wal";
    unsigned ownPages = 0;
    {
        Incident incident;
        const tarvo::sqlite::LogAppliedCopy copy(book.path, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        ownPages = copy.databasePages();
        ASSERT_GT(copy.olderPageMap()->size(), 20u);
    }
    auto ownRecords = [&](const ContentList& found) {
        std::multiset<std::string> own;
        for (const auto& c : found)
            if (c->getPageNumber() <= ownPages) own.insert(dump({c}));
        return own;
    };
    Incident incident;
    const ContentList whole = seekAll(book.path, 1, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    const std::string storedLog = testkit::readFile(log);
    for (unsigned threads : {1u, 3u, 7u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        testkit::writeFile(log, storedLog);
        IosAddressBookSeeker seeker(book.path);
        seeker.registerCallbacksToSeekAbPFTSCs([&](unsigned) { std::filesystem::resize_file(log, 32 + 1048); },
                                               [](unsigned long long, unsigned) {});
        seeker.seek(threads, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
        const std::vector<std::string> failures = seeker.getPartialFailures();
        ASSERT_EQ(failures.size(), 1u);
        EXPECT_NE(failures[0].find("the log cannot be read again (cut while it was read?)"), std::string::npos)
            << failures[0];
        const ContentList found = seeker.getAbPFTSCs();
        EXPECT_LT(found.size(), whole.size());
        // (A deleted record the whole log also holds on an older image is kept once, from either.)
        const std::multiset<std::string> own = ownRecords(found), ownOfWhole = ownRecords(whole);
        EXPECT_TRUE(std::includes(own.begin(), own.end(), ownOfWhole.begin(), ownOfWhole.end()));
    }
}

// Changes made in the log (with secure delete, so the log's pages keep nothing of the old
// rows): the older rows are whole only in the file as stored. A person removed in the log
// comes back deleted, an edited one live as edited and deleted as before, every other person
// live once.
TEST(IosAddressBookSeekerLog, OlderRowsOfTheStoredFileComeBackDeleted) {
    testkit::TempDir dir;
    Book book;
    book.path = dir.file("AddressBook.sqlitedb");
    {
        testkit::SqliteOptions options;
        options.pageSize = 1024;
        options.journalMode = "WAL";
        testkit::AddressBookFixture fixture(book.path, options);
        for (int i = 0; i < 60; ++i) book.people.push_back(filler(i));
        for (auto& p : book.people) p.docid = fixture.add(p.contact);
    }
    const Person removed = book.people[11];
    const Person edited = book.people[30];
    const std::string newPhone = "137-0000-1111 13700001111 +8613700001111 8613700001111";
    {
        testkit::LogSession log(book.path);
        log.exec("PRAGMA secure_delete=ON");
        log.exec("DELETE FROM ABPersonFullTextSearch WHERE docid = " + std::to_string(removed.docid));
        log.exec("UPDATE ABPersonFullTextSearch SET Phone = '" + newPhone + "' WHERE docid = " +
                 std::to_string(edited.docid));
    }
    ASSERT_TRUE(tarvo::sqlite::baseapi::SqliteAssistant::hasLogFrames(book.path));

    Incident incident;
    const ContentList found = seekAll(book.path, 3, incident);
    ASSERT_TRUE(incident.succeeded()) << incident.getMessage();
    std::map<long long, std::vector<std::shared_ptr<Content>>> byDocid;
    for (const auto& c : found) byDocid[c->getDocid()].push_back(c);
    auto copies = [&](long long docid, int status, const std::string& phone) {
        const auto& list = byDocid[docid];
        return std::count_if(list.begin(), list.end(), [&](const std::shared_ptr<Content>& c) {
            return c->getDeletedStatus() == status && c->getC15Phone() == phone;
        });
    };
    for (const Person& p : book.people) {
        SCOPED_TRACE("docid " + std::to_string(p.docid));
        if (p.docid == removed.docid) {
            EXPECT_EQ(copies(p.docid, 1, *p.contact.phone), 0);
            EXPECT_EQ(copies(p.docid, 9, *p.contact.phone), 1);
        } else if (p.docid == edited.docid) {
            EXPECT_EQ(copies(p.docid, 1, newPhone), 1);
            EXPECT_EQ(copies(p.docid, 9, *p.contact.phone), 1);
            EXPECT_EQ(copies(p.docid, 1, *p.contact.phone), 0);
        } else {
            EXPECT_EQ(copies(p.docid, 1, *p.contact.phone), 1);
        }
    }
}

// An iOS 6 book of people from several countries: every live person's row comes back live with
// the national number of each of their numbers first among its spellings, whatever the length
// of the country code and however it was written; a number written with its code alone is the
// only other form; rows holding two e-mail addresses come back with those that are well-formed,
// live and deleted alike, the same on 1, 3 and 7 threads.
TEST(IosAddressBookSeekerInternational, NumbersKeepEveryDigitAndFieldsOfTwoAddressesAreKept) {
    testkit::TempDir dir;
    const std::string path = dir.file("AddressBook.sqlitedb");
    const std::vector<testkit::AbIntlPerson> people = testkit::writeInternationalBook(path);
    const std::map<std::string, std::string> wellFormed = {
        {"Andonya", "andonyainar@yahoo.fr quium@facebook.com"},
        {"Noro", "noro@example.mg"},
        {"Lova", "lova@example.mg lova.r@example.fr"},
    };

    std::string first;
    for (unsigned threads : {1u, 3u, 7u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        Incident incident;
        const ContentList found = seekAll(path, threads, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.toString("; ");
        if (threads == 1) first = dump(found);
        EXPECT_EQ(dump(found), first);
        for (const testkit::AbIntlPerson& p : people) {
            SCOPED_TRACE(p.contact.first.value_or(p.contact.organization.value_or("")));
            std::vector<std::shared_ptr<Content>> copies;
            for (const auto& c : found)
                if (c->getC0First() == p.contact.first.value_or("") && c->getC1Last() == p.contact.last.value_or("") &&
                    c->getC6Organization() == p.contact.organization.value_or(""))
                    copies.push_back(c);
            ASSERT_FALSE(copies.empty());
            const auto live = std::count_if(copies.begin(), copies.end(),
                                            [](const auto& c) { return c->getDeletedStatus() == 1; });
            EXPECT_EQ(live, p.deleted ? 0 : 1);
            // A deleted person's copies (a freed cell, an older image of a page) hold the same.
            for (const auto& copy : copies) {
                const Content& c = *copy;
                if (!p.deleted && c.getDeletedStatus() != 1) continue;
                if (!p.deleted) {
                    EXPECT_EQ(c.getDocid(), p.docid);
                }
                const auto email = wellFormed.find(p.contact.first.value_or(""));
                if (email != wellFormed.end()) {
                    EXPECT_EQ(c.getC16Email(), email->second);
                    EXPECT_FALSE(c.isNull(Content::C16EMAIL_BIT));
                }
                // Each number national, and perhaps with its code before it; nothing else.
                std::set<std::string> forms, nationals;
                for (const testkit::AbIntlNumber& n : p.numbers) {
                    nationals.insert(n.national);
                    forms.insert(n.national);
                    forms.insert(n.code + n.national);
                }
                const std::vector<std::string> got = c.getTidyTelnos();
                if (!p.numbers.empty()) {
                    ASSERT_FALSE(got.empty());
                    EXPECT_EQ(got[0], p.numbers[0].national);
                }
                for (const std::string& number : got) {
                    EXPECT_TRUE(forms.count(number)) << number;
                    nationals.erase(number);
                }
                EXPECT_TRUE(nationals.empty()) << *nationals.begin();
            }
        }
    }
}

// A person still in the book whose numbers and addresses were all taken away: their live row
// holds a name alone, which the rules keep from no record, and their earlier row (in free
// space, or in the log's older frames) holds the e-mail. The live row comes back beside that
// copy, so that the copy is known for the person's earlier version and never stands for a
// deleted person; a live name alone without such a copy, or whose only copy repeats it, does
// not come back. For any thread count, the book stored alone or with its log.
TEST(IosAddressBookSeekerEarlierVersion, ALiveRowComesBackBesideItsDeletedCopy) {
    for (const bool inLog : {false, true}) {
        SCOPED_TRACE(inLog ? "rows in the log" : "rows in the file");
        testkit::TempDir dir;
        const std::string path = dir.file("AddressBook.sqlitedb");
        testkit::SqliteOptions options;
        options.pageSize = 1024;
        if (inLog) {
            options.journalMode = "WAL";
            options.keepWal = true;
        }
        AbContact dully;
        dully.first = "Dully";
        dully.last = "Nal";
        dully.email = "dully.nal@example.com";
        dully.emailValues = {"dully.nal@example.com"};
        AbContact dullyNow;
        dullyNow.first = "Dully";
        dullyNow.last = "Nal";
        AbContact plain;  // never had a number or an address
        plain.first = "Plain";
        plain.last = "Name";
        AbContact gone;  // deleted: comes back deleted, alone
        gone.first = "Gone";
        gone.last = "Away";
        gone.email = "gone.away@example.com";
        long long dullyId = 0, plainId = 0, goneId = 0;
        {
            testkit::AddressBookFixture fixture(path, options);
            for (int i = 0; i < 6; ++i) fixture.add(filler(i).contact);
            dullyId = fixture.add(dully);
            plainId = fixture.add(plain);
            goneId = fixture.add(gone);
            for (int i = 6; i < 12; ++i) fixture.add(filler(i).contact);
            fixture.takeValues(dullyId, dullyNow);
            fixture.takeValues(plainId, plain);  // its earlier row repeats it
            fixture.remove(goneId);
        }
        for (unsigned threads : {1u, 3u, 7u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            Incident incident;
            const ContentList found = seekAll(path, threads, incident);
            ASSERT_TRUE(incident.succeeded()) << incident.toString("; ");
            std::map<long long, std::vector<std::pair<int, std::string>>> byDocid;  // status, e-mail
            for (const auto& c : found)
                byDocid[c->getDocid()].emplace_back(c->getDeletedStatus(),
                                                    c->isNull(Content::C16EMAIL_BIT) ? "" : c->getC16Email());
            using Copies = std::vector<std::pair<int, std::string>>;
            EXPECT_EQ(byDocid[dullyId], (Copies{{1, ""}, {9, "dully.nal@example.com"}}));
            EXPECT_EQ(byDocid[plainId], Copies{});
            // A person deleted from the book is deleted still (its cell's first bytes, where the
            // docid is, may be written over by the free space's own header).
            EXPECT_EQ(std::count_if(found.begin(), found.end(),
                                    [&](const auto& c) {
                                        return c->getC16Email() == "gone.away@example.com" &&
                                               c->getDeletedStatus() == 9;
                                    }),
                      1);
            EXPECT_TRUE(std::none_of(found.begin(), found.end(),
                                     [&](const auto& c) { return c->getC0First() == "Gone" && c->getDeletedStatus() == 1; }));
            (void)goneId;
        }
    }
}
