// What the carver takes for structure rather than rows: the free list and pointer maps of the
// file, the headers, pointer arrays and cells of b-tree pages, and the serial-type gates that
// pass over offsets no record can start at.

#include "format/FilePageMap.h"
#include "format/PageStructure.h"
#include "format/SerialTypeGates.h"
#include "SqliteFixture.h"
#include "TestKit.h"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

using tarvo::sqlite::FilePageMap;
using tarvo::sqlite::PageStructure;
using tarvo::sqlite::SerialTypeGates;

namespace {

void put32(std::vector<unsigned char>& bytes, size_t at, unsigned value) {
    bytes[at] = static_cast<unsigned char>(value >> 24);
    bytes[at + 1] = static_cast<unsigned char>(value >> 16);
    bytes[at + 2] = static_cast<unsigned char>(value >> 8);
    bytes[at + 3] = static_cast<unsigned char>(value);
}

// An image of `pages` zero pages of 1024 bytes whose header names `firstTrunk`.
std::vector<unsigned char> blankImage(unsigned pages, unsigned firstTrunk) {
    std::vector<unsigned char> image(static_cast<size_t>(pages) * 1024, 0);
    put32(image, 28, pages);
    put32(image, 32, firstTrunk);
    return image;
}

TEST(FilePageMap, FreeListIsFollowedInsideTheFileAndStopsAtALoop) {
    std::vector<unsigned char> image = blankImage(12, 3);
    // Trunk 3 lists leaves 5 and 6 and goes on to trunk 7, which lists a page beyond the file
    // and a count far above what a page holds, then points back to trunk 3.
    put32(image, 2 * 1024, 7);
    put32(image, 2 * 1024 + 4, 2);
    put32(image, 2 * 1024 + 8, 5);
    put32(image, 2 * 1024 + 12, 6);
    put32(image, 6 * 1024, 3);
    put32(image, 6 * 1024 + 4, 0xFFFFFFFF);
    put32(image, 6 * 1024 + 8, 99);
    FilePageMap map(image.data(), 1024, 1024, 12);
    EXPECT_TRUE(map.isFreelistTrunk(3));
    EXPECT_TRUE(map.isFreelistTrunk(7));
    EXPECT_EQ(16u, map.trunkStructureBytes(3));
    EXPECT_EQ(1024u, map.trunkStructureBytes(7));  // bounded by the page: 8 + 4 * 254
    for (unsigned page : {5u, 6u}) {
        EXPECT_TRUE(map.isFree(page)) << page;
        EXPECT_FALSE(map.isFreelistTrunk(page)) << page;
    }
    for (unsigned page : {1u, 2u, 4u, 8u, 12u, 13u, 0u}) EXPECT_FALSE(map.isFree(page)) << page;
    EXPECT_FALSE(map.hasPointerMaps());
}

TEST(FilePageMap, PointerMapPagesOfAnAutoVacuumFile) {
    struct Case {
        unsigned usable;
        std::vector<unsigned> maps;  // among pages 1 to 500
    };
    // A pointer map covers usable / 5 pages after it.
    const Case cases[] = {{1024, {2, 207, 412}}, {1000, {2, 203, 404}}};
    for (const Case& c : cases) {
        std::vector<unsigned char> image = blankImage(500, 0);
        put32(image, 52, 3);  // the largest root page: an auto-vacuum file
        FilePageMap map(image.data(), 1024, c.usable, 500);
        EXPECT_TRUE(map.hasPointerMaps());
        std::vector<unsigned> found;
        for (unsigned page = 1; page <= 500; ++page)
            if (map.isPointerMap(page)) found.push_back(page);
        EXPECT_EQ(c.maps, found) << c.usable;
    }
    // Without the header's largest root page there are none.
    std::vector<unsigned char> image = blankImage(500, 0);
    FilePageMap map(image.data(), 1024, 1024, 500);
    EXPECT_FALSE(map.isPointerMap(2));
}

TEST(PageStructure, HeadersPointersAndCellsOfEachKindOfPage) {
    testkit::TempDir dir;
    testkit::SqliteOptions options;
    options.pageSize = 1024;
    testkit::SqliteFixture db(dir.file("kinds.db"), options);
    db.exec("CREATE TABLE t (a TEXT, b INTEGER)");
    db.exec("CREATE INDEX t_a ON t (a)");
    db.exec("BEGIN");
    for (int i = 0; i < 400; ++i) db.insert("t", {"a", "b"}, {"text number " + std::to_string(i), i});
    db.exec("COMMIT");
    const std::vector<unsigned> table = db.pagesOf("t");
    const std::vector<unsigned> index = db.pagesOf("t_a");
    const unsigned pages = db.pageCount();
    db.close();
    const std::vector<unsigned char> image = testkit::readBytes(db.path());
    FilePageMap map(image.data(), 1024, 1024, pages);
    PageStructure structure;

    // The root of the table is an interior page: its cells are structure as well.
    structure.read(image.data() + (table[0] - 1) * 1024, table[0], 1024, map);
    EXPECT_EQ(PageStructure::TABLE_INTERIOR, structure.getKind());
    const unsigned cells = (image[(table[0] - 1) * 1024 + 3] << 8) | image[(table[0] - 1) * 1024 + 4];
    EXPECT_TRUE(structure.overlaps(0, 12 + 2 * cells));
    const unsigned firstCell = (image[(table[0] - 1) * 1024 + 12] << 8) | image[(table[0] - 1) * 1024 + 13];
    EXPECT_TRUE(structure.overlaps(firstCell, firstCell + 1));

    // A table leaf: header and pointers only; its cells are rows.
    structure.read(image.data() + (table[1] - 1) * 1024, table[1], 1024, map);
    EXPECT_EQ(PageStructure::TABLE_LEAF, structure.getKind());
    ASSERT_EQ(1u, structure.getRanges().size());
    EXPECT_EQ(0u, structure.getRanges()[0].start);

    // Index pages: every live cell is structure; the bytes between them are not.
    unsigned leaves = 0;
    for (unsigned page : index) {
        structure.read(image.data() + (page - 1) * 1024, page, 1024, map);
        const bool leaf = structure.getKind() == PageStructure::INDEX_LEAF;
        ASSERT_TRUE(leaf || structure.getKind() == PageStructure::INDEX_INTERIOR) << page;
        leaves += leaf;
        const unsigned char* bytes = image.data() + (page - 1) * 1024;
        const unsigned count = (bytes[3] << 8) | bytes[4];
        for (unsigned c = 0; c < count; ++c) {
            const unsigned at = (bytes[(leaf ? 8 : 12) + 2 * c] << 8) | bytes[(leaf ? 9 : 13) + 2 * c];
            EXPECT_EQ(structure.skip(at), structure.skip(structure.skip(at))) << page;
            EXPECT_GT(structure.skip(at), at) << page << " cell " << c;
        }
    }
    EXPECT_GT(leaves, 0u);

    // Page 1: the file header comes first.
    structure.read(image.data(), 1, 1024, map);
    EXPECT_TRUE(structure.overlaps(0, 100));
    EXPECT_EQ(0u, structure.floorBelow(0));
    EXPECT_GE(structure.floorBelow(1023), 108u);
}

TEST(PageStructure, ADamagedTypeByteMakesNoIndexOrInteriorPage) {
    testkit::TempDir dir;
    testkit::SqliteOptions options;
    options.pageSize = 1024;
    testkit::SqliteFixture db(dir.file("damaged.db"), options);
    db.exec("CREATE TABLE t (a TEXT, b INTEGER)");
    db.exec("BEGIN");
    for (int i = 0; i < 60; ++i) db.insert("t", {"a", "b"}, {"row " + std::to_string(i), i * 7});
    db.exec("COMMIT");
    const std::vector<unsigned> leaves = db.pagesOf("t", true);
    const unsigned pages = db.pageCount();
    db.close();
    std::vector<unsigned char> image = testkit::readBytes(db.path());
    FilePageMap map(image.data(), 1024, 1024, pages);
    // A table leaf whose type byte says index leaf or interior page: its cells are no index
    // records and name no child pages, so they may still be carved.
    for (unsigned char type : {0x0A, 0x02, 0x05}) {
        std::vector<unsigned char> copy = image;
        copy[(leaves.back() - 1) * 1024] = type;
        PageStructure structure;
        structure.read(copy.data() + (leaves.back() - 1) * 1024, leaves.back(), 1024, map);
        EXPECT_EQ(PageStructure::OTHER, structure.getKind()) << int(type);
        EXPECT_TRUE(structure.getRanges().empty()) << int(type);
    }
}

// The scan finds the same offsets 32 at a time as one at a time, and both agree with the
// gates applied byte by byte.
TEST(SerialTypeGates, WideAndByteByByteScansAgree) {
    std::mt19937 random(5);
    for (int round = 0; round < 60; ++round) {
        bool accepts[SerialTypeGates::MAX_GATES][128] = {};
        const unsigned count = 1 + random() % SerialTypeGates::MAX_GATES;
        for (unsigned k = 0; k < count; ++k)
            for (unsigned b = 0; b < 128; ++b) accepts[k][b] = random() % 3 == 0;
        SerialTypeGates gates;
        gates.set(accepts, count);
        std::vector<unsigned char> page(600);
        for (unsigned char& b : page) b = static_cast<unsigned char>(random() % 4 == 0 ? random() : random() % 24);
        const unsigned end = 100 + random() % 500;
        auto passes = [&](unsigned offset) {
            for (unsigned k = 0; k < count && offset + k < end; ++k) {
                if (k > 0 && page[offset + k - 1] >= 0x80) return true;
                if (page[offset + k] < 0x80 && !accepts[k][page[offset + k]]) return false;
            }
            return true;
        };
        for (bool wide : {false, true}) {
            gates.setWide(wide);
            for (unsigned offset = 0; offset < end; ++offset) {
                unsigned expected = offset;
                while (expected < end && !passes(expected)) ++expected;
                ASSERT_EQ(expected, gates.firstPassing(page.data(), offset, end)) << round << " " << offset;
                const unsigned mask = gates.passingMask(page.data(), offset, end);
                for (unsigned i = 0; i < 32; ++i)
                    ASSERT_EQ(offset + i < end && passes(offset + i), ((mask >> i) & 1) != 0)
                        << round << " " << offset << "+" << i << " wide " << wide;
            }
        }
    }
}

} // namespace
