#pragma once
// How the contacts pass turns the address book's people and carved full-text rows into the
// contact list: digits out of the names, phone numbers as written (a national number with its
// extension, or a service code), only well-formed e-mail addresses, rows without any name or
// company dropped, repeated records dropped, live contacts first.

#include "scan/ScanRecords.h"

#include <memory>
#include <string>
#include <vector>

namespace tarvo {
namespace sqlite {
namespace iab {
class AbPersonFullTextSearchContent;
struct AbLivePerson;
}
} // namespace sqlite
} // namespace tarvo

class ContactRules {
public:
    // `text` without the digits 0-9.
    static std::string withoutDigits(const std::string& text);
    // Only the digits 0-9 of `text`.
    static std::string digitsOnly(const std::string& text);

    // The record of one carved row: names without digits, phones as the tidy list shows them,
    // the e-mail field's well-formed addresses (none of a field the carving found no address
    // in), status 0 (unknown) given as 3.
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

    // The record of a live person of ABPerson: names without digits, each phone number of the
    // multi-value table as shown (IosAddressBookSeeker::telnoAsWritten: its national number and
    // extension, or a service code as written; a value that is no one number read as a phone
    // field of several, as the search copy's is) once, however often it is written (see
    // sameNumber), every well-formed e-mail address once, status live (1).
    static ContactRecord fromPerson(const tarvo::sqlite::iab::AbLivePerson& person);
    // Whether two shown phone numbers are one number written two ways: equal, or the same
    // national number as libphonenumber reads it, the longer behind its country calling code
    // ("8613800138000" and "13800138000"), their extensions alike or only one written
    // (IosAddressBookSeeker::sameTelno). Numbers that only end alike are two.
    static bool sameNumber(const std::string& a, const std::string& b);
    // Adds to `record` the phone numbers and well-formed e-mail addresses of `other` (another
    // copy of the same person) that it lacks: numbers compared by sameNumber (a number the
    // record holds behind its country code takes the shorter, national form of a whole copy),
    // addresses without regard to ASCII case. The record's e-mail addresses are kept blank-separated in `email`.
    static void addNumbersOf(ContactRecord& record, const ContactRecord& other);
    // Whether the list keeps a record: a name (see hasName), and a phone number or an e-mail,
    // now or in an earlier version.
    static bool keeps(const ContactRecord& record);
    // The name with its display name in fullwidth brackets, as the list shows a contact.
    static std::string fullName(const ContactRecord& record);
    // Adds to `record`, a live person, what `copy`, a deleted copy of theirs (their earlier
    // version), holds that they no longer do: its name where other, its numbers (compared by
    // sameNumber) and well-formed addresses (in either ASCII case) the record lacks now and
    // earlier; of a copy cut short, not what only begins a value held.
    static void addEarlierVersion(ContactRecord& record, const ContactRecord& copy);

    // How the full-text copy of an address book held against its person table.
    struct BookAgreement {
        unsigned withoutSearchEntry = 0;  // people kept whose live full-text entry is missing
        unsigned otherNames = 0;          // ... whose live entry holds other names
        unsigned withoutPerson = 0;       // live full-text entries of no person of the table
        bool agrees() const { return withoutSearchEntry == 0 && otherNames == 0 && withoutPerson == 0; }
    };

    // Appends one address book's contacts to `contacts`: every person of `people` the list keeps,
    // live, with the numbers either copy holds (those of ABMultiValue, then those only their
    // live full-text row under the same names holds: see addNumbersOf) and what the deleted
    // rows of their docid, their earlier versions, add (see addEarlierVersion; a person kept for
    // those alone is still live); and of the carved full-text `rows` those of no live person (a
    // deleted person). The rows of a docid no person holds go the same way where one of them is
    // live: the others are its earlier versions. Such a live row is shown with an unknown
    // status (3) when the person table was read whole (`peopleWhole`), else as carved. Then as
    // addCarvedRows.
    static BookAgreement addAddressBook(
        std::vector<ContactRecord>& contacts,
        const std::vector<std::shared_ptr<tarvo::sqlite::iab::AbPersonFullTextSearchContent>>& rows,
        const std::vector<tarvo::sqlite::iab::AbLivePerson>& people, bool peopleWhole);

    ContactRules() = delete;
};
