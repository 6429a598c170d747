#include "scan/ContactRules.h"

#include <valtrix/contacts/AbLivePeople.h>
#include <valtrix/contacts/AbPersonFullTextSearchContent.h>
#include <valtrix/contacts/IosAddressBookSeeker.h>

#include <algorithm>
#include <limits>
#include <map>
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
        if (!digits.empty() && std::find(record.phones.begin(), record.phones.end(), digits) == record.phones.end())
            record.phones.push_back(std::move(digits));
    }
    for (const std::string& email : person.emails)
        if (IosAddressBookSeeker::isEmailWellFormed(email)) {
            record.email = email;
            break;
        }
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
    std::map<long long, ContactRecord> persons;  // every person read, by rowid
    for (const auto& person : people) persons.emplace(person.rowid, fromPerson(person));

    // The book in docid order: a person, then the carved rows of their docid; rows without a
    // docid last, in the carving's order.
    std::vector<std::pair<long long, ContactRecord>> ordered;
    std::map<long long, bool> searchEntry;  // kept person's rowid -> a live full-text row names them
    for (const auto& entry : persons)
        if (keeps(entry.second)) {
            ordered.emplace_back(entry.first, entry.second);
            searchEntry.emplace(entry.first, false);
        }
    const long long noDocid = std::numeric_limits<long long>::max();
    for (const auto& row : rows) {
        if (!row) continue;
        ContactRecord record = fromCarvedRow(*row);
        if (!hasName(record)) continue;
        const bool hasDocid = row->isValid(Content::DOCID_BIT);
        const auto person = hasDocid ? persons.find(row->getDocid()) : persons.end();
        const bool sameNames = person != persons.end() && person->second.firstName == record.firstName &&
                               person->second.lastName == record.lastName;
        const auto kept = person != persons.end() ? searchEntry.find(person->first) : searchEntry.end();
        if (kept != searchEntry.end()) {
            if (record.deletedStatus == 1) {
                // The person's own search entry: the person table shows them.
                kept->second = true;
                if (!sameNames && !record.partial) ++agreement.otherNames;
                continue;
            }
            // An older copy of a live person's entry is no second contact; an earlier version
            // under other names stays, deleted.
            if (sameNames) continue;
        } else if (person == persons.end() && record.deletedStatus == 1 && hasDocid && peopleWhole) {
            ++agreement.withoutPerson;
            record.deletedStatus = 3;
        }
        // A person the list does not keep from the person table (no number read there) keeps
        // the entry as carved.
        ordered.emplace_back(hasDocid ? row->getDocid() : noDocid, std::move(record));
    }
    for (const auto& entry : searchEntry)
        if (!entry.second) ++agreement.withoutSearchEntry;
    std::stable_sort(ordered.begin(), ordered.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    contacts.reserve(contacts.size() + ordered.size());
    for (auto& entry : ordered) contacts.push_back(std::move(entry.second));
    uniqueAndSorted(contacts);
    return agreement;
}
