#pragma once

#include <valtrix/ValtrixExport.h>

#include <string>
#include <vector>

#include <valtrix/carve/MendedSource.h>

namespace tarvo {
namespace sqlite {
namespace iab {

// One person of the address book's ABPerson table, with the numbers and addresses its
// ABMultiValue rows hold for them (in the order of their rows). A text whose bytes do not
// decode as UTF-8 (or hold a NUL character) is unknown and left empty.
struct VALTRIX_EXPORT AbLivePerson {
    long long rowid = 0;
    std::string first;
    std::string last;
    std::string organization;
    std::string jobTitle;
    std::string displayName;
    std::vector<std::string> phones;  // the values as stored
    std::vector<std::string> emails;
};

// The live people of an address book: the rows of ABPerson with the phone numbers and e-mail
// addresses of ABMultiValue, read through SQLite (with the log beside the file) and, where
// SQLite cannot open the file, cannot read a table or stops part-way through it, from the
// table's own b-tree pages with the library's reader (every row a table's b-tree lists is
// live), each record by its own header as SQLite reads it; the pages are those SQLite reads,
// the log's last committed image of a page before the file's. Only the columns the list shows
// are read, into plain records. Columns are found by their names in the stored schema, whatever
// their order; a column the table lacks leaves its field empty. The file is only read.
class VALTRIX_EXPORT AbLivePeople {
public:
    // The multi-value properties of a person's phone numbers and e-mail addresses.
    static constexpr int PHONE_PROPERTY = 3;
    static constexpr int EMAIL_PROPERTY = 4;

    // Reads the address book at `path`. Of a copy padded with zeros past a cut (`cutCopy`, see
    // MadeUpBytes), a text the cut ran through is kept with the NULs SQLite reads in the zeros,
    // for AbCutPeople to keep what survives of it; elsewhere a text with NULs is unknown.
    void read(const std::string& path, bool cutCopy = false);

    // By rowid, ascending.
    const std::vector<AbLivePerson>& people() const { return found; }
    // Whether ABPerson was read to its end, through SQLite or from its pages.
    bool peopleRead() const { return personsRead; }
    // Whether ABPerson was read whole through SQLite, as the file's schema describes it: its
    // pages were not needed.
    bool peopleReadBySqlite() const { return personsBySqlite; }
    // What could not be read, or was read only from a table's pages because SQLite could not
    // read it, in plain words naming the table; "" when SQLite read both tables whole. Several
    // parts joined by "; ".
    const std::string& problem() const { return trouble; }
    // The people SQLite read whose row, or a row of their numbers, has an overflow chain that
    // leads astray, shown with what their own pages hold (see CutRows::describe: "N persons
    // read in part: their overflow pages lead astray, ..."); "" when there are none.
    const std::string& readInPart() const { return astray; }

    // The layouts of the address book's tables that a rebuilt schema finds by their rows'
    // shape: the full-text content table (the layouts of iOS 6, of iOS 7 to 14 and of iOS 15
    // on, each table's rows all of one), ABPerson (the iOS 17 layout: each version since iOS 6
    // added its columns at the end, so an older book's rows hold the first 34, 44, 46, ... of
    // them) and ABMultiValue (see MendedSource).
    static const std::vector<KnownLayout>& knownLayouts();

private:
    std::vector<AbLivePerson> found;
    bool personsRead = false;
    bool personsBySqlite = false;
    std::string trouble;
    std::string astray;
};

} // namespace iab
} // namespace sqlite
} // namespace tarvo
