#include "carve/TableBtreeRows.h"

#include <algorithm>
#include <climits>
#include <memory>

#include <valtrix/base/Incident.h>
#include <valtrix/format/Database.h>
#include <valtrix/format/RecordSkippedHead.h>

#include "carve/LayoutBtrees.h"
#include "format/FilePageMap.h"
#include "format/ListedLeafCells.h"
#include "format/PageBytes.h"
#include "format/TablePageLayout.h"

namespace tarvo {
namespace sqlite {

namespace {

const unsigned char TABLE_INTERIOR_FLAG = 0x05;
const unsigned char TABLE_LEAF_FLAG = 0x0D;
// Interior page header: flag, first freeblock (2), cell count (2), content offset (2),
// fragmented bytes (1), right-most child (4); the cell pointer array follows.
const unsigned INTERIOR_HEADER_SIZE = 12;

const unsigned LEAF_HEADER_SIZE = 8;
// Payload size, rowid, header size and the first serial type: four varints of nine bytes at most.
const unsigned CELL_HEAD_ROOM = 4 * 9;

unsigned readBigEndian16(const unsigned char* bytes) { return PageBytes::bigEndian16(bytes); }
unsigned readBigEndian32(const unsigned char* bytes) { return PageBytes::bigEndian32(bytes); }

// Notes one thing the walk passed over; the first few are named, the rest counted.
class Damage {
public:
    void note(const std::string& what) {
        if (++count <= 3) text += (text.empty() ? "" : "; ") + what;
    }
    std::string describe() const {
        if (count <= 3) return text;
        return text + " and " + std::to_string(count - 3) + " more";
    }

private:
    std::string text;
    unsigned count = 0;
};

// The cells of a table leaf that its pointer array misses: pointers that lead to no intact
// cell (past the page, into the middle of a cell) leave the cells they led to in the content
// area, in a room that no intact cell, no freeblock and no other pointer takes. Each such room
// is read from its start as SQLite fills it, cell after cell (a few fragment bytes between them
// passed over). A room a pointer leads to the start of is that cell's, intact or not. No more
// cells are taken than the leaf counts less the intact cells and rooms its pointers lead to.
// `pointed`: where the pointers lead within the page, ascending, once each; `count`: the cells
// the leaf counts.
void cellsPointersMiss(const unsigned char* page, unsigned leaf, unsigned usable, const TablePageLayout& layout,
                       const std::vector<unsigned>& pointed, unsigned count,
                       std::vector<TableBtreeRows::ListedCell>& cells) {
    std::vector<TablePageLayout::Block> taken;
    for (const TablePageLayout::Cell& cell : layout.getCells())
        if (layout.intactCellLength(cell.start, usable) > 0) taken.push_back({cell.start, cell.length});
    for (const TablePageLayout::Block& block : layout.getBlocks()) taken.push_back(block);
    std::sort(taken.begin(), taken.end(),
              [](const TablePageLayout::Block& a, const TablePageLayout::Block& b) { return a.start < b.start; });
    // The rooms between them, from the content's start to the usable end.
    std::vector<TablePageLayout::Block> rooms;
    const TablePageLayout::Block gap = layout.getUnallocated();
    unsigned from = gap.size > 0 ? gap.end() : layout.getFirstCellByte();
    for (const TablePageLayout::Block& block : taken) {
        if (block.start > from) rooms.push_back({from, block.start - from});
        from = std::max(from, block.end());
    }
    if (usable > from) rooms.push_back({from, usable - from});
    unsigned missing = count > pointed.size() ? count - static_cast<unsigned>(pointed.size()) : 0;
    for (unsigned start : pointed)
        if (layout.intactCellLength(start, usable) == 0) ++missing;
    for (const TablePageLayout::Block& room : rooms) {
        if (std::binary_search(pointed.begin(), pointed.end(), room.start)) {
            if (missing > 0) --missing;  // that cell's, though it is no intact one
            continue;
        }
        for (unsigned at = room.start; missing > 0 && at < room.end();) {
            const unsigned length = layout.intactCellLength(at, room.end());
            if (length == 0) {
                ++at;
                continue;
            }
            unsigned long long payload = 0, rowid = 0;
            unsigned payloadBytes = 0, rowidBytes = 0;
            PageBytes::varint(page, at, room.end(), payload, payloadBytes);
            PageBytes::varint(page, at + payloadBytes, room.end(), rowid, rowidBytes);
            cells.push_back({static_cast<long long>(rowid), leaf, at});
            --missing;
            at += length;
        }
    }
}

} // namespace

namespace {

// A leaf the walk reached: its page and the rowids its parent's keys leave it.
struct WalkedLeaf {
    unsigned page;
    ListedLeafCells::Bounds bounds;
    bool belowLost = false;
};

// Hands `visit` each leaf reached from `rootPage`, in key order, as the walk reaches it (a
// table's leaves are not kept: a large table has a great many); what the walk passed over noted
// in `passed`. A page an interior page lists whose header is no table page's is a leaf all the
// same where its pointer array leads to cells within the bounds its parent gives it (see
// ListedLeafCells).
template <typename Visit>
void visitLeaves(const unsigned char* image, unsigned pages, unsigned pageSize, unsigned usable, unsigned rootPage,
                 Damage& passed, Visit&& visit, std::vector<bool>* reached = nullptr,
                 std::vector<ListedLeafCells::Bounds>* lost = nullptr) {
    std::vector<bool> seen(static_cast<std::size_t>(pages) + 1, false);
    struct Pending {
        unsigned page;
        ListedLeafCells::Bounds bounds;
        bool listed;  // an interior page lists it
    };
    // Pages still to visit, the next one last: children are pushed right to left.
    std::vector<Pending> pending{{rootPage, ListedLeafCells::Bounds(), false}};
    while (!pending.empty()) {
        const Pending next = pending.back();
        const unsigned n = next.page;
        pending.pop_back();
        if (n == 0 || n > pages) {
            passed.note("page " + std::to_string(n) + " is no page of the file");
            if (lost && next.listed && n != 0) lost->push_back(next.bounds);
            continue;
        }
        if (seen[n]) {
            passed.note("page " + std::to_string(n) + " reached twice");
            continue;
        }
        seen[n] = true;
        const unsigned char* page = image + static_cast<std::size_t>(n - 1) * pageSize;
        const unsigned header = n == 1 ? 100 : 0;
        const unsigned char flag = page[header];
        if (flag == TABLE_LEAF_FLAG) {
            visit(WalkedLeaf{n, next.bounds});
            continue;
        }
        if (flag != TABLE_INTERIOR_FLAG) {
            if (next.listed && !ListedLeafCells::read(page, n, pageSize, usable, next.bounds).empty()) {
                passed.note("leaf " + std::to_string(n) + " has a damaged header");
                visit(WalkedLeaf{n, next.bounds});
            } else {
                passed.note("page " + std::to_string(n) + " is no table b-tree page");
                if (lost && next.listed) lost->push_back(next.bounds);
            }
            continue;
        }
        const unsigned cells = readBigEndian16(page + header + 3);
        const unsigned pointers = header + INTERIOR_HEADER_SIZE;
        if (pointers + 2u * cells > pageSize) {
            passed.note("interior page " + std::to_string(n) + " claims " + std::to_string(cells) + " cells");
            continue;
        }
        // Each child's bounds from the keys either side of it; keys out of order give the
        // children between them the parent's own.
        std::vector<long long> keys(cells, 0);
        std::vector<bool> keyed(cells, false), inside(cells, false);
        std::vector<unsigned> children(cells, 0);
        for (unsigned i = 0; i < cells; ++i) {
            const unsigned cell = readBigEndian16(page + pointers + 2 * i);
            if (cell < pointers + 2u * cells || cell + 4 > pageSize) continue;
            inside[i] = true;
            children[i] = readBigEndian32(page + cell);
            unsigned long long key = 0;
            unsigned keyBytes = 0;
            if (PageBytes::varint(page, cell + 4, pageSize, key, keyBytes)) {
                keys[i] = static_cast<long long>(key);
                keyed[i] = true;
            }
        }
        // Child i holds the rowids above key i - 1 up to key i (the right-most child those above
        // the last key); keys that contradict each other or the parent's own bounds leave the
        // child the parent's.
        auto boundsOf = [&](unsigned i) {
            ListedLeafCells::Bounds bounds;
            bounds.low = i > 0 && keyed[i - 1] ? keys[i - 1] : next.bounds.low;
            bounds.high = i < cells && keyed[i] ? keys[i] : next.bounds.high;
            const bool sound = (bounds.low == LLONG_MIN || bounds.low < bounds.high) &&
                               (next.bounds.low == LLONG_MIN || bounds.low >= next.bounds.low) &&
                               bounds.high <= next.bounds.high;
            return sound ? bounds : next.bounds;
        };
        pending.push_back({readBigEndian32(page + header + 8), boundsOf(cells), true});
        for (unsigned i = cells; i > 0; --i) {
            if (!inside[i - 1]) {
                passed.note("interior page " + std::to_string(n) + " has a cell outside its content");
                continue;
            }
            pending.push_back({children[i - 1], boundsOf(i - 1), true});
        }
    }
    if (reached) *reached = std::move(seen);
}

// The leaves reached from `rootPage`, in key order (see visitLeaves).
std::vector<WalkedLeaf> walkLeaves(const unsigned char* image, unsigned pages, unsigned pageSize, unsigned usable,
                                   unsigned rootPage, Damage& passed, std::vector<bool>* reached = nullptr,
                                   std::vector<ListedLeafCells::Bounds>* lost = nullptr) {
    std::vector<WalkedLeaf> leaves;
    visitLeaves(
        image, pages, pageSize, usable, rootPage, passed, [&leaves](const WalkedLeaf& leaf) { leaves.push_back(leaf); },
        reached, lost);
    return leaves;
}

// The number of columns of the intact record of the cell at `offset` (its serial types), 0 when
// the bytes there are no intact cell.
std::size_t recordColumns(const unsigned char* page, unsigned offset, unsigned usable, const TablePageLayout& layout) {
    if (offset >= usable || layout.intactCellLength(offset, usable) == 0) return 0;
    unsigned long long value = 0, headerSize = 0;
    unsigned bytes = 0, at = offset;
    for (int part = 0; part < 2; ++part) {
        if (!PageBytes::varint(page, at, usable, value, bytes)) return 0;
        at += bytes;
    }
    if (!PageBytes::varint(page, at, usable, headerSize, bytes)) return 0;
    const unsigned long long end = at + headerSize;
    std::size_t columns = 0;
    for (at += bytes; at < end; at += bytes, ++columns)
        if (!PageBytes::varint(page, at, usable, value, bytes)) return 0;
    return columns;
}

// The table leaves of the image that stand where the walk met a lost child (see
// TableBtreeRows::Orphans): not reached, on no other tree and not free, each cell an intact record
// of the table's shape, every rowid within the bounds of one lost child.
std::vector<WalkedLeaf> leavesBelowLost(const unsigned char* image, unsigned pages, unsigned pageSize, unsigned usable,
                                       const std::vector<bool>& reached,
                                       const std::vector<ListedLeafCells::Bounds>& lost, const std::vector<bool>& taken,
                                       std::size_t tableColumns) {
    std::vector<WalkedLeaf> found;
    const FilePageMap map(image, pageSize, usable, pages);
    const std::size_t fewest = (tableColumns + 1) / 2;
    const unsigned minLocal = (usable - 12) * 32 / 255 - 23;
    const unsigned maxLocal = usable - 35;
    for (unsigned n = 2; n <= pages; ++n) {
        const unsigned char* page = image + static_cast<std::size_t>(n - 1) * pageSize;
        if (page[0] != TABLE_LEAF_FLAG || (n < taken.size() && taken[n]) || (n < reached.size() && reached[n]) ||
            map.isFree(n) || !ListedLeafCells::soundHeader(page, n, pageSize))
            continue;
        const unsigned count = readBigEndian16(page + 3);
        if (count == 0) continue;
        const TablePageLayout layout(page, n, usable, minLocal, maxLocal);
        long long first = 0, last = 0;
        bool fits = true;
        for (unsigned i = 0; i < count && fits; ++i) {
            const unsigned offset = readBigEndian16(page + LEAF_HEADER_SIZE + 2 * i);
            const std::size_t columns = recordColumns(page, offset, usable, layout);
            unsigned long long payload = 0, rowid = 0;
            unsigned payloadBytes = 0, rowidBytes = 0;
            fits = columns > 0 && (tableColumns == 0 || (columns >= fewest && columns <= tableColumns)) &&
                   PageBytes::varint(page, offset, usable, payload, payloadBytes) &&
                   PageBytes::varint(page, offset + payloadBytes, usable, rowid, rowidBytes) &&
                   (i == 0 || static_cast<long long>(rowid) > last);
            if (i == 0) first = static_cast<long long>(rowid);
            last = static_cast<long long>(rowid);
        }
        if (!fits) continue;
        for (const ListedLeafCells::Bounds& bounds : lost)
            if (bounds.holds(first) && bounds.holds(last)) {
                found.push_back({n, bounds, true});
                break;
            }
    }
    return found;
}

// Where the cells of `leaf` lie: those its pointer array leads to, as many as its header counts;
// for a leaf whose header is damaged (no leaf's type, a count whose array passes the page's end)
// those ListedLeafCells finds within its bounds. `damaged` says which.
std::vector<unsigned> leafCellOffsets(const unsigned char* page, const WalkedLeaf& leaf, unsigned pageSize,
                                      unsigned usable, bool& damaged) {
    std::vector<unsigned> offsets;
    damaged = !ListedLeafCells::soundHeader(page, leaf.page, pageSize);
    if (damaged) {
        for (const ListedLeafCells::Cell& cell : ListedLeafCells::read(page, leaf.page, pageSize, usable, leaf.bounds))
            offsets.push_back(cell.offset);
        return offsets;
    }
    const unsigned header = leaf.page == 1 ? 100 : 0;
    const unsigned count = readBigEndian16(page + header + 3);
    const unsigned pointers = header + LEAF_HEADER_SIZE;
    offsets.reserve(count);
    for (unsigned i = 0; i < count; ++i) offsets.push_back(readBigEndian16(page + pointers + 2 * i));
    return offsets;
}

} // namespace

std::vector<unsigned int> TableBtreeRows::leafPages(Database& database, unsigned int rootPage, std::string& damage) {
    damage.clear();
    std::vector<unsigned int> leaves;
    tarvo::common::Incident incident;
    const std::shared_ptr<char> image = database.getData(incident);
    if (!incident.succeeded() || !image) {
        damage = incident.succeeded() ? "no image of the file" : incident.getMessage();
        return leaves;
    }
    const unsigned pageSize = database.getPageSize();
    Damage passed;
    for (const WalkedLeaf& leaf :
         walkLeaves(reinterpret_cast<const unsigned char*>(image.get()), database.getPages(), pageSize,
                    pageSize - database.getReservedSpacePerPage(), rootPage, passed))
        leaves.push_back(leaf.page);
    damage = passed.describe();
    return leaves;
}

std::vector<unsigned int> TableBtreeRows::orphanedLeaves(Database& database, unsigned int rootPage, std::size_t columns,
                                                          const std::vector<bool>& taken) {
    std::vector<unsigned int> pagesFound;
    tarvo::common::Incident incident;
    const std::shared_ptr<char> image = database.getData(incident);
    if (!incident.succeeded() || !image) return pagesFound;
    const unsigned pageSize = database.getPageSize();
    const unsigned usable = pageSize - database.getReservedSpacePerPage();
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(image.get());
    Damage walk;
    std::vector<bool> reached;
    std::vector<ListedLeafCells::Bounds> lost;
    const std::vector<WalkedLeaf> leaves =
        walkLeaves(bytes, database.getPages(), pageSize, usable, rootPage, walk, &reached, &lost);
    if (lost.empty()) return pagesFound;
    if (columns == 0) {
        // The shape of the records the tree still reaches.
        const unsigned minLocal = (usable - 12) * 32 / 255 - 23;
        for (const WalkedLeaf& leaf : leaves) {
            const unsigned char* page = bytes + static_cast<std::size_t>(leaf.page - 1) * pageSize;
            bool damaged = false;
            const TablePageLayout layout(page, leaf.page, usable, minLocal, usable - 35);
            for (unsigned offset : leafCellOffsets(page, leaf, pageSize, usable, damaged))
                columns = std::max(columns, recordColumns(page, offset, usable, layout));
        }
        if (columns == 0) return pagesFound;
    }
    for (const WalkedLeaf& leaf :
         leavesBelowLost(bytes, database.getPages(), pageSize, usable, reached, lost, taken, columns))
        pagesFound.push_back(leaf.page);
    return pagesFound;
}

std::vector<TableBtreeRows::ListedCell> TableBtreeRows::listedCells(Database& database, unsigned int rootPage,
                                                                    std::string& damage, std::vector<long long>* stray,
                                                                    bool overflowingOnly, const Orphans* orphans) {
    if (stray) stray->clear();
    std::vector<ListedCell> cells;
    tarvo::common::Incident incident;
    const std::shared_ptr<char> image = database.getData(incident);
    if (!incident.succeeded() || !image) {
        damage = incident.succeeded() ? "no image of the file" : incident.getMessage();
        return cells;
    }
    const unsigned pageSize = database.getPageSize();
    const unsigned usable = pageSize - database.getReservedSpacePerPage();
    const unsigned maxLocal = usable > 35 ? usable - 35 : 0;
    const unsigned minLocal = usable > 35 ? (usable - 12) * 32 / 255 - 23 : 0;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(image.get());
    Damage passed;
    // The cells of one leaf; the leaves are listed in key order, those below lost children last.
    const auto listLeaf = [&](const WalkedLeaf& walkedLeaf) {
        const unsigned leaf = walkedLeaf.page;
        const unsigned char* page = bytes + static_cast<std::size_t>(leaf - 1) * pageSize;
        const unsigned header = leaf == 1 ? 100 : 0;
        const unsigned pointers = header + LEAF_HEADER_SIZE;
        // A sound leaf none of whose cells overflows is passed over by its pointer array as it
        // stands, before its cells are listed: most leaves of a sound file.
        if (overflowingOnly && ListedLeafCells::soundHeader(page, leaf, pageSize)) {
            const unsigned counted = readBigEndian16(page + header + 3);
            bool overflowing = false;
            for (unsigned i = 0; i < counted && !overflowing; ++i) {
                unsigned long long payload = 0;
                unsigned payloadBytes = 0;
                overflowing = PageBytes::varint(page, readBigEndian16(page + pointers + 2 * i), pageSize, payload,
                                                payloadBytes) &&
                              payload > maxLocal;
            }
            if (!overflowing) return;
        }
        bool headerDamaged = false;
        const std::vector<unsigned> offsets = leafCellOffsets(page, walkedLeaf, pageSize, usable, headerDamaged);
        const unsigned count = static_cast<unsigned>(offsets.size());
        if (headerDamaged && page[header] == TABLE_LEAF_FLAG)
            passed.note("leaf " + std::to_string(leaf) + " claims " +
                        std::to_string(readBigEndian16(page + header + 3)) + " cells, its pointers lead to " +
                        std::to_string(count));
        if (overflowingOnly) {
            bool overflowing = false;
            for (unsigned i = 0; i < count && !overflowing; ++i) {
                unsigned long long payload = 0;
                unsigned payloadBytes = 0;
                overflowing = PageBytes::varint(page, offsets[i], pageSize, payload, payloadBytes) && payload > maxLocal;
            }
            if (!overflowing) return;
        }
        const TablePageLayout layout(page, leaf, usable, minLocal, maxLocal);
        const std::size_t firstOfLeaf = cells.size();
        unsigned outside = 0;
        unsigned intact = 0;
        std::vector<unsigned> pointed;  // where the pointers lead
        for (unsigned i = 0; i < count; ++i) {
            const unsigned cell = offsets[i];
            unsigned long long payload = 0, rowid = 0;
            unsigned payloadBytes = 0, rowidBytes = 0;
            if (cell < pointers + 2u * count || !PageBytes::varint(page, cell, pageSize, payload, payloadBytes) ||
                !PageBytes::varint(page, cell + payloadBytes, pageSize, rowid, rowidBytes)) {
                ++outside;
                continue;
            }
            cells.push_back({static_cast<long long>(rowid), leaf, cell, walkedLeaf.belowLost});
            pointed.push_back(cell);
            if (cell < usable && layout.intactCellLength(cell, usable) > 0) ++intact;
        }
        if (outside > 0)
            passed.note("leaf " + std::to_string(leaf) + " has " + std::to_string(outside) +
                        (outside == 1 ? " cell" : " cells") + " outside its content");
        // A leaf whose pointers all lead to intact cells holds no other cell.
        if (layout.isTablePage() && intact < count) {
            std::sort(pointed.begin(), pointed.end());
            pointed.erase(std::unique(pointed.begin(), pointed.end()), pointed.end());
            const std::size_t before = cells.size();
            cellsPointersMiss(page, leaf, usable, layout, pointed, count, cells);
            if (cells.size() > before)
                passed.note("leaf " + std::to_string(leaf) + ": " + std::to_string(cells.size() - before) +
                            (cells.size() - before == 1 ? " cell" : " cells") + " its pointers miss found in its content");
            // A pointer into the bytes of an intact cell, one of the page's or one found in its
            // content, leads to no cell of its own: what it reads as a cell is no row.
            std::vector<TablePageLayout::Block> whole;
            for (std::size_t i = firstOfLeaf; i < cells.size(); ++i) {
                const unsigned length = layout.intactCellLength(cells[i].offset, usable);
                if (length > 0) whole.push_back({cells[i].offset, length});
            }
            for (std::size_t i = firstOfLeaf; i < cells.size();) {
                const unsigned at = cells[i].offset;
                const bool inside = std::any_of(whole.begin(), whole.end(), [at](const TablePageLayout::Block& cell) {
                    return at > cell.start && at < cell.end();
                });
                if (!inside || layout.intactCellLength(at, usable) > 0) {
                    ++i;
                    continue;
                }
                if (stray) stray->push_back(cells[i].rowid);
                cells.erase(cells.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
    };
    Damage walk;
    std::vector<bool> reached;
    std::vector<ListedLeafCells::Bounds> lost;
    // Where every cell is listed, the leaves are kept first, to make room for the cells they
    // count at once: a large table's list is not copied as it grows. Where only the overflowing
    // ones are, few are: each leaf is listed as the walk reaches it, none kept.
    std::vector<WalkedLeaf> leaves;
    if (overflowingOnly)
        visitLeaves(bytes, database.getPages(), pageSize, usable, rootPage, walk, listLeaf, &reached,
                    orphans ? &lost : nullptr);
    else
        visitLeaves(
            bytes, database.getPages(), pageSize, usable, rootPage, walk,
            [&leaves](const WalkedLeaf& leaf) { leaves.push_back(leaf); }, &reached, orphans ? &lost : nullptr);
    std::string walked = walk.describe();
    if (orphans && !lost.empty()) {
        std::vector<bool> taken(static_cast<std::size_t>(database.getPages()) + 1, false);
        for (unsigned root : orphans->otherRoots) LayoutBtrees::markTree(bytes, database.getPages(), pageSize, root, taken);
        const std::vector<WalkedLeaf> found =
            leavesBelowLost(bytes, database.getPages(), pageSize, usable, reached, lost, taken, orphans->columns);
        if (overflowingOnly)
            for (const WalkedLeaf& leaf : found) listLeaf(leaf);
        else
            leaves.insert(leaves.end(), found.begin(), found.end());
        if (!found.empty())
            walked += "; " + std::to_string(found.size()) + (found.size() == 1 ? " leaf" : " leaves") +
                      " whose interior page is lost found by their rowids";
    }
    if (!overflowingOnly) {
        std::size_t counted = 0;
        for (const WalkedLeaf& walkedLeaf : leaves) {
            const unsigned char* page = bytes + static_cast<std::size_t>(walkedLeaf.page - 1) * pageSize;
            if (ListedLeafCells::soundHeader(page, walkedLeaf.page, pageSize))
                counted += readBigEndian16(page + (walkedLeaf.page == 1 ? 100 : 0) + 3);
        }
        cells.reserve(counted);
        for (const WalkedLeaf& leaf : leaves) listLeaf(leaf);
    }
    if (stray) {
        std::sort(stray->begin(), stray->end());
        stray->erase(std::unique(stray->begin(), stray->end()), stray->end());
    }
    // By rowid; of a rowid two cells claim, the first in key order first.
    const auto byRowid = [](const ListedCell& a, const ListedCell& b) { return a.rowid < b.rowid; };
    // Mostly in order already (the walk goes in key order): sorted only where they are not.
    if (!std::is_sorted(cells.begin(), cells.end(), byRowid)) std::stable_sort(cells.begin(), cells.end(), byRowid);
    const std::string leavesPassed = passed.describe();
    damage = walked.empty() ? leavesPassed : leavesPassed.empty() ? walked : walked + "; " + leavesPassed;
    return cells;
}

namespace {

// The record whose columns 2 to N start at `recordOffset` of `page`, as `inspector` rebuilds
// it; null when it cannot.
std::shared_ptr<Record> rebuild(const RecordInspector& inspector, char* page, unsigned int pageNumber,
                                unsigned int recordOffset) {
    tarvo::common::Incident incident;
    std::vector<long long> types;
    unsigned int typesBytes = 0;
    std::shared_ptr<Record> record;
    unsigned int valueBytes = 0;
    if (inspector.inspect(page, recordOffset, types, typesBytes, incident))
        inspector.inspectFieldValues(pageNumber, page, types, recordOffset, typesBytes, record, valueBytes, incident);
    return incident.succeeded() ? record : nullptr;
}

// The same through `scan`, bound to the page first unless it is bound to it already.
std::shared_ptr<Record> rebuild(const RecordInspector& inspector, PageScan& scan, char* page, unsigned int pageNumber,
                                unsigned int recordOffset) {
    tarvo::common::Incident incident;
    std::vector<long long> types;
    unsigned int typesBytes = 0;
    if (!inspector.inspect(page, recordOffset, types, typesBytes, incident)) return nullptr;
    if (scan.getPage() != reinterpret_cast<const unsigned char*>(page) || scan.getPageNumber() != pageNumber)
        scan.bind(page, pageNumber);
    std::shared_ptr<Record> record;
    unsigned int valueBytes = 0;
    inspector.inspectFieldValues(scan, types, recordOffset, typesBytes, record, valueBytes, &incident);
    return incident.succeeded() ? record : nullptr;
}

// A cell the page's pointers miss (see cellsPointersMiss) is no cell to the page's layout: a
// record read from it overlaps what a stray pointer makes a cell of, and is refused. It is read
// from a copy of the page whose pointers that lead to no intact cell lead to it instead, as they
// did before the damage; null for a cell a pointer leads to, or one that is not intact.
std::shared_ptr<Record> readMissedCell(const RecordInspector& inspector, const char* page, unsigned int pageNumber,
                                       unsigned int pageSize, unsigned int offset) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(page);
    const unsigned int usable = inspector.getUsableSize();
    const TablePageLayout layout(bytes, pageNumber, usable, inspector.getMinLocal(), inspector.getMaxLocal());
    if (!layout.isTablePage() || !layout.isLeaf() || layout.intactCellLength(offset, usable) == 0) return nullptr;
    const unsigned int header = pageNumber == 1 ? 100 : 0;
    const unsigned int count = PageBytes::bigEndian16(bytes + header + 3);
    const unsigned int pointers = header + LEAF_HEADER_SIZE;
    std::vector<char> copy(page, page + pageSize);
    bool mended = false;
    for (unsigned int i = 0; i < count; ++i) {
        const unsigned int cell = PageBytes::bigEndian16(bytes + pointers + 2 * i);
        if (cell == offset) return nullptr;
        if (cell < usable && layout.intactCellLength(cell, usable) > 0) continue;
        copy[pointers + 2 * i] = static_cast<char>(offset >> 8);
        copy[pointers + 2 * i + 1] = static_cast<char>(offset & 0xFF);
        mended = true;
    }
    if (!mended) return nullptr;
    unsigned long long value = 0;
    unsigned int length = 0, at = offset;
    for (int part = 0; part < 4; ++part) {
        if (!PageBytes::varint(bytes, at, pageSize, value, length)) return nullptr;
        at += length;
    }
    return rebuild(inspector, copy.data(), pageNumber, at);
}

} // namespace

std::shared_ptr<Record> TableBtreeRows::readCell(Database& database, const RecordInspector& inspector,
                                                 unsigned int pageNumber, unsigned int offset) {
    PageScan scan(inspector);
    return readCell(database, inspector, pageNumber, offset, scan);
}

std::shared_ptr<Record> TableBtreeRows::readCell(Database& database, const RecordInspector& inspector,
                                                 unsigned int pageNumber, unsigned int offset, PageScan& scan) {
    tarvo::common::Incident incident;
    const std::shared_ptr<char> image = database.getData(incident);
    const unsigned int pageSize = database.getPageSize();
    if (!incident.succeeded() || !image || pageNumber == 0 || pageNumber > database.getPages() || offset >= pageSize)
        return nullptr;
    char* page = image.get() + static_cast<std::size_t>(pageNumber - 1) * pageSize;
    // Payload size, rowid, header size and the first serial type come before columns 2 to N.
    unsigned long long value = 0;
    unsigned int bytes = 0, at = offset;
    bool parsed = true;
    for (int part = 0; part < 4 && parsed; ++part) {
        parsed = PageBytes::varint(reinterpret_cast<const unsigned char*>(page), at, pageSize, value, bytes);
        at += bytes;
    }
    std::shared_ptr<Record> record = parsed ? rebuild(inspector, scan, page, pageNumber, at) : nullptr;
    // A cell whose first bytes are damaged (a varint of another length) still holds its record:
    // its columns 2 to N start within the four varints' room after the cell's start, where
    // the carving finds it. Its head is read back from there, and never from the cell's first
    // byte, which the payload size takes whatever it reads as.
    for (unsigned int from = offset + 1; !record && from <= offset + CELL_HEAD_ROOM && from < pageSize; ++from) {
        if (parsed && from == at) continue;
        record = rebuild(inspector, scan, page, pageNumber, from);
        if (record) record->setRecordSkippedHead(RecordSkippedHead::parse(page, from, offset + 1));
    }
    if (!record) record = readMissedCell(inspector, page, pageNumber, pageSize, offset);
    return record;
}

unsigned int TableBtreeRows::readLeaf(Database& database, const RecordInspector& inspector, unsigned int pageNumber,
                                      const std::function<bool(const Record&)>& take, bool& stopped) {
    stopped = false;
    tarvo::common::Incident incident;
    const std::shared_ptr<char> image = database.getData(incident);
    if (!incident.succeeded() || !image || pageNumber == 0 || pageNumber > database.getPages()) return 0;
    const unsigned int pageSize = database.getPageSize();
    const unsigned int usableSize = pageSize - database.getReservedSpacePerPage();
    char* page = image.get() + static_cast<std::size_t>(pageNumber - 1) * pageSize;
    const TablePageLayout layout(reinterpret_cast<const unsigned char*>(page), pageNumber, usableSize,
                                 inspector.getMinLocal(), inspector.getMaxLocal());
    unsigned int leftOut = 0;
    for (const TablePageLayout::Cell& cell : layout.getCells()) {
        if (cell.recordOffset == 0) continue;
        const std::shared_ptr<Record> record = rebuild(inspector, page, pageNumber, cell.recordOffset);
        if (!record) {
            ++leftOut;
            continue;
        }
        if (!take(*record)) {
            stopped = true;
            break;
        }
    }
    return leftOut;
}

} // namespace sqlite
} // namespace tarvo
