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
    // The tidy numbers are shown as they are: digits, an extension behind its mark, or a
    // service code as written.
    record.phones = row.getTidyTelnos();
    const unsigned short status = row.getDeletedStatus();
    record.deletedStatus = status == 0 ? 3 : static_cast<int16_t>(status);
    // A field that holds no address (marked NULL by the carving, its text kept) is no e-mail.
    using Content = tarvo::sqlite::iab::AbPersonFullTextSearchContent;
    if (row.isValid(Content::C16EMAIL_BIT) && !row.isNull(Content::C16EMAIL_BIT))
        record.email = tarvo::sqlite::iab::IosAddressBookSeeker::wellFormedEmails(row.getC16Email());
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
    // Ordered by status, records of one status keeping their order: each one's place worked
    // out first, then the records moved round the cycles of that order in place (a sorting
    // buffer would hold a second copy of a large book's list).
    std::vector<std::size_t> order(contacts.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&contacts](std::size_t a, std::size_t b) {
        return contacts[a].deletedStatus < contacts[b].deletedStatus;
    });
    // order[i] is the record that goes to place i.
    for (std::size_t start = 0; start < order.size(); ++start) {
        if (order[start] == start) continue;
        ContactRecord moving = std::move(contacts[start]);
        std::size_t place = start;
        while (order[place] != start) {
            const std::size_t from = order[place];
            contacts[place] = std::move(contacts[from]);
            order[place] = place;
            place = from;
        }
        contacts[place] = std::move(moving);
        order[place] = place;
    }
}

namespace {

// Calls `take` with each word of `text` (runs of characters other than blanks and tabs).
template <class Take>
void forEachWord(const std::string& text, Take take) {
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t start = text.find_first_not_of(" \t", at);
        if (start == std::string::npos) return;
        std::size_t end = text.find_first_of(" \t", start);
        if (end == std::string::npos) end = text.size();
        take(start, end - start);
        at = end;
    }
}

// Whether the blank-separated addresses of `held` hold `address`, letters in either case; of
// a copy cut short, also one that `address` only begins (its end may be what was cut).
bool holdsAddress(const std::string& held, const std::string& address, bool cutShort) {
    bool found = false;
    forEachWord(held, [&](std::size_t start, std::size_t length) {
        if (found || length < address.size() || (!cutShort && length != address.size())) return;
        found = true;
        for (std::size_t i = 0; i < address.size() && found; ++i) {
            char a = held[start + i], b = address[i];
            if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
            if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
            found = a == b;
        }
    });
    return found;
}

// Adds `digits` (a shown number) to `phones` unless it holds the number already; of a copy cut
// short, not either when it begins a number held. The number is shown as its national number
// with the extension either copy wrote: one held behind its country code gives way to it
// ("18006927753" to "8006927753"), in its place.
void addPhone(std::vector<std::string>& phones, std::string digits, bool cutShort = false) {
    if (digits.empty()) return;
    for (std::string& held : phones) {
        if (ContactRules::sameNumber(held, digits)) {
            if (!cutShort) held = tarvo::sqlite::iab::IosAddressBookSeeker::mergedTelno(held, digits);
            return;
        }
        if (cutShort && tarvo::common::StringFacility::startsWith(held, digits, false)) return;
    }
    phones.push_back(std::move(digits));
}

// Adds the well-formed addresses of `text` (it may hold several, separated by blanks) that
// `email` (blank-separated addresses) lacks, with the same care for a copy cut short.
void addEmails(std::string& email, const std::string& text, bool cutShort = false) {
    forEachWord(text, [&](std::size_t start, std::size_t length) {
        const std::string address = text.substr(start, length);
        if (!tarvo::sqlite::iab::IosAddressBookSeeker::isEmailWellFormed(address) ||
            holdsAddress(email, address, cutShort))
            return;
        if (!email.empty()) email += ' ';
        email += address;
    });
}

} // namespace

bool ContactRules::sameNumber(const std::string& a, const std::string& b) {
    return tarvo::sqlite::iab::IosAddressBookSeeker::sameTelno(a, b);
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
        std::string shown = IosAddressBookSeeker::telnoAsWritten(value);
        if (!shown.empty()) {
            addPhone(record.phones, std::move(shown));
            continue;
        }
        // A value that is no one number may hold several, separated by blanks ("13800138000
        // 13912345678"): each is read as the search copy's are.
        for (std::string& number : IosAddressBookSeeker::tidyTelnos(IosAddressBookSeeker::splitTelnos(value)))
            addPhone(record.phones, std::move(number));
    }
    for (const std::string& email : person.emails) addEmails(record.email, email);
    return record;
}

bool ContactRules::keeps(const ContactRecord& record) {
    return hasName(record) && (!record.phones.empty() || !record.email.empty() || !record.earlierPhones.empty() ||
                               !record.earlierEmail.empty());
}

std::string ContactRules::fullName(const ContactRecord& record) {
    std::string name = shownName(record);
    if (!record.displayName.empty()) name += "\xEF\xBC\x88" + record.displayName + "\xEF\xBC\x89";
    return name;
}

void ContactRules::addEarlierVersion(ContactRecord& record, const ContactRecord& copy) {
    const std::string name = fullName(copy);
    if (hasName(copy) && name != fullName(record) &&
        std::find(record.earlierNames.begin(), record.earlierNames.end(), name) == record.earlierNames.end())
        record.earlierNames.push_back(name);
    for (const std::string& phone : copy.phones) {
        // Held now, or as the copy cut short begins it: nothing earlier.
        const bool held = std::any_of(record.phones.begin(), record.phones.end(), [&](const std::string& now) {
            return sameNumber(now, phone) ||
                   (copy.partial && tarvo::common::StringFacility::startsWith(now, phone, false));
        });
        if (!held) addPhone(record.earlierPhones, phone, copy.partial);
    }
    forEachWord(copy.email, [&](std::size_t start, std::size_t length) {
        const std::string address = copy.email.substr(start, length);
        if (!holdsAddress(record.email, address, copy.partial)) addEmails(record.earlierEmail, address, copy.partial);
    });
}

ContactRules::BookAgreement ContactRules::addAddressBook(
    std::vector<ContactRecord>& contacts,
    const std::vector<std::shared_ptr<tarvo::sqlite::iab::AbPersonFullTextSearchContent>>& rows,
    const std::vector<tarvo::sqlite::iab::AbLivePerson>& people, bool peopleWhole) {
    using Content = tarvo::sqlite::iab::AbPersonFullTextSearchContent;
    using Person = tarvo::sqlite::iab::AbLivePerson;
    BookAgreement agreement;

    // The book in docid order: a person, then the carved rows of their docid; rows without a
    // docid last, in the carving's order. The people and the rows come so from their readers;
    // the order is made sure of, then each record is made once, straight into the list.
    const long long noDocid = std::numeric_limits<long long>::max();
    auto keyOf = [&rows, noDocid](std::size_t i) {
        return rows[i]->isValid(Content::DOCID_BIT) ? rows[i]->getDocid() : noDocid;
    };
    std::vector<std::size_t> rowOrder;
    rowOrder.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i]) rowOrder.push_back(i);
    auto byDocid = [&keyOf](std::size_t a, std::size_t b) { return keyOf(a) < keyOf(b); };
    if (!std::is_sorted(rowOrder.begin(), rowOrder.end(), byDocid))
        std::stable_sort(rowOrder.begin(), rowOrder.end(), byDocid);
    std::vector<const Person*> personOrder;
    personOrder.reserve(people.size());
    for (const Person& person : people) personOrder.push_back(&person);
    auto byRowid = [](const Person* a, const Person* b) { return a->rowid < b->rowid; };
    if (!std::is_sorted(personOrder.begin(), personOrder.end(), byRowid))
        std::stable_sort(personOrder.begin(), personOrder.end(), byRowid);

    contacts.reserve(contacts.size() + people.size() + rowOrder.size());
    std::size_t next = 0;  // in rowOrder
    // The rows of docids below `below`: of no person.
    auto rowsOfNoPerson = [&](long long below) {
        while (next < rowOrder.size() && keyOf(rowOrder[next]) < below) {
            // The rows of one docid: where one is live, the others are its earlier versions.
            const long long docid = keyOf(rowOrder[next]);
            std::size_t end = next + 1;
            if (docid != noDocid)
                while (end < rowOrder.size() && keyOf(rowOrder[end]) == docid) ++end;
            std::size_t live = end;
            for (std::size_t i = next; i < end && live == end; ++i)
                if (rows[rowOrder[i]]->getDeletedStatus() == 1 && hasName(fromCarvedRow(*rows[rowOrder[i]]))) live = i;
            if (live == end) {
                for (; next < end; ++next) {
                    ContactRecord record = fromCarvedRow(*rows[rowOrder[next]]);
                    if (hasName(record)) contacts.push_back(std::move(record));
                }
                continue;
            }
            ContactRecord record = fromCarvedRow(*rows[rowOrder[live]]);
            const bool copies = end - next > 1;
            for (std::size_t i = next; i < end; ++i)
                if (i != live) addEarlierVersion(record, fromCarvedRow(*rows[rowOrder[i]]));
            next = end;
            // A live row of a name alone (kept for its earlier versions) whose earlier versions
            // add no number or address either: no contact.
            if (copies && !record.partial && !keeps(record)) continue;
            if (peopleWhole) {
                ++agreement.withoutPerson;
                record.deletedStatus = 3;
            }
            contacts.push_back(std::move(record));
        }
    };
    std::vector<std::pair<ContactRecord, bool>> own;  // the carved rows of one person's docid, shown or not
    for (std::size_t p = 0; p < personOrder.size(); ++p) {
        const Person& person = *personOrder[p];
        if (p > 0 && personOrder[p - 1]->rowid == person.rowid) continue;  // read twice: the first counts
        rowsOfNoPerson(person.rowid);
        ContactRecord record = fromPerson(person);
        // Their own search entry (a live row under their names) adds the numbers only it
        // holds; one under other names may be another's, its numbers are not theirs.
        own.clear();
        for (; next < rowOrder.size() && keyOf(rowOrder[next]) == person.rowid; ++next) {
            ContactRecord carved = fromCarvedRow(*rows[rowOrder[next]]);
            if (!hasName(carved)) continue;
            if (carved.deletedStatus == 1 && carved.firstName == record.firstName && carved.lastName == record.lastName)
                addNumbersOf(record, carved);
            own.emplace_back(std::move(carved), true);
        }
        // Their deleted entries are their earlier versions, never a deleted person of their
        // own: what those add (other names, numbers or addresses they no longer have) is shown
        // with them, marked deleted. A person without any name in the person table keeps the
        // entries as carved.
        const bool named = hasName(record);
        if (named)
            for (const auto& [carved, shown] : own)
                if (carved.deletedStatus != 1) addEarlierVersion(record, carved);
        // A person the list does not keep (no number or address in any copy) is no contact.
        const bool kept = keeps(record);
        bool searchEntry = false;
        for (auto& [carved, shown] : own) {
            const bool sameNames = carved.firstName == record.firstName && carved.lastName == record.lastName;
            if (kept && carved.deletedStatus == 1) {
                // The person's own search entry: the person table shows them, with its numbers.
                searchEntry = true;
                if (!sameNames && !carved.partial) ++agreement.otherNames;
                shown = false;
            } else if (named && (carved.deletedStatus != 1 || sameNames)) {
                // An earlier version, or their own search entry holding nothing more.
                shown = false;
            }
        }
        if (kept && !searchEntry) ++agreement.withoutSearchEntry;
        if (kept) contacts.push_back(std::move(record));
        for (auto& [carved, shown] : own)
            if (shown) contacts.push_back(std::move(carved));
    }
    rowsOfNoPerson(noDocid);
    // Those without a docid.
    for (; next < rowOrder.size(); ++next) {
        ContactRecord record = fromCarvedRow(*rows[rowOrder[next]]);
        if (hasName(record)) contacts.push_back(std::move(record));
    }
    uniqueAndSorted(contacts);
    return agreement;
}
