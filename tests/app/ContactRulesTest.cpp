// Contacts from the address book's people and carved rows: digits out of names, phone numbers
// as written, rows without a name or company dropped, repeats dropped, live contacts first.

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
    const ContactRecord r = ContactRules::fromCarvedRow(
        *row("Wei1", "Zhang2", {"13800138000", "6502530000;123", "*106*0330125826#"}, 0, "W3 Z", "w@x.cn"));
    EXPECT_EQ(r.firstName, "Wei");
    EXPECT_EQ(r.lastName, "Zhang");
    EXPECT_EQ(r.displayName, "W Z");
    EXPECT_EQ(r.organization, "Org 1");  // organisation and job title keep their digits
    EXPECT_EQ(r.jobTitle, "Job 2");
    // The tidy list as it is: an extension behind its mark, a service code as written.
    EXPECT_EQ(r.phones, (std::vector<std::string>{"13800138000", "6502530000;123", "*106*0330125826#"}));
    EXPECT_EQ(r.email, "w@x.cn");
    EXPECT_EQ(r.deletedStatus, 3);  // unknown status
    EXPECT_TRUE(r.note.empty());
    // A field that holds no address is no e-mail, whether the carving marked it or not.
    auto failed = row("a", "", {"13800138000"}, 9, "", "call me maybe");
    EXPECT_EQ(ContactRules::fromCarvedRow(*failed).email, "");
    failed->setNullValue(AbPersonFullTextSearchContent::C16EMAIL_BIT);
    EXPECT_EQ(ContactRules::fromCarvedRow(*failed).email, "");
    EXPECT_EQ(ContactRules::fromCarvedRow(*row("a", "", {}, 9, "", "john+tag@gmail.com x")).email, "john+tag@gmail.com");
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
        {"4155550100", "14155550100", true},
        {"12345", "8612345", true},               // libphonenumber's national number
        {"13800138000", "13800138001", false},
        {"13800138000", "1380013800", false},     // not its end
        {"13800138000", "123413800138000", false},  // four digits more: no country code
        // Numbers that only end alike are two: "10" and "65" are no country codes, "852" and
        // "86" are, but the rest is another number.
        {"23456789", "1023456789", false},
        {"2530000", "6502530000", false},
        {"1023456789", "85223456789", false},
        {"23456789", "85223456789", true},
        // The extension goes with the number; a service code is itself.
        {"6502530000;123", "16502530000", true},
        {"6502530000;123", "6502530000;124", false},
        {"*21#", "21", false},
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
        // Numbers that end alike under other codes are two, in either copy or both.
        {"numbers that end alike", livePerson(1, "Wei", {"+852 2345 6789", "+86 10 2345 6789"}), {},
         {"23456789", "1023456789"}, ""},
        {"numbers that end alike, the search copy's", livePerson(1, "Wei", {"+852 2345 6789"}),
         {entry(1, "Wei", {"1023456789", "23456789"}, 1)}, {"23456789", "1023456789"}, ""},
        // The extension the person wrote stays behind its mark; the search copy's number
        // without it is the same number.
        {"an extension", livePerson(1, "Wei", {"+1 (650) 253-0000;123"}),
         {entry(1, "Wei", {"6502530000"}, 1)}, {"6502530000;123"}, ""},
        {"a word after the number", livePerson(1, "Wei", {"13800138000 home"}), {}, {"13800138000"}, ""},
        {"two numbers in one value", livePerson(1, "Wei", {"13800138000 +86 139 1234 5678"}), {},
         {"13912345678", "13800138000"}, ""},
        {"full-width digits", livePerson(1, "Wei",
                                         {"\xEF\xBC\x91\xEF\xBC\x93\xEF\xBC\x98\xEF\xBC\x90\xEF\xBC\x90"
                                          "\xEF\xBC\x91\xEF\xBC\x93\xEF\xBC\x98\xEF\xBC\x90\xEF\xBC\x90"
                                          "\xEF\xBC\x90"}),
         {}, {"13800138000"}, ""},
        {"a service code", livePerson(1, "Wei", {"*21#", "#204#5*1#"}), {}, {"*21#", "#204#5*1#"}, ""},
        {"addresses of every kind", livePerson(1, "Wei", {},
                                               {"john+tag@gmail.com", "a.b@example.photography",
                                                "user@\xE4\xBE\x8B\xE5\xAD\x90.\xE4\xB8\xAD\xE5\x9B\xBD",
                                                "o'brien@example.ie", "call me maybe"}),
         {}, {}, "john+tag@gmail.com a.b@example.photography user@\xE4\xBE\x8B\xE5\xAD\x90.\xE4\xB8\xAD\xE5\x9B\xBD o'brien@example.ie"},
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

namespace {

// One kind of value a person stores, in the multi-value table and in the search copy.
struct WrittenCase {
    std::vector<std::string> phoneValues;  // as typed
    std::string spellings;                 // the search copy's phone field as iOS writes it
    std::vector<std::string> emailValues;
    std::vector<std::string> live;         // the numbers shown for the live person
    std::vector<std::string> deleted;      // ... for the deleted one, from iOS's spellings
    std::string email;                     // the e-mail shown for either
};

std::vector<std::string> sorted(std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    return values;
}

std::string joined(const std::vector<std::string>& values) {
    std::string text;
    for (const std::string& value : values) text += (text.empty() ? "" : " ") + value;
    return text;
}

// Reads a book of the cases' people, each once live and once deleted, its search copy's phone
// field raw (as typed), as iOS writes it, or empty, and checks what each is shown with.
void expectShownAsWritten(const std::vector<WrittenCase>& cases) {
    enum class SearchCopy { Raw, AsIosWritesIt, Empty };
    for (SearchCopy copy : {SearchCopy::Raw, SearchCopy::AsIosWritesIt, SearchCopy::Empty}) {
        SCOPED_TRACE("search copy " + std::to_string(static_cast<int>(copy)));
        testkit::TempDir dir;
        const std::string path = dir.file("AddressBook.sqlitedb");
        testkit::SqliteOptions options;
        // Pages large enough that a deletion leaves no page underfull: a merge of pages would
        // write over the deleted rows.
        options.pageSize = 4096;
        {
            testkit::AddressBookFixture book(path, options, testkit::AbLayout::Ios6, testkit::AbPersonLayout::Ios6);
            std::vector<long long> gone;
            for (std::size_t i = 0; i < cases.size(); ++i) {
                for (const char* kind : {"Live", "Gone"}) {
                    testkit::AbContact c;
                    c.first = std::string(kind) + static_cast<char>('a' + i);
                    c.last = "Case";
                    c.phoneValues = cases[i].phoneValues;
                    c.emailValues = cases[i].emailValues;
                    if (copy == SearchCopy::Raw) c.phone = joined(cases[i].phoneValues);
                    if (copy == SearchCopy::AsIosWritesIt) c.phone = cases[i].spellings;
                    if (copy != SearchCopy::Empty && !cases[i].emailValues.empty())
                        c.email = joined(cases[i].emailValues);
                    const long long docid = book.add(c);
                    if (std::string(kind) == "Gone") gone.push_back(docid);
                }
            }
            for (long long docid : gone) book.remove(docid);
        }

        tarvo::sqlite::iab::AbLivePeople people;
        people.read(path);
        ASSERT_TRUE(people.peopleRead()) << people.problem();
        tarvo::sqlite::iab::IosAddressBookSeeker seeker(path);
        tarvo::common::Incident incident;
        seeker.seek(3, incident);
        ASSERT_TRUE(incident.succeeded()) << incident.toString("; ");
        std::vector<ContactRecord> contacts;
        ContactRules::addAddressBook(contacts, seeker.getAbPFTSCs(), people.people(), people.peopleRead());

        for (std::size_t i = 0; i < cases.size(); ++i) {
            const WrittenCase& c = cases[i];
            SCOPED_TRACE(joined(c.phoneValues) + " / " + joined(c.emailValues));
            std::vector<const ContactRecord*> live, gone;
            for (const ContactRecord& contact : contacts) {
                if (contact.lastName != "Case") continue;
                if (contact.firstName == std::string("Live") + static_cast<char>('a' + i)) live.push_back(&contact);
                if (contact.firstName == std::string("Gone") + static_cast<char>('a' + i)) gone.push_back(&contact);
            }
            // The live person once, live, whatever the search copy holds.
            ASSERT_EQ(live.size(), 1u);
            EXPECT_EQ(live[0]->deletedStatus, 1);
            EXPECT_EQ(sorted(live[0]->phones), sorted(c.live));
            EXPECT_EQ(live[0]->email, c.email);
            for (const ContactRecord* person : gone) {
                EXPECT_NE(person->deletedStatus, 1);
                EXPECT_EQ(person->email, c.email);
                // Whatever the search copy lets the carving keep is a number the person wrote.
                for (const std::string& phone : person->phones) {
                    const bool written = std::any_of(c.live.begin(), c.live.end(), [&](const std::string& number) {
                        return ContactRules::sameNumber(number, phone);
                    });
                    EXPECT_TRUE(written) << phone;
                }
            }
            if (copy == SearchCopy::AsIosWritesIt) {
                ASSERT_EQ(gone.size(), 1u);
                EXPECT_EQ(sorted(gone[0]->phones), sorted(c.deleted));
            }
        }
    }
}

} // namespace

// A book of people who wrote their numbers and addresses as people do, each once live and
// once deleted, its search copy's phone field raw (as typed), as iOS writes it, or empty:
// every number shown as written (a pause, wait or extension behind its mark, never glued to
// the digits; numbers that end alike kept apart; every script's digits; no word or carved
// text made digits; service codes as written), every address kept and no junk shown as one.
TEST(ContactRules, NumbersAndAddressesAsWrittenInEitherCopy) {
    const std::string fullWidth =
        "\xEF\xBC\x91\xEF\xBC\x93\xEF\xBC\x98\xEF\xBC\x90\xEF\xBC\x90\xEF\xBC\x91\xEF\xBC\x93\xEF\xBC\x98"
        "\xEF\xBC\x90\xEF\xBC\x90\xEF\xBC\x90";
    const std::string cn = "+86 138 0013 8000";
    const std::string cnSpelled = cn + " +8613800138000 8613800138000 13800138000";
    const std::string chinese = "user@\xE4\xBE\x8B\xE5\xAD\x90.\xE4\xB8\xAD\xE5\x9B\xBD";
    const std::vector<WrittenCase> cases = {
        {{"+1 (650) 253-0000;123"}, "+1 (650) 253-0000;123 +16502530000;123 16502530000;123 6502530000;123", {},
         {"6502530000;123"}, {"6502530000;123"}, ""},
        {{"+1 650-253-0000,123"}, "+1 650-253-0000,123 +16502530000,123 16502530000,123 6502530000,123", {},
         {"6502530000,123"}, {"6502530000,123"}, ""},
        {{"+1 650-253-0000 ext. 123"}, "+1 650-253-0000 ext. 123 +16502530000 16502530000 6502530000", {},
         {"6502530000ext.123"}, {"6502530000ext.123"}, ""},
        {{"138 0013 8000,,5"}, "138 0013 8000,,5 +8613800138000,,5 8613800138000,,5 13800138000,,5", {},
         {"13800138000,,5"}, {"13800138000,,5"}, ""},
        {{"+86 138 0013 8000;5"}, "+86 138 0013 8000;5 +8613800138000;5 8613800138000;5 13800138000;5", {},
         {"13800138000;5"}, {"13800138000;5"}, ""},
        {{"+852 2345 6789", "+86 10 2345 6789"},
         "+852 2345 6789 +85223456789 85223456789 23456789 +86 10 2345 6789 +861023456789 861023456789 1023456789",
         {}, {"23456789", "1023456789"}, {"23456789", "1023456789"}, ""},
        {{fullWidth}, fullWidth + " +8613800138000 8613800138000 13800138000", {}, {"13800138000"}, {"13800138000"}, ""},
        {{"13800138000 home"}, "13800138000 home +8613800138000 8613800138000 13800138000", {}, {"13800138000"},
         {"13800138000"}, ""},
        {{"+1-800-MY-APPLE"}, "+1-800-MY-APPLE +18006927753 18006927753 8006927753", {}, {"8006927753"},
         {"8006927753"}, ""},
        {{cn, "33731AJessicadyGuerinTR"}, cnSpelled + " 33731AJessicadyGuerinTR", {}, {"13800138000"},
         {"13800138000"}, ""},
        {{cn, "1234567890123456"}, cnSpelled + " 1234567890123456", {}, {"13800138000"}, {"13800138000"}, ""},
        {{"*21#", "*106*0330125826#", "#204#5*1#", cn}, "*21# *106*0330125826# #204#5*1# " + cnSpelled, {},
         {"*21#", "*106*0330125826#", "#204#5*1#", "13800138000"}, {"*106*0330125826#", "#204#5*1#", "13800138000"},
         ""},
        {{cn}, cnSpelled, {"john+tag@gmail.com", "a.b@example.photography", chinese, "o'brien@example.ie"},
         {"13800138000"}, {"13800138000"},
         "john+tag@gmail.com a.b@example.photography " + chinese + " o'brien@example.ie"},
        {{cn}, cnSpelled, {"call me maybe"}, {"13800138000"}, {"13800138000"}, ""},
        {{cn}, cnSpelled, {"0324087040 324087040 4087040 u"}, {"13800138000"}, {"13800138000"}, ""},
        {{cn}, cnSpelled, {"otographyModellogt 2040 \xC3\xA9tage 101 An"}, {"13800138000"}, {"13800138000"}, ""},
    };
    expectShownAsWritten(cases);
}

// Numbers typed in groups with blanks, one group with a 0 first, and two numbers in one field:
// each is shown as one number of its own, none made of groups and spellings together.
TEST(ContactRules, NumbersTypedInGroupsAreNotJoinedAcrossOthers) {
    const std::vector<WrittenCase> cases = {
        {{"130 3063 0692"}, "130 3063 0692 13030630692 +8613030630692 8613030630692", {}, {"13030630692"},
         {"13030630692"}, ""},
        {{"138 0013 8000"}, "138 0013 8000 13800138000 +8613800138000 8613800138000", {}, {"13800138000"},
         {"13800138000"}, ""},
        {{"+1 650 253 0000"}, "+1 650 253 0000 +16502530000 16502530000 6502530000", {}, {"6502530000"},
         {"6502530000"}, ""},
        {{"13800138000", "13900139000"},
         "13800138000 13900139000 +8613800138000 8613800138000 +8613900139000 8613900139000", {},
         {"13800138000", "13900139000"}, {"13800138000", "13900139000"}, ""},
        {{"+86 138 0013 8000"}, "+86 138 0013 8000 +8613800138000 8613800138000 13800138000", {},
         {"13800138000"}, {"13800138000"}, ""},
    };
    expectShownAsWritten(cases);
}
