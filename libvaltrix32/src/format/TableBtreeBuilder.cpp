#include "format/TableBtreeBuilder.h"

#include <algorithm>
#include <utility>

#include "format/PageBytes.h"

namespace tarvo {
namespace sqlite {

namespace {

void putBigEndian32(unsigned char* at, unsigned int value) {
    at[0] = static_cast<unsigned char>(value >> 24);
    at[1] = static_cast<unsigned char>(value >> 16);
    at[2] = static_cast<unsigned char>(value >> 8);
    at[3] = static_cast<unsigned char>(value);
}

void appendVarint(std::vector<unsigned char>& bytes, unsigned long long value) {
    unsigned char buffer[9];
    const unsigned int length = PageBytes::writeVarint(value, buffer);
    bytes.insert(bytes.end(), buffer, buffer + length);
}

std::vector<unsigned char> interiorCell(unsigned int child, long long key) {
    std::vector<unsigned char> cell(4);
    putBigEndian32(cell.data(), child);
    appendVarint(cell, static_cast<unsigned long long>(key));
    return cell;
}

} // namespace

TableBtreeBuilder::TableBtreeBuilder(unsigned int pageSize, unsigned int usable, unsigned int firstNewPage,
                                     std::vector<unsigned int> reused)
    : pageSize(pageSize), usable(usable), next(firstNewPage), reused(std::move(reused)) {}

unsigned int TableBtreeBuilder::takePage() {
    if (reusedTaken < reused.size()) return reused[reusedTaken++];
    // SQLite never uses the page holding the byte at 1 GiB.
    const unsigned int pendingBytePage = 0x40000000u / pageSize + 1;
    if (next == pendingBytePage) ++next;
    return next++;
}

std::vector<unsigned char> TableBtreeBuilder::leafCell(const Row& row, std::vector<Page>& pages) {
    const unsigned long long payload = row.record.size();
    std::vector<unsigned char> cell;
    appendVarint(cell, payload);
    appendVarint(cell, static_cast<unsigned long long>(row.rowid));
    const unsigned long long maxLocal = usable - 35;
    if (payload <= maxLocal) {
        cell.insert(cell.end(), row.record.begin(), row.record.end());
        return cell;
    }
    const unsigned long long minLocal = (usable - 12ULL) * 32 / 255 - 23;
    unsigned long long local = minLocal + (payload - minLocal) % (usable - 4);
    if (local > maxLocal) local = minLocal;
    cell.insert(cell.end(), row.record.begin(), row.record.begin() + static_cast<long>(local));
    // The rest in a chain of overflow pages, U - 4 bytes each after the next page's number.
    const std::size_t at = cell.size();
    cell.resize(at + 4);
    unsigned char* link = &cell[at];
    bool first = true;
    for (unsigned long long done = local; done < payload;) {
        Page overflow;
        overflow.number = takePage();
        overflow.bytes.assign(pageSize, 0);
        putBigEndian32(first ? link : pages.back().bytes.data(), overflow.number);
        first = false;
        const unsigned long long chunk = std::min<unsigned long long>(usable - 4, payload - done);
        std::copy(row.record.begin() + static_cast<long>(done), row.record.begin() + static_cast<long>(done + chunk),
                  overflow.bytes.begin() + 4);
        done += chunk;
        pages.push_back(std::move(overflow));
    }
    return cell;
}

std::vector<unsigned char> TableBtreeBuilder::localLeafCell(const Row& row) const {
    std::vector<unsigned char> cell;
    if (row.record.size() > usable - 35ULL) return cell;
    appendVarint(cell, row.record.size());
    appendVarint(cell, static_cast<unsigned long long>(row.rowid));
    cell.insert(cell.end(), row.record.begin(), row.record.end());
    return cell;
}

bool TableBtreeBuilder::layOutLeaf(unsigned int pageNumber, const std::vector<std::vector<unsigned char>>& cells,
                                   std::vector<unsigned char>& bytes) const {
    const unsigned int headerAt = pageNumber == 1 ? 100 : 0;
    if (bytes.size() != pageSize || !fits(cells, headerAt, 8)) return false;
    std::fill(bytes.begin() + headerAt, bytes.begin() + usable, 0);
    layOut(bytes, headerAt, 0x0D, cells, 0);
    return true;
}

bool TableBtreeBuilder::fits(const std::vector<std::vector<unsigned char>>& cells, unsigned int headerAt,
                             unsigned int headerBytes) const {
    unsigned long long bytes = headerAt + headerBytes;
    for (const std::vector<unsigned char>& cell : cells) bytes += 2 + cell.size();
    return bytes <= usable;
}

void TableBtreeBuilder::layOut(std::vector<unsigned char>& bytes, unsigned int headerAt, unsigned char type,
                               const std::vector<std::vector<unsigned char>>& cells, unsigned int right) const {
    const bool leaf = type == 0x0D;
    unsigned int content = usable;
    const unsigned int pointers = headerAt + (leaf ? 8 : 12);
    for (std::size_t i = 0; i < cells.size(); ++i) {
        content -= static_cast<unsigned int>(cells[i].size());
        std::copy(cells[i].begin(), cells[i].end(), bytes.begin() + content);
        bytes[pointers + 2 * i] = static_cast<unsigned char>(content >> 8);
        bytes[pointers + 2 * i + 1] = static_cast<unsigned char>(content);
    }
    bytes[headerAt] = type;
    bytes[headerAt + 1] = bytes[headerAt + 2] = 0;
    bytes[headerAt + 3] = static_cast<unsigned char>(cells.size() >> 8);
    bytes[headerAt + 4] = static_cast<unsigned char>(cells.size());
    const unsigned int stored = content == 65536 ? 0 : content;
    bytes[headerAt + 5] = static_cast<unsigned char>(stored >> 8);
    bytes[headerAt + 6] = static_cast<unsigned char>(stored);
    bytes[headerAt + 7] = 0;
    if (!leaf) putBigEndian32(&bytes[headerAt + 8], right);
}

std::vector<TableBtreeBuilder::Page> TableBtreeBuilder::build(const std::vector<Leaf>& leaves,
                                                              const std::vector<Row>& rows) {
    std::vector<Page> pages;
    std::vector<std::vector<unsigned char>> rowCells;
    for (const Row& row : rows) rowCells.push_back(leafCell(row, pages));

    Page root;
    root.number = 1;
    root.bytes.assign(pageSize, 0);
    if (leaves.empty() && fits(rowCells, 100, 8)) {
        layOut(root.bytes, 100, 0x0D, rowCells, 0);
        pages.insert(pages.begin(), std::move(root));
        return pages;
    }

    // The new rows fill leaves of their own, in rowid order.
    std::vector<Child> level;
    for (const Leaf& leaf : leaves) level.push_back({leaf.page, leaf.lastKey});
    std::vector<std::vector<unsigned char>> filling;
    long long lastKey = 0;
    auto closeLeaf = [&]() {
        if (filling.empty()) return;
        Page page;
        page.number = takePage();
        page.bytes.assign(pageSize, 0);
        layOut(page.bytes, 0, 0x0D, filling, 0);
        level.push_back({page.number, lastKey});
        pages.push_back(std::move(page));
        filling.clear();
    };
    for (std::size_t i = 0; i < rowCells.size(); ++i) {
        filling.push_back(rowCells[i]);
        if (!fits(filling, 0, 8)) {
            filling.pop_back();
            closeLeaf();
            filling.push_back(rowCells[i]);
        }
        lastKey = rows[i].rowid;
    }
    closeLeaf();

    // Interior levels until one fits page 1: each page takes children while their cells fit
    // (the last child is its right-most one, which takes no cell). A page other than the root
    // holds one cell at least, so a lone child left at the end takes one from the page before.
    auto cellsOf = [](const std::vector<Child>& children) {
        std::vector<std::vector<unsigned char>> cells;
        for (std::size_t i = 0; i + 1 < children.size(); ++i) cells.push_back(interiorCell(children[i].page, children[i].lastKey));
        return cells;
    };
    while (level.size() > 1 && !fits(cellsOf(level), 100, 12)) {
        std::vector<std::vector<Child>> groups(1);
        std::vector<std::vector<unsigned char>> cells;
        for (const Child& child : level) {
            std::vector<Child>& group = groups.back();
            if (!group.empty()) {
                cells.push_back(interiorCell(group.back().page, group.back().lastKey));
                if (!fits(cells, 0, 12)) {
                    cells.clear();
                    groups.emplace_back();
                }
            }
            groups.back().push_back(child);
        }
        if (groups.size() > 1 && groups.back().size() == 1) {
            std::vector<Child>& before = groups[groups.size() - 2];
            groups.back().insert(groups.back().begin(), before.back());
            before.pop_back();
        }
        std::vector<Child> above;
        for (const std::vector<Child>& group : groups) {
            Page page;
            page.number = takePage();
            page.bytes.assign(pageSize, 0);
            layOut(page.bytes, 0, 0x05, cellsOf(group), group.back().page);
            above.push_back({page.number, group.back().lastKey});
            pages.push_back(std::move(page));
        }
        level = std::move(above);
    }
    // Page 1 may be an interior page without cells: its right-most child is then the tree.
    if (level.empty()) {
        layOut(root.bytes, 100, 0x0D, {}, 0);
    } else {
        layOut(root.bytes, 100, 0x05, cellsOf(level), level.back().page);
    }
    pages.insert(pages.begin(), std::move(root));
    return pages;
}

} // namespace sqlite
} // namespace tarvo
