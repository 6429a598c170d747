#pragma once

#include "format/FilePageMap.h"
#include "format/ImagePages.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

namespace tarvo {
namespace sqlite {

// Splits a carving pass's pages into contiguous blocks, one per thread, of about equal work.
// Pages differ a hundredfold in what carving them costs: a zero-filled free page is passed
// over in a microsecond, a leaf full of rows or a free page full of old records takes tens. A
// split by page count leaves one thread with most of the work whenever such pages gather in
// one part of the file (the live rows of a mostly free file, the freed pages of a vacuumed
// table). Each page's work is guessed from its header and a few sampled words. The carving
// threads weigh the pages, a run at a time, as they start, and the one that weighs the last run
// draws the blocks: the guess costs no serial pass over the file, and a thread that starts
// late finds its block drawn.
//
// The blocks depend on the file and the number of blocks only, never on the table carved or
// on timing: passes of two tables over one file get the same blocks.
class PageWorkSplit {
public:
    // `image` holds `pages` pages of `pageSize` bytes; `blocks` is at least 2 and below `pages`.
    PageWorkSplit(const unsigned char* image, unsigned int pageSize, unsigned int usableSize, unsigned int pages,
                  unsigned int blocks, const FilePageMap& map);
    // The same over the pages of `image`, its older images too (a page that cannot be read
    // weighs as little as a page can).
    PageWorkSplit(const ImagePages& image, unsigned int usableSize, unsigned int blocks, const FilePageMap& map);
    PageWorkSplit(const PageWorkSplit&) = delete;
    PageWorkSplit& operator=(const PageWorkSplit&) = delete;

    // Weighs runs of pages not yet taken by another thread, until none is left, then waits until
    // every page is weighed and the blocks are drawn. Any number of threads may call it; the
    // blocks are drawn once at least one has.
    void weighAndWait();

    // Valid once weighAndWait returned.
    const std::vector<unsigned int>& getFirstPages() const { return firstPages; }
    const std::vector<unsigned int>& getCounts() const { return counts; }

    // The work guessed for page `pageNumber`, in tenths of a microsecond of one thread.
    static std::uint32_t estimate(const unsigned char* page, unsigned int pageNumber, unsigned int usableSize,
                                  const FilePageMap& map);
    // `blocks` contiguous blocks over pages 1 to weights.size() (weights[i] is page i + 1), each
    // of at least one page. Block k ends where the running total of the weights comes nearest
    // to (k + 1) / blocks of the whole. `blocks` is at least 1 and at most weights.size().
    static void split(const std::vector<std::uint32_t>& weights, unsigned int blocks,
                      std::vector<unsigned int>& firstPages, std::vector<unsigned int>& counts);

private:
    ImagePages image;
    unsigned int pageSize;
    unsigned int usableSize;
    unsigned int pages;
    unsigned int blocks;
    const FilePageMap& map;
    std::vector<std::uint32_t> weights;  // by page number - 1
    std::vector<unsigned int> firstPages;
    std::vector<unsigned int> counts;

    unsigned int runs;                      // runs of pages weighed one at a time
    std::atomic<unsigned int> nextRun{0};   // the next run to take
    std::mutex mutex;
    std::condition_variable drawn;
    unsigned int runsWeighed = 0;
    bool ready = false;
};

} // namespace sqlite
} // namespace tarvo
