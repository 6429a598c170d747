#pragma once

#include <valtrix/ValtrixExport.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <valtrix/base/Incident.h>
#include <valtrix/carve/SeekProgressIndicator.h>
#include <valtrix/carve/StageCallbacks.h>
#include <valtrix/contacts/AbPersonFullTextSearchContent.h>
#include <valtrix/format/Database.h>
#include <valtrix/format/Table.h>

namespace tarvo {
namespace sqlite {

class LogAppliedCopy;

namespace iab {

// Recovers an iPhone's contacts from its address book without SQL: carves every record of
// the full-text content table ABPersonFullTextSearch_content out of every page of the file,
// with the table's definition as the file stores it (iOS versions differ in its columns; the
// fixed definition below when the file keeps none), records spilling onto overflow pages
// included; keeps those with a name (or a company) and either a usable phone list or a
// well-formed e-mail address (a live row of the table with a phone or e-mail field, whatever
// it holds), keeps of an e-mail field of several addresses the well-formed ones, tidies the
// phone numbers, and marks each record live (1) or deleted (9) by the cell pointer array of
// the page it was found on. The records come back
// sorted by docid, a live record before the other copies of its docid; a copy of a live
// record holding the same values is a stale copy and left out, and so is a record without a
// docid that holds the values of a record kept. A live record the rules would leave out (a
// name without a phone or an e-mail) comes back all the same where a deleted copy of its docid
// does: that copy is its earlier version, and the live record says the person is still there.
// The address book is only read, never written.
//
// An address book kept with its write-ahead log ("-wal" beside it, with frames) is carved
// twice: the file as stored and a private copy with the log applied, the log's older page
// images appended (see LogAppliedCopy). The copy's own pages are the current database, whose
// schema gives the definition: their records keep their status; a record of the older page
// images or of the stored file that they hold with the same values is left out, and the
// others are older versions, deleted, each kept once.
class VALTRIX_EXPORT IosAddressBookSeeker {
public:
    explicit IosAddressBookSeeker(const std::string& addressBookDbPath);
    ~IosAddressBookSeeker();
    IosAddressBookSeeker(const IosAddressBookSeeker&) = delete;
    IosAddressBookSeeker& operator=(const IosAddressBookSeeker&) = delete;

    void registerCallbacksToReadDatabaseData(std::function<void()> start,
                                             std::function<void(unsigned long long, unsigned long long)> done);
    void registerCallbacksToSeekAbPFTSCs(std::function<void(unsigned int)> start,
                                         std::function<void(unsigned long long, unsigned int)> done);
    // Not owned; the carving pass feeds it.
    void registerSeekAbPFTSCProgressIndicator(tarvo::sqlite::SeekProgressIndicator* indicator);

    // Runs the whole recovery on `threads` carving threads (0 is taken as 1).
    void seek(unsigned int threads, tarvo::common::Incident& incident);

    // The records found; shared with the seeker, not copied.
    std::vector<std::shared_ptr<AbPersonFullTextSearchContent>> getAbPFTSCs() const;

    // Closes the file, drops the image and forgets the records.
    void reset();

    // What the last run could not read while it carved the rest (the log that could not be
    // applied, the stored file that could not be read beside the log), one text each.
    const std::vector<std::string>& getPartialFailures() const { return partialFailures; }

    // ---- The text rules of the recovery, usable on their own ----

    // Whether `email` is an e-mail address: a local part, "@" and a domain with a dot; plus
    // tags, apostrophes, long and non-ASCII domains pass; a blank or a control character of any
    // script fails. Runs in linear time on any length.
    static bool isEmailWellFormed(const std::string& email);

    // The well-formed addresses of an e-mail field, which may hold several separated by blanks
    // or tabs: each checked on its own (isEmailWellFormed), those that pass in their order,
    // joined by one blank; "" when none does.
    static std::string wellFormedEmails(const std::string& field);

    // Splits one phone token into its international or trunk prefix and the number, the letters
    // of a vanity number first turned into the keypad's digits ("1800MYAPPLE" -> "18006927753"):
    // "+" / "00" / "011" and the country calling code in use that follows (1 to 3 digits:
    // "+1" "9192084530", "00261" "337193475"), or a single leading "0". After a "+" that no code
    // follows the number is the rest; after an "00" or "011" that none follows it is the whole
    // token: every digit is kept. False for a token of 3 characters or fewer, for an
    // international form holding a line break, and for one that ends with its code.
    static bool anatomiseTelno(const std::string& telno, std::string& prefix, std::string& number);

    // The tokens of a phone field: every "-" removed, then split at runs of blanks and tabs.
    static std::vector<std::string> splitTelnos(const std::string& phone);

    // The numbers of a phone field's tokens, as shown (see telnoAsWritten). A number written
    // with blanks is put back together first ("+1", "(650)", "2530000;123"). Then the longest
    // tokens first (equal lengths keep their order): each read as telnoAsWritten reads a value,
    // but whole (a word is no number), a number of 5 digits or fewer dropped and a service code
    // of 5 characters or fewer; a number that is one already taken (sameTelno) gives it its
    // national form or extension; a piece of a number written with blanks (it and a
    // neighbouring token stand together inside another token) dropped.
    static std::vector<std::string> tidyTelnos(const std::vector<std::string>& tokens);

    // One phone number as a person wrote it, as shown: every script's digits as ASCII digits;
    // cut at its first pause (","), wait (";") or extension mark ("ext", "x", "转", "分机"), the
    // part before it the number and the extension after it kept behind its mark
    // ("6502530000;123"); a word after a blank dropped ("13800138000 home"); the prefix and
    // country calling code dropped (see anatomiseTelno); letters turned into digits only where
    // libphonenumber takes the number for a vanity number; more than 15 digits is no number. A
    // value holding "*" or "#" is a service code, kept as written ("*21#"). "" for no number.
    static std::string telnoAsWritten(const std::string& value);

    // Whether two shown numbers are one: the same service code, or the same national number
    // (the longer the shorter behind its country calling code, as libphonenumber reads it),
    // with the same extension or only one written. "+852 2345 6789" and "+86 10 2345 6789"
    // (23456789, 1023456789) are two.
    static bool sameTelno(const std::string& a, const std::string& b);
    // Of two numbers that are one (sameTelno), the one shown: the national number, with the
    // extension either has.
    static std::string mergedTelno(const std::string& a, const std::string& b);

    // The definition carved when the file stores none (the iOS 7 and 8 layout).
    static const std::string& abPFTSCTableDdl();

    // The definition the last seek carved with: the file's own, or the fixed one.
    const tarvo::sqlite::schema::Table& getAbPFTSCTable() const { return abPFTSCTable; }

private:
    void parseAbPFTSCTable(tarvo::common::Incident& incident);
    void openDatabase(tarvo::common::Incident& incident);
    void readDatabaseData(tarvo::common::Incident& incident);
    // The copy with the log applied, opened and read into `logAppliedDatabase` (nothing
    // without a log); false with the incident set when it cannot be made or read.
    bool openLogApplied(unsigned int threads, tarvo::common::Incident& incident);
    unsigned int seekAbPFTSCs(unsigned int threads, tarvo::common::Incident& incident);
    // The live records whose row, as SQLite reads the table, has an overflow chain that leads
    // astray keep what their own pages hold (see CutRows); their count is reported.
    void keepWhatAstrayRowsHold();
    // The records of one image's database pages, in no particular order; with `logCopy` (the
    // image being that copy) those of the log's older page images go to `older`, deleted. The
    // live records the rules leave out (a name, no phone or e-mail) go to `bare`.
    std::vector<std::shared_ptr<AbPersonFullTextSearchContent>> carve(
        Database& image, std::shared_ptr<char> data, const LogAppliedCopy* logCopy, unsigned int threads,
        std::vector<std::shared_ptr<AbPersonFullTextSearchContent>>& older,
        std::vector<std::shared_ptr<AbPersonFullTextSearchContent>>& bare, tarvo::common::Incident& incident);

    std::string addressBookDbPath;
    tarvo::sqlite::schema::Table abPFTSCTable;
    AbPersonFullTextSearchContent::Layout abPFTSCLayout;
    bool abPFTSCTableStored = false;  // the definition is the file's own
    // The root page of its b-tree the stored schema names (0 for none); each image's leaves
    // are walked from it.
    unsigned int abPFTSCRootPage = 0;
    tarvo::sqlite::Database database;
    std::shared_ptr<char> databaseData;
    std::unique_ptr<LogAppliedCopy> logApplied;
    std::unique_ptr<Database> logAppliedDatabase;
    std::shared_ptr<char> logAppliedData;
    std::vector<std::string> partialFailures;
    tarvo::sqlite::SeekProgressIndicator* seekAbPFTSCProgressIndicator = nullptr;
    std::vector<std::shared_ptr<AbPersonFullTextSearchContent>> abPFTSCs;
    tarvo::sqlite::StageStartCallback readDatabaseDataStart;
    tarvo::sqlite::ReadDatabaseDataDoneCallback readDatabaseDataDone;
    tarvo::sqlite::SeekStartCallback seekAbPFTSCsStart;
    tarvo::sqlite::StageCountDoneCallback seekAbPFTSCsDone;
};

} // namespace iab
} // namespace sqlite
} // namespace tarvo
