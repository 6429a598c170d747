#pragma once

#include <valtrix/ValtrixExport.h>

#include <functional>
#include <string>
#include <vector>

#include <valtrix/base/Incident.h>
#include <valtrix/sql/ResultSet.h>
#include <valtrix/sql/StatementRow.h>

namespace tarvo {
namespace sqlite {
namespace baseapi {

// Thin layer over the SQLite library for live databases. A connection travels as `void*`
// (an sqlite3*) and is released with closeDatabase by whoever opened it.
class VALTRIX_EXPORT SqliteAssistant {
public:
    // Opens `path` for reading and writing, creating it when missing. An empty path gives a
    // private temporary database that disappears with its connection (once every statement
    // prepared on it is finalized). Returns null on failure. `oneThreadAtATime` as below.
    static void* openDatabase(const std::string& path, tarvo::common::Incident& incident,
                              bool oneThreadAtATime = false);

    // Opens a source database for reading without creating, changing or deleting any file
    // beside it. When a write-ahead log with frames lies beside the file, the log is applied to
    // a private copy of the file (see LogReplay: one copy of the database, the log read once)
    // and the copy is opened, so the logged rows are read too; the copy is removed by
    // closeDatabase. Returns null on failure.
    // With `oneThreadAtATime` the caller promises that no two threads ever use the connection
    // at once: SQLite then takes no lock of its own on every call (a row's values are read
    // several times faster).
    static void* openDatabaseReadOnly(const std::string& path, tarvo::common::Incident& incident,
                                      bool oneThreadAtATime = false);

    // Opens the file at `path` alone for reading, as it is stored: a write-ahead log beside it
    // is not read (for a database whose log could not be applied, whose stored rows are still
    // to be read). Nothing is created or changed beside it. Returns null on failure.
    static void* openFileAloneReadOnly(const std::string& path, tarvo::common::Incident& incident,
                                       bool oneThreadAtATime = false);

    // Whether the connection's last failure was SQLite finding the file damaged (its pages or
    // header unreadable as a database) rather than a missing table or a wrong statement.
    static bool lastFailureIsDamage(void* db);

    // Whether a write-ahead log with frames lies beside `path`: "<path>-wal" is longer than
    // its 32-byte header.
    static bool hasLogFrames(const std::string& path);

    // Makes a fresh private folder in the temporary folder (TMPDIR); empty with `error` set
    // when it cannot be made. The name a private copy takes in it: privateCopyPath.
    static std::string makePrivateFolder(std::string& error);
    // The same in the folder `parent` (empty: the temporary folder).
    static std::string makePrivateFolderIn(const std::string& parent, std::string& error);
    static std::string privateCopyPath(const std::string& folder);
    // Removes a folder made by makePrivateFolder with everything in it.
    static void removePrivateFolder(const std::string& folder);

    // SQLite keeps a connection's parsed schema until the connection closes: tens of megabytes
    // for a database of tens of thousands of tables. This closes `db`, a connection made by
    // openDatabaseReadOnly of `path` (no statement of it may be left), and opens what it read
    // again, its private copy when it read one (the copy is not made again). The schema is read
    // again only when a statement next needs it. On failure `db` is null and the incident says
    // why.
    static void reopenDatabaseReadOnly(void*& db, const std::string& path, tarvo::common::Incident& incident,
                                       bool oneThreadAtATime = false);

    // What `name` is in the schema of `db`: "table", "view", "index" or "trigger", the name
    // matched as SQLite matches names (ASCII letters in either case); empty when there is no
    // such object or the schema cannot be read. A type text that names none of these (a
    // damaged byte) gives what SQLite made of the object's definition ("table" or "view";
    // empty for anything else). A reader of a source asks before it reads a table: a view of
    // the same name can recurse without end.
    static std::string schemaType(void* db, const std::string& name);
    // The generated columns of table `table` (PRAGMA table_xinfo), in column order; empty for a
    // plain table or when the table cannot be read. A reader that expects a plain table refuses
    // one that has any: their expressions run on every read and can cost without bound.
    static std::vector<std::string> generatedColumns(void* db, const std::string& table);

    // `name` as an SQL identifier in double quotes, a double quote inside doubled: safe to paste
    // into a statement whatever it holds.
    static std::string quoteIdentifier(const std::string& name);

    // Closes the connection once its last statement is finalized. Null is ignored.
    static void closeDatabase(void* db);

    // Resets `incident`, then runs one or more statements without result rows.
    static void executeSql(void* db, const std::string& sql, tarvo::common::Incident& incident);

    // Runs one statement and copies at most `maxRows` rows (0: all) into `result`.
    static void query(void* db, unsigned maxRows, const std::string& sql, ResultSet& result,
                      tarvo::common::Incident& incident);

    // As query, but every row is first offered to `accept`, and the copying ends before the
    // first row it refuses. False when the statement cannot be prepared (the incident holds
    // the prepare failure and `result` is unchanged); true otherwise, also after a failed step,
    // whose failure (with SQLite's text) is then in the incident and whose earlier rows stay.
    static bool queryWhile(void* db, unsigned maxRows, const std::string& sql, ResultSet& result,
                           const std::function<bool(const ResultSet::Row&)>& accept,
                           tarvo::common::Incident& incident);

    // As queryWhile, but nothing is copied: `visit` reads each row in place and returns false
    // to end the statement there. At most `maxRows` rows (0: all) are visited.
    static bool queryEach(void* db, unsigned maxRows, const std::string& sql,
                          const std::function<bool(const StatementRow&)>& visit,
                          tarvo::common::Incident& incident);

    // Runs one statement of exactly one result column and returns at most `maxRows` of its
    // values (0: all) as text; a NULL value gives an empty text.
    static std::vector<std::string> queryTextValuesFromSingleField(
        void* db, unsigned maxRows, const std::string& sql, tarvo::common::Incident& incident);

    SqliteAssistant() = delete;
};

} // namespace baseapi
} // namespace sqlite
} // namespace tarvo
