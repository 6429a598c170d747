#include "carve/SqliteBlockSeeker.h"

#include <valtrix/base/Incident.h>

#include <vector>

namespace tarvo {
namespace sqlite {

namespace {

// Progress handed to the indicator every `pagesPerReport` pages and at the end of a block.
class Progress {
public:
    Progress(SeekProgressIndicator* indicator, unsigned int pagesPerReport)
        : indicator(indicator), pagesPerReport(pagesPerReport) {}
    void page(unsigned int records) {
        recordsSinceReport += records;
        ++pagesSinceReport;
        if (pagesSinceReport == pagesPerReport) {
            if (indicator) indicator->inc(pagesSinceReport, recordsSinceReport);
            pagesSinceReport = 0;
            recordsSinceReport = 0;
        }
    }
    void end() {
        if (indicator) indicator->inc(pagesSinceReport, recordsSinceReport);
    }

private:
    SeekProgressIndicator* indicator;
    unsigned int pagesPerReport;
    unsigned int pagesSinceReport = 0;
    unsigned int recordsSinceReport = 0;
};

} // namespace

SqliteBlockSeeker::Work::Work(const RecordInspector& inspector)
    : scan(inspector),
      fieldTypes(inspector.getFieldNum() > 1 ? inspector.getFieldNum() - 1 : 0),
      record(std::make_shared<Record>()) {}

SqliteBlockSeeker::SqliteBlockSeeker(unsigned int pageSize, unsigned int usableSize, RecordInspector* recordInspector,
                                     RecordFilter* recordFilter)
    : pageSize(pageSize), usableSize(usableSize), recordFilter(recordFilter), recordInspector(recordInspector) {}

template <typename Take>
unsigned int SqliteBlockSeeker::seekPage(Work& work, char* page, Take take) {
    unsigned int pageRecords = 0;
    work.incident.reset();
    // A pointer-map page is structure from end to end.
    const bool structureOnly = work.scan.getStructure().coversPage();
    for (unsigned int offset = 8; !structureOnly; ++offset) {
        // Offsets whose first serial types no column rule accepts, offsets on the page's
        // structure and runs of zero bytes are passed over at once.
        offset = work.scan.nextCandidate(offset);
        if (offset >= usableSize) break;  // the page's end: nothing left to try
        unsigned int fieldTypesBytes = 0;
        if (!recordInspector->inspect(page, offset, work.fieldTypes, fieldTypesBytes, work.incident)) {
            if (!work.incident.succeeded()) break;
            continue;
        }
        // A record the filter refuses for its serial types alone is not built.
        if (recordInspector->refusedByHints(work.fieldTypes, offset, fieldTypesBytes)) continue;
        unsigned int valueBytes = 0;
        if (!recordInspector->inspectFieldValues(work.scan, work.fieldTypes, offset, fieldTypesBytes, work.record,
                                                 valueBytes, nullptr))
            continue;
        if (recordFilter->check(work.record)) pageRecords += static_cast<unsigned int>(take(offset, work.record));
        // Offsets inside the record just taken are tried as well.
    }
    return pageRecords;
}

unsigned int SqliteBlockSeeker::seek(const ImagePages& image, unsigned int firstPageNumber, unsigned int pageCount,
                                     SeekProgressIndicator* indicator, SeekEventHandler* handler,
                                     Companion* companion) {
    unsigned int result = 0;
    Progress progress(indicator, pagesPerReport);
    Work work(*recordInspector);
    std::unique_ptr<Work> companionWork;
    if (companion) companionWork.reset(new Work(*companion->seeker->recordInspector));
    ImagePages::Reader pages(image, firstPageNumber + pageCount);
    for (unsigned int i = 0; i < pageCount; ++i) {
        const unsigned int pageNumber = firstPageNumber + i;
        // The carving never writes a page's bytes.
        char* page = const_cast<char*>(reinterpret_cast<const char*>(pages.at(pageNumber)));
        if (!page) {
            progress.page(0);
            continue;
        }
        handler->beforeSeekPage(pageNumber);
        work.scan.bind(page, pageNumber);
        const unsigned int pageRecords = seekPage(
            work, page, [handler](unsigned int, std::shared_ptr<Record>& record) { return handler->seekedRecord(record); });
        handler->afterSeekPage(pageNumber);
        if (companion && !companion->failure) {
            try {
                companionWork->scan.bindAs(work.scan);
                companion->seeker->seekPage(*companionWork, page,
                                            [companion, pageNumber](unsigned int offset, std::shared_ptr<Record>& record) {
                                                companion->positions->push_back(
                                                    {pageNumber, offset, companion->keyer->deferredKey(*record)});
                                                return 1;
                                            });
            } catch (...) {
                companion->failure = std::current_exception();
            }
        }
        result += pageRecords;
        progress.page(pageRecords);
    }
    progress.end();
    return result;
}

unsigned int SqliteBlockSeeker::replay(const ImagePages& image, unsigned int firstPageNumber, unsigned int pageCount,
                                       const std::vector<CarvedPosition>& positions, SeekProgressIndicator* indicator,
                                       DeferredSeekEventHandler* handler) {
    unsigned int result = 0;
    Progress progress(indicator, pagesPerReport);
    Work work(*recordInspector);
    std::size_t next = 0;
    ImagePages::Reader pages(image, firstPageNumber + pageCount);
    for (unsigned int i = 0; i < pageCount; ++i) {
        const unsigned int pageNumber = firstPageNumber + i;
        handler->beforeSeekPage(pageNumber);
        unsigned int pageRecords = 0;
        // The page is read when a position on it is rebuilt.
        char* page = nullptr;
        bool bound = false;
        for (; next < positions.size() && positions[next].page <= pageNumber; ++next) {
            const CarvedPosition& position = positions[next];
            if (position.page != pageNumber || handler->refusesKey(position.key)) continue;
            if (!bound) {
                page = const_cast<char*>(reinterpret_cast<const char*>(pages.at(pageNumber)));
                bound = true;
                if (page) work.scan.bind(page, pageNumber);
            }
            if (!page) continue;
            // The same candidate on the same page: the same record as when it was found.
            work.incident.reset();
            unsigned int fieldTypesBytes = 0;
            if (!recordInspector->inspect(page, position.offset, work.fieldTypes, fieldTypesBytes, work.incident))
                continue;
            unsigned int valueBytes = 0;
            if (!recordInspector->inspectFieldValues(work.scan, work.fieldTypes, position.offset, fieldTypesBytes,
                                                     work.record, valueBytes, nullptr))
                continue;
            if (recordFilter->check(work.record))
                pageRecords += static_cast<unsigned int>(handler->seekedRecord(work.record));
        }
        handler->afterSeekPage(pageNumber);
        result += pageRecords;
        progress.page(pageRecords);
    }
    progress.end();
    return result;
}

} // namespace sqlite
} // namespace tarvo
