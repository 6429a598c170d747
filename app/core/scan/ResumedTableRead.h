#pragma once
// Reads every row of one table that SQLite reads, in rowid order, from the table's own b-tree
// (NOT INDEXED: an index, damaged or not, never decides which rows there are):
//
//     SELECT <rowid>, <columns> FROM <table> NOT INDEXED WHERE <rowid> >= ?1 ORDER BY <rowid>
//
// Where the read fails part-way (a damaged page of the table), the rows behind the damage are
// still read: SQLite's seek by rowid goes down from the root, so a leaf it cannot read fails
// only the seeks that land on it. The first rowid past the damage whose seek succeeds is found
// by seeks at growing distances and then halving the gap, and the read goes on from there.
// Every pass over damage moves the read forward, so it ends on any file; rowids must rise
// strictly (an interior page leading back to itself returns rows round and round), and the
// rows read never pass `maxRows`. A read that met damage then lists the rowids in the b-tree's
// own order, which a damaged cell can take out of rowid order (a cell claiming a rowid above
// those after it hides them from the seeks), and reads each row it has not read alone.
//
// `table` and `columns` are pasted into the statements as they are: whatever of them comes
// from outside must be quoted by the caller.

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_set>

class ResumedTableRead {
public:
    ResumedTableRead(void* db, const std::string& table, const std::string& columns);

    // Reads the rows, handing each to `take` with the rowid as column 0 and `columns` from 1 on.
    // False when nothing could be read at all (the statement cannot be prepared: no such
    // table, a column missing); why is in error().
    bool read(const std::function<void(sqlite3_stmt*)>& take,
              unsigned long long maxRows = 100000000ULL);

    // How many times the read stopped at damage and went on past it (0: read whole).
    unsigned damaged() const { return passes; }
    // The rows handed out.
    unsigned long long rows() const { return rowsRead; }
    const std::string& error() const { return why; }

    // The first of SQLite's names for the rowid that no column of `table` (unquoted) takes;
    // empty when all do or the table cannot be read.
    static std::string rowidName(void* db, const std::string& table);

private:
    enum class Seek { Row, End, Failed };
    // Whether a row with a rowid >= `from` can be sought; `found` (when given) gets its rowid.
    Seek seek(int64_t from, int64_t* found = nullptr);
    // Past damage met at `from`: the rowid of the first row a seek past it finds, or false when
    // nothing past it can be sought.
    bool pastDamage(int64_t from, int64_t& resume);
    // Whether the connection's work bound or stop request ended the last statement.
    bool ended() const;
    // The rows of the rowids the b-tree lists that are not in `taken`, each read alone.
    void readMissed(const std::unordered_set<int64_t>& taken, const std::function<void(sqlite3_stmt*)>& take,
                    unsigned long long maxRows);

    void* db;
    std::string table;
    std::string columns;
    std::string rowid;
    unsigned passes = 0;
    unsigned long long rowsRead = 0;
    std::string why;
};
