#pragma once

// Carving helpers for tests, tools and benchmarks: a filter that keeps everything, a handler
// that copies every carved record into plain values, and a one-call carving pass over a file.

#include "SqliteFixture.h"

#include <valtrix/carve/RecordFilter.h>
#include <valtrix/carve/SeekEventHandler.h>
#include <valtrix/format/Record.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testkit {

// One carved record as plain values.
struct CarvedRecord {
    unsigned page = 0;
    unsigned offset = 0;              // the head's minimal offset (the cell start when read back)
    bool rowidValid = false;
    long long rowid = 0;
    bool payloadValid = false;
    long long payloadSize = 0;
    std::map<unsigned, Value> values;  // by column index
    std::map<unsigned, bool> partial;  // by column index: a text or blob cut short

    // True when every column in `columns` is present and equal to `row`'s value there.
    bool matches(const Row& row, const std::vector<unsigned>& columns) const;
    std::string toString() const;
};

// Converts one carved value; a REAL is kept as REAL, a partial text or blob as far as it goes.
Value toValue(const tarvo::sqlite::FieldValue& value);
CarvedRecord toCarved(const tarvo::sqlite::Record& record);

class KeepAllFilter : public tarvo::sqlite::RecordFilter {
public:
    bool check(const std::shared_ptr<tarvo::sqlite::Record>&) const override { return true; }
};

class CollectingHandler : public tarvo::sqlite::SeekEventHandler {
public:
    std::vector<CarvedRecord> records;
    std::vector<unsigned> pagesBefore;
    std::vector<unsigned> pagesAfter;
    int answer = 1;  // what seekedRecord returns

    void beforeSeekPage(unsigned pageNumber) override { pagesBefore.push_back(pageNumber); }
    void afterSeekPage(unsigned pageNumber) override { pagesAfter.push_back(pageNumber); }
    int seekedRecord(std::shared_ptr<tarvo::sqlite::Record>& record) override {
        records.push_back(toCarved(*record));
        return answer;
    }
};

struct CarveResult {
    bool ok = false;
    long long code = 0;
    std::string message;
    unsigned count = 0;                  // what the pass returned
    std::vector<CarvedRecord> records;   // all threads, sorted by page, offset, then values
};

// Carves `ddl`'s table out of the file at `path` with `threads` threads and one collecting
// handler per thread.
CarveResult carveFile(const std::string& path, const std::string& ddl, unsigned threads, bool followOverflow);

} // namespace testkit
