// Contacts from the address book's carved rows: digits out of names, digits only in phone
// numbers, rows without a name or company dropped, repeats dropped, live contacts first.

#include "scan/ContactRules.h"

#include <valtrix/contacts/AbLivePeople.h>
#include <valtrix/contacts/AbPersonFullTextSearchContent.h>
#include "AddressBookFixture.h"
#include <valtrix/base/Incident.h>
#include <valtrix/carve/SeekProgressIndicator.h>
#include <valtrix/contacts/IosAddressBookSeeker.h>
#include "TestKit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

namespace {

using tarvo::sqlite::iab::AbPersonFullTextSearchContent;

std::shared_ptr<AbPersonFullTextSearchContent> row(const std::string& first, const std::string& last,
                                                   const std::vector<std::string>& phones, unsigned short status,
                                                   const std::string& display = std::string(),
                                                   const std::string& email = std::string(),
                                                   const std::string& organization = "Org 1") {
    auto r = std::make_shared<AbPersonFullTextSearchContent>(2);
    r->setC0First(first);
    r->setC1Last(last);
    r->setC14DisplayName(display);
    r->setC16Email(email);
    r->setC6Organization(organization);
    r->setC10JobTitle("Job 2");
    r->setTidyTelnos(phones);
    r->setDeletedStatus(status);
    return r;
}

ContactRecord record(const std::string& first, const std::vector<std::string>& phones, int16_t status,
                     const std::string& email = std::string(), const std::string& organization = std::string()) {
    ContactRecord r;
    r.firstName = first;
    r.organization = organization;
    r.phones = phones;
    r.deletedStatus = status;
    r.email = email;
    return r;
}

// A record carved from a cut row: what it lacks is unknown.
ContactRecord partial(ContactRecord r) {
    r.partial = true;
    return r;
}

TEST(ContactRules, TextRules) {
    const struct {
        const char* in;
        const char* withoutDigits;
        const char* digitsOnly;
    } cases[] = {
        {"", "", ""},
        {"Wei2", "Wei", "2"},
        {"+86 138-0013-8000", "+ --", "8613800138000"},
        {"张三12", "张三", "12"},
        {"١٢٣", "١٢٣", ""},  // only the digits 0-9 count
        {"0123456789", "", "0123456789"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ContactRules::withoutDigits(c.in), c.withoutDigits) << c.in;
        EXPECT_EQ(ContactRules::digitsOnly(c.in), c.digitsOnly) << c.in;
    }
}

TEST(ContactRules, RecordOfACarvedRow) {
    const ContactRecord r = ContactRules::fromCarvedRow(*row("Wei1", "Zhang2", {"+86 138", "(020) 8888"}, 0, "W3 Z", "w@x.cn"));
    EXPECT_EQ(r.firstName, "Wei");
    EXPECT_EQ(r.lastName, "Zhang");
    EXPECT_EQ(r.displayName, "W Z");
    EXPECT_EQ(r.organization, "Org 1");  // organisation and job title keep their digits
    EXPECT_EQ(r.jobTitle, "Job 2");
    EXPECT_EQ(r.phones, (std::vector<std::string>{"86138", "0208888"}));
    EXPECT_EQ(r.email, "w@x.cn");
    EXPECT_EQ(r.deletedStatus, 3);  // unknown status
    EXPECT_TRUE(r.note.empty());
    EXPECT_EQ(ContactRules::fromCarvedRow(*row("a", "", {}, 1)).deletedStatus, 1);
    EXPECT_EQ(ContactRules::fromCarvedRow(*row("a", "", {}, 9)).deletedStatus, 9);
}

TEST(ContactRules, Repeats) {
    const struct {
        const char* name;
        ContactRecord kept;
        ContactRecord later;
        bool repeats;
    } cases[] = {
        {"same phones and names", record("A", {"1", "2"}, 1), record("A", {"1", "2"}, 9), true},
        {"same phones and names, other e-mail", record("A", {"1"}, 1, "a@x.cn"), record("A", {"1"}, 9), true},
        // An edited contact's earlier version: kept beside the live one.
        {"same phones, other names", record("A", {"1", "2"}, 1), record("B", {"1", "2"}, 9), false},
        {"same phones, other company", record("", {"1"}, 1, "", "Acme"), record("", {"1"}, 9, "", "Acme Ltd"), false},
        {"same phones in another order", record("A", {"1", "2"}, 1), record("A", {"2", "1"}, 1), false},
        {"one phone more", record("A", {"1"}, 1), record("A", {"1", "2"}, 1), false},
        {"no phones, same name and e-mail", record("A", {}, 1, "a@x.cn"), record("A", {}, 9, "a@x.cn"), true},
        {"no phones, other e-mail", record("A", {}, 1, "a@x.cn"), record("A", {}, 1, "b@x.cn"), false},
        {"no phones, other name", record("A", {}, 1), record("B", {}, 1), false},
        // Two people cut before their phones and e-mail, or a cut one beside a whole one, are
        // not told equal by what they lack.
        {"both partial, same names", partial(record("A", {}, 1)), partial(record("A", {}, 1)), false},
        {"partial, then whole", partial(record("A", {}, 1)), record("A", {}, 9), false},
        {"whole, then partial", record("A", {}, 1), partial(record("A", {}, 1)), false},
    };
    for (const auto& c : cases) EXPECT_EQ(ContactRules::repeats(c.kept, c.later), c.repeats) << c.name;
}

TEST(ContactRules, CarvedRowsBecomeAUniqueSortedList) {
    std::vector<ContactRecord> contacts;
    ContactRules::addCarvedRows(contacts, {
                                              row("Old", "Friend", {"14155550100"}, 9),
                                              row("Old", "Friend", {"14155550100"}, 1),  // repeat: dropped, the copy kept live
                                              row("123", "456", {"13900000000"}, 1, "789", "", ""),  // no name left
                                              row("", "", {"4008008888"}, 1, "", "", "Acme 2"),  // a company only
                                              row("Wei", "Zhang", {"13800138000"}, 1),
                                              row("", "", {"02088886666"}, 0, "Office"),
                                              row("Mail", "Only", {}, 1, "", "m@x.cn"),
                                              row("Other", "Mail", {}, 1, "", "o@x.cn"),  // kept beside it
                                              nullptr,
                                          });
    std::vector<std::string> order;
    for (const ContactRecord& c : contacts) order.push_back(c.firstName + c.displayName + "/" + std::to_string(c.deletedStatus));
    EXPECT_EQ(order, (std::vector<std::string>{"Old/1", "/1", "Wei/1", "Mail/1", "Other/1", "Office/3"}));
    EXPECT_EQ(ContactRules::shownName(contacts[1]), "Acme 2");  // shown by its company, digits kept

    // A second address book is added to the same list and the whole list made unique again.
    ContactRules::addCarvedRows(contacts, {row("Wei", "Zhang", {"13800138000"}, 9), row("New", "", {"1"}, 1)});
    order.clear();
    for (const ContactRecord& c : contacts) order.push_back(c.firstName + c.displayName + "/" + std::to_string(c.deletedStatus));
    EXPECT_EQ(order, (std::vector<std::string>{"Old/1", "/1", "Wei/1", "Mail/1", "Other/1", "New/1", "Office/3", "Wei/9"}));
}

TEST(ContactRules, SameNumberWrittenAnotherWay) {
    const struct {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"13800138000", "13800138000", true},
        {"13800138000", "8613800138000", true},   // the country code before it
        {"8613800138000", "13800138000", true},
        {"2088886666", "862088886666", true},
        {"155550100", "14155550100", true},
        {"13800138000", "13800138001", false},
        {"13800138000", "1380013800", false},     // not its end
        {"13800138000", "123413800138000", false},  // four digits more: no country code
        {"12345", "8612345", false},              // too short to tell
        {"", "13800138000", false},
    };
    for (const auto& c : cases) EXPECT_EQ(ContactRules::sameNumber(c.a, c.b), c.same) << c.a << " " << c.b;
}

namespace {

tarvo::sqlite::iab::AbLivePerson livePerson(long long rowid, const std::string& first, std::vector<std::string> phones,
                                            std::vector<std::string> emails = {}) {
    tarvo::sqlite::iab::AbLivePerson p;
    p.rowid = rowid;
    p.first = first;
    p.last = "Zhang";
    p.phones = std::move(phones);
    p.emails = std::move(emails);
    return p;
}

std::shared_ptr<AbPersonFullTextSearchContent> entry(long long docid, const std::string& first,
                                                     const std::vector<std::string>& phones, unsigned short status,
                                                     const std::string& email = std::string(), bool cut = false) {
    auto r = row(first, "Zhang", phones, status, "", email, "");
    r->setDocid(docid);
    r->setPartial(cut);
    return r;
}

} // namespace

// A live person shows every number and address either copy holds, each once however it is
// written; an older (deleted) copy's numbers are history, not the person's now; the end of a
// number or address of a live copy cut short is not taken for another one.
TEST(ContactRules, APersonShowsTheNumbersEitherCopyHolds) {
    using Rows = std::vector<std::shared_ptr<AbPersonFullTextSearchContent>>;
    const struct {
        const char* name;
        tarvo::sqlite::iab::AbLivePerson person;
        Rows rows;
        std::vector<std::string> phones;
        std::string email;
    } cases[] = {
        {"the e-mail only the search copy holds", livePerson(1, "Wei", {"138-0013-8000"}),
         {entry(1, "Wei", {"13800138000", "8613800138000"}, 1, "wei.zhang@example.com")}, {"13800138000"},
         "wei.zhang@example.com"},
        {"a number only the search copy holds", livePerson(1, "Wei", {"+86 138 0013 8000"}),
         {entry(1, "Wei", {"13800138000", "13912345678"}, 1)}, {"13800138000", "13912345678"}, ""},
        {"an address in another case", livePerson(1, "Wei", {}, {"Wei.Zhang@Example.com"}),
         {entry(1, "Wei", {}, 1, "wei.zhang@example.com")}, {}, "Wei.Zhang@Example.com"},
        {"several addresses", livePerson(1, "Wei", {}, {"a@x.cn", "b@x.cn", "A@X.CN", "no address"}),
         {entry(1, "Wei", {}, 1, "c@x.cn b@x.cn")}, {}, "a@x.cn b@x.cn c@x.cn"},
        {"numbers of the search copy alone", livePerson(1, "Wei", {}),
         {entry(1, "Wei", {"13800138000", "8613800138000"}, 1)}, {"13800138000"}, ""},
        {"an older copy's number", livePerson(1, "Wei", {"13800138000"}),
         {entry(1, "Wei", {"13800138000"}, 1), entry(1, "Wei", {"13999999999"}, 9)}, {"13800138000"}, ""},
        {"a live copy cut short", livePerson(1, "Wei", {"13800138000"}, {"wei.zhang@example.com"}),
         {entry(1, "Wei", {"1380013"}, 1, "wei.zhang@example.co", true)}, {"13800138000"}, "wei.zhang@example.com"},
        {"another person's entry", livePerson(1, "Wei", {"13800138000"}),
         {entry(2, "Li", {"13912345678"}, 1, "li@example.com")}, {"13800138000"}, ""},
        // Country codes of one, two and three digits, written with "+", "00", "011" or a trunk
        // "0", and a vanity number: each number once, as its national number.
        {"a one-digit code", livePerson(1, "Wei", {"+1 (919) 208-4530"}),
         {entry(1, "Wei", {"9192084530", "19192084530"}, 1)}, {"9192084530"}, ""},
        {"a three-digit code and a trunk 0", livePerson(1, "Wei", {"011 261 33 719 3475", "033 71 934 75"}),
         {entry(1, "Wei", {"337193475", "261337193475"}, 1)}, {"337193475"}, ""},
        {"a two-digit code after 00", livePerson(1, "Wei", {"0086 138 0013 8000"}),
         {entry(1, "Wei", {"13800138000", "8613800138000"}, 1)}, {"13800138000"}, ""},
        {"a vanity number", livePerson(1, "Wei", {"1-800-MY-APPLE"}),
         {entry(1, "Wei", {"8006927753", "18006927753"}, 1)}, {"8006927753"}, ""},
        {"the code first in the search copy", livePerson(1, "Wei", {}),
         {entry(1, "Wei", {"19192084530", "9192084530"}, 1)}, {"9192084530"}, ""},
        // A number of a copy cut short may be any part of one: the whole one held stays.
        {"a shorter number of a copy cut short", livePerson(1, "Wei", {"8613800138000"}),
         {entry(1, "Wei", {"13800138000"}, 1, "", true)}, {"8613800138000"}, ""},
        // A live entry under other names (a damaged docid, or names that differ): its numbers
        // are not taken for the person's.
        {"an entry under other names", livePerson(1, "Wei", {"13800138000"}),
         {entry(1, "Li", {"13912345678"}, 1, "li@example.com")}, {"13800138000"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ContactRecord> contacts;
        ContactRules::addAddressBook(contacts, c.rows, {c.person}, true);
        std::vector<const ContactRecord*> wei;
        for (const ContactRecord& contact : contacts)
            if (contact.firstName == "Wei" && contact.deletedStatus == 1) wei.push_back(&contact);
        ASSERT_EQ(wei.size(), 1u);
        EXPECT_EQ(wei[0]->phones, c.phones);
        EXPECT_EQ(wei[0]->email, c.email);
    }
}

// A deleted entry of a docid that is live (a person of the person table, or a live search
// entry of no person) is that person's earlier version, never a deleted person of their own:
// the person is shown live, once, with what the earlier version adds (other names, numbers
// and addresses they no longer have) marked as earlier; a person kept for those alone is live
// too. A deleted entry of no live docid is a deleted person still.
TEST(ContactRules, ADeletedCopyOfALivePersonIsTheirEarlierVersion) {
    using Rows = std::vector<std::shared_ptr<AbPersonFullTextSearchContent>>;
    using People = std::vector<tarvo::sqlite::iab::AbLivePerson>;
    // One contact as a line: names, status, numbers, address, then what is earlier.
    auto line = [](const ContactRecord& c) {
        std::string text = c.lastName + c.firstName + " " + std::to_string(c.deletedStatus) + " [";
        for (const std::string& phone : c.phones) text += phone + " ";
        text += "]" + (c.email.empty() ? "" : " " + c.email) + " | earlier [";
        for (const std::string& name : c.earlierNames) text += name + " ";
        text += "] [";
        for (const std::string& phone : c.earlierPhones) text += phone + " ";
        return text + "] " + c.earlierEmail;
    };
    const struct {
        const char* name;
        People people;
        bool peopleWhole;
        Rows rows;
        std::vector<std::string> contacts;
    } cases[] = {
        {"a person of a name alone whose earlier entry had an address", {livePerson(316, "Dully", {})}, true,
         {entry(316, "Dully", {}, 1), entry(316, "Dully", {}, 9, "dully@example.com")},
         {"ZhangDully 1 [] | earlier [] [] dully@example.com"}},
        {"... its live entry not read", {livePerson(316, "Dully", {})}, true,
         {entry(316, "Dully", {}, 9, "dully@example.com")},
         {"ZhangDully 1 [] | earlier [] [] dully@example.com"}},
        {"a number and an address they no longer have", {livePerson(1, "Wei", {"13800138000"}, {"wei@example.com"})},
         true,
         {entry(1, "Wei", {"13800138000"}, 1, "wei@example.com"),
          entry(1, "Wei", {"13800138000", "13912345678"}, 9, "old@example.com wei@example.com")},
         {"ZhangWei 1 [13800138000 ] wei@example.com | earlier [] [13912345678 ] old@example.com"}},
        {"an earlier version under other names", {livePerson(1, "Wei", {"13800138000"})}, true,
         {entry(1, "Wei", {"13800138000"}, 1), entry(1, "Lei", {"13800138000"}, 9)},
         {"ZhangWei 1 [13800138000 ] | earlier [ZhangLei ] [] "}},
        {"several earlier versions, each value once", {livePerson(1, "Wei", {"13800138000"})}, true,
         {entry(1, "Wei", {"13800138000"}, 1), entry(1, "Wei", {"13912345678"}, 9, "a@x.cn"),
          entry(1, "Wei", {"8613912345678", "13700137000"}, 9, "A@X.CN"), entry(1, "Wei", {}, 3, "b@x.cn")},
         {"ZhangWei 1 [13800138000 ] | earlier [] [13912345678 13700137000 ] a@x.cn b@x.cn"}},
        {"an earlier version cut short adds no part of a number held", {livePerson(1, "Wei", {"13800138000"})}, true,
         {entry(1, "Wei", {"13800138000"}, 1), entry(1, "Wei", {"1380013"}, 9, "", true)},
         {"ZhangWei 1 [13800138000 ] | earlier [] [] "}},
        {"earlier versions that add nothing: no contact", {livePerson(1, "Wei", {})}, true,
         {entry(1, "Wei", {}, 1), entry(1, "Wei", {}, 9)}, {}},
        {"a live entry of no person and its earlier version", {}, false,
         {entry(5, "Li", {}, 1), entry(5, "Li", {"13912345678"}, 9)},
         {"ZhangLi 1 [] | earlier [] [13912345678 ] "}},
        {"... the person table read whole", {}, true,
         {entry(5, "Li", {"13800138000"}, 1), entry(5, "Li", {"13912345678"}, 9)},
         {"ZhangLi 3 [13800138000 ] | earlier [] [13912345678 ] "}},
        {"a live entry of a name alone whose earlier version adds nothing", {}, false,
         {entry(5, "Li", {}, 1), entry(5, "Lei", {}, 9)}, {}},
        {"a live entry without a name keeps its entries as carved", {}, false,
         {[] {
              auto r = row("123", "456", {}, 1, "", "", "");
              r->setDocid(5);
              return r;
          }(),
          entry(5, "Li", {"13912345678"}, 9)},
         {"ZhangLi 9 [13912345678 ] | earlier [] [] "}},
        {"a deleted person beside a live one", {livePerson(1, "Wei", {"13800138000"})}, true,
         {entry(1, "Wei", {"13800138000"}, 1), entry(2, "Li", {"13912345678"}, 9, "li@example.com")},
         {"ZhangWei 1 [13800138000 ] | earlier [] [] ", "ZhangLi 9 [13912345678 ] li@example.com | earlier [] [] "}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<ContactRecord> contacts;
        ContactRules::addAddressBook(contacts, c.rows, c.people, c.peopleWhole);
        std::vector<std::string> lines;
        for (const ContactRecord& contact : contacts) lines.push_back(line(contact));
        EXPECT_EQ(lines, c.contacts);
    }
}

// Address books of the three iOS layouts through the recovery and these rules: every live
// person once and live, with names and numbers exact, although the root page that grew a
// level keeps stale copies of the first rows; a deleted person never live, an edited person's
// earlier version kept as deleted; a company without a name kept and shown by its company.
TEST(ContactRules, AddressBooksOfEveryLayoutGiveEveryLivePersonLive) {
    for (testkit::AbLayout layout : {testkit::AbLayout::Ios6, testkit::AbLayout::Ios7, testkit::AbLayout::Ios15}) {
        SCOPED_TRACE(static_cast<int>(layout));
        testkit::TempDir dir;
        const std::string path = dir.file("AddressBook.sqlitedb");
        testkit::SqliteOptions options;
        options.pageSize = 1024;
        testkit::AddressBookFixture book(path, options, layout);
        std::vector<testkit::AbContact> people;
        for (int i = 0; i < 60; ++i) {
            testkit::AbContact c;
            const std::string n = std::to_string(13900000000LL + i * 101);
            c.first = "Person";
            c.last = i % 2 ? "\xE7\x8E\x8B" : "Smith";
            c.phone = n + " +86" + n + " 86" + n + " " + n.substr(0, 3) + "-" + n.substr(3);
            if (i == 7) {
                c.first.reset();
                c.last.reset();
                c.organization = "Acme Trading";
            }
            people.push_back(c);
            book.add(c);
        }
        book.remove(20);
        // An early row, of which the root page keeps the earlier version.
        testkit::AbContact edited = people[2 - 1];
        edited.first = "Renamed";
        book.update(2, edited);
        book.close();

        tarvo::sqlite::iab::IosAddressBookSeeker seeker(path);
        tarvo::sqlite::SeekProgressIndicator indicator;
        seeker.registerSeekAbPFTSCProgressIndicator(&indicator);
        tarvo::common::Incident incident;
        seeker.seek(2, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.toString("; ");
        unsigned total = 0, pages = 0, records = 0;
        unsigned long long elapsed = 0;
        bool completed = false;
        indicator.get(total, elapsed, pages, records, completed);
        EXPECT_GT(records, seeker.getAbPFTSCs().size()) << "the book holds stale copies of live rows";

        std::vector<ContactRecord> contacts;
        ContactRules::addCarvedRows(contacts, seeker.getAbPFTSCs());
        auto withName = [&](const std::string& name, const std::string& phone) {
            std::vector<int16_t> statuses;
            for (const ContactRecord& c : contacts)
                if (ContactRules::shownName(c) == name && !c.phones.empty() && c.phones.front() == phone)
                    statuses.push_back(c.deletedStatus);
            return statuses;
        };
        for (int i = 0; i < 60; ++i) {
            const int docid = i + 1;
            SCOPED_TRACE(docid);
            const testkit::AbContact& c = people[i];
            const std::string name = docid == 8 ? "Acme Trading" : *c.last + (docid == 2 ? "Renamed" : *c.first);
            const std::string phone = std::to_string(13900000000LL + i * 101);
            const std::vector<int16_t> statuses = withName(name, phone);
            if (docid == 20) {
                EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 1), 0);
                continue;
            }
            EXPECT_EQ(statuses, std::vector<int16_t>{1});
            if (docid == 2) {
                const std::vector<int16_t> earlier = withName(*c.last + *c.first, phone);
                EXPECT_FALSE(earlier.empty());
                EXPECT_EQ(std::count(earlier.begin(), earlier.end(), 9), static_cast<long>(earlier.size()));
            }
        }
    }
}

} // namespace
