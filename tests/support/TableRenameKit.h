#pragma once

// Renames a table or a column of a SQLite file the way a damaged byte in its schema row does
// where SQLite still reads the file whole: the row stays sound, but a reader that looks for the
// table or column by its name no longer finds it.
//
//   renameTable    the table's name everywhere SQLite keeps it: its row's name and tbl_name,
//                  its CREATE text, and the tbl_name and texts of its indexes and triggers
//                  ("message" made "messag0" or "messag\xff", "tb_c2cMsg_123456789" made
//                  "tb_c2cMsg_12345678\xff")
//   renameColumn   one column's name in its table's CREATE text ("Message" made "MJssage"):
//                  the records do not name their columns, so SQLite reads every row as before
//
// Both work on the file's bytes (a database of any page size, in either journal mode) and
// change the schema's rows in place where the new text is as long as the old (a damaged byte,
// every other byte of the file as it was), else as SQLite lays them out. `what` says what was
// done. Only the file is changed: a log beside it that holds page 1 still gives the old names.
//
//     std::string what;
//     const std::string bad = testkit::renameTable(intact, "message", "messag0", what);
//     const std::string worse = testkit::renameTable(intact, "message", testkit::damagedName("message", random, true), what);

#include <random>
#include <string>

namespace testkit {

// `intact` with table `table` named `name`. Throws std::runtime_error when the file has no such
// table, or `name` is taken, or SQLite cannot rewrite the schema.
std::string renameTable(const std::string& intact, const std::string& table, const std::string& name,
                        std::string& what);

// `intact` with column `column` of table `table` named `name` in the table's CREATE text.
// Throws std::runtime_error when the table or column is not there.
std::string renameColumn(const std::string& intact, const std::string& table, const std::string& column,
                         const std::string& name, std::string& what);

// `name` with one character changed, the random generator's choice among those past its last
// "_" (all of them where it has none): made the byte 0xFF with `notUtf8`, else another
// character of its kind (a digit another digit, a letter another letter, anything else "0").
std::string damagedName(const std::string& name, std::mt19937_64& random, bool notUtf8);

} // namespace testkit
