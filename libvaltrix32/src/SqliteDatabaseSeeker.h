#pragma once

#include "Database.h"
#include "Incident.h"
#include "RecordFilter.h"
#include "RecordInspector.h"
#include "SeekEventHandler.h"
#include "SeekProgressIndicator.h"
#include "SqliteBlockSeeker.h"
#include "Table.h"

#include <memory>

namespace tarvo {
namespace sqlite {

// One carving pass: every page of the database is scanned for records of one table, split
// over worker threads by contiguous blocks of pages.
class SqliteDatabaseSeeker {
public:
    // The database must be open; the table must outlive the seeker.
    SqliteDatabaseSeeker(Database& database, const schema::Table& table, RecordFilter* recordFilter,
                         bool followOverflow);

    // Runs the pass with one handler per thread (`handlers` has at least one entry) and returns
    // the number of records the handlers took. A failure (the image cannot be read, a thread
    // that threw or could not be started) is reported in `incident`.
    unsigned int seek(unsigned int threads, SeekProgressIndicator* indicator, SeekEventHandler** handlers,
                      tarvo::common::Incident& incident);
    // The same with one handler, called from every thread at once.
    unsigned int seek(unsigned int threads, SeekProgressIndicator* indicator, SeekEventHandler* handler,
                      tarvo::common::Incident& incident);

    std::shared_ptr<RecordInspector> getRecordInspector() const { return recordInspector; }

private:
    Database* database;
    RecordFilter* recordFilter;
    bool followOverflow;
    std::shared_ptr<RecordInspector> recordInspector;
};

// Thread entry of a carving thread: runs `blockSeeker->seek` and stores its result.
void excuteSeekByThread(SqliteBlockSeeker* blockSeeker, char* data, unsigned int firstPageNumber,
                        unsigned int pageCount, SeekProgressIndicator* indicator, SeekEventHandler* handler,
                        unsigned int* result);

} // namespace sqlite
} // namespace tarvo
