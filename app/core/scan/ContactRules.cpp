#include "scan/ContactRules.h"

#include <valtrix/contacts/AbLivePeople.h>
#include <valtrix/contacts/AbPersonFullTextSearchContent.h>
#include <valtrix/contacts/IosAddressBookSeeker.h>
#include <valtrix/base/StringFacility.h>

#include <algorithm>
#include <limits>
#include <utility>

namespace {

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

} // namespace

std::string ContactRules::withoutDigits(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (!isDigit(c)) out.push_back(c);
    }
    return out;
}

std::string ContactRules::digitsOnly(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (isDigit(c)) out.push_back(c);
    }
    return out;
}

ContactRecord ContactRules::fromCarvedRow(const tarvo::sqlite::iab::AbPersonFullTextSearchContent& row) {
    ContactRecord record;
    record.firstName = withoutDigits(row.getC0First());
    record.lastName = withoutDigits(row.getC1Last());
    record.organization = row.getC6Organization();
    record.jobTitle = row.getC10JobTitle();
    for (const std::string& phone : row.getTidyTelnos()) record.phones.push_back(digitsOnly(phone));
    const unsigned short status = row.getDeletedStatus();
    record.deletedStatus = status == 0 ? 3 : static_cast<int16_t>(status);
    record.email = row.getC16Email();
    record.displayName = withoutDigits(row.getC14DisplayName());
    record.partial = row.isPartial();
    return record;
}

bool ContactRules::hasName(const ContactRecord& record) {
    return !record.firstName.empty() || !record.lastName.empty() || !record.displayName.empty() ||
           !record.organization.empty();
}

std::string ContactRules::shownName(const ContactRecord& record) {
    if (record.firstName.empty() && record.lastName.empty() && record.displayName.empty()) return record.organization;
    return record.lastName + record.firstName;
}

bool ContactRules::repeats(const ContactRecord& kept, const ContactRecord& later) {
    // What a partial record lacks is unknown: it cannot be told equal to anything.
    if (kept.partial || later.partial) return false;
    if (kept.phones != later.phones) return false;
    if (kept.firstName != later.firstName || kept.lastName != later.lastName ||
        kept.displayName != later.displayName || kept.organization != later.organization)
        return false;
    return !kept.phones.empty() || kept.email == later.email;
}

void ContactRules::addCarvedRows(
    std::vector<ContactRecord>& contacts,
    const std::vector<std::shared_ptr<tarvo::sqlite::iab::AbPersonFullTextSearchContent>>& rows) {
    contacts.reserve(contacts.size() + rows.size());
    for (const auto& row : rows) {
        if (!row) continue;
        ContactRecord record = fromCarvedRow(*row);
        if (hasName(record)) contacts.push_back(std::move(record));
    }
    uniqueAndSorted(contacts);
}

void ContactRules::uniqueAndSorted(std::vector<ContactRecord>& contacts) {
    // Of a record and its repeats the first is kept, with the status of a live one among them:
    // a live contact is never shown only as a deleted copy of itself.
    std::size_t kept = 0;
    for (std::size_t i = 0; i < contacts.size(); ++i) {
        if (kept > 0 && repeats(contacts[kept - 1], contacts[i])) {
            if (contacts[i].deletedStatus == 1) contacts[kept - 1].deletedStatus = 1;
            continue;
        }
        if (kept != i) contacts[kept] = std::move(contacts[i]);
        ++kept;
    }
    contacts.resize(kept);
    std::stable_sort(contacts.begin(), contacts.end(), [](const ContactRecord& a, const ContactRecord& b) {
        return a.deletedStatus < b.deletedStatus;
    });
}

namespace {

// The well-formed e-mail addresses of `text`, a field that may hold several separated by blanks.
std::vector<std::string> emailsOf(const std::string& text) {
    std::vector<std::string> words, addresses;
    tarvo::common::StringFacility::split(text, words, " \t");
    for (std::string& word : words)
        if (tarvo::sqlite::iab::IosAddressBookSeeker::isEmailWellFormed(word)) addresses.push_back(std::move(word));
    return addresses;
}

bool sameAddress(const std::string& a, const std::string& b) {
    return a.size() == b.size() && tarvo::common::StringFacility::startsWith(a, b, true);
}

// Adds `digits` to `phones` unless it holds the number already; of a copy cut short, not
// either when it begins a number held (its end may be what was cut).
void addPhone(std::vector<std::string>& phones, std::string digits, bool cutShort = false) {
    if (digits.empty()) return;
    for (const std::string& held : phones)
        if (ContactRules::sameNumber(held, digits) ||
            (cutShort && tarvo::common::StringFacility::startsWith(held, digits, false)))
            return;
    phones.push_back(std::move(digits));
}

// Adds the well-formed addresses of `text` that `email` (blank-separated addresses) lacks,
// with the same care for a copy cut short.
void addEmails(std::string& email, const std::string& text, bool cutShort = false) {
    std::vector<std::string> held = emailsOf(email);
    for (std::string& address : emailsOf(text)) {
        if (std::any_of(held.begin(), held.end(), [&](const std::string& h) {
                return cutShort ? tarvo::common::StringFacility::startsWith(h, address, true) : sameAddress(h, address);
            }))
            continue;
        email += (email.empty() ? "" : " ") + address;
        held.push_back(std::move(address));
    }
}

} // namespace

bool ContactRules::sameNumber(const std::string& a, const std::string& b) {
    const std::string& shorter = a.size() <= b.size() ? a : b;
    const std::string& longer = a.size() <= b.size() ? b : a;
    if (shorter == longer) return true;
    return shorter.size() >= 6 && longer.size() - shorter.size() <= 3 &&
           longer.compare(longer.size() - shorter.size(), shorter.size(), shorter) == 0;
}

void ContactRules::addNumbersOf(ContactRecord& record, const ContactRecord& other) {
    for (const std::string& phone : other.phones) addPhone(record.phones, phone, other.partial);
    addEmails(record.email, other.email, other.partial);
}

ContactRecord ContactRules::fromPerson(const tarvo::sqlite::iab::AbLivePerson& person) {
    using tarvo::sqlite::iab::IosAddressBookSeeker;
    ContactRecord record;
    record.firstName = withoutDigits(person.first);
    record.lastName = withoutDigits(person.last);
    record.organization = person.organization;
    record.jobTitle = person.jobTitle;
    record.displayName = withoutDigits(person.displayName);
    record.deletedStatus = 1;
    for (const std::string& value : person.phones) {
        // "+86 138-0013-8000" as the full-text copy's tidy number: its blanks, dashes and
        // brackets out, then its prefix.
        std::string compact;
        for (char c : value)
            if (c != ' ' && c != '\t' && c != '-' && c != '(' && c != ')' && c != '.') compact.push_back(c);
        std::string prefix, number;
        std::string digits = IosAddressBookSeeker::anatomiseTelno(compact, prefix, number) ? digitsOnly(number)
                                                                                           : std::string();
        if (digits.empty()) digits = digitsOnly(value);
        addPhone(record.phones, std::move(digits));
    }
    for (const std::string& email : person.emails) addEmails(record.email, email);
    return record;
}

bool ContactRules::keeps(const ContactRecord& record) {
    return hasName(record) && (!record.phones.empty() || !record.email.empty());
}

ContactRules::BookAgreement ContactRules::addAddressBook(
    std::vector<ContactRecord>& contacts,
    const std::vector<std::shared_ptr<tarvo::sqlite::iab::AbPersonFullTextSearchContent>>& rows,
    const std::vector<tarvo::sqlite::iab::AbLivePerson>& people, bool peopleWhole) {
    using Content = tarvo::sqlite::iab::AbPersonFullTextSearchContent;
    BookAgreement agreement;
    // Every person read, by rowid.
    struct Person {
        long long rowid = 0;
        ContactRecord record;
        bool kept = false;
        bool searchEntry = false;  // a live full-text row names them
    };
    std::vector<Person> persons;
    persons.reserve(people.size());
    for (const auto& person : people) persons.push_back({person.rowid, fromPerson(person)});
    std::stable_sort(persons.begin(), persons.end(), [](const Person& a, const Person& b) { return a.rowid < b.rowid; });
    auto personOf = [&persons](long long rowid) -> Person* {
        const auto at = std::lower_bound(persons.begin(), persons.end(), rowid,
                                         [](const Person& p, long long r) { return p.rowid < r; });
        return at != persons.end() && at->rowid == rowid ? &*at : nullptr;
    };

    // The carved rows as records; a person's own search entry (a live row of their docid) adds
    // the numbers only it holds.
    struct Carved {
        long long docid;
        bool hasDocid;
        ContactRecord record;
    };
    std::vector<Carved> carved;
    carved.reserve(rows.size());
    for (const auto& row : rows) {
        if (!row) continue;
        ContactRecord record = fromCarvedRow(*row);
        if (!hasName(record)) continue;
        const bool hasDocid = row->isValid(Content::DOCID_BIT);
        Person* person = hasDocid ? personOf(row->getDocid()) : nullptr;
        if (person && record.deletedStatus == 1) addNumbersOf(person->record, record);
        carved.push_back({hasDocid ? row->getDocid() : 0, hasDocid, std::move(record)});
    }
    for (Person& person : persons) person.kept = keeps(person.record);

    // The book in docid order: a person, then the carved rows of their docid; rows without a
    // docid last, in the carving's order.
    std::vector<std::pair<long long, ContactRecord*>> ordered;
    ordered.reserve(persons.size() + carved.size());
    for (Person& person : persons)
        if (person.kept) ordered.emplace_back(person.rowid, &person.record);
    const long long noDocid = std::numeric_limits<long long>::max();
    for (Carved& row : carved) {
        ContactRecord& record = row.record;
        Person* person = row.hasDocid ? personOf(row.docid) : nullptr;
        const bool sameNames = person && person->record.firstName == record.firstName &&
                               person->record.lastName == record.lastName;
        if (person && person->kept) {
            if (record.deletedStatus == 1) {
                // The person's own search entry: the person table shows them, with its numbers.
                person->searchEntry = true;
                if (!sameNames && !record.partial) ++agreement.otherNames;
                continue;
            }
            // An older copy of a live person's entry is no second contact; an earlier version
            // under other names stays, deleted.
            if (sameNames) continue;
        } else if (!person && record.deletedStatus == 1 && row.hasDocid && peopleWhole) {
            ++agreement.withoutPerson;
            record.deletedStatus = 3;
        }
        // A person the list does not keep from the person table (no name or number read there)
        // keeps the entry as carved.
        ordered.emplace_back(row.hasDocid ? row.docid : noDocid, &record);
    }
    for (const Person& person : persons)
        if (person.kept && !person.searchEntry) ++agreement.withoutSearchEntry;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    contacts.reserve(contacts.size() + ordered.size());
    for (auto& entry : ordered) contacts.push_back(std::move(*entry.second));
    uniqueAndSorted(contacts);
    return agreement;
}
