#include <valtrix/carve/SeekProgressIndicator.h>

namespace tarvo {
namespace sqlite {

SeekProgressIndicator::SeekProgressIndicator() = default;

SeekProgressIndicator::SeekProgressIndicator(unsigned int totalPages) : totalPages(totalPages) {}

SeekProgressIndicator::SeekProgressIndicator(const SeekProgressIndicator& other) {
    std::lock_guard<std::mutex> lock(other.mutex);
    copyValues(other);
}

SeekProgressIndicator& SeekProgressIndicator::operator=(const SeekProgressIndicator& other) {
    if (this == &other) return *this;
    std::scoped_lock lock(mutex, other.mutex);
    copyValues(other);
    return *this;
}

void SeekProgressIndicator::copyValues(const SeekProgressIndicator& other) {
    totalPages = other.totalPages;
    elapsedMs = other.elapsedMs;
    seekedPages = other.seekedPages;
    seekedRecords = other.seekedRecords;
    completed = other.completed;
    timer = other.timer;
}

void SeekProgressIndicator::init(unsigned int pages) {
    std::lock_guard<std::mutex> lock(mutex);
    totalPages = pages;
    elapsedMs = 0;
    seekedPages = 0;
    seekedRecords = 0;
    completed = false;
    timer.start();
}

void SeekProgressIndicator::inc(unsigned int pages, unsigned int records) {
    std::lock_guard<std::mutex> lock(mutex);
    elapsedMs = timer.elapsed();
    seekedPages += pages;
    seekedRecords += records;
}

void SeekProgressIndicator::complete() {
    std::lock_guard<std::mutex> lock(mutex);
    completed = true;
}

void SeekProgressIndicator::get(unsigned int& total, unsigned long long& elapsed, unsigned int& pages,
                                unsigned int& records, bool& done) const {
    std::lock_guard<std::mutex> lock(mutex);
    total = totalPages;
    elapsed = elapsedMs;
    pages = seekedPages;
    records = seekedRecords;
    done = completed;
}

} // namespace sqlite
} // namespace tarvo
