#include "SqliteBlockSeeker.h"

#include "Incident.h"

#include <vector>

namespace tarvo {
namespace sqlite {

SqliteBlockSeeker::SqliteBlockSeeker(unsigned int pageSize, unsigned int usableSize, RecordInspector* recordInspector,
                                     RecordFilter* recordFilter)
    : pageSize(pageSize), usableSize(usableSize), recordFilter(recordFilter), recordInspector(recordInspector) {}

unsigned int SqliteBlockSeeker::seek(char* data, unsigned int firstPageNumber, unsigned int pageCount,
                                     SeekProgressIndicator* indicator, SeekEventHandler* handler) {
    unsigned int result = 0;
    unsigned int pagesSinceReport = 0;
    unsigned int recordsSinceReport = 0;
    std::vector<long long> fieldTypes(recordInspector->getFieldNum() > 1 ? recordInspector->getFieldNum() - 1 : 0);
    tarvo::common::Incident inspectIncident;
    // The thread's working record and values, refilled for every candidate.
    PageScan scan(*recordInspector);
    std::shared_ptr<Record> record = std::make_shared<Record>();
    for (unsigned int i = 0; i < pageCount; ++i) {
        char* page = data + static_cast<size_t>(i) * pageSize;
        const unsigned int pageNumber = firstPageNumber + i;
        handler->beforeSeekPage(pageNumber);
        scan.bind(page, pageNumber);
        unsigned int pageRecords = 0;
        inspectIncident.reset();
        // A pointer-map page is structure from end to end.
        const bool structureOnly = scan.getStructure().coversPage();
        for (unsigned int offset = 8; !structureOnly; ++offset) {
            // Offsets whose first serial types no column rule accepts, offsets on the page's
            // structure and runs of zero bytes are passed over at once.
            offset = scan.nextCandidate(offset);
            unsigned int fieldTypesBytes = 0;
            if (!recordInspector->inspect(page, offset, fieldTypes, fieldTypesBytes, inspectIncident)) {
                if (!inspectIncident.succeeded()) break;
                continue;
            }
            unsigned int valueBytes = 0;
            if (!recordInspector->inspectFieldValues(scan, fieldTypes, offset, fieldTypesBytes, record, valueBytes,
                                                     nullptr))
                continue;
            if (recordFilter->check(record)) pageRecords += static_cast<unsigned int>(handler->seekedRecord(record));
            // Offsets inside the record just taken are tried as well.
        }
        handler->afterSeekPage(pageNumber);
        result += pageRecords;
        recordsSinceReport += pageRecords;
        ++pagesSinceReport;
        if (pagesSinceReport == pagesPerReport) {
            if (indicator) indicator->inc(pagesSinceReport, recordsSinceReport);
            pagesSinceReport = 0;
            recordsSinceReport = 0;
        }
    }
    if (indicator) indicator->inc(pagesSinceReport, recordsSinceReport);
    return result;
}

} // namespace sqlite
} // namespace tarvo
