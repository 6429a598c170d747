#pragma once

// Damage to a database's last committed image, wherever SQLite reads each page of it: a page
// the log's frames hold is changed in every frame of it SQLite may read (their checksums made
// good again, so that SQLite still takes them), any other in the main file. The fuzzers damage
// a database beside its log with these, so that a damage never lands on a copy of a page that
// the log hides.
//
//     testkit::ImageDamage damage{file, log};
//     testkit::renameTableEverywhere(damage, "message", random);
//     // damage.file, damage.log: the pair to write; damage.what says what was done
//
//   renameTableEverywhere  one character of a table's name made a byte no such name holds,
//                          wherever the schema names it (its name, tbl_name, the CREATE texts
//                          of the table, its indexes and triggers): SQLite reads the file whole
//                          under the new name
//   renameColumn           one character of one column's name in the table's CREATE text
//                          (and its indexes') changed: SQLite reads every row as before,
//                          under the new name
//   damageLeafHeader       a table leaf that an interior page lists, its header's type, first
//                          freeblock, cell count and content start set to 0xFF; its cells intact
//   damagePageOneHeader    one field of page 1's header made random: the magic, the text
//                          encoding (3 or 99) or the page size
//
// Each throws std::runtime_error when the database offers nothing to damage so.

#include <cstddef>
#include <random>
#include <string>
#include <vector>

namespace testkit {

struct ImageDamage {
    std::string file;  // the main file's bytes
    std::string log;   // its write-ahead log's ("" for none)
    std::string what;  // what was done
};

// The offsets (of the page bytes) of every frame of `log` SQLite may read that holds `page`:
// the frames whose salts and running checksums hold, committed or not.
std::vector<std::size_t> logCopiesOf(const std::string& log, unsigned page);

// `log` with the checksums of the frames SQLite took in `before` (the log as it was) written
// again over their bytes now, so that it takes the same frames.
std::string withChecksumsRemade(const std::string& log, const std::string& before);

// Writes `bytes` at `offset` of page `page` of the committed image: into every copy the log
// holds, else into the main file. Gives the number of copies changed (0: the page is in
// neither).
std::size_t patchCommittedPage(ImageDamage& damage, unsigned page, std::size_t offset, const std::string& bytes);

// Carries the change from `intact` to `damaged` (two versions of one main file) into the log:
// each run of changed bytes, found in a frame by its bytes around it as the intact file holds
// them, is changed there as in the file. Gives the log and the number of runs carried.
std::string carryChangesToLog(const std::string& intact, const std::string& damaged, const std::string& log,
                              std::size_t* carried = nullptr);

// As carryChangesToLog for page 1's header and the bytes of page 1 at the same places: each
// byte of page 1 the damage changed is set in the log's copies of page 1 as well.
std::string carryPageOneToLog(const std::string& intact, const std::string& damaged, const std::string& log,
                              std::size_t* copies = nullptr);

// "1 copy in the log", "2 copies in the log".
std::string copiesInLog(std::size_t copies);

void renameTableEverywhere(ImageDamage& damage, const std::string& table, std::mt19937_64& random);
void renameColumn(ImageDamage& damage, const std::string& table, std::mt19937_64& random);
// A leaf of one of `tables` (every table when none of them has a leaf below an interior page).
void damageLeafHeader(ImageDamage& damage, const std::vector<std::string>& tables, std::mt19937_64& random);
// `logOnly`: only the log's copies of page 1 (the main file's page 1 as it was) where the log
// holds page 1.
void damagePageOneHeader(ImageDamage& damage, bool logOnly, std::mt19937_64& random);

} // namespace testkit
