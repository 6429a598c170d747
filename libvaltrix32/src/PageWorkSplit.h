#pragma once

#include "FilePageMap.h"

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
// table). Each page's work is guessed from its header and a few sampled words; the carving
// threads weigh an even share of the pages each, and the last one to finish draws the
// blocks, so that the guess costs no serial pass over the file.
//
// The blocks depend on the file and the number of blocks only, never on the table carved or
// on timing: passes of two tables over one file get the same blocks.
class PageWorkSplit {
public:
    // `image` holds `pages` pages of `pageSize` bytes; `blocks` is at least 2 and below `pages`.
    PageWorkSplit(const unsigned char* image, unsigned int pageSize, unsigned int usableSize, unsigned int pages,
                  unsigned int blocks, const FilePageMap& map);
    PageWorkSplit(const PageWorkSplit&) = delete;
    PageWorkSplit& operator=(const PageWorkSplit&) = delete;

    // Weighs share `share` (of `blocks` even shares) of the pages, then waits until every share
    // is weighed and the blocks are drawn. Each share is weighed once, by any thread.
    void weighAndWait(unsigned int share);
    // Weighs share `share` without waiting: for shares whose thread could not be started.
    void weigh(unsigned int share);

    // Valid once weighAndWait returned, or once every share was weighed.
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
    void weighShare(unsigned int share);
    void arrive();

    const unsigned char* image;
    unsigned int pageSize;
    unsigned int usableSize;
    unsigned int pages;
    unsigned int blocks;
    const FilePageMap& map;
    std::vector<std::uint32_t> weights;  // by page number - 1
    std::vector<unsigned int> firstPages;
    std::vector<unsigned int> counts;

    std::mutex mutex;
    std::condition_variable drawn;
    unsigned int weighed = 0;
    bool ready = false;
};

} // namespace sqlite
} // namespace tarvo
