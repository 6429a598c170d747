#pragma once

// Builds an iPhone address book (AddressBook.sqlitedb) with the layout iOS gives it: the
// person and multi-value tables and the FTS4 full-text table ABPersonFullTextSearch, whose
// content table ABPersonFullTextSearch_content holds one row per person under the person's
// ROWID as docid. Contacts can then be deleted one by one or as a docid range; secure delete
// is off, so their bytes stay in the file for the carving tests.
//
//     testkit::TempDir dir;
//     testkit::AddressBookFixture book(dir.file("AddressBook.sqlitedb"));
//     testkit::AbContact c;
//     c.first = "Wei"; c.last = "Zhang"; c.phone = "138-0013-8000 13800138000 +8613800138000 8613800138000";
//     long long docid = book.add(c);
//     book.remove(docid);
//     book.close();

#include <optional>
#include <string>
#include <vector>

#include "SqliteFixture.h"

namespace testkit {

// The full-text table's columns as iOS versions lay them out: iOS 6 (address book version 52)
// has 24, without SupplementalCompositeNameTerms; iOS 7 and 8 (version 56) 25; iOS 15 and 16
// (versions 83 and 84) 26, with OrganizationPhonetic after Organization, every later column
// one place further on (its content-table name "c7OrganizationPhonetic", "c15DisplayName", ...).
enum class AbLayout { Ios6, Ios7, Ios15 };

// The person table's columns as iOS versions lay them out, each adding its columns at the end:
// iOS 6 to 8 have 34 (ROWID ... IsPreferredName), iOS 9 and 10 44 (guid ... PreviousFamilyName),
// iOS 17 60 (PreferredLikenessSource ... WallpaperSyncFailedTime).
enum class AbPersonLayout { Ios6, Ios9, Ios17 };

// One contact. A field left empty (std::nullopt) is stored as NULL in every table.
struct AbContact {
    std::optional<std::string> first, last, middle, organization, department, note, birthday,
        jobTitle, nickname, prefix, suffix, displayName;
    // The full-text Phone column as iOS writes it: each number in several spellings,
    // separated by blanks.
    std::optional<std::string> phone;
    std::optional<std::string> email;
    std::optional<std::string> address;
    std::optional<std::string> url;
    // Numbers and addresses for the multi-value table (as the user typed them).
    std::vector<std::string> phoneValues;
    std::vector<std::string> emailValues;
};

class AddressBookFixture {
public:
    explicit AddressBookFixture(const std::string& path, const SqliteOptions& options = SqliteOptions(),
                                AbLayout layout = AbLayout::Ios7, AbPersonLayout personLayout = AbPersonLayout::Ios9);

    // Adds the person, its multi-values and its full-text row; returns the docid (= ROWID).
    long long add(const AbContact& contact);
    // Gives the person with that docid the full-text row of `contact` (an edit on the phone);
    // the row's earlier version stays in the file's free space.
    void update(long long docid, const AbContact& contact);
    // Takes every number and address from the person with that docid (their multi-value rows
    // deleted) and gives them the full-text row of `contact`: an edit that leaves the person
    // their name alone, the earlier full-text row staying in the file's free space.
    void takeValues(long long docid, const AbContact& contact);
    // Deletes the person with that docid from every table.
    void remove(long long docid);
    // Deletes every person whose docid lies in [firstDocid, lastDocid] in one statement each.
    void removeRange(long long firstDocid, long long lastDocid);

    // The columns of ABPersonFullTextSearch_content in declaration order, as SQLite made them.
    std::vector<std::string> contentColumns();

    SqliteFixture& db() { return fixture; }
    const std::string& path() const { return fixture.path(); }
    void close() { fixture.close(); }

    // The full-text table's columns in iOS order (the content table prefixes "c<i>").
    static const std::vector<std::string>& fullTextColumns(AbLayout layout = AbLayout::Ios7);
    // The person table's columns with their declarations, in iOS order.
    static std::vector<std::string> personColumns(AbPersonLayout layout = AbPersonLayout::Ios9);

private:
    // The next row's guid: 32 hex digits counted up, so that the same contacts give the same
    // file every time.
    std::string nextGuid();
    // The full-text values of `contact` in column order (without the docid).
    Row fullTextValues(const AbContact& contact) const;

    SqliteFixture fixture;
    unsigned long long guids = 0;
    AbLayout layout;
    AbPersonLayout personLayout;
};

// A phone number of the international book: as the user typed it, its country calling code and
// its national number (every digit after the code or the trunk prefix: what the list shows).
struct AbIntlNumber {
    std::string typed;     // "+1 (919) 208-4530", "0086 138 0013 8000", "033 71 934 75", "1-800-MY-APPLE"
    std::string code;      // "1", "86", "261"
    std::string national;  // "9192084530", "13800138000", "337193475", "8006927753"
};

// One person of the international book, with the docid the book gave them.
struct AbIntlPerson {
    AbContact contact;
    std::vector<AbIntlNumber> numbers;
    bool deleted = false;
    long long docid = 0;
};

// The full-text Phone column of `numbers` as iOS spells each number: as typed, then with "+" and
// its code, with its code alone, and national ("+1 (919) 208-4530 +19192084530 19192084530
// 9192084530").
std::string abSearchSpellings(const std::vector<AbIntlNumber>& numbers);

// An iOS 6 address book (the full-text and person layouts of iOS 6, pages of 1024 bytes) of
// people from several countries, written to `path`: country codes of one, two and three digits
// (+1, +86, +261) after "+", "00" and "011", national numbers after a trunk "0" (and the "1"
// of North America), a vanity number ("1-800-MY-APPLE", of a company without names); people
// with two e-mail addresses in one full-text field, separated by a blank, and no phone, one of
// them with an address the rules refuse beside the good one; then 30 more people of the same
// kinds spreading the table over its pages. Every fifth of those and two of the first are
// deleted (secure delete off), after all were added. Returns the people in docid order.
std::vector<AbIntlPerson> writeInternationalBook(const std::string& path);

} // namespace testkit
