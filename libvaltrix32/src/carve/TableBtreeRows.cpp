#include "carve/TableBtreeRows.h"

#include <algorithm>
#include <memory>

#include <valtrix/base/Incident.h>
#include <valtrix/format/Database.h>
#include <valtrix/format/RecordSkippedHead.h>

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

std::vector<unsigned int> TableBtreeRows::leafPages(Database& database, unsigned int rootPage, std::string& damage) {
    damage.clear();
    std::vector<unsigned int> leaves;
    tarvo::common::Incident incident;
    const std::shared_ptr<char> image = database.getData(incident);
    if (!incident.succeeded() || !image) {
        damage = incident.succeeded() ? "no image of the file" : incident.getMessage();
        return leaves;
    }
    const unsigned pages = database.getPages();
    const unsigned pageSize = database.getPageSize();
    Damage passed;
    std::vector<bool> seen(static_cast<std::size_t>(pages) + 1, false);
    // Pages still to visit, the next one last: children are pushed right to left.
    std::vector<unsigned> pending{rootPage};
    while (!pending.empty()) {
        const unsigned n = pending.back();
        pending.pop_back();
        if (n == 0 || n > pages) {
            passed.note("page " + std::to_string(n) + " is no page of the file");
            continue;
        }
        if (seen[n]) {
            passed.note("page " + std::to_string(n) + " reached twice");
            continue;
        }
        seen[n] = true;
        const unsigned char* page =
            reinterpret_cast<const unsigned char*>(image.get()) + static_cast<std::size_t>(n - 1) * pageSize;
        const unsigned header = n == 1 ? 100 : 0;
        const unsigned char flag = page[header];
        if (flag == TABLE_LEAF_FLAG) {
            leaves.push_back(n);
            continue;
        }
        if (flag != TABLE_INTERIOR_FLAG) {
            passed.note("page " + std::to_string(n) + " is no table b-tree page");
            continue;
        }
        const unsigned cells = readBigEndian16(page + header + 3);
        const unsigned pointers = header + INTERIOR_HEADER_SIZE;
        if (pointers + 2u * cells > pageSize) {
            passed.note("interior page " + std::to_string(n) + " claims " + std::to_string(cells) + " cells");
            continue;
        }
        pending.push_back(readBigEndian32(page + header + 8));
        for (unsigned i = cells; i > 0; --i) {
            const unsigned cell = readBigEndian16(page + pointers + 2 * (i - 1));
            if (cell < pointers + 2u * cells || cell + 4 > pageSize) {
                passed.note("interior page " + std::to_string(n) + " has a cell outside its content");
                continue;
            }
            pending.push_back(readBigEndian32(page + cell));
        }
    }
    damage = passed.describe();
    return leaves;
}

std::vector<TableBtreeRows::ListedCell> TableBtreeRows::listedCells(Database& database, unsigned int rootPage,
                                                                    std::string& damage, std::vector<long long>* stray,
                                                                    bool overflowingOnly) {
    if (stray) stray->clear();
    std::vector<ListedCell> cells;
    std::string walked;
    const std::vector<unsigned int> leaves = leafPages(database, rootPage, walked);
    tarvo::common::Incident incident;
    const std::shared_ptr<char> image = database.getData(incident);
    if (!incident.succeeded() || !image) {
        damage = walked;
        return cells;
    }
    const unsigned pageSize = database.getPageSize();
    const unsigned usable = pageSize - database.getReservedSpacePerPage();
    const unsigned maxLocal = usable > 35 ? usable - 35 : 0;
    const unsigned minLocal = usable > 35 ? (usable - 12) * 32 / 255 - 23 : 0;
    Damage passed;
    for (unsigned leaf : leaves) {
        const unsigned char* page =
            reinterpret_cast<const unsigned char*>(image.get()) + static_cast<std::size_t>(leaf - 1) * pageSize;
        const unsigned header = leaf == 1 ? 100 : 0;
        const unsigned count = readBigEndian16(page + header + 3);
        const unsigned pointers = header + LEAF_HEADER_SIZE;
        if (pointers + 2u * count > pageSize) {
            passed.note("leaf " + std::to_string(leaf) + " claims " + std::to_string(count) + " cells");
            continue;
        }
        if (overflowingOnly) {
            bool overflowing = false;
            for (unsigned i = 0; i < count && !overflowing; ++i) {
                const unsigned cell = readBigEndian16(page + pointers + 2 * i);
                unsigned long long payload = 0;
                unsigned payloadBytes = 0;
                overflowing = PageBytes::varint(page, cell, pageSize, payload, payloadBytes) && payload > maxLocal;
            }
            if (!overflowing) continue;
        }
        const TablePageLayout layout(page, leaf, usable, minLocal, maxLocal);
        const std::size_t firstOfLeaf = cells.size();
        unsigned outside = 0;
        unsigned intact = 0;
        std::vector<unsigned> pointed;  // where the pointers lead
        for (unsigned i = 0; i < count; ++i) {
            const unsigned cell = readBigEndian16(page + pointers + 2 * i);
            unsigned long long payload = 0, rowid = 0;
            unsigned payloadBytes = 0, rowidBytes = 0;
            if (cell < pointers + 2u * count || !PageBytes::varint(page, cell, pageSize, payload, payloadBytes) ||
                !PageBytes::varint(page, cell + payloadBytes, pageSize, rowid, rowidBytes)) {
                ++outside;
                continue;
            }
            cells.push_back({static_cast<long long>(rowid), leaf, cell});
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
    }
    if (stray) {
        std::sort(stray->begin(), stray->end());
        stray->erase(std::unique(stray->begin(), stray->end()), stray->end());
    }
    // By rowid; of a rowid two cells claim, the first in key order first.
    std::stable_sort(cells.begin(), cells.end(),
                     [](const ListedCell& a, const ListedCell& b) { return a.rowid < b.rowid; });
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
    std::shared_ptr<Record> record = parsed ? rebuild(inspector, page, pageNumber, at) : nullptr;
    // A cell whose first bytes are damaged (a varint of another length) still holds its record:
    // its columns 2 to N start within the four varints' room after the cell's start, where
    // the carving finds it. Its head is read back from there, and never from the cell's first
    // byte, which the payload size takes whatever it reads as.
    for (unsigned int from = offset + 1; !record && from <= offset + CELL_HEAD_ROOM && from < pageSize; ++from) {
        if (parsed && from == at) continue;
        record = rebuild(inspector, page, pageNumber, from);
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
