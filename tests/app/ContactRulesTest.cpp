// Contacts from the address book's carved rows: digits out of names, digits only in phone
// numbers, nameless rows dropped, repeats dropped, live contacts first.

#include "ContactRules.h"

#include "AbPersonFullTextSearchContent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using tarvo::sqlite::iab::AbPersonFullTextSearchContent;

std::shared_ptr<AbPersonFullTextSearchContent> row(const std::string& first, const std::string& last,
                                                   const std::vector<std::string>& phones, unsigned short status,
                                                   const std::string& display = std::string(),
                                                   const std::string& email = std::string()) {
    auto r = std::make_shared<AbPersonFullTextSearchContent>(2);
    r->setC0First(first);
    r->setC1Last(last);
    r->setC14DisplayName(display);
    r->setC16Email(email);
    r->setC6Organization("Org 1");
    r->setC10JobTitle("Job 2");
    r->setTidyTelnos(phones);
    r->setDeletedStatus(status);
    return r;
}

ContactRecord record(const std::string& first, const std::vector<std::string>& phones, int16_t status,
                     const std::string& email = std::string()) {
    ContactRecord r;
    r.firstName = first;
    r.phones = phones;
    r.deletedStatus = status;
    r.email = email;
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
        {"same phones, other names", record("A", {"1", "2"}, 1), record("B", {"1", "2"}, 9), true},
        {"same phones in another order", record("A", {"1", "2"}, 1), record("A", {"2", "1"}, 1), false},
        {"one phone more", record("A", {"1"}, 1), record("A", {"1", "2"}, 1), false},
        {"no phones, same name and e-mail", record("A", {}, 1, "a@x.cn"), record("A", {}, 9, "a@x.cn"), true},
        {"no phones, other e-mail", record("A", {}, 1, "a@x.cn"), record("A", {}, 1, "b@x.cn"), false},
        {"no phones, other name", record("A", {}, 1), record("B", {}, 1), false},
    };
    for (const auto& c : cases) EXPECT_EQ(ContactRules::repeats(c.kept, c.later), c.repeats) << c.name;
}

TEST(ContactRules, CarvedRowsBecomeAUniqueSortedList) {
    std::vector<ContactRecord> contacts;
    ContactRules::addCarvedRows(contacts, {
                                              row("Old", "Friend", {"14155550100"}, 9),
                                              row("Old", "Friend", {"14155550100"}, 1),  // repeat: dropped
                                              row("123", "456", {"13900000000"}, 1, "789"),  // no name left
                                              row("Wei", "Zhang", {"13800138000"}, 1),
                                              row("", "", {"02088886666"}, 0, "Office"),
                                              row("Mail", "Only", {}, 1, "", "m@x.cn"),
                                              row("Other", "Mail", {}, 1, "", "o@x.cn"),  // kept beside it
                                              nullptr,
                                          });
    std::vector<std::string> order;
    for (const ContactRecord& c : contacts) order.push_back(c.firstName + c.displayName + "/" + std::to_string(c.deletedStatus));
    EXPECT_EQ(order, (std::vector<std::string>{"Wei/1", "Mail/1", "Other/1", "Office/3", "Old/9"}));

    // A second address book is added to the same list and the whole list made unique again.
    ContactRules::addCarvedRows(contacts, {row("Wei", "Zhang", {"13800138000"}, 9), row("New", "", {"1"}, 1)});
    order.clear();
    for (const ContactRecord& c : contacts) order.push_back(c.firstName + c.displayName + "/" + std::to_string(c.deletedStatus));
    EXPECT_EQ(order, (std::vector<std::string>{"Wei/1", "Mail/1", "Other/1", "New/1", "Office/3", "Old/9", "Wei/9"}));
}

} // namespace
