#include "scan/ContactRules.h"

#include <valtrix/contacts/AbPersonFullTextSearchContent.h>

#include <algorithm>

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
