#include "scan/CorrespondentNames.h"

#include <valtrix/contacts/AbPersonFullTextSearchContent.h>
#include "scan/ContactRules.h"
#include <valtrix/base/StringFacility.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/sql/SqliteWorkBound.h>
#include <valtrix/wechat/WchatSourceDbDao.h>

#include <sqlite3.h>

#include <algorithm>
#include <climits>
#include <numeric>

namespace {

const char* const FULL_TEXT_TABLE = "ABPersonFullTextSearch_content";

// The address book's first name, last name and phone columns, found by the name after their
// "c<n>" prefix: iOS versions number them differently ("c15Phone" in one, "c16Phone" once
// "c7OrganizationPhonetic" came in). A missing name column reads as NULL; false when the table
// or its phone column is missing, and when it is no table (`problem` says so).
bool addressBookQuery(sqlite3* db, std::string& query, std::string& problem) {
    const std::string type = tarvo::sqlite::baseapi::SqliteAssistant::schemaType(db, FULL_TEXT_TABLE);
    if (!type.empty() && type != "table") {
        problem = std::string(FULL_TEXT_TABLE) + " is a " + type + ", not a table";
        return false;
    }
    sqlite3_stmt* statement = nullptr;
    const std::string probe = std::string("SELECT * FROM ") + FULL_TEXT_TABLE + " LIMIT 0";
    if (sqlite3_prepare_v2(db, probe.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return false;
    }
    const std::string fields[] = {"First", "Last", "Phone"};
    std::string columns[3] = {"NULL", "NULL", ""};
    bool found[3] = {false, false, false};
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const char* raw = sqlite3_column_name(statement, i);
        if (!raw) continue;
        const std::string name(raw);
        const std::string field = tarvo::sqlite::iab::AbPersonFullTextSearchContent::fieldNameOf(name);
        for (int f = 0; f < 3; ++f) {
            if (found[f] || field.size() != fields[f].size() ||
                !tarvo::common::StringFacility::startsWith(field, fields[f], true))
                continue;
            columns[f] = tarvo::sqlite::wchat::WchatSourceDbDao::quoteIdentifier(name);  // the file's name
            found[f] = true;
        }
    }
    sqlite3_finalize(statement);
    if (!found[2]) return false;
    query = "SELECT " + columns[0] + ", " + columns[1] + ", " + columns[2] +
            " FROM " + FULL_TEXT_TABLE + " ORDER BY rowid";
    return true;
}

std::string textColumn(sqlite3_stmt* statement, int column) {
    if (sqlite3_column_type(statement, column) != SQLITE_TEXT) return std::string();
    const unsigned char* text = sqlite3_column_text(statement, column);
    return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

bool allDigits(const std::string& text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

CorrespondentNames::CorrespondentNames(void* addressBookDb, const std::vector<ContactRecord>& contacts)
    : addressBook(addressBookDb), contacts(contacts) {}

std::string CorrespondentNames::foldAscii(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

const std::string& CorrespondentNames::nameOf(const std::string& id) {
    auto found = known.find(id);
    if (found != known.end()) return found->second;
    std::string name;
    // A row of the address book decides, even when its name fields are empty.
    if (!id.empty() && !addressBookName(id, name)) name = contactName(id);
    return known.emplace(id, std::move(name)).first->second;
}

void CorrespondentNames::indexAddressBook() {
    addressBookIndexed = true;
    if (!addressBook) return;
    std::string query;
    sqlite3_stmt* statement = nullptr;
    sqlite3* db = static_cast<sqlite3*>(addressBook);
    if (!addressBookQuery(db, query, bookProblem) ||
        sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return;  // no full-text table: every lookup finds nothing there
    }
    std::size_t rows = 0;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        ++rows;
        if (sqlite3_column_type(statement, 2) == SQLITE_NULL) continue;
        const unsigned char* raw = sqlite3_column_text(statement, 2);
        if (!raw) continue;
        const std::string phone(reinterpret_cast<const char*>(raw));
        if (phone.find(' ') == std::string::npos) continue;  // the address must stand beside a blank
        std::string name;
        bool named = false;
        std::size_t start = 0;
        for (;;) {
            const std::size_t blank = phone.find(' ', start);
            const std::size_t end = blank == std::string::npos ? phone.size() : blank;
            if (end > start) {
                std::string word = foldAscii(phone.substr(start, end - start));
                if (bookNameByWord.find(word) == bookNameByWord.end()) {
                    if (!named) {
                        name = textColumn(statement, 1) + textColumn(statement, 0);
                        named = true;
                    }
                    bookNameByWord.emplace(std::move(word), name);
                }
            }
            if (blank == std::string::npos) break;
            start = blank + 1;
        }
    }
    if (rc != SQLITE_DONE) {
        const std::string ended = tarvo::sqlite::baseapi::SqliteWorkBound::endedWhy(db);
        bookProblem = std::string("reading ") + FULL_TEXT_TABLE + " stopped after " + std::to_string(rows) +
                      " rows: " + sqlite3_errmsg(db) + (ended.empty() ? "" : " (" + ended + ")");
    }
    sqlite3_finalize(statement);
}

bool CorrespondentNames::addressBookName(const std::string& id, std::string& name) {
    if (!addressBookIndexed) indexAddressBook();
    auto found = bookNameByWord.find(foldAscii(id));
    if (found == bookNameByWord.end()) return false;
    name = found->second;
    return true;
}

void CorrespondentNames::indexContacts() {
    contactsIndexed = true;
    std::vector<std::pair<std::string, int>> numbers;
    std::vector<std::pair<std::string, int>> reversed;
    for (std::size_t i = 0; i < contacts.size(); ++i) {
        // A person's earlier numbers name them too, as a deleted person's do.
        for (const std::vector<std::string>* list : {&contacts[i].phones, &contacts[i].earlierPhones})
            for (const std::string& phone : *list) {
                numbers.emplace_back(phone, static_cast<int>(i));
                reversed.emplace_back(std::string(phone.rbegin(), phone.rend()), static_cast<int>(i));
            }
    }
    leading.build(std::move(numbers));
    trailing.build(std::move(reversed));
}

std::string CorrespondentNames::contactName(const std::string& id) {
    // Phone numbers hold only digits, so only an address of digits can begin or end one.
    if (!allDigits(id)) return std::string();
    if (!contactsIndexed) indexContacts();
    const int first = leading.firstWithPrefix(id);
    const int last = trailing.firstWithPrefix(std::string(id.rbegin(), id.rend()));
    int position = first < 0 ? last : (last < 0 ? first : std::min(first, last));
    if (position < 0) return std::string();
    const ContactRecord& contact = contacts[static_cast<std::size_t>(position)];
    std::string name = ContactRules::shownName(contact);
    if (!contact.displayName.empty()) name += "(" + contact.displayName + ")";
    return name;
}

void CorrespondentNames::PrefixIndex::build(std::vector<std::pair<std::string, int>> numbers) {
    std::sort(numbers.begin(), numbers.end());
    const std::size_t n = numbers.size();
    sorted.clear();
    sorted.reserve(n);
    tree.assign(2 * n, INT_MAX);
    for (std::size_t i = 0; i < n; ++i) {
        sorted.push_back(std::move(numbers[i].first));
        tree[n + i] = numbers[i].second;
    }
    for (std::size_t i = n; i-- > 1;) tree[i] = std::min(tree[2 * i], tree[2 * i + 1]);
}

int CorrespondentNames::PrefixIndex::firstWithPrefix(const std::string& prefix) const {
    const auto begin = std::lower_bound(sorted.begin(), sorted.end(), prefix);
    // The numbers beginning with `prefix` follow it in a row; the row ends at the first number
    // that does not begin with it, found by a second binary search.
    const auto end = std::partition_point(begin, sorted.end(), [&prefix](const std::string& number) {
        return number.compare(0, prefix.size(), prefix) == 0;
    });
    if (begin == end) return -1;
    const std::size_t n = sorted.size();
    std::size_t l = static_cast<std::size_t>(begin - sorted.begin()) + n;
    std::size_t r = static_cast<std::size_t>(end - sorted.begin()) + n;
    int best = INT_MAX;
    for (; l < r; l >>= 1, r >>= 1) {
        if (l & 1) best = std::min(best, tree[l++]);
        if (r & 1) best = std::min(best, tree[--r]);
    }
    return best == INT_MAX ? -1 : best;
}
