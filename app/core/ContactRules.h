#pragma once
// How the contacts pass turns the address book's carved full-text rows into the contact list:
// digits out of the names, everything but digits out of the phone numbers, rows without any
// name dropped, repeated records dropped, live contacts first.

#include "ScanRecords.h"

#include <memory>
#include <string>
#include <vector>

namespace tarvo {
namespace sqlite {
namespace iab {
class AbPersonFullTextSearchContent;
}
} // namespace sqlite
} // namespace tarvo

class ContactRules {
public:
    // `text` without the digits 0-9.
    static std::string withoutDigits(const std::string& text);
    // Only the digits 0-9 of `text`.
    static std::string digitsOnly(const std::string& text);

    // The record of one carved row: names without digits, phones as digits, status 0
    // (unknown) given as 3.
    static ContactRecord fromCarvedRow(const tarvo::sqlite::iab::AbPersonFullTextSearchContent& row);
    // Whether a record is kept at all: it has a first, last or display name.
    static bool hasName(const ContactRecord& record);

    // Whether `later`, met right after `kept`, repeats it: the same phone list. Two records
    // without any phone number repeat each other only when their names and e-mail are equal
    // too, so that distinct e-mail-only contacts side by side are both kept.
    static bool repeats(const ContactRecord& kept, const ContactRecord& later);

    // Appends the named records of `rows` to `contacts`, drops every record that repeats the
    // one kept just before it, and orders the whole list by status: live (1), unknown (3),
    // deleted (9); records of one status keep their order.
    static void addCarvedRows(std::vector<ContactRecord>& contacts,
                              const std::vector<std::shared_ptr<tarvo::sqlite::iab::AbPersonFullTextSearchContent>>& rows);
    static void uniqueAndSorted(std::vector<ContactRecord>& contacts);

    ContactRules() = delete;
};
