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
      recordInspector(RecordInspector::deduce(database, table, followOverflow)) {
    if (recordFilter) recordInspector->useFilterHints(*recordFilter);
}

unsigned int SqliteDatabaseSeeker::seek(unsigned int threads, SeekProgressIndicator* indicator,
                                        SeekEventHandler* handler, tarvo::common::Incident& incident) {
    if (threads == 0) threads = 1;
    std::vector<SeekEventHandler*> handlers(threads, handler);
    return seek(threads, indicator, handlers.data(), incident);
}

unsigned int SqliteDatabaseSeeker::seek(unsigned int threads, SeekProgressIndicator* indicator,
                                        SeekEventHandler** handlers, tarvo::common::Incident& incident) {
    std::shared_ptr<char> image = database->getData(incident);
    if (!image || !incident.succeeded()) return 0;
    SqliteBlockSeeker blockSeeker(database->getPageSize(),
                                  database->getPageSize() - database->getReservedSpacePerPage(),
                                  recordInspector.get(), recordFilter);
    std::vector<unsigned int> firstPages, counts;
    splitPages(threads, database->getPages(), firstPages, counts);
    return runBlocks(firstPages, counts, indicator, handlers,
                     [&](unsigned int i, char* data) {
                         unsigned int records = 0;
                         excuteSeekByThread(&blockSeeker, data, firstPages[i], counts[i], indicator, handlers[i],
                                            &records);
                         return records;
                     },
                     incident);
}

unsigned int SqliteDatabaseSeeker::seekTogether(unsigned int threads, SeekProgressIndicator* indicator,
                                                SeekEventHandler** handlers, SqliteDatabaseSeeker& companion,
                                                DeferredSeekEventHandler** companionHandlers,
                                                DeferredPass& deferred, tarvo::common::Incident& incident) {
    deferred = DeferredPass();
    std::shared_ptr<char> image = database->getData(incident);
    if (!image || !incident.succeeded()) return 0;
    const unsigned int pageSize = database->getPageSize();
    const unsigned int usableSize = pageSize - database->getReservedSpacePerPage();
    SqliteBlockSeeker blockSeeker(pageSize, usableSize, recordInspector.get(), recordFilter);
    SqliteBlockSeeker companionSeeker(pageSize, usableSize, companion.recordInspector.get(), companion.recordFilter);
    splitPages(threads, database->getPages(), deferred.firstPages, deferred.counts);
    const std::size_t blocks = deferred.firstPages.size();
    deferred.positions.assign(blocks, std::vector<CarvedPosition>());
    // Only a seeker of the same file shares its pages.
    const bool shared = companion.database == database;
    std::vector<SqliteBlockSeeker::Companion> companions(blocks);
    for (std::size_t i = 0; i < blocks; ++i) {
        companions[i].seeker = &companionSeeker;
        companions[i].keyer = companionHandlers[i];
        companions[i].positions = &deferred.positions[i];
    }
    const unsigned int result = runBlocks(
        deferred.firstPages, deferred.counts, indicator, handlers,
        [&](unsigned int i, char* data) {
            return blockSeeker.seek(data, deferred.firstPages[i], deferred.counts[i], indicator, handlers[i],
                                    shared ? &companions[i] : nullptr);
        },
        incident);
    deferred.complete = shared && incident.succeeded();
    for (const SqliteBlockSeeker::Companion& block : companions)
        if (block.failure) deferred.complete = false;
    return result;
}

unsigned int SqliteDatabaseSeeker::replay(const DeferredPass& deferred, SeekProgressIndicator* indicator,
                                          DeferredSeekEventHandler** handlers, tarvo::common::Incident& incident) {
    std::shared_ptr<char> image = database->getData(incident);
    if (!image || !incident.succeeded()) return 0;
    SqliteBlockSeeker blockSeeker(database->getPageSize(),
                                  database->getPageSize() - database->getReservedSpacePerPage(),
                                  recordInspector.get(), recordFilter);
    std::vector<SeekEventHandler*> plain(handlers, handlers + deferred.firstPages.size());
    return runBlocks(deferred.firstPages, deferred.counts, indicator, plain.data(),
                     [&](unsigned int i, char* data) {
                         return blockSeeker.replay(data, deferred.firstPages[i], deferred.counts[i],
                                                   deferred.positions[i], indicator, handlers[i]);
                     },
                     incident);
}

void SqliteDatabaseSeeker::splitPages(unsigned int threads, unsigned int pages, std::vector<unsigned int>& firstPages,
                                      std::vector<unsigned int>& counts) {
    firstPages.clear();
    counts.clear();
    if (threads <= 1 || threads >= pages) {
        firstPages.push_back(1);
        counts.push_back(pages);
        return;
    }
    // Blocks of pages / threads pages; block 0 also takes the remainder.
    const unsigned int perBlock = pages / threads;
    unsigned int next = 1;
    for (unsigned int i = 0; i < threads; ++i) {
        counts.push_back(perBlock + (i == 0 ? pages % threads : 0));
        firstPages.push_back(next);
        next += counts[i];
    }
}

template <typename Work>
unsigned int SqliteDatabaseSeeker::runBlocks(const std::vector<unsigned int>& firstPages,
                                             const std::vector<unsigned int>& counts,
                                             SeekProgressIndicator* indicator, SeekEventHandler** handlers, Work work,
                                             tarvo::common::Incident& incident) {
    const unsigned int pageSize = database->getPageSize();
    std::shared_ptr<char> image = database->getData(incident);
    if (!image || !incident.succeeded()) return 0;
    if (indicator) indicator->init(database->getPages());
    const unsigned int blocks = static_cast<unsigned int>(firstPages.size());
    auto dataOf = [&](unsigned int i) { return image.get() + static_cast<size_t>(firstPages[i] - 1) * pageSize; };

    unsigned int result = 0;
    if (blocks == 1) {
        try {
            result = work(0u, dataOf(0));
        } catch (...) {
            incident.set(-1,
                         "Seek " + blockText(firstPages[0], counts[0]) + " fail: " +
                             describe(std::current_exception()),
                         SOURCE_FILE, "seek", __LINE__);
        }
        if (indicator) indicator->complete();
        return result;
    }

    std::vector<unsigned int> results(blocks, 0);
    std::vector<std::exception_ptr> errors(blocks);
    std::vector<std::thread> workers;
    workers.reserve(blocks);
    std::string startFailure;
    for (unsigned int i = 0; i < blocks; ++i) {
        char* data = dataOf(i);
        try {
            workers.emplace_back([&work, &results, &errors, data, i] {
                // Nothing may escape a carving thread: it would end the process.
                try {
                    results[i] = work(i, data);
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
