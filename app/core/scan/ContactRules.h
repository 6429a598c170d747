#pragma once
// How the contacts pass turns the address book's carved full-text rows into the contact list:
// digits out of the names, everything but digits out of the phone numbers, rows without any
// name or company dropped, repeated records dropped, live contacts first.

#include "scan/ScanRecords.h"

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
    // Whether a record is kept at all: it has a first, last or display name, or a company (the
    // phone lists a contact of only a company by its company).
    static bool hasName(const ContactRecord& record);
    // The name a contact is shown by, before its display name: last and first name, or its
    // company when it has neither of them nor a display name.
    static std::string shownName(const ContactRecord& record);

    // Whether `later`, met right after `kept`, repeats it: the same phone list and the same
    // names. Two records without any phone number repeat each other only when their e-mail is
    // equal too, so that distinct e-mail-only contacts side by side are both kept; a record
    // whose names differ (an edited contact's earlier version) is no repeat, nor is a partial
    // record (one carved from a cut row) or one met after it.
    static bool repeats(const ContactRecord& kept, const ContactRecord& later);

    // Appends the named records of `rows` to `contacts`, drops every record that repeats the
    // one kept just before it (the kept one is live when one of its repeats is), and orders
    // the whole list by status: live (1), unknown (3), deleted (9); records of one status
    // keep their order.
    static void addCarvedRows(std::vector<ContactRecord>& contacts,
                              const std::vector<std::shared_ptr<tarvo::sqlite::iab::AbPersonFullTextSearchContent>>& rows);
    static void uniqueAndSorted(std::vector<ContactRecord>& contacts);

    ContactRules() = delete;
};
