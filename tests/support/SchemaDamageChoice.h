#pragma once

// A schema damage (FileDamageKit's damageSchema) to one of several tables, as the fuzzers make
// them: the damage and the table are the random generator's choice, and a table whose schema
// text does not take the damage (a text running on into an overflow page) passes it on to the
// next.
//
//     std::string what;
//     const std::string bad = testkit::damageSomeSchema(intact, {"message", "handle"},
//                                                       testkit::schemaDamages(), random, what);

#include "FileDamageKit.h"

#include <random>
#include <string>
#include <vector>

namespace testkit {

// `intact` with one of `damages` made to one of `tables` (each in its schema); `what` names the
// damage and says what was done. Throws std::runtime_error when no table takes the damage.
std::string damageSomeSchema(const std::string& intact, const std::vector<std::string>& tables,
                             const std::vector<SchemaDamage>& damages, std::mt19937_64& random, std::string& what);

// Whether SQLite reads the schema of the database `file` (read-only, as it is stored, without a
// log): false where it refuses a schema text it cannot parse, or cannot open the file. Every
// page of the rows of a copy whose schema text alone was damaged is still there: its ground
// truth is the intact file's rows when SQLite refuses it.
bool schemaReadable(const std::string& file);

} // namespace testkit
