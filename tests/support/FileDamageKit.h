#pragma once

// Damages a SQLite file as a whole, the way a bad sector at its start or a copy broken off
// leaves it, and mends such a file's header again from the intact file's for a ground truth:
//
//   Magic            some of the 16 bytes of the magic text "SQLite format 3\0" changed
//   HeaderZeroed     the whole 100-byte header zeroed
//   PageSizeZero     the page-size field (offset 16) 0
//   VersionsThree    the write and read versions (offsets 18 and 19) 3
//   PageCountBeyond  the header's page count (offset 28) past the file's last page, its
//                    valid-for number (offset 92) set to the change counter so SQLite takes it
//   ReservedBytes    the reserved bytes per page (offset 20) set to a value the pages
//                    contradict: a page's cells reach into the bytes it would reserve
//   PageOneZeroed    the whole first page zeroed: the header and the schema's root
//   CutMidPage       the file cut inside the page at three quarters of its pages
//   CutAtHalf        the file cut on the page boundary at half its pages
//
// The first seven leave every page of the tables' rows as it was (page 1 holds only the
// schema's root); the last two lose the pages past the cut. Where a damage has a choice (which
// bytes of the magic, which reserved value, how far beyond, where inside the page to cut) the
// random generator makes it: the same generator state gives the same copy.
//
//     std::mt19937_64 random(seed);
//     std::string what;
//     const std::string bad = testkit::damageFile(intact, testkit::FileDamage::Magic, random, what);
//     const std::string mended = testkit::mendHeader(bad, intact);

#include <random>
#include <string>
#include <vector>

namespace testkit {

enum class FileDamage {
    Magic,
    HeaderZeroed,
    PageSizeZero,
    VersionsThree,
    PageCountBeyond,
    ReservedBytes,
    PageOneZeroed,
    CutMidPage,
    CutAtHalf
};

// The damages that keep every page of the rows (the first seven), and the cuts.
const std::vector<FileDamage>& headerDamages();
const std::vector<FileDamage>& cutDamages();
// "magic", "header-zeroed", "page-size-0", "versions-3", "page-count-beyond",
// "reserved-bytes", "page-1-zeroed", "cut-mid-page", "cut-at-half".
std::string fileDamageName(FileDamage damage);
// Every damage, the header damages first; and a damage's name as a test's name ("magic",
// "headerzeroed", "pagesize0" ...), for a test run once per damage.
std::vector<FileDamage> everyFileDamage();
std::string fileDamageTestName(FileDamage damage);

// The page size the header of `bytes` names (1 meaning 65536); 0 when the file is shorter than
// a header or the field holds no power of two from 512 to 65536.
unsigned headerPageSize(const std::string& bytes);

// `intact` (a sound SQLite file of at least one page) with `damage` made; `what` says what was
// done. Throws std::runtime_error when `intact` has no sound header, or (ReservedBytes) when no
// page of it has a cell at the page's end.
std::string damageFile(const std::string& intact, FileDamage damage, std::mt19937_64& random, std::string& what);

// `damaged` with the header fields its pages show mended from `intact`'s (the magic, the page
// size, the versions, the reserved bytes and the payload fractions), padded with zeros to whole
// pages and to at least the intact file's length (SQLite refuses a schema that names a root
// page past the end, and reads a zeroed page as a damaged one), its page count set to that
// length: what SQLite reads of a damaged file with a sound header, a cut one as far as its
// pages go. A file shorter than a header is given back as it is. `changed` (when given) says
// whether anything was mended.
std::string mendHeader(const std::string& damaged, const std::string& intact, bool* changed = nullptr);

// Damages that leave every page of a database's rows as it was, but mislead a reader that
// trusts the schema's text, the log's header or the file's length:
//
//   CreateParen      the first "(" of a table's CREATE TABLE text made "[": SQLite refuses the
//                    whole schema ("malformed database schema")
//   CreateKeyword    the "E" ending CREATE made "X" ("CREATX TABLE"): refused the same way
//   TableNameCase    one letter of the table's tbl_name column in the schema changed in case
//                    (a hex digit of a WeChat chat table's name made upper or lower case):
//                    SQLite compares names without case and reads every table as before
//   NameCharacter    one character of the table's name column in the schema (past the name's
//                    last "_": a hex digit of a WeChat chat table's name) made "z" ("y" where it
//                    was "z"): the name no longer the one its tbl_name and CREATE text give,
//                    SQLite refuses the whole schema
//   NameNotUtf8      the same character made the byte 0xFF, no UTF-8: refused the same way
//   ByteFlips        one to three bytes of a table's CREATE text, before its first column's
//                    end, each changed to another value: most leave a text SQLite refuses and
//                    a mend by the table's name cannot place (a name no layout knows)
//
// Every copy of the text the file holds is changed (an older one on a free page too), so
// SQLite reads the damaged one whichever it meets.
enum class SchemaDamage { CreateParen, CreateKeyword, TableNameCase, NameCharacter, NameNotUtf8, ByteFlips };

// The damages the mutant tools make: CreateParen, CreateKeyword, TableNameCase.
const std::vector<SchemaDamage>& schemaDamages();
// "create-paren", "create-keyword", "table-name-case", "name-character", "name-not-utf8",
// "byte-flips".
std::string schemaDamageName(SchemaDamage damage);

// `intact` (a sound SQLite file whose schema has `table`) with `damage` made to that table's
// row in the schema; `what` says what was done. Which letter changes case, and which character
// of the name changes, is the random generator's choice. Throws std::runtime_error when the
// file has no such table, or when its text cannot be found in the file's bytes (a schema text
// that runs on into an overflow page before the byte to change).
std::string damageSchema(const std::string& intact, const std::string& table, SchemaDamage damage,
                         std::mt19937_64& random, std::string& what);

// A write-ahead log with its 32-byte header overwritten by random bytes, its frames as they
// were: SQLite then reads none of the frames. Throws std::runtime_error for a log shorter than
// a header and one frame.
std::string damageLogHeader(const std::string& log, std::mt19937_64& random, std::string& what);

// `intact` with 1 to 512 bytes past its last page (16 unless the random generator is given),
// as a copy that overran its end leaves it; its header's page count is all there, so the file
// is sound.
std::string withTrailingBytes(const std::string& intact, std::mt19937_64* random, std::string& what);

} // namespace testkit
