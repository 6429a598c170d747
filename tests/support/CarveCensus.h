#pragma once

// Counts what a carving pass brought back against every row a generated table ever held:
// records whose values match no such row (junk, with the kind of page each came from) and
// the deleted rows that came back. Used by the junk tests and the carve_census tool.

#include "CarveCollector.h"
#include "SqliteFixture.h"

#include <map>
#include <string>
#include <vector>

namespace testkit {

struct MixedTableOptions {
    unsigned pageSize = 1024;
    unsigned reservedBytes = 0;
    bool rowidAliasAndIndex = false;  // an INTEGER PRIMARY KEY and two indexes
    bool autoVacuum = false;          // pointer-map pages between the others
    unsigned rows = 1200;
    unsigned seed = 1;
};

// A generated table of mixed columns (integers, texts of all lengths, reals, blobs, NULLs):
// rows inserted, some updated, some deleted singly, a range deleted (its pages go to the free
// list), and a second table dropped. `everHeld` holds every version of every row.
struct MixedTable {
    std::string ddl;
    int aliasColumn = -1;  // the rowid alias column, -1 without one
    std::vector<Row> everHeld;
    std::vector<TouchedRow> deleted;
};

MixedTable makeMixedTable(const std::string& path, const MixedTableOptions& options);

struct Census {
    size_t records = 0;
    size_t junk = 0;
    std::map<std::string, size_t> junkByPageKind;  // "table leaf", "index interior", "freelist trunk", ...
    std::vector<CarvedRecord> junkRecords;
    size_t deleted = 0;       // deleted rows
    size_t deletedFound = 0;  // of them, carved with columns 2 to N exact
    std::vector<long long> deletedMissing;  // rowids of the others

    std::string summary() const;
};

// Whether `record`'s values (a cut text or blob as a prefix) are those of `row`; the rowid
// alias column, NULL in every record, is not compared.
bool sameValues(const CarvedRecord& record, const Row& row, int aliasColumn);

// The row of `table` that agrees with `record` in the most columns, and those columns' count.
const Row* closestRow(const CarvedRecord& record, const MixedTable& table, unsigned& agreeing);

// The kind of page `pageNumber` of the file image is, for telling where junk comes from.
std::string pageKind(const std::vector<unsigned char>& image, unsigned pageSize, unsigned pageNumber);

Census takeCensus(const std::string& path, const MixedTable& table, const CarveResult& result);

} // namespace testkit
