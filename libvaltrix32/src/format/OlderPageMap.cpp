/*
 * Turns a request for a run of older page images into reads of the log or the stored file. A
 * public read hands the work to readPlaces, which walks the places in order, clears blanks, joins
 * neighbours in one file into a single read and hashes what arrives. Places do not change after
 * construction, so concurrent reads share only the first failure text, kept under a mutex.
 */
#include "format/OlderPageMap.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "format/PageHash.h"

namespace tarvo {
namespace sqlite {

namespace {

// A frame's header before its page data.
const std::uint64_t FRAME_HEADER_SIZE = 24;
// Frames read in one go at most.
const std::size_t FRAMES_PER_READ = 64;

} // namespace

OlderPageMap::OlderPageMap(FileHandle log, FileHandle stored, unsigned int pageSize, std::vector<Place> places)
    : log(std::move(log)), stored(std::move(stored)), pageSize(pageSize), places(std::move(places)) {
    // Counting starts at 1, which leaves 0 to a default-constructed map. Relaxed order is enough,
    // as the number only has to be unique.
    static std::atomic<std::uint64_t> made{0};
    identity = made.fetch_add(1, std::memory_order_relaxed) + 1;
}

std::string OlderPageMap::problem() const {
    std::lock_guard<std::mutex> lock(problemMutex);
    return firstProblem;
}

bool OlderPageMap::read(std::size_t first, std::size_t count, unsigned char* into,
                        std::vector<unsigned char>& scratch, std::string& problem) const {
    const bool read = readPlaces(first, count, into, scratch, problem);
    // The lock is taken only on failure, so successful reads never wait for each other here.
    if (!read) {
        std::lock_guard<std::mutex> lock(problemMutex);
        if (firstProblem.empty()) firstProblem = problem;
    }
    return read;
}

bool OlderPageMap::readPlaces(std::size_t first, std::size_t count, unsigned char* into,
                              std::vector<unsigned char>& scratch, std::string& problem) const {
    // Testing `first` beforehand keeps the subtraction from wrapping, and no sum is formed that
    // could overflow.
    if (first > places.size() || count > places.size() - first) {
        problem = "older page " + std::to_string(first + count) + " is not in the log";
        return false;
    }
    const std::uint64_t frameBytes = FRAME_HEADER_SIZE + pageSize;
    std::size_t k = 0;
    while (k < count) {
        const Place& at = places[first + k];
        unsigned char* page = into + k * pageSize;
        if (at.from == From::Blank) {
            std::memset(page, 0, pageSize);
            ++k;
            continue;
        }
        // The images after this one whose bytes follow in the same file.
        const std::uint64_t stride = at.from == From::Log ? frameBytes : pageSize;
        std::size_t run = 1;
        // Log runs are capped to bound `scratch`; stored pages land directly in `into` and need no
        // cap.
        const std::size_t most = at.from == From::Log ? FRAMES_PER_READ : count - k;
        // With 4096-byte pages the log stride is 4120, so offsets 56, 4176 and 8296 make a run of
        // three.
        while (k + run < count && run < most && places[first + k + run].from == at.from &&
               places[first + k + run].offset == at.offset + run * stride)
            ++run;
        if (at.from == From::StoredFile) {
            if (!stored.readAt(page, run * pageSize, at.offset)) {
                problem = "the database file cannot be read again (cut while it was read?)";
                return false;
            }
        } else {
            // Stops at the last image's end: three 4096-byte pages span 2 * 4120 + 4096 = 12336
            // bytes.
            const std::size_t span = static_cast<std::size_t>((run - 1) * frameBytes + pageSize);
            if (scratch.size() < span) scratch.resize(span);
            if (!log.readAt(scratch.data(), span, at.offset)) {
                problem = "the log cannot be read again (cut while it was read?)";
                return false;
            }
            for (std::size_t i = 0; i < run; ++i)
                std::memcpy(page + i * pageSize, scratch.data() + i * frameBytes, pageSize);
        }
        // A mismatch fails the whole request, though `into` has already been written to.
        for (std::size_t i = 0; i < run; ++i)
            if (PageHash::of(page + i * pageSize, pageSize) != places[first + k + i].hash) {
                problem = at.from == From::Log ? "the log changed since it was read"
                                               : "the database file changed since it was read";
                return false;
            }
        k += run;
    }
    return true;
}

} // namespace sqlite
} // namespace tarvo
