// How a carving pass's pages are split over its threads: contiguous blocks of about equal
// work, the work of each page guessed from its header and a few sampled words.

#include "format/FilePageMap.h"
#include "format/PageWorkSplit.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <thread>
#include <vector>

using tarvo::sqlite::FilePageMap;
using tarvo::sqlite::PageWorkSplit;

namespace {

const unsigned PAGE = 1024;

void put16(std::vector<unsigned char>& bytes, size_t at, unsigned value) {
    bytes[at] = static_cast<unsigned char>(value >> 8);
    bytes[at + 1] = static_cast<unsigned char>(value);
}

void put32(std::vector<unsigned char>& bytes, size_t at, unsigned value) {
    put16(bytes, at, value >> 16);
    put16(bytes, at + 2, value & 0xFFFF);
}

// A b-tree page of type `type` whose `cells` cells of 8 non-zero bytes fill its end, with
// zeros or old bytes (`oldBytes`) between its pointer array and its cells.
std::vector<unsigned char> btreePage(unsigned char type, unsigned cells, bool oldBytes = false) {
    std::vector<unsigned char> page(PAGE, 0);
    const bool leaf = type == 0x0D || type == 0x0A;
    const unsigned header = leaf ? 8 : 12;
    const unsigned contentStart = PAGE - 8 * cells;
    page[0] = type;
    put16(page, 3, cells);
    put16(page, 5, contentStart);
    for (unsigned i = 0; i < cells; ++i) put16(page, header + 2 * i, contentStart + 8 * i);
    for (unsigned at = contentStart; at < PAGE; ++at) page[at] = static_cast<unsigned char>(1 + at % 200);
    if (oldBytes)
        for (unsigned at = header + 2 * cells; at < contentStart; ++at) page[at] = static_cast<unsigned char>(at | 1);
    return page;
}

std::uint32_t weigh(const std::vector<unsigned char>& page, unsigned pageNumber = 2,
                    const FilePageMap& map = FilePageMap()) {
    return PageWorkSplit::estimate(page.data(), pageNumber, PAGE, map);
}

struct Blocks {
    std::vector<unsigned> firstPages;
    std::vector<unsigned> counts;
};

Blocks split(const std::vector<std::uint32_t>& weights, unsigned blocks) {
    Blocks result;
    PageWorkSplit::split(weights, blocks, result.firstPages, result.counts);
    return result;
}

} // namespace

TEST(PageWorkSplit, BlocksEndWhereTheirShareOfTheWorkIsReached) {
    struct Case {
        std::string name;
        std::vector<std::uint32_t> weights;
        unsigned blocks;
        std::vector<unsigned> firstPages;
        std::vector<unsigned> counts;
    };
    const std::vector<Case> cases = {
        // Equal pages: about the split by page count.
        {"even", std::vector<std::uint32_t>(10, 8), 3, {1, 4, 8}, {3, 4, 3}},
        {"one block", {8, 500, 8, 8}, 1, {1}, {4}},
        // Heavy pages at the front share the work with the zero pages behind them.
        {"heavy front", {8, 400, 400, 400, 400, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8}, 3, {1, 3, 5},
         {2, 2, 16}},
        // A page heavier than a share still leaves every later block a page.
        {"one heavy page", {8, 10000, 8, 8}, 4, {1, 2, 3, 4}, {1, 1, 1, 1}},
        {"heavy last page", {8, 8, 8, 10000}, 2, {1, 4}, {3, 1}},
        {"as many blocks as pages", {5, 5, 5}, 3, {1, 2, 3}, {1, 1, 1}},
        {"no work", {0, 0, 0, 0, 0}, 2, {1, 2}, {1, 4}},
    };
    for (const Case& c : cases) {
        const Blocks blocks = split(c.weights, c.blocks);
        EXPECT_EQ(c.firstPages, blocks.firstPages) << c.name;
        EXPECT_EQ(c.counts, blocks.counts) << c.name;
    }

    // Any weights: the blocks follow each other, each of at least one page, over every page.
    std::mt19937 random(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::uint32_t> weights(1 + random() % 60);
        for (std::uint32_t& weight : weights) weight = random() % 4 ? 8 : random() % 5000;
        const unsigned count = 1 + random() % static_cast<unsigned>(weights.size());
        const Blocks blocks = split(weights, count);
        ASSERT_EQ(count, blocks.firstPages.size());
        unsigned next = 1;
        for (unsigned i = 0; i < count; ++i) {
            EXPECT_EQ(next, blocks.firstPages[i]) << round;
            EXPECT_GE(blocks.counts[i], 1u) << round;
            next += blocks.counts[i];
        }
        EXPECT_EQ(weights.size() + 1, next) << round;
    }
}

TEST(PageWorkSplit, PagesWeighedByWhatCarvingThemTakes) {
    const std::vector<unsigned char> zeros(PAGE, 0);
    std::vector<unsigned char> freedOverflow(PAGE, 0);  // only its next-page number is left
    put32(freedOverflow, 0, 77);
    std::vector<unsigned char> oldRecords(PAGE);
    std::mt19937 random(3);
    for (unsigned char& byte : oldRecords) byte = static_cast<unsigned char>(1 + random() % 255);

    const std::uint32_t empty = weigh(zeros);
    EXPECT_EQ(empty, weigh(freedOverflow));
    // A page of old bytes is tried at every offset: far more than a zero page.
    EXPECT_GT(weigh(oldRecords), 20 * empty);
    // Rows: the more, the heavier; old bytes between the pointers and the cells add to them.
    EXPECT_GT(weigh(btreePage(0x0D, 60)), 3 * weigh(btreePage(0x0D, 10)));
    EXPECT_GT(weigh(btreePage(0x0D, 10, true)), weigh(btreePage(0x0D, 10)) + 10 * empty);
    // Interior and index cells are passed over as structure: lighter than as many rows.
    for (unsigned char type : {0x05, 0x0A, 0x02}) {
        EXPECT_LT(weigh(btreePage(type, 60)), weigh(btreePage(0x0D, 60))) << int(type);
        EXPECT_GT(weigh(btreePage(type, 60)), empty) << int(type);
    }
    // Free blocks inside the cell content area hold old records: followed up the chain, and a
    // chain that loops back or runs off the page ends.
    std::vector<unsigned char> withFreeBlocks = btreePage(0x0D, 10);  // cells from 944 on
    for (unsigned at = 960; at < 1024; ++at) withFreeBlocks[at] = 0x41;
    put16(withFreeBlocks, 1, 960);
    put16(withFreeBlocks, 960, 992);  // 960: 32 bytes, then 992: 32 bytes, the last
    put16(withFreeBlocks, 962, 32);
    put16(withFreeBlocks, 992, 0);
    put16(withFreeBlocks, 994, 32);
    const std::uint32_t twoBlocks = weigh(withFreeBlocks);
    EXPECT_GT(twoBlocks, weigh(btreePage(0x0D, 10)));
    put16(withFreeBlocks, 992, 960);  // back to the first
    EXPECT_EQ(twoBlocks, weigh(withFreeBlocks));
    put16(withFreeBlocks, 994, 500);  // beyond the page's end
    EXPECT_LT(weigh(withFreeBlocks), twoBlocks);
    put16(withFreeBlocks, 1, 2000);
    EXPECT_EQ(weigh(btreePage(0x0D, 10)), weigh(withFreeBlocks));
    // A header whose cells do not fit the page is no b-tree header: the page is free space.
    std::vector<unsigned char> damaged = btreePage(0x0D, 10);
    put16(damaged, 3, 900);
    EXPECT_LT(weigh(damaged), weigh(btreePage(0x0D, 10)));
    // Page 1's b-tree header follows the file header.
    std::vector<unsigned char> first(PAGE, 0);
    first[100] = 0x0D;
    put16(first, 103, 0);
    put16(first, 105, PAGE);
    EXPECT_EQ(empty, weigh(first, 1));
}

TEST(PageWorkSplit, FreeListTrunkNumbersAreNotWork) {
    // Page 2 is a trunk listing 200 leaves (pages 3 to 202 of a 202-page image).
    const unsigned pages = 202;
    std::vector<unsigned char> image(static_cast<size_t>(pages) * PAGE, 0);
    put32(image, 28, pages);
    put32(image, 32, 2);
    put32(image, PAGE + 4, 200);
    for (unsigned i = 0; i < 200; ++i) put32(image, PAGE + 8 + 4 * i, 3 + i);
    const FilePageMap map(image.data(), PAGE, PAGE, pages);
    ASSERT_TRUE(map.isFreelistTrunk(2));
    const std::vector<unsigned char> trunk(image.begin() + PAGE, image.begin() + 2 * PAGE);
    const std::vector<unsigned char> zeros(PAGE, 0);
    EXPECT_EQ(weigh(zeros), weigh(trunk, 2, map));
    EXPECT_GT(weigh(trunk, 2, FilePageMap()), weigh(zeros));  // unknown, its numbers look like old bytes
}

TEST(PageWorkSplit, ThreadsWeighThePagesTogetherAndGetTheSameBlocks) {
    // Rows on the first pages, zero pages behind: however many threads weigh the pages, each
    // gets the blocks drawn from the weights of every page.
    const unsigned pages = 1000;
    std::vector<unsigned char> image(static_cast<size_t>(pages) * PAGE, 0);
    for (unsigned p = 2; p <= 60; ++p) {
        const std::vector<unsigned char> leaf = btreePage(0x0D, 100);
        std::copy(leaf.begin(), leaf.end(), image.begin() + static_cast<size_t>(p - 1) * PAGE);
    }
    const FilePageMap map;
    std::vector<std::uint32_t> weights;
    for (unsigned p = 1; p <= pages; ++p)
        weights.push_back(PageWorkSplit::estimate(image.data() + static_cast<size_t>(p - 1) * PAGE, p, PAGE, map));
    for (unsigned blocks : {2u, 3u, 7u}) {
        const Blocks expected = split(weights, blocks);
        // The rows are spread over more than one block.
        EXPECT_LT(expected.counts[0], 60u) << blocks;
        for (unsigned threads : {1u, 2u, 7u}) {
            PageWorkSplit shared(image.data(), PAGE, PAGE, pages, blocks, map);
            std::vector<Blocks> seen(threads);
            std::vector<std::thread> workers;
            for (unsigned i = 0; i < threads; ++i)
                workers.emplace_back([&, i] {
                    shared.weighAndWait();
                    seen[i] = {shared.getFirstPages(), shared.getCounts()};
                });
            for (std::thread& worker : workers) worker.join();
            for (const Blocks& got : seen) {
                EXPECT_EQ(expected.firstPages, got.firstPages) << blocks << " " << threads;
                EXPECT_EQ(expected.counts, got.counts) << blocks << " " << threads;
            }
        }
    }
}
