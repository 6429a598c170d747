#pragma once
// Names the correspondent of an SMS address for the read-back.
//
// First the backup's address book: the first full-text row (in row order) whose phone field
// (the column named "c<n>Phone", wherever the address book's layout puts it)
// holds the address as one of its blank-separated words, the field having at least one blank
// (what `c15phone LIKE 'id %' OR LIKE '% id %' OR LIKE '% id'` finds, letters compared
// without regard to ASCII case, with "%" and "_" in the address taken literally). Its name is
// the row's last name followed directly by its first name.
//
// Otherwise the recovered contacts: the first contact, in list order, with a phone number that
// begins or ends with the address; its name is last name, first name (its company when it has
// no name) and, when it has one, "(" display name ")".
//
// Both sides are indexed once, when the first address is looked up, so the read-back of N
// messages against an address book of M rows costs about N + M, not N × M.

#include "scan/ScanRecords.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

class CorrespondentNames {
public:
    // `addressBookDb` is an open connection to the address book, or null; both it and
    // `contacts` must outlive this object.
    CorrespondentNames(void* addressBookDb, const std::vector<ContactRecord>& contacts);
    CorrespondentNames(void* addressBookDb, std::vector<ContactRecord>&& contacts) = delete;  // kept by reference

    // The name for `id`; empty when neither side knows it (or `id` is empty).
    const std::string& nameOf(const std::string& id);

    // Why the address book named no one or only some (its full-text table is a view, which
    // can recurse without end, or its read was ended); empty when it was read whole or has no
    // such table. Known once a name was looked up.
    const std::string& addressBookProblem() const { return bookProblem; }

    // ASCII letters in lower case, everything else as it is.
    static std::string foldAscii(std::string text);

private:
    // Phone numbers in order, each with the position of its contact; answers "the first
    // contact with a number beginning with X" by a binary search and a range minimum.
    class PrefixIndex {
    public:
        void build(std::vector<std::pair<std::string, int>> numbers);
        // The smallest contact position among the numbers beginning with `prefix`; -1 if none.
        int firstWithPrefix(const std::string& prefix) const;

    private:
        std::vector<std::string> sorted;
        std::vector<int> tree;  // minimum positions, a bottom-up segment tree over `sorted`
    };

    void indexAddressBook();
    void indexContacts();
    // Whether a row of the address book holds `id`; its name in `name`.
    bool addressBookName(const std::string& id, std::string& name);
    std::string contactName(const std::string& id);

    void* addressBook;
    const std::vector<ContactRecord>& contacts;
    bool addressBookIndexed = false;
    bool contactsIndexed = false;
    std::unordered_map<std::string, std::string> bookNameByWord;  // folded word -> name
    std::string bookProblem;
    PrefixIndex leading;
    PrefixIndex trailing;  // over the reversed numbers
    std::unordered_map<std::string, std::string> known;
};
