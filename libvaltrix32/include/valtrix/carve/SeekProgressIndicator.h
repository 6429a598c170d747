#pragma once

#include <valtrix/ValtrixExport.h>

#include <valtrix/base/Timer.h>

#include <mutex>

namespace tarvo {
namespace sqlite {

// Progress of one carving pass, written by the carving threads and polled by the program.
class VALTRIX_EXPORT SeekProgressIndicator {
public:
    SeekProgressIndicator();
    explicit SeekProgressIndicator(unsigned int totalPages);
    SeekProgressIndicator(const SeekProgressIndicator& other);
    SeekProgressIndicator& operator=(const SeekProgressIndicator& other);

    void init(unsigned int totalPages);
    void inc(unsigned int pages, unsigned int records);
    void complete();
    // The five values of one moment.
    void get(unsigned int& totalPages, unsigned long long& elapsedMs, unsigned int& seekedPages,
             unsigned int& seekedRecords, bool& completed) const;

private:
    void copyValues(const SeekProgressIndicator& other);  // the caller holds both mutexes

    unsigned int totalPages = 0;
    unsigned long long elapsedMs = 0;
    unsigned int seekedPages = 0;
    unsigned int seekedRecords = 0;
    bool completed = false;
    tarvo::common::Timer timer;
    mutable std::mutex mutex;
};

} // namespace sqlite
} // namespace tarvo
