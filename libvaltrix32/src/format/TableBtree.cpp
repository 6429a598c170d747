#include "format/TableBtree.h"

#include <algorithm>
#include <climits>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include <valtrix/format/Database.h>

#include "format/ListedLeafCells.h"
#include "format/SqliteFacility.h"

namespace tarvo {
namespace sqlite {

namespace {

const unsigned char TABLE_INTERIOR_FLAG = 0x05;
const unsigned char TABLE_LEAF_FLAG = 0x0D;
// Interior page header: flag, first freeblock (2), cell count (2), content offset (2),
// fragmented bytes (1), right-most child (4); the cell pointer array follows.
const unsigned INTERIOR_HEADER_SIZE = 12;

unsigned readBigEndian16(const unsigned char* bytes) {
    return (static_cast<unsigned>(bytes[0]) << 8) | bytes[1];
}

unsigned readBigEndian32(const unsigned char* bytes) {
    return (static_cast<unsigned>(bytes[0]) << 24) | (static_cast<unsigned>(bytes[1]) << 16) |
           (static_cast<unsigned>(bytes[2]) << 8) | bytes[3];
}

// What a walk needs of the database.
struct NativeDatabaseInfo {
    std::shared_ptr<char> data;
    unsigned pages = 0;
    unsigned pageSize = 0;
    unsigned usableSize = 0;
};

class BtreeWalk {
public:
    BtreeWalk(const NativeDatabaseInfo& info, std::set<unsigned>& interiors,
              std::set<unsigned>& leaves, tarvo::common::Incident& incident)
        : info(info), interiors(interiors), leaves(leaves), incident(incident) {}

    // Locates page `n` and walks it; a page that cannot be located is skipped, its failure
    // staying in the record until the next page is located. False when the walk must stop.
    bool visit(unsigned n, const ListedLeafCells::Bounds& bounds = ListedLeafCells::Bounds(), bool listed = false) {
        const unsigned char* page = getPageInDatabaseData(n);
        if (!page) return true;
        processPage(n, page, bounds, listed);
        return incident.succeeded();
    }

    const unsigned char* getPageInDatabaseData(unsigned n) {
        if (n == 0) {
            incident.set(-1, "pageNumber is 0!", VALTRIX_PLACE);
            return nullptr;
        }
        if (n > info.pages) {
            incident.set(-1, "pageNumber[" + std::to_string(n) + "] overflow!", VALTRIX_PLACE);
            return nullptr;
        }
        incident.reset();
        return reinterpret_cast<const unsigned char*>(info.data.get()) +
               static_cast<std::size_t>(n - 1) * info.pageSize;
    }

private:
    void processPage(unsigned n, const unsigned char* page, const ListedLeafCells::Bounds& bounds, bool listed) {
        // Counted before every page, leaves included.
        if (interiors.size() > TableBtree::MAX_INTERIOR_PAGES) {
            incident.set(-1, "Interior node num[" + std::to_string(interiors.size()) + "] too many!",
                         VALTRIX_PLACE);
            return;
        }
        if (interiors.count(n)) {
            incident.set(-1, "pageNumber[" + std::to_string(n) + "] already in interior node!",
                         VALTRIX_PLACE);
            return;
        }
        // Page 1 starts with the file header; its b-tree header follows it.
        const unsigned headerOffset = n == 1 ? 100 : 0;
        const unsigned char flag = page[headerOffset];
        if (flag == TABLE_LEAF_FLAG) {
            leaves.insert(n);
            return;
        }
        if (flag != TABLE_INTERIOR_FLAG) {
            // A page an interior page lists is its table's leaf whatever its header says, where
            // its pointers lead to cells within the parent's bounds; else an index, overflow or
            // free page: not ours.
            if (listed && !ListedLeafCells::read(page, n, info.pageSize, info.usableSize, bounds).empty())
                leaves.insert(n);
            return;
        }
        interiors.insert(n);
        processInteriorPage(page, headerOffset, bounds);
    }

    void processInteriorPage(const unsigned char* page, unsigned headerOffset, const ListedLeafCells::Bounds& bounds) {
        const unsigned usable = info.usableSize;
        const unsigned cells = readBigEndian16(page + headerOffset + 3);
        const unsigned contentOffset = readBigEndian16(page + headerOffset + 5);
        const unsigned rightMost = readBigEndian32(page + headerOffset + 8);
        if (contentOffset >= usable) {
            incident.set(-2,
                         "cellContentOffset[" + std::to_string(contentOffset) + "] over pageLength[" +
                             std::to_string(usable) + "]!",
                         VALTRIX_PLACE);
            return;
        }
        // Cells are reached through the cell pointer array: between them lie freeblocks of
        // deleted cells, so they cannot be read one after another.
        const unsigned pointerArray = headerOffset + INTERIOR_HEADER_SIZE;
        if (pointerArray + 2u * cells > usable) {
            incident.set(-2, "cells[" + std::to_string(cells) + "] too big!", VALTRIX_PLACE);
            return;
        }
        std::map<unsigned, long long> children; // child page -> key; visited once, ascending
        for (unsigned i = 0; i < cells; ++i) {
            const unsigned cellOffset = readBigEndian16(page + pointerArray + 2 * i);
            const unsigned left = cellOffset < usable ? usable - cellOffset : 0;
            if (left <= 4) {
                incident.set(-2,
                             "Parse table b-tree interior cell fail, because buffLength[" +
                                 std::to_string(left) + "] < 5!",
                             VALTRIX_PLACE);
                return;
            }
            const unsigned char* cell = page + cellOffset;
            unsigned keyBytes = 0;
            long long key = SqliteFacility::parseVarint(reinterpret_cast<const char*>(cell + 4),
                                                        left - 4, keyBytes, incident);
            if (!incident.succeeded()) return;
            children.emplace(readBigEndian32(cell), key);
        }
        // Each child's bounds: above the key before its own (in key order), up to its own; keys
        // that contradict the parent's bounds leave it those.
        std::vector<std::pair<long long, unsigned>> byKey;
        for (const auto& child : children) byKey.emplace_back(child.second, child.first);
        std::sort(byKey.begin(), byKey.end());
        std::map<unsigned, ListedLeafCells::Bounds> childBounds;
        long long low = bounds.low;
        for (const auto& keyed : byKey) {
            ListedLeafCells::Bounds own = bounds;
            if ((low == LLONG_MIN || low < keyed.first) && bounds.holds(keyed.first)) {
                own.low = low;
                own.high = keyed.first;
                low = keyed.first;
            }
            childBounds.emplace(keyed.second, own);
        }
        for (const auto& child : children)
            if (!visit(child.first, childBounds[child.first], true)) return;
        ListedLeafCells::Bounds right = bounds;
        right.low = low;
        visit(rightMost, right, true);
    }

    const NativeDatabaseInfo& info;
    std::set<unsigned>& interiors;
    std::set<unsigned>& leaves;
    tarvo::common::Incident& incident;
};

} // namespace

TableBtree::TableBtree(unsigned short obtainWay) : Entity(obtainWay) {}

void TableBtree::setTblName(const std::string& name) {
    tblName = name;
    setValidFlag(TBL_NAME_BIT);
}

void TableBtree::setRootPage(unsigned int page) {
    rootPage = page;
    setValidFlag(ROOT_PAGE_BIT);
}

void TableBtree::collect(Database& database, tarvo::common::Incident& incident) {
    NativeDatabaseInfo info;
    info.data = database.getData(incident);
    if (!incident.succeeded() || !info.data) return;
    info.pages = database.getPages();
    info.pageSize = database.getPageSize();
    info.usableSize = info.pageSize - database.getReservedSpacePerPage();
    BtreeWalk(info, interiorPageNumbers, leafPageNumbers, incident).visit(rootPage);
}

} // namespace sqlite
} // namespace tarvo
