#include "format/PageWorkSplit.h"

#include "format/PageBytes.h"

#include <algorithm>

namespace tarvo {
namespace sqlite {

namespace {

// The guess's units are tenths of a microsecond, measured on leaves of rows, free pages of old
// records and zero-filled pages; only their ratios matter.
const std::uint32_t PAGE_BASE = 8;           // a page with nothing to carve
const std::uint32_t TABLE_LEAF_CELL = 6;     // a live row: its record is built and checked
const std::uint32_t TABLE_INTERIOR_CELL = 2; // a child pointer, passed over as structure
const std::uint32_t INDEX_CELL = 1;          // an index record, passed over as structure
const unsigned int BYTES_PER_UNIT = 4;       // free space holding old bytes: every offset is tried
const unsigned int PAGES_PER_RUN = 128;     // weighed by one thread at a time
const unsigned int SAMPLES = 2;  // words read per region: each costs a cache line

// Guessed work of the free space [from, to) of a page: its size, times the share of sampled
// words that are not zero (zero runs are passed over at once).
std::uint32_t freeSpaceWork(const unsigned char* page, unsigned int from, unsigned int to) {
    if (to <= from || to - from < 8) return 0;
    const unsigned int length = to - from;
    unsigned int busy = 0;
    for (unsigned int k = 0; k < SAMPLES; ++k) {
        const unsigned int at = from + static_cast<unsigned int>(
                                           (static_cast<unsigned long long>(length - 8) * (2 * k + 1)) / (2 * SAMPLES));
        std::uint64_t word = 0;
        for (unsigned int b = 0; b < 8; ++b) word |= page[at + b];
        if (word) ++busy;
    }
    return static_cast<std::uint32_t>((static_cast<unsigned long long>(length) * busy) / (SAMPLES * BYTES_PER_UNIT));
}

// Guessed work of the free blocks of a b-tree page whose first free block is at `first`: old
// records left inside a live page, tried at every offset like free space (their bytes are
// taken for non-zero without reading them). The chain is followed upwards only and for a few
// blocks, as far as it stays inside the cell content area.
std::uint32_t freeBlockWork(const unsigned char* page, unsigned int first, unsigned int contentStart,
                            unsigned int usableSize) {
    const unsigned int MAX_BLOCKS = 8;
    std::uint32_t work = 0;
    unsigned int at = first;
    for (unsigned int hops = 0; hops < MAX_BLOCKS && at >= contentStart && at + 4 <= usableSize; ++hops) {
        const unsigned int size = PageBytes::bigEndian16(page + at + 2);
        if (size < 4 || at + size > usableSize) break;
        work += (size - 4) / BYTES_PER_UNIT;
        const unsigned int next = PageBytes::bigEndian16(page + at);
        if (next <= at) break;
        at = next;
    }
    return work;
}

} // namespace

PageWorkSplit::PageWorkSplit(const unsigned char* image, unsigned int pageSize, unsigned int usableSize,
                             unsigned int pages, unsigned int blocks, const FilePageMap& map)
    : PageWorkSplit(ImagePages(image, pages, pageSize, nullptr), usableSize, blocks, map) {}

PageWorkSplit::PageWorkSplit(const ImagePages& image, unsigned int usableSize, unsigned int blocks,
                             const FilePageMap& map)
    : image(image), pageSize(image.pageSize()), usableSize(usableSize), pages(image.pages()), blocks(blocks), map(map),
      weights(pages, 0), runs((pages + PAGES_PER_RUN - 1) / PAGES_PER_RUN) {
    if (runs == 0) {
        // No page: one empty block.
        firstPages.assign(1, 1);
        counts.assign(1, 0);
        ready = true;
    }
}

std::uint32_t PageWorkSplit::estimate(const unsigned char* page, unsigned int pageNumber, unsigned int usableSize,
                                      const FilePageMap& map) {
    if (map.isPointerMap(pageNumber)) return PAGE_BASE;
    if (map.isFreelistTrunk(pageNumber))
        return PAGE_BASE + freeSpaceWork(page, std::min(map.trunkStructureBytes(pageNumber), usableSize), usableSize);
    PageBytes::BtreeHeader btree;
    if (PageBytes::btreeHeader(page, pageNumber, usableSize, btree)) {
        const std::uint32_t perCell =
            btree.type == 0x0D ? TABLE_LEAF_CELL : btree.type == 0x05 ? TABLE_INTERIOR_CELL : INDEX_CELL;
        return PAGE_BASE + perCell * btree.cells + freeSpaceWork(page, btree.firstCellByte, btree.contentStart) +
               freeBlockWork(page, btree.firstFreeblock, btree.contentStart, usableSize);
    }
    // No b-tree header that holds together: free space from end to end.
    const unsigned int header = pageNumber == 1 ? 100 : 0;
    return header + 12 > usableSize ? PAGE_BASE : PAGE_BASE + freeSpaceWork(page, header, usableSize);
}

void PageWorkSplit::split(const std::vector<std::uint32_t>& weights, unsigned int blocks,
                          std::vector<unsigned int>& firstPages, std::vector<unsigned int>& counts) {
    firstPages.clear();
    counts.clear();
    const unsigned int pages = static_cast<unsigned int>(weights.size());
    unsigned long long total = 0;
    for (std::uint32_t weight : weights) total += weight;
    unsigned long long running = 0;
    unsigned int start = 0;  // index of the block's first page
    unsigned int index = 0;
    for (unsigned int block = 0; block + 1 < blocks; ++block) {
        // Every later block keeps at least one page.
        const unsigned int lastEnd = pages - (blocks - block - 1);
        const unsigned long long target = total * (block + 1) / blocks;
        index = start;
        running += weights[index++];
        while (index < lastEnd && running < target) running += weights[index++];
        // The page that crossed the share stays on whichever side leaves the total nearer to it.
        if (index - start > 1 && running >= target && running - target > target - (running - weights[index - 1]))
            running -= weights[--index];
        firstPages.push_back(start + 1);
        counts.push_back(index - start);
        start = index;
    }
    firstPages.push_back(start + 1);
    counts.push_back(pages - start);
}

void PageWorkSplit::weighAndWait() {
    ImagePages::Window window;
    for (unsigned int run = nextRun.fetch_add(1, std::memory_order_relaxed); run < runs;
         run = nextRun.fetch_add(1, std::memory_order_relaxed)) {
        const unsigned int first = run * PAGES_PER_RUN;
        const unsigned int end = std::min(pages, first + PAGES_PER_RUN);
        for (unsigned int i = first; i < end;) {
            unsigned int got = 0;
            const unsigned char* bytes = image.run(i + 1, end - i, window, got);
            if (got == 0) {
                weights[i++] = PAGE_BASE;
                continue;
            }
            for (unsigned int k = 0; k < got; ++k, ++i)
                weights[i] = bytes ? estimate(bytes + static_cast<std::size_t>(k) * pageSize, i + 1, usableSize, map)
                                 : PAGE_BASE;
        }
        std::lock_guard<std::mutex> lock(mutex);
        if (++runsWeighed == runs) {
            split(weights, blocks, firstPages, counts);
            ready = true;
            drawn.notify_all();
        }
    }
    std::unique_lock<std::mutex> lock(mutex);
    drawn.wait(lock, [this] { return ready; });
}

} // namespace sqlite
} // namespace tarvo
