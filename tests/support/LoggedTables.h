#pragma once

// A database kept as a phone keeps it long after its last checkpoint: every table written again
// in its write-ahead log, so that the log holds each of their pages in its last committed image
// (the rows as they were, found only there once the file is cut), while the schema stays in
// the file alone; and a schema spread over pages of its own at the file's end, as the triggers
// an app adds after its tables leave it. For fixtures of a file damaged beside its log.
//
//     testkit::makeSmsDb(path, options);
//     testkit::spreadSchema(path, "message", 60);
//     testkit::rewriteTablesInLog(path, {"INSERT INTO message ..."});  // rows only the log holds

#include <string>
#include <vector>

namespace testkit {

// Adds `triggers` triggers on `table` (never firing), each some two hundred bytes of schema
// text, to the file itself (no log is left).
void spreadSchema(const std::string& path, const std::string& table, unsigned triggers);

// Writes every table of the database at `path` (its rowid tables; a virtual table's own tables
// too) again in "<path>-wal", each row as it was, then runs `statements`, all as one
// transaction (see writeToLog): the file is left as it was.
void rewriteTablesInLog(const std::string& path, const std::vector<std::string>& statements = {});

} // namespace testkit
