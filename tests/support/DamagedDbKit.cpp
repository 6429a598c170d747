#include "DamagedDbKit.h"

#include "SqliteFixture.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <set>
#include <stdexcept>

namespace testkit {

namespace {

namespace fs = std::filesystem;

const unsigned char TABLE_INTERIOR = 0x05;
const unsigned char TABLE_LEAF = 0x0D;

using Bytes = std::vector<unsigned char>;

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error("DamagedDbKit: " + message); }

unsigned get16(const Bytes& bytes, std::size_t at) {
    if (at + 2 > bytes.size()) fail("read past the end of the file");
    return (static_cast<unsigned>(bytes[at]) << 8) | bytes[at + 1];
}

unsigned get32(const Bytes& bytes, std::size_t at) {
    if (at + 4 > bytes.size()) fail("read past the end of the file");
    return (static_cast<unsigned>(bytes[at]) << 24) | (static_cast<unsigned>(bytes[at + 1]) << 16) |
           (static_cast<unsigned>(bytes[at + 2]) << 8) | bytes[at + 3];
}

void put16(Bytes& bytes, std::size_t at, unsigned value) {
    bytes.at(at) = static_cast<unsigned char>(value >> 8);
    bytes.at(at + 1) = static_cast<unsigned char>(value);
}

void put32(Bytes& bytes, std::size_t at, unsigned value) {
    for (int i = 0; i < 4; ++i) bytes.at(at + i) = static_cast<unsigned char>(value >> (24 - 8 * i));
}

// SQLite's varint at `at`; `length` receives its size in bytes.
std::uint64_t varint(const Bytes& bytes, std::size_t at, unsigned& length) {
    std::uint64_t value = 0;
    for (unsigned i = 0; i < 9; ++i) {
        if (at + i >= bytes.size()) fail("varint past the end of the file");
        const unsigned char byte = bytes[at + i];
        if (i == 8) {
            length = 9;
            return (value << 8) | byte;
        }
        value = (value << 7) | (byte & 0x7F);
        if (!(byte & 0x80)) {
            length = i + 1;
            return value;
        }
    }
    return value;
}

struct Image {
    Bytes bytes;
    unsigned pageSize = 0;
    unsigned usableSize = 0;

    unsigned pages() const { return static_cast<unsigned>(bytes.size() / pageSize); }
    std::size_t start(unsigned page) const { return static_cast<std::size_t>(page - 1) * pageSize; }
    // Where the b-tree header of `page` begins (page 1 carries the file header first).
    std::size_t header(unsigned page) const { return start(page) + (page == 1 ? 100 : 0); }
    unsigned char flag(unsigned page) const { return bytes.at(header(page)); }
    unsigned cells(unsigned page) const { return get16(bytes, header(page) + 3); }
    // Offset within the page of cell `i`, from the cell pointer array.
    unsigned cellOffset(unsigned page, unsigned i) const {
        const std::size_t array = header(page) + (flag(page) == TABLE_INTERIOR ? 12 : 8);
        return get16(bytes, array + 2u * i);
    }
    unsigned rightChild(unsigned page) const { return get32(bytes, header(page) + 8); }
};

Image load(const std::string& file) {
    Image image;
    image.bytes = readBytes(file);
    if (image.bytes.size() < 100) fail(file + " is no SQLite file");
    const unsigned size = get16(image.bytes, 16);
    image.pageSize = size == 1 ? 65536u : size;
    if (image.pageSize < 512 || (image.pageSize & (image.pageSize - 1)) != 0) fail(file + ": bad page size");
    image.usableSize = image.pageSize - image.bytes[20];
    return image;
}

// A read-only, immutable file: URI for `file`, every unsafe character percent-encoded.
std::string immutableUri(const std::string& file) {
    static const char digits[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (char c : fs::absolute(file).string()) {
        const unsigned char byte = static_cast<unsigned char>(c);
        const bool plain = (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
                           c == '/' || c == '-' || c == '.' || c == '_';
        if (plain) {
            uri += c;
        } else {
            uri += '%';
            uri += digits[byte >> 4];
            uri += digits[byte & 15];
        }
    }
    return uri + "?mode=ro&immutable=1";
}

unsigned rootPageOf(const std::string& file, const std::string& table) {
    sqlite3* raw = nullptr;
    const std::string uri = immutableUri(file);
    if (sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr) != SQLITE_OK) {
        sqlite3_close(raw);
        fail("cannot open " + file);
    }
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(raw, sqlite3_close);
    sqlite3_stmt* statement = nullptr;
    const char* sql = "SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = ?";
    if (sqlite3_prepare_v2(raw, sql, -1, &statement, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(raw));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> guard(statement, sqlite3_finalize);
    sqlite3_bind_text(statement, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    if (sqlite3_step(statement) != SQLITE_ROW) fail("no table [" + table + "] in " + file);
    return static_cast<unsigned>(sqlite3_column_int64(statement, 0));
}

void walk(const Image& image, unsigned page, TableBtreePages& pages, std::set<unsigned>& seen) {
    if (page == 0 || page > image.pages() || !seen.insert(page).second) fail("damaged b-tree in the source");
    const unsigned char flag = image.flag(page);
    if (flag == TABLE_LEAF) {
        pages.leaves.push_back(page);
        return;
    }
    if (flag != TABLE_INTERIOR) fail("page " + std::to_string(page) + " is no table b-tree page");
    pages.interiors.push_back(page);
    for (unsigned i = 0; i < image.cells(page); ++i)
        walk(image, get32(image.bytes, image.start(page) + image.cellOffset(page, i)), pages, seen);
    walk(image, image.rightChild(page), pages, seen);
}

TableBtreePages pagesOf(const Image& image, const std::string& file, const std::string& table) {
    TableBtreePages pages;
    pages.pageSize = image.pageSize;
    pages.usableSize = image.usableSize;
    pages.root = rootPageOf(file, table);
    std::set<unsigned> seen;
    walk(image, pages.root, pages, seen);
    return pages;
}

// The leaves in the order the damage prefers: from the middle outwards, so that a reader
// finds sound pages before the damaged one.
std::vector<unsigned> middleOut(const std::vector<unsigned>& leaves) {
    std::vector<unsigned> order;
    const std::size_t middle = leaves.size() / 2;
    for (std::size_t step = 0; order.size() < leaves.size(); ++step) {
        if (middle + step < leaves.size()) order.push_back(leaves[middle + step]);
        if (step > 0 && step <= middle) order.push_back(leaves[middle - step]);
    }
    return order;
}

[[noreturn]] void lacks(const std::string& table, DbDamage damage, const std::string& what) {
    fail("table [" + table + "] has " + what + ", which " + dbDamageName(damage) + " needs");
}

DamagedCopy selfLoop(Image& image, const TableBtreePages& pages, const std::string& table) {
    if (image.flag(pages.root) != TABLE_INTERIOR) lacks(table, DbDamage::InteriorSelfLoop, "no interior root");
    put32(image.bytes, image.header(pages.root) + 8, pages.root);
    return {"", {pages.root}, "right child of root page " + std::to_string(pages.root) + " set to itself"};
}

DamagedCopy cycle(Image& image, const TableBtreePages& pages, const std::string& table) {
    const unsigned root = pages.root;
    if (image.flag(root) != TABLE_INTERIOR || image.cells(root) == 0)
        lacks(table, DbDamage::InteriorCycle, "no interior root");
    const unsigned child = image.rightChild(root);
    if (image.flag(child) == TABLE_INTERIOR) {
        put32(image.bytes, image.header(child) + 8, root);
        return {"", {child}, "right child of interior page " + std::to_string(child) + " set to root page " +
                                 std::to_string(root)};
    }
    // Two levels only: the right-most leaf becomes an interior page with one cell, which leads
    // to the root's first child, and whose right child is the root again.
    const unsigned firstChild = get32(image.bytes, image.start(root) + image.cellOffset(root, 0));
    const std::size_t header = image.header(child);
    const unsigned cellAt = image.usableSize - 6;
    std::fill(image.bytes.begin() + static_cast<std::ptrdiff_t>(header),
              image.bytes.begin() + static_cast<std::ptrdiff_t>(image.start(child) + image.pageSize), 0);
    image.bytes[header] = TABLE_INTERIOR;
    put16(image.bytes, header + 3, 1);
    put16(image.bytes, header + 5, cellAt);
    put32(image.bytes, header + 8, root);
    put16(image.bytes, header + 12, cellAt);
    put32(image.bytes, image.start(child) + cellAt, firstChild);
    image.bytes[image.start(child) + cellAt + 4] = 0x7F;  // key 127, one varint byte
    return {"", {child}, "leaf " + std::to_string(child) + " rewritten as an interior page leading back to root " +
                             std::to_string(root)};
}

DamagedCopy cellCount(Image& image, const TableBtreePages& pages) {
    const unsigned leaf = middleOut(pages.leaves).front();
    const unsigned count = (image.usableSize - 8) / 2 + 1;
    put16(image.bytes, image.header(leaf) + 3, count);
    return {"", {leaf}, "cell count of leaf " + std::to_string(leaf) + " set to " + std::to_string(count)};
}

DamagedCopy freeblockLoop(Image& image, const TableBtreePages& pages, const std::string& table) {
    const std::vector<unsigned> order = middleOut(pages.leaves);
    for (unsigned leaf : order) {
        const unsigned first = get16(image.bytes, image.header(leaf) + 1);
        if (first == 0 || first + 4 > image.usableSize) continue;
        put16(image.bytes, image.start(leaf) + first, first);
        return {"", {leaf}, "freeblock at " + std::to_string(first) + " of leaf " + std::to_string(leaf) +
                                " names itself as the next"};
    }
    // No leaf has a freeblock: the gap between the cell pointers and the cell content becomes
    // one that loops.
    for (unsigned leaf : order) {
        const std::size_t header = image.header(leaf);
        const unsigned pointersEnd = static_cast<unsigned>(header - image.start(leaf)) + 8 + 2 * image.cells(leaf);
        unsigned content = get16(image.bytes, header + 5);
        if (content == 0) content = 65536;
        if (content < pointersEnd + 4) continue;
        const unsigned at = content - 4;
        put16(image.bytes, header + 1, at);
        put16(image.bytes, image.start(leaf) + at, at);
        put16(image.bytes, image.start(leaf) + at + 2, 4);
        return {"", {leaf}, "free gap at " + std::to_string(at) + " of leaf " + std::to_string(leaf) +
                                " made a freeblock naming itself"};
    }
    lacks(table, DbDamage::FreeblockLoop, "no leaf with a freeblock or a free gap");
}

DamagedCopy overflowLoop(Image& image, const TableBtreePages& pages, const std::string& table) {
    const unsigned usable = image.usableSize;
    const std::uint64_t maxLocal = usable - 35;
    const std::uint64_t minLocal = (usable - 12) * 32 / 255 - 23;
    for (unsigned leaf : pages.leaves) {
        for (unsigned i = 0; i < image.cells(leaf); ++i) {
            const std::size_t cell = image.start(leaf) + image.cellOffset(leaf, i);
            unsigned sizeLength = 0, rowidLength = 0;
            const std::uint64_t payload = varint(image.bytes, cell, sizeLength);
            varint(image.bytes, cell + sizeLength, rowidLength);
            if (payload <= maxLocal) continue;
            const std::uint64_t k = minLocal + (payload - minLocal) % (usable - 4);
            const std::uint64_t local = k <= maxLocal ? k : minLocal;
            const unsigned overflow = get32(image.bytes, cell + sizeLength + rowidLength + local);
            if (overflow == 0 || overflow > image.pages()) continue;
            put32(image.bytes, image.start(overflow), overflow);
            return {"", {overflow}, "overflow page " + std::to_string(overflow) + " of a record on leaf " +
                                        std::to_string(leaf) + " names itself as the next"};
        }
    }
    lacks(table, DbDamage::OverflowLoop, "no record with overflow pages");
}

DamagedCopy truncated(Image& image, const TableBtreePages& pages) {
    const unsigned leaf = middleOut(pages.leaves).front();
    const std::size_t size = image.start(leaf) + image.pageSize / 2;
    image.bytes.resize(size);
    return {"", {leaf}, "file cut to " + std::to_string(size) + " bytes, in the middle of leaf " +
                            std::to_string(leaf)};
}

} // namespace

const std::vector<DbDamage>& allDbDamages() {
    static const std::vector<DbDamage> all = {DbDamage::InteriorSelfLoop, DbDamage::InteriorCycle,
                                              DbDamage::CellCountPastEnd, DbDamage::FreeblockLoop,
                                              DbDamage::OverflowLoop,     DbDamage::Truncated};
    return all;
}

std::string dbDamageName(DbDamage damage) {
    switch (damage) {
    case DbDamage::InteriorSelfLoop: return "InteriorSelfLoop";
    case DbDamage::InteriorCycle: return "InteriorCycle";
    case DbDamage::CellCountPastEnd: return "CellCountPastEnd";
    case DbDamage::FreeblockLoop: return "FreeblockLoop";
    case DbDamage::OverflowLoop: return "OverflowLoop";
    case DbDamage::Truncated: return "Truncated";
    }
    return "unknown";
}

TableBtreePages tableBtreePages(const std::string& file, const std::string& table) {
    const Image image = load(file);
    return pagesOf(image, file, table);
}

DamagedCopy makeDamagedCopy(const std::string& source, const std::string& target, const std::string& table,
                            DbDamage damage) {
    std::error_code ec;
    if (fs::exists(source + "-wal", ec) && fs::file_size(source + "-wal", ec) > 0)
        fail(source + " has an unmerged write-ahead log");
    Image image = load(source);
    const TableBtreePages pages = pagesOf(image, source, table);
    DamagedCopy copy;
    switch (damage) {
    case DbDamage::InteriorSelfLoop: copy = selfLoop(image, pages, table); break;
    case DbDamage::InteriorCycle: copy = cycle(image, pages, table); break;
    case DbDamage::CellCountPastEnd: copy = cellCount(image, pages); break;
    case DbDamage::FreeblockLoop: copy = freeblockLoop(image, pages, table); break;
    case DbDamage::OverflowLoop: copy = overflowLoop(image, pages, table); break;
    case DbDamage::Truncated: copy = truncated(image, pages); break;
    }
    for (const char* side : {"-wal", "-shm", "-journal"}) fs::remove(target + side, ec);
    writeBytes(target, image.bytes);
    copy.path = target;
    copy.what = dbDamageName(damage) + " on [" + table + "]: " + copy.what;
    return copy;
}

} // namespace testkit
