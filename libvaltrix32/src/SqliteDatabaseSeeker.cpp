#include "SqliteDatabaseSeeker.h"

#include <exception>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace tarvo {
namespace sqlite {

namespace {

const char* const SOURCE_FILE = "src/SqliteDatabaseSeeker";

std::string describe(std::exception_ptr error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        const char* text = e.what();
        return text && *text ? text : "unknown reason!";
    } catch (...) {
        return "unknown reason!";
    }
}

std::string blockText(unsigned int first, unsigned int count) {
    return "pages[" + std::to_string(first) + ", " + std::to_string(first + count - 1) + "]";
}

} // namespace

void excuteSeekByThread(SqliteBlockSeeker* blockSeeker, char* data, unsigned int firstPageNumber,
                        unsigned int pageCount, SeekProgressIndicator* indicator, SeekEventHandler* handler,
                        unsigned int* result) {
    *result = blockSeeker->seek(data, firstPageNumber, pageCount, indicator, handler);
}

SqliteDatabaseSeeker::SqliteDatabaseSeeker(Database& database, const schema::Table& table, RecordFilter* recordFilter,
                                           bool followOverflow)
    : database(&database),
      recordFilter(recordFilter),
      followOverflow(followOverflow),
      recordInspector(RecordInspector::deduce(database, table, followOverflow)) {}

unsigned int SqliteDatabaseSeeker::seek(unsigned int threads, SeekProgressIndicator* indicator,
                                        SeekEventHandler* handler, tarvo::common::Incident& incident) {
    if (threads == 0) threads = 1;
    std::vector<SeekEventHandler*> handlers(threads, handler);
    return seek(threads, indicator, handlers.data(), incident);
}

unsigned int SqliteDatabaseSeeker::seek(unsigned int threads, SeekProgressIndicator* indicator,
                                        SeekEventHandler** handlers, tarvo::common::Incident& incident) {
    const unsigned int pages = database->getPages();
    const unsigned int pageSize = database->getPageSize();
    const unsigned int usableSize = pageSize - database->getReservedSpacePerPage();
    std::shared_ptr<char> image = database->getData(incident);
    if (!image || !incident.succeeded()) return 0;

    SqliteBlockSeeker blockSeeker(pageSize, usableSize, recordInspector.get(), recordFilter);
    if (indicator) indicator->init(pages);

    unsigned int result = 0;
    if (threads <= 1 || threads >= pages) {
        try {
            result = blockSeeker.seek(image.get(), 1, pages, indicator, handlers[0]);
        } catch (...) {
            incident.set(-1, "Seek " + blockText(1, pages) + " fail: " + describe(std::current_exception()),
                         SOURCE_FILE, "seek", __LINE__);
        }
        if (indicator) indicator->complete();
        return result;
    }

    // Blocks of pages / threads pages; block 0 also takes the remainder.
    const unsigned int perBlock = pages / threads;
    std::vector<unsigned int> firstPages(threads);
    std::vector<unsigned int> counts(threads);
    unsigned int next = 1;
    for (unsigned int i = 0; i < threads; ++i) {
        counts[i] = perBlock + (i == 0 ? pages % threads : 0);
        firstPages[i] = next;
        next += counts[i];
    }
    std::vector<unsigned int> results(threads, 0);
    std::vector<std::exception_ptr> errors(threads);
    std::vector<std::thread> workers;
    workers.reserve(threads);
    std::string startFailure;
    for (unsigned int i = 0; i < threads; ++i) {
        char* data = image.get() + static_cast<size_t>(firstPages[i] - 1) * pageSize;
        try {
            workers.emplace_back([&blockSeeker, &results, &errors, data, indicator, handlers, i, &firstPages, &counts] {
                // Nothing may escape a carving thread: it would end the process.
                try {
                    excuteSeekByThread(&blockSeeker, data, firstPages[i], counts[i], indicator, handlers[i],
                                       &results[i]);
                } catch (...) {
                    errors[i] = std::current_exception();
                }
            });
        } catch (const std::exception& e) {
            startFailure = "Start thread for " + blockText(firstPages[i], counts[i]) + " fail: " + e.what();
            break;
        }
    }
    for (std::thread& worker : workers) worker.join();

    // Results are filed per handler: a handler shared by several threads counts once, with
    // the largest of its threads' counts.
    std::map<SeekEventHandler*, unsigned int> filed;
    for (unsigned int i = 0; i < workers.size(); ++i) {
        auto found = filed.find(handlers[i]);
        if (found == filed.end())
            filed.emplace(handlers[i], results[i]);
        else if (results[i] > found->second)
            found->second = results[i];
    }
    for (const auto& entry : filed) result += entry.second;

    std::string failure = startFailure;
    for (unsigned int i = 0; i < workers.size(); ++i) {
        if (!errors[i]) continue;
        if (!failure.empty()) failure += "; ";
        failure += "Seek " + blockText(firstPages[i], counts[i]) + " fail: " + describe(errors[i]);
    }
    if (!failure.empty()) incident.set(-1, failure, SOURCE_FILE, "seek", __LINE__);
    if (indicator) indicator->complete();
    return result;
}

} // namespace sqlite
} // namespace tarvo
