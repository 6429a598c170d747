#include <valtrix/carve/SqliteDatabaseSeeker.h>

#include "carve/RecordInspector.h"
#include "carve/SqliteBlockSeeker.h"
#include "format/ImagePages.h"
#include "format/PageWorkSplit.h"

#include <exception>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace tarvo {
namespace sqlite {

namespace {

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

SqliteDatabaseSeeker::SqliteDatabaseSeeker(Database& database, const schema::Table& table, RecordFilter* recordFilter,
                                           bool followOverflow, const LogPageVersions* versions)
    : database(&database),
      recordFilter(recordFilter),
      followOverflow(followOverflow),
      recordInspector(RecordInspector::deduce(database, table, followOverflow, versions)) {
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
    return runBlocks(threads, true, firstPages, counts, indicator, handlers,
                     [&](unsigned int i, const ImagePages& pages, unsigned int firstPage, unsigned int count) {
                         return blockSeeker.seek(pages, firstPage, count, indicator, handlers[i]);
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
    const std::size_t blocks = blockCount(threads);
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
        threads, true, deferred.firstPages, deferred.counts, indicator, handlers,
        [&](unsigned int i, const ImagePages& pages, unsigned int firstPage, unsigned int count) {
            return blockSeeker.seek(pages, firstPage, count, indicator, handlers[i], shared ? &companions[i] : nullptr);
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
    std::vector<unsigned int> firstPages = deferred.firstPages, counts = deferred.counts;
    return runBlocks(static_cast<unsigned int>(firstPages.size()), false, firstPages, counts, indicator, plain.data(),
                     [&](unsigned int i, const ImagePages& pages, unsigned int firstPage, unsigned int count) {
                         return blockSeeker.replay(pages, firstPage, count, deferred.positions[i], indicator,
                                                   handlers[i]);
                     },
                     incident);
}

unsigned int SqliteDatabaseSeeker::blockCount(unsigned int threads) const {
    const unsigned int pages = database->getImagePages();
    return threads <= 1 || threads >= pages ? 1 : threads;
}

template <typename Work>
unsigned int SqliteDatabaseSeeker::runBlocks(unsigned int threads, bool drawBlocks,
                                             std::vector<unsigned int>& firstPages, std::vector<unsigned int>& counts,
                                             SeekProgressIndicator* indicator, SeekEventHandler** handlers, Work work,
                                             tarvo::common::Incident& incident) {
    std::shared_ptr<char> image = database->getData(incident);
    if (!image || !incident.succeeded()) return 0;
    // The file's pages mapped, then the older images it was given (read as they are reached).
    const ImagePages pagesImage(reinterpret_cast<const unsigned char*>(image.get()), database->getPages(),
                                database->getPageSize(), database->getOlderPages());
    const unsigned int pages = pagesImage.pages();
    if (indicator) indicator->init(pages);
    const unsigned int blocks = drawBlocks ? blockCount(threads) : static_cast<unsigned int>(firstPages.size());

    unsigned int result = 0;
    if (blocks <= 1) {
        if (drawBlocks) {
            firstPages.assign(1, 1);
            counts.assign(1, pages);
        }
        try {
            if (!firstPages.empty()) result = work(0u, pagesImage, firstPages[0], counts[0]);
        } catch (...) {
            incident.set(-1,
                         "Seek " + blockText(firstPages[0], counts[0]) + " fail: " +
                             describe(std::current_exception()),
                         VALTRIX_PLACE);
        }
        if (indicator) indicator->complete();
        return result;
    }

    // Blocks of about equal work, drawn once the threads have weighed the pages; or the blocks
    // given.
    std::unique_ptr<PageWorkSplit> split;
    if (drawBlocks)
        split.reset(new PageWorkSplit(pagesImage, database->getPageSize() - database->getReservedSpacePerPage(), blocks,
                                      recordInspector->filePages()));
    std::vector<unsigned int> results(blocks, 0);
    std::vector<std::exception_ptr> errors(blocks);
    auto carve = [&](unsigned int i) {
        // Nothing may escape a carving thread: it would end the process.
        try {
            if (split) split->weighAndWait();
            const unsigned int first = split ? split->getFirstPages()[i] : firstPages[i];
            const unsigned int count = split ? split->getCounts()[i] : counts[i];
            results[i] = work(i, pagesImage, first, count);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    // Block 0 is carved on the calling thread, the others on threads of their own.
    std::vector<std::thread> workers;
    workers.reserve(blocks - 1);
    unsigned int started = 1;
    std::string startFailure;
    for (unsigned int i = 1; i < blocks; ++i, ++started) {
        try {
            workers.emplace_back(carve, i);
        } catch (const std::exception& e) {
            // The blocks from this one on are not carved. (The calling thread weighs whatever
            // pages are left before it carves block 0, so the threads running get their blocks.)
            startFailure = "Start thread for block " + std::to_string(i) + " fail: " + e.what();
            break;
        }
    }
    carve(0);
    for (std::thread& worker : workers) worker.join();
    if (split) {
        firstPages = split->getFirstPages();
        counts = split->getCounts();
    }

    // Results are filed per handler: a handler shared by several threads counts once, with
    // the largest of its threads' counts.
    std::map<SeekEventHandler*, unsigned int> filed;
    for (unsigned int i = 0; i < started; ++i) {
        auto found = filed.find(handlers[i]);
        if (found == filed.end())
            filed.emplace(handlers[i], results[i]);
        else if (results[i] > found->second)
            found->second = results[i];
    }
    for (const auto& entry : filed) result += entry.second;

    std::string failure = startFailure;
    for (unsigned int i = 0; i < started; ++i) {
        if (!errors[i]) continue;
        if (!failure.empty()) failure += "; ";
        failure += "Seek " + blockText(firstPages[i], counts[i]) + " fail: " + describe(errors[i]);
    }
    if (!failure.empty()) incident.set(-1, failure, VALTRIX_PLACE);
    if (indicator) indicator->complete();
    return result;
}

} // namespace sqlite
} // namespace tarvo
