// The contacts pass on damaged copies of a small address book made with the iOS layout: every
// person SQLite reads in ABPerson whom the list keeps is shown live, once, with the numbers
// ABMultiValue holds, whatever became of the full-text copy or the header; deleted people still
// come from the full-text carve; and a damage the pass meets is reported. A sound book is never
// called damaged, and its numbers, whole or cut, keep every digit whatever their country code.

#include "scan/ContactsPhotosSmsStage.h"
#include "scan/ScanReport.h"

#include "BackupScanRun.h"

#include "AddressBookFixture.h"
#include "BackupFixture.h"
#include "DamagedDbKit.h"
#include "FileBytes.h"
#include "FileDamageKit.h"
#include "LiveRowCensus.h"
#include "TestKit.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

const char* const BOOK = "Library/AddressBook/AddressBook.sqlitedb";

struct Book {
    std::string path;
    std::set<std::string> deletedFirsts;
};

// 40 people, every fifth deleted; each with two numbers in ABMultiValue and their spellings in
// the full-text row; one with a company only, one with only an e-mail address.
Book makeBook(const std::string& path) {
    Book book{path, {}};
    testkit::SqliteOptions options;
    options.pageSize = 1024;
    testkit::AddressBookFixture fixture(path, options);
    std::vector<long long> deleted;  // after every person is added, as the phone deletes later
    for (int i = 0; i < 40; ++i) {
        testkit::AbContact c;
        const std::string n = std::to_string(10000000 + 7919 * i);
        if (i == 8) {
            c.organization = "Huaxin Trading";
        } else {
            c.first = "Given" + std::string(1, static_cast<char>('a' + i % 26)) + std::string(1, static_cast<char>('a' + i / 26));
            c.last = "Family";
        }
        if (i == 11) {
            c.email = "given.k@example.com";
            c.emailValues = {"given.k@example.com"};
        } else {
            c.phone = "139-" + n.substr(0, 4) + "-" + n.substr(4) + " 139" + n + " +86139" + n + " 86139" + n;
            c.phoneValues = {"+86 139-" + n.substr(0, 4) + "-" + n.substr(4), "010 6" + n.substr(1)};
        }
        const long long docid = fixture.add(c);
        if (i % 5 == 2) {
            deleted.push_back(docid);
            book.deletedFirsts.insert(*c.first);
        }
    }
    for (long long docid : deleted) fixture.remove(docid);
    fixture.close();
    return book;
}

// Where the first cell of the full-text table's first leaf lies, and the leaf's offset.
struct FullTextCell {
    std::size_t page = 0;  // offset of the leaf in the file
    std::size_t cell = 0;  // offset of its first cell in the file
    std::size_t record = 0;  // offset of that cell's record (its header size) in the file
};

std::size_t pastVarint(const std::string& bytes, std::size_t at) {
    for (int i = 0; i < 9 && (static_cast<unsigned char>(bytes[at]) & 0x80); ++i) ++at;
    return at + 1;
}

FullTextCell fullTextCell(const std::string& path, const std::string& bytes) {
    const testkit::TableBtreePages pages = testkit::tableBtreePages(path, "ABPersonFullTextSearch_content");
    FullTextCell at;
    at.page = static_cast<std::size_t>(pages.leaves.at(0) - 1) * pages.pageSize;
    const unsigned char* leaf = reinterpret_cast<const unsigned char*>(bytes.data()) + at.page;
    at.cell = at.page + ((leaf[8] << 8) | leaf[9]);
    at.record = pastVarint(bytes, pastVarint(bytes, at.cell));
    return at;
}

void replaceOnce(std::string& bytes, const std::string& from, const std::string& to) {
    const std::size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    bytes.replace(at, from.size(), to);
}

struct Case {
    std::string name;
    std::function<void(const std::string& path, std::string& bytes)> damage;
    bool reported;  // the pass must report a failure
};

std::vector<Case> cases() {
    std::vector<Case> all;
    for (unsigned value : {63u, 69u, 86u, 100u, 121u, 122u, 200u})
        all.push_back({"reserved-" + std::to_string(value),
                       [value](const std::string&, std::string& b) { b[20] = static_cast<char>(value); }, true});
    all.push_back({"definition-comma",
                   [](const std::string&, std::string& b) { replaceOnce(b, "c5LastPhonetic',", "c5LastPhonetic' "); },
                   true});
    all.push_back({"definition-column-name", [](const std::string&, std::string& b) {
                       replaceOnce(b, "c6Organization", "c6Organizatiom");
                   }, false});
    // The carve may still read the record from its serial types: no disagreement to tell then.
    all.push_back({"record-header-size", [](const std::string& p, std::string& b) {
                       const FullTextCell at = fullTextCell(p, b);
                       b[at.record] = static_cast<char>(0x7f);
                   }, false});
    all.push_back({"record-null-turned-zero", [](const std::string& p, std::string& b) {
                       const FullTextCell at = fullTextCell(p, b);
                       // the last serial type of the header (an unused column's NULL) turned 8 (0)
                       const std::size_t header = static_cast<unsigned char>(b[at.record]);
                       b[at.record + header - 1] = 8;
                   }, true});
    all.push_back({"leaf-page-type", [](const std::string& p, std::string& b) {
                       b[fullTextCell(p, b).page] = 0x05;
                   }, true});
    all.push_back({"leaf-cell-count", [](const std::string& p, std::string& b) {
                       b[fullTextCell(p, b).page + 4] = static_cast<char>(0xff);
                   }, true});
    all.push_back({"leaf-cell-pointer", [](const std::string& p, std::string& b) {
                       const FullTextCell at = fullTextCell(p, b);
                       b[at.page + 8] = 0;
                       b[at.page + 9] = 0x20;
                   }, true});
    for (const auto* damages : {&testkit::headerDamages(), &testkit::cutDamages()})
        for (testkit::FileDamage damage : *damages)
            all.push_back({testkit::fileDamageName(damage), [damage](const std::string&, std::string& b) {
                               std::mt19937_64 random(9601);
                               std::string what;
                               b = testkit::damageFile(b, damage, random, what);
                           }, true});
    all.push_back({"cut-after-6-pages", [](const std::string&, std::string& b) { b.resize(6 * 1024); }, true});
    // The people table's definition SQLite cannot parse: SQLite refuses the whole file.
    for (testkit::SchemaDamage damage : {testkit::SchemaDamage::CreateKeyword, testkit::SchemaDamage::CreateParen})
        all.push_back({"schema-" + testkit::schemaDamageName(damage), [damage](const std::string&, std::string& b) {
                           std::mt19937_64 random(2104);
                           std::string what;
                           b = testkit::damageSchema(b, "ABPerson", damage, random, what);
                       }, true});
    // Page 1 and every page of the schema's rows zeroed: the tables are found by their rows' shape.
    all.push_back({"schema-pages-zeroed", [](const std::string&, std::string& b) {
                       for (std::size_t at = b.find("CREATE "); at != std::string::npos; at = b.find("CREATE ", at + 1))
                           std::fill(b.begin() + static_cast<long>(at / 1024 * 1024),
                                     b.begin() + static_cast<long>(at / 1024 * 1024 + 1024), '\0');
                       std::fill(b.begin(), b.begin() + 1024, '\0');
                   }, true});
    return all;
}

void scanBook(const testkit::TempDir& dir, const std::string& name, const std::string& file, unsigned threads,
              ScanReport& report) {
    testkit::BackupFixture backup(dir.file(name));
    backup.addFileFrom("HomeDomain", BOOK, file);
    backup.write();
    BackupScanRun::run(dir.file(name), threads, report, [](ScanContext& context) { ContactsPhotosSmsStage().run(context); });
}

std::vector<std::string> failureReasons(const ScanReport& report) {
    std::vector<std::string> reasons;
    for (const QJsonValue& failure : report.toJson().value("failures").toArray())
        reasons.push_back(failure.toObject().value("reason").toString().toStdString());
    return reasons;
}

} // namespace

TEST(AddressBookDamage, EveryPersonThePeopleTableHoldsIsShownLiveOnceWithTheirNumbers) {
    testkit::TempDir dir;
    const Book book = makeBook(dir.file("intact.sqlitedb"));
    const std::string intact = testkit::readFile(book.path);
    testkit::TableRowids intactRowids;
    const testkit::LiveRows all = testkit::readLiveRows(testkit::CensusKind::AddressBook, book.path, "",
                                                        dir.file("census"), {}, &intactRowids);
    ASSERT_EQ(all.people.size(), 32u);

    // The intact book: everyone live once, the deleted ones deleted, no failure.
    {
        ScanReport report;
        scanBook(dir, "backup-intact", book.path, 3, report);
        EXPECT_TRUE(failureReasons(report).empty());
        const testkit::CensusVerdict verdict =
            testkit::judgeRows(all, testkit::shownRows(ScanReport::jsonText(report.toJson()).toStdString()));
        EXPECT_TRUE(verdict.missing.empty() && verdict.onlyDeleted.empty());
        std::set<std::string> deleted;
        for (const ContactRecord& c : report.session.contacts) {
            if (c.deletedStatus == 9) deleted.insert(c.firstName);
        }
        EXPECT_EQ(deleted, book.deletedFirsts);
    }

    int n = 0;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        std::string bytes = intact;
        c.damage(book.path, bytes);
        const std::string damaged = dir.file("damaged-" + c.name + ".sqlitedb");
        testkit::writeFile(damaged, bytes);
        // What SQLite reads of the damaged copy with a sound header (a cut one as far as its
        // pages go): the people the list must show live.
        const std::string mendedTruth = dir.file("truth-" + c.name + ".sqlitedb");
        testkit::writeFile(mendedTruth, testkit::mendHeader(bytes, intact));
        // Page 1 holds only the schema's root, the schema's text none of the rows: every
        // person's pages are there.
        const bool schemaOnly = c.name == "page-1-zeroed" || c.name.rfind("schema", 0) == 0;
        const testkit::LiveRows truth =
            schemaOnly
                ? all
                : testkit::readLiveRows(testkit::CensusKind::AddressBook, mendedTruth, "", dir.file("census"),
                                        intactRowids);
        const bool headerOnly = c.name.rfind("cut", 0) != 0;
        if (headerOnly && c.name.rfind("definition", 0) != 0) {
            EXPECT_EQ(truth.people.size(), all.people.size());
        }

        for (unsigned threads : {1u, 3u, 7u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            ScanReport report;
            scanBook(dir, "backup-" + std::to_string(n++), damaged, threads, report);
            const testkit::CensusVerdict verdict =
                testkit::judgeRows(truth, testkit::shownRows(ScanReport::jsonText(report.toJson()).toStdString()));
            for (const std::string& line : verdict.missing) ADD_FAILURE() << "missing: " << line;
            for (const std::string& line : verdict.onlyDeleted) ADD_FAILURE() << "only deleted: " << line;
            // Nobody shown live twice: no more live contacts than people the list keeps.
            std::size_t live = 0;
            std::set<std::string> liveNames;
            for (const ContactRecord& contact : report.session.contacts) {
                if (contact.deletedStatus != 1) continue;
                ++live;
                EXPECT_TRUE(liveNames.insert(contact.firstName + "|" + contact.lastName + "|" + contact.organization).second)
                    << contact.firstName;
                EXPECT_FALSE(book.deletedFirsts.count(contact.firstName)) << contact.firstName << " shown live";
            }
            EXPECT_LE(live, all.people.size());
            const std::vector<std::string> reasons = failureReasons(report);
            if (c.reported) {
                EXPECT_FALSE(reasons.empty());
            }
            if (c.name.rfind("schema", 0) == 0) {
                // The people table is what is damaged: it is named, the search copy is not blamed.
                bool named = false;
                for (const std::string& reason : reasons) {
                    named = named || reason.find("people table") != std::string::npos ||
                            reason.find("page 1 lost") != std::string::npos ||
                            reason.find("the description of table ABPerson") != std::string::npos;
                    EXPECT_EQ(reason.find("search copy of the address book is damaged"), std::string::npos) << reason;
                }
                EXPECT_TRUE(named) << report.consoleOutput();
                // Every person with the names they have.
                for (const ContactRecord& contact : report.session.contacts) {
                    for (const std::string* text : {&contact.firstName, &contact.lastName})
                        EXPECT_EQ(text->find('\0'), std::string::npos) << contact.firstName;
                }
            }
            if (c.name == "cut-after-6-pages") {
                bool named = false;
                for (const std::string& reason : reasons) named = named || reason.find("cut short: 6 of") != std::string::npos;
                EXPECT_TRUE(named) << report.consoleOutput();
            }
        }
    }
}

// A book cut at half as a phone's book is: its early people deleted, later people added, and
// the people kept edited since, so that their live search entries were written again on pages
// past the cut while their earlier versions stay in free space before it. Every person SQLite
// reads of the cut copy once its header counts only the whole pages (ABPerson with the numbers
// ABMultiValue holds) is shown live, never only as deleted, on 1, 3 and 7 threads.
TEST(AddressBookDamage, ABookCutAtHalfShowsThePeopleOfItsWholePagesLive) {
    testkit::TempDir dir;
    const std::string path = dir.file("intact.sqlitedb");
    std::vector<testkit::AbContact> kept;
    {
        testkit::SqliteOptions options;
        options.pageSize = 1024;
        testkit::AddressBookFixture fixture(path, options);
        auto contact = [](int i) {
            testkit::AbContact c;
            const std::string n = std::to_string(13000000 + 7919 * i);
            c.first = "Person" + std::string(1, static_cast<char>('a' + i % 26)) +
                      std::string(1, static_cast<char>('a' + i / 26 % 26));
            c.last = "Family";
            c.phone = "139" + n + " +86139" + n;
            c.phoneValues = {"+86 139" + n};
            return c;
        };
        for (int i = 0; i < 24; ++i) fixture.add(contact(i));
        // Later people fill pages past where the first ones lie.
        for (int i = 24; i < 160; ++i) fixture.add(contact(i));
        // The people kept of the first 24 edited: their search entries grow and move.
        for (long long docid = 19; docid <= 24; ++docid) {
            testkit::AbContact edited = contact(static_cast<int>(docid - 1));
            edited.note = "edited " + std::string(600, 'n');
            fixture.update(docid, edited);
        }
        fixture.removeRange(1, 18);
        fixture.close();
    }
    const std::string intact = testkit::readFile(path);
    std::string bytes = intact;
    std::mt19937_64 random(9602);
    std::string what;
    bytes = testkit::damageFile(bytes, testkit::FileDamage::CutAtHalf, random, what);
    const std::string cut = dir.file("cut.sqlitedb");
    testkit::writeFile(cut, bytes);
    testkit::TableRowids intactRowids;
    testkit::readLiveRows(testkit::CensusKind::AddressBook, path, "", dir.file("census-intact"), {}, &intactRowids);
    const std::string mendedTruth = dir.file("truth.sqlitedb");
    testkit::writeFile(mendedTruth, testkit::mendHeader(bytes, intact));
    const testkit::LiveRows truth =
        testkit::readLiveRows(testkit::CensusKind::AddressBook, mendedTruth, "", dir.file("census"), intactRowids);
    // The people kept of the first ones lie on whole pages, their search entries past the cut.
    std::set<long long> onWholePages;
    for (const testkit::LivePerson& person : truth.people) onWholePages.insert(person.rowid);
    for (long long rowid = 19; rowid <= 24; ++rowid) EXPECT_EQ(onWholePages.count(rowid), 1u) << rowid;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(mendedTruth.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        sqlite3_stmt* statement = nullptr;
        int found = 0;
        if (sqlite3_prepare_v2(db, "SELECT docid FROM ABPersonFullTextSearch_content WHERE docid BETWEEN 19 AND 24",
                               -1, &statement, nullptr) == SQLITE_OK)
            while (sqlite3_step(statement) == SQLITE_ROW) ++found;
        sqlite3_finalize(statement);
        sqlite3_close(db);
        EXPECT_LT(found, 6) << "the cut took none of their search entries";
    }
    int n = 0;
    for (unsigned threads : {1u, 3u, 7u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ScanReport report;
        scanBook(dir, "backup-cut-" + std::to_string(n++), cut, threads, report);
        const testkit::CensusVerdict verdict =
            testkit::judgeRows(truth, testkit::shownRows(ScanReport::jsonText(report.toJson()).toStdString()));
        for (const std::string& line : verdict.missing) ADD_FAILURE() << "missing: " << line;
        for (const std::string& line : verdict.onlyDeleted) ADD_FAILURE() << "only deleted: " << line;
        EXPECT_FALSE(failureReasons(report).empty());
    }
}

namespace {

// The contacts of a scan, one line each, for comparing scans.
std::string contactLines(const ScanReport& report) {
    std::string lines;
    for (const ContactRecord& c : report.session.contacts) {
        lines += c.firstName + "|" + c.lastName + "|" + c.organization + "|" + std::to_string(c.deletedStatus) +
                 (c.partial ? " partial|" : "|") + c.email + "|";
        for (const std::string& phone : c.phones) lines += phone + " ";
        lines += "\n";
    }
    return lines;
}

// The contacts shown under a person's names.
std::vector<const ContactRecord*> contactsOf(const ScanReport& report, const testkit::AbIntlPerson& p) {
    std::vector<const ContactRecord*> found;
    for (const ContactRecord& c : report.session.contacts)
        if (c.firstName == p.contact.first.value_or("") && c.lastName == p.contact.last.value_or("") &&
            c.organization == p.contact.organization.value_or(""))
            found.push_back(&c);
    return found;
}

} // namespace

// The kit's international book, sound: no failure (the full-text rows holding two e-mail
// addresses are the people's own rows); every live person once, live, with the national number
// of each of their numbers, whatever the length of its country code and however it was written
// (a vanity number's letters as the keypad's digits), and their well-formed addresses; a deleted
// person with their national number first. The same on 1, 3 and 7 threads.
TEST(InternationalAddressBook, ASoundBookShowsEveryNationalNumberAndNoDisagreement) {
    testkit::TempDir dir;
    const std::string path = dir.file("international.sqlitedb");
    const std::vector<testkit::AbIntlPerson> people = testkit::writeInternationalBook(path);
    const std::map<std::string, std::string> emails = {{"Andonya", "andonyainar@yahoo.fr quium@facebook.com"},
                                                       {"Noro", "noro@example.mg"}};
    std::string first;
    for (unsigned threads : {1u, 3u, 7u}) {
        SCOPED_TRACE(std::to_string(threads) + " threads");
        ScanReport report;
        scanBook(dir, "backup-" + std::to_string(threads), path, threads, report);
        for (const std::string& reason : failureReasons(report)) ADD_FAILURE() << reason;
        if (threads == 1) first = contactLines(report);
        EXPECT_EQ(contactLines(report), first);
        for (const testkit::AbIntlPerson& p : people) {
            SCOPED_TRACE(p.contact.first.value_or(p.contact.organization.value_or("")));
            std::vector<std::string> nationals;
            for (const testkit::AbIntlNumber& n : p.numbers) nationals.push_back(n.national);
            const std::vector<const ContactRecord*> shown = contactsOf(report, p);
            const auto live = std::count_if(shown.begin(), shown.end(),
                                            [](const ContactRecord* c) { return c->deletedStatus == 1; });
            if (!p.deleted) {
                ASSERT_EQ(live, 1);
                const ContactRecord& c = **std::find_if(shown.begin(), shown.end(),
                                                        [](const ContactRecord* c) { return c->deletedStatus == 1; });
                EXPECT_EQ(c.phones, nationals);
                const auto email = emails.find(p.contact.first.value_or(""));
                if (email != emails.end()) {
                    EXPECT_EQ(c.email, email->second);
                }
                continue;
            }
            EXPECT_EQ(live, 0);
            ASSERT_FALSE(shown.empty());
            for (const ContactRecord* c : shown) {
                if (!nationals.empty()) {
                    ASSERT_FALSE(c->phones.empty());
                    EXPECT_EQ(c->phones.front(), nationals.front());
                }
            }
        }
    }
}

// Copies of the international book cut short (the kit's cuts): what is shown keeps every digit.
// A number of a whole live record is one of the book's numbers, national or behind its code; one
// of a record cut short or of a deleted one (whose bytes later writes may have covered) is such a
// number or the start of one (its end lost, never its start). The same on 1, 3 and 7 threads.
TEST(InternationalAddressBook, ACutCopyKeepsEveryDigitOfTheNumbersItShows) {
    testkit::TempDir dir;
    const std::string path = dir.file("international.sqlitedb");
    const std::vector<testkit::AbIntlPerson> people = testkit::writeInternationalBook(path);
    std::set<std::string> forms;
    for (const testkit::AbIntlPerson& p : people)
        for (const testkit::AbIntlNumber& n : p.numbers) {
            forms.insert(n.national);
            forms.insert(n.code + n.national);
        }
    auto startsAForm = [&forms](const std::string& digits) {
        const auto next = forms.lower_bound(digits);
        return next != forms.end() && next->compare(0, digits.size(), digits) == 0;
    };
    const std::string intact = testkit::readFile(path);
    int n = 0;
    for (testkit::FileDamage damage : testkit::cutDamages()) {
        SCOPED_TRACE(testkit::fileDamageName(damage));
        std::mt19937_64 random(261);
        std::string what;
        const std::string cut = dir.file("cut-" + testkit::fileDamageName(damage) + ".sqlitedb");
        testkit::writeFile(cut, testkit::damageFile(intact, damage, random, what));
        std::string first;
        for (unsigned threads : {1u, 3u, 7u}) {
            SCOPED_TRACE(std::to_string(threads) + " threads");
            ScanReport report;
            scanBook(dir, "backup-cut-" + std::to_string(n++), cut, threads, report);
            if (threads == 1) first = contactLines(report);
            EXPECT_EQ(contactLines(report), first);
            std::size_t withNumbers = 0;
            for (const ContactRecord& c : report.session.contacts) {
                if (!c.phones.empty()) ++withNumbers;
                for (const std::string& phone : c.phones) {
                    // A deleted row's bytes may have been written over from some byte on.
                    if (c.partial || c.deletedStatus != 1) {
                        EXPECT_TRUE(startsAForm(phone)) << c.firstName << " " << phone;
                    } else {
                        EXPECT_TRUE(forms.count(phone)) << c.firstName << " " << phone << "\n" << contactLines(report);
                    }
                }
            }
            EXPECT_GT(withNumbers, 0u) << report.consoleOutput();
        }
    }
}
