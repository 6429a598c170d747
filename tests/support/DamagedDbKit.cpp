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

// A statement of `sql` with `table` bound, on `file` opened read-only as it is stored.
struct TableQuery {
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db{nullptr, sqlite3_close};
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement{nullptr, sqlite3_finalize};

    TableQuery(const std::string& file, const char* sql, const std::string& table) {
        sqlite3* raw = nullptr;
        const std::string uri = immutableUri(file);
        const int opened = sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
        db.reset(raw);
        if (opened != SQLITE_OK) fail("cannot open " + file);
        sqlite3_stmt* prepared = nullptr;
        if (sqlite3_prepare_v2(raw, sql, -1, &prepared, nullptr) != SQLITE_OK) fail(sqlite3_errmsg(raw));
        statement.reset(prepared);
        sqlite3_bind_text(prepared, 1, table.c_str(), -1, SQLITE_TRANSIENT);
    }
    bool step() { return sqlite3_step(statement.get()) == SQLITE_ROW; }
};

unsigned rootPageOf(const std::string& file, const std::string& table) {
    // The schema's own table, whose root is page 1.
    if (table == "sqlite_schema" || table == "sqlite_master") return 1;
    TableQuery query(file, "SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name = ?", table);
    if (!query.step()) fail("no table [" + table + "] in " + file);
    return static_cast<unsigned>(sqlite3_column_int64(query.statement.get(), 0));
}

// The columns of `table` in order: name, and whether it is the rowid alias.
struct ColumnInfo {
    std::string name;
    bool rowidAlias = false;
};

std::vector<ColumnInfo> columnsOf(const std::string& file, const std::string& table) {
    TableQuery query(file, "SELECT name, upper(type), pk FROM pragma_table_info(?)", table);
    sqlite3_stmt* statement = query.statement.get();
    std::vector<ColumnInfo> columns;
    int keys = 0;
    while (query.step()) {
        ColumnInfo column;
        column.name = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        const unsigned char* type = sqlite3_column_text(statement, 1);
        column.rowidAlias = sqlite3_column_int(statement, 2) == 1 && type &&
                            std::string(reinterpret_cast<const char*>(type)) == "INTEGER";
        keys += sqlite3_column_int(statement, 2) > 0;
        columns.push_back(column);
    }
    // A rowid alias is the single primary-key column declared exactly INTEGER.
    if (keys != 1)
        for (ColumnInfo& column : columns) column.rowidAlias = false;
    return columns;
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
    return {"", {pages.root}, "right child of root page " + std::to_string(pages.root) + " set to itself", {}};
}

DamagedCopy cycle(Image& image, const TableBtreePages& pages, const std::string& table) {
    const unsigned root = pages.root;
    if (image.flag(root) != TABLE_INTERIOR || image.cells(root) == 0)
        lacks(table, DbDamage::InteriorCycle, "no interior root");
    const unsigned child = image.rightChild(root);
    if (image.flag(child) == TABLE_INTERIOR) {
        put32(image.bytes, image.header(child) + 8, root);
        return {"", {child}, "right child of interior page " + std::to_string(child) + " set to root page " +
                                 std::to_string(root), {}};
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
                             std::to_string(root), {}};
}

DamagedCopy cellCount(Image& image, const TableBtreePages& pages) {
    const unsigned leaf = middleOut(pages.leaves).front();
    const unsigned count = (image.usableSize - 8) / 2 + 1;
    put16(image.bytes, image.header(leaf) + 3, count);
    return {"", {leaf}, "cell count of leaf " + std::to_string(leaf) + " set to " + std::to_string(count), {}};
}

DamagedCopy freeblockLoop(Image& image, const TableBtreePages& pages, const std::string& table) {
    const std::vector<unsigned> order = middleOut(pages.leaves);
    for (unsigned leaf : order) {
        const unsigned first = get16(image.bytes, image.header(leaf) + 1);
        if (first == 0 || first + 4 > image.usableSize) continue;
        put16(image.bytes, image.start(leaf) + first, first);
        return {"", {leaf}, "freeblock at " + std::to_string(first) + " of leaf " + std::to_string(leaf) +
                                " names itself as the next", {}};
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
                                " made a freeblock naming itself", {}};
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
                                        std::to_string(leaf) + " names itself as the next", {}};
        }
    }
    lacks(table, DbDamage::OverflowLoop, "no record with overflow pages");
}

DamagedCopy truncated(Image& image, const TableBtreePages& pages) {
    const unsigned leaf = middleOut(pages.leaves).front();
    const std::size_t size = image.start(leaf) + image.pageSize / 2;
    image.bytes.resize(size);
    return {"", {leaf}, "file cut to " + std::to_string(size) + " bytes, in the middle of leaf " +
                            std::to_string(leaf), {}};
}

DamagedCopy leafHeader(Image& image, const TableBtreePages& pages, const std::string& table) {
    if (pages.interiors.empty()) lacks(table, DbDamage::LeafHeader, "no interior page");
    const unsigned leaf = middleOut(pages.leaves).front();
    fillLeafHeader(image.bytes, image.header(leaf));
    return {"", {leaf}, "type, first freeblock, cell count and content start of leaf " + std::to_string(leaf) +
                            " set to 0xFF", {}};
}

DamagedCopy reservedBytes(Image& image, unsigned value) {
    if (value > 255 || image.pageSize - value < 480) fail("reserved bytes " + std::to_string(value) + " leave no page");
    image.bytes[20] = static_cast<unsigned char>(value);
    return {"", {1}, "reserved bytes per page set to " + std::to_string(value), {}};
}

// A record's serial types as they lie in the file: where each one's varint is, and its value.
struct RecordHeader {
    long long rowid = 0;
    std::uint64_t payload = 0;
    std::uint64_t headerSize = 0;
    std::vector<std::size_t> at;  // file offsets of the serial types
    std::vector<std::uint64_t> types;
    std::vector<unsigned> lengths;

    static std::uint64_t size(std::uint64_t type) {
        static const unsigned fixed[12] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
        return type < 12 ? fixed[type] : (type - 12) / 2;
    }
    // Header and values, had column `column` the serial type `type`.
    std::uint64_t claimed(std::size_t column, std::uint64_t type) const {
        std::uint64_t total = headerSize;
        for (std::size_t i = 0; i < types.size(); ++i) total += size(i == column ? type : types[i]);
        return total;
    }
};

// The header of the record in the cell at `cell` (a file offset), when it lies whole in the
// page and the record needs no overflow page.
bool readHeader(const Image& image, std::size_t cell, std::size_t pageEnd, RecordHeader& header) {
    unsigned payloadBytes = 0, rowidBytes = 0, sizeBytes = 0;
    header.payload = varint(image.bytes, cell, payloadBytes);
    header.rowid = static_cast<long long>(varint(image.bytes, cell + payloadBytes, rowidBytes));
    const std::size_t record = cell + payloadBytes + rowidBytes;
    if (header.payload > image.usableSize - 35 || record + header.payload > pageEnd) return false;
    header.headerSize = varint(image.bytes, record, sizeBytes);
    if (header.headerSize > header.payload) return false;
    for (std::size_t at = record + sizeBytes; at < record + header.headerSize;) {
        unsigned length = 0;
        const std::uint64_t type = varint(image.bytes, at, length);
        header.at.push_back(at);
        header.types.push_back(type);
        header.lengths.push_back(length);
        at += length;
    }
    return header.claimed(header.types.size(), 0) == header.payload;
}

std::size_t columnIndex(const std::vector<ColumnInfo>& columns, const std::string& name, const std::string& table,
                        DbDamage damage) {
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i].name == name) return i;
    lacks(table, damage, "no column [" + name + "]");
}

// Changes column `column` of the first record, in `leaves` order and cell order (or the
// reverse), whose serial type there `change` accepts (it returns the new one, or 0 to pass).
template <typename Change>
DamagedCopy changeSerialType(Image& image, const std::vector<unsigned>& leaves, bool lastFirst, std::size_t column,
                             const std::string& table, DbDamage damage, const Change& change) {
    std::vector<unsigned> order = leaves;
    if (lastFirst) std::reverse(order.begin(), order.end());
    for (unsigned leaf : order) {
        std::vector<unsigned> cells(image.cells(leaf));
        for (unsigned i = 0; i < cells.size(); ++i) cells[i] = lastFirst ? static_cast<unsigned>(cells.size()) - 1 - i : i;
        for (unsigned i : cells) {
            RecordHeader header;
            const std::size_t cell = image.start(leaf) + image.cellOffset(leaf, i);
            if (!readHeader(image, cell, image.start(leaf) + image.pageSize, header)) continue;
            if (column >= header.types.size() || header.lengths[column] != 1) continue;
            const std::uint64_t type = change(header);
            if (type == 0 || type > 0x7F) continue;
            const std::uint64_t old = header.types[column];
            image.bytes[header.at[column]] = static_cast<unsigned char>(type);
            return {"", {leaf},
                    "column " + std::to_string(column) + " of the record of rowid " + std::to_string(header.rowid) +
                        " on leaf " + std::to_string(leaf) + ": serial type " + std::to_string(old) + " -> " +
                        std::to_string(type),
                    {header.rowid}};
        }
    }
    lacks(table, damage, "no record whose column " + std::to_string(column) + " it can change");
}

DamagedCopy columnPastRecord(Image& image, const TableBtreePages& pages, const std::vector<ColumnInfo>& columns,
                             const std::string& table, const std::string& name) {
    const std::size_t column =
        name.empty() ? columns.size() - 1 : columnIndex(columns, name, table, DbDamage::ColumnPastRecord);
    // The longest text a one-byte serial type gives: 57 bytes more than the record can hold.
    const std::uint64_t longest = 0x7F;
    return changeSerialType(image, middleOut(pages.leaves), false, column, table, DbDamage::ColumnPastRecord,
                            [&](const RecordHeader& header) -> std::uint64_t {
                                return header.claimed(column, longest) > header.payload ? longest : 0;
                            });
}

DamagedCopy foreignTypeColumn(Image& image, const TableBtreePages& pages, const std::vector<ColumnInfo>& columns,
                              const std::string& table, const std::string& name) {
    std::size_t column = columns.size();
    if (name.empty()) {
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i].rowidAlias) column = i;
        if (column == columns.size()) lacks(table, DbDamage::ForeignTypeColumn, "no rowid alias");
    } else {
        column = columnIndex(columns, name, table, DbDamage::ForeignTypeColumn);
    }
    // The same number of value bytes in another storage class.
    return changeSerialType(image, pages.leaves, true, column, table, DbDamage::ForeignTypeColumn,
                            [&](const RecordHeader& header) -> std::uint64_t {
                                const std::uint64_t type = header.types[column];
                                static const std::uint64_t textOfInteger[7] = {8, 15, 17, 19, 21, 25, 29};
                                if (type == 0) return 8;
                                if (type >= 1 && type <= 6) return textOfInteger[type];
                                if (type == 8 || type == 9) return type == 8 ? 13 : 0;
                                if (type >= 12) return type % 2 == 1 ? type - 1 : type + 1;
                                return 0;
                            });
}

DamagedCopy cellHeadShifted(Image& image, const TableBtreePages& pages, const std::string& table) {
    for (unsigned leaf : middleOut(pages.leaves)) {
        if (image.cells(leaf) == 0) continue;
        const std::size_t cell = image.start(leaf) + image.cellOffset(leaf, 0);
        unsigned payloadBytes = 0, rowidBytes = 0;
        varint(image.bytes, cell, payloadBytes);
        const long long rowid = static_cast<long long>(varint(image.bytes, cell + payloadBytes, rowidBytes));
        image.bytes[cell] ^= 0x80;
        return {"", {leaf},
                "continuation bit of the payload size of the record of rowid " + std::to_string(rowid) + " on leaf " +
                    std::to_string(leaf) + " flipped",
                {rowid}};
    }
    lacks(table, DbDamage::CellHeadShifted, "no leaf with a record");
}

DamagedCopy renamedColumn(Image& image, const std::string& file, const std::vector<ColumnInfo>& columns,
                          const std::string& table, const std::string& name) {
    std::size_t column = columns.size();
    if (name.empty()) {
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (columns[i].rowidAlias) column = i;
        if (column == columns.size()) lacks(table, DbDamage::RenamedColumn, "no rowid alias");
    } else {
        column = columnIndex(columns, name, table, DbDamage::RenamedColumn);
    }
    const std::string& old = columns[column].name;
    TableQuery query(file, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?", table);
    if (!query.step() || sqlite3_column_type(query.statement.get(), 0) != SQLITE_TEXT)
        lacks(table, DbDamage::RenamedColumn, "no definition");
    const std::string sql = reinterpret_cast<const char*>(sqlite3_column_text(query.statement.get(), 0));
    // The column's name where the definition declares it: after "(" or ",", blanks aside.
    auto identifier = [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    };
    std::size_t at = std::string::npos;
    for (std::size_t from = sql.find('('); from != std::string::npos && at == std::string::npos;
         from = sql.find_first_of("(,", from + 1)) {
        std::size_t start = from + 1;
        while (start < sql.size() && (sql[start] == ' ' || sql[start] == '\n' || sql[start] == '\t')) ++start;
        if (sql.compare(start, old.size(), old) == 0 &&
            (start + old.size() >= sql.size() || !identifier(sql[start + old.size()])))
            at = start + old.size() - 1;
    }
    if (at == std::string::npos) lacks(table, DbDamage::RenamedColumn, "no declaration of [" + old + "] in its text");
    std::string renamed = sql;
    renamed[at] = static_cast<char>(renamed[at] ^ 0x01);
    // Every copy of the text in the file (a stale one in free space does not matter).
    unsigned changed = 0;
    std::vector<unsigned> pages;
    for (auto found = std::search(image.bytes.begin(), image.bytes.end(), sql.begin(), sql.end());
         found != image.bytes.end(); found = std::search(found + 1, image.bytes.end(), sql.begin(), sql.end())) {
        const std::size_t offset = static_cast<std::size_t>(found - image.bytes.begin());
        image.bytes[offset + at] = static_cast<unsigned char>(renamed[at]);
        pages.push_back(static_cast<unsigned>(offset / image.pageSize) + 1);
        ++changed;
    }
    if (changed == 0) lacks(table, DbDamage::RenamedColumn, "a definition that does not lie whole on one page");
    const std::size_t begin = at + 1 - old.size();
    return {"", pages, "column [" + old + "] of the definition renamed [" + renamed.substr(begin, old.size()) + "]", {}};
}

} // namespace

const std::vector<DbDamage>& allDbDamages() {
    static const std::vector<DbDamage> all = {DbDamage::InteriorSelfLoop, DbDamage::InteriorCycle,
                                              DbDamage::CellCountPastEnd, DbDamage::FreeblockLoop,
                                              DbDamage::OverflowLoop,     DbDamage::Truncated,
                                              DbDamage::ColumnPastRecord, DbDamage::ReservedBytes,
                                              DbDamage::ForeignTypeColumn, DbDamage::CellHeadShifted,
                                              DbDamage::RenamedColumn,    DbDamage::LeafHeader};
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
    case DbDamage::ColumnPastRecord: return "ColumnPastRecord";
    case DbDamage::ReservedBytes: return "ReservedBytes";
    case DbDamage::ForeignTypeColumn: return "ForeignTypeColumn";
    case DbDamage::CellHeadShifted: return "CellHeadShifted";
    case DbDamage::RenamedColumn: return "RenamedColumn";
    case DbDamage::LeafHeader: return "LeafHeader";
    }
    return "unknown";
}

void fillLeafHeader(std::vector<unsigned char>& bytes, std::size_t header, unsigned char fill) {
    if (header + 7 > bytes.size()) fail("no page header at byte " + std::to_string(header));
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(header), bytes.begin() + static_cast<std::ptrdiff_t>(header + 7),
              fill);
}

TableBtreePages tableBtreePages(const std::string& file, const std::string& table) {
    const Image image = load(file);
    return pagesOf(image, file, table);
}

namespace {

// The pages of the b-tree rooted at `page`, a table's or an index's, root first.
void walkAny(const Image& image, unsigned page, std::vector<unsigned>& pages, std::set<unsigned>& seen) {
    const unsigned char INDEX_INTERIOR = 0x02, INDEX_LEAF = 0x0A;
    if (page == 0 || page > image.pages() || !seen.insert(page).second) fail("damaged b-tree in the source");
    pages.push_back(page);
    const unsigned char flag = image.flag(page);
    if (flag == TABLE_LEAF || flag == INDEX_LEAF) return;
    if (flag != TABLE_INTERIOR && flag != INDEX_INTERIOR) fail("page " + std::to_string(page) + " is no b-tree page");
    for (unsigned i = 0; i < image.cells(page); ++i)
        walkAny(image, get32(image.bytes, image.start(page) + get16(image.bytes, image.header(page) + 12 + 2u * i)),
                pages, seen);
    walkAny(image, image.rightChild(page), pages, seen);
}

} // namespace

DamagedCopy makeChangedTextCopy(const std::string& source, const std::string& target, const std::string& name,
                                const std::string& from, const std::string& to) {
    if (from.size() != to.size() || from.empty()) fail("a changed text keeps its length");
    Image image = load(source);
    TableQuery query(source, "SELECT rootpage FROM sqlite_master WHERE name = ?", name);
    if (!query.step()) fail("no table or index [" + name + "] in " + source);
    std::vector<unsigned> pages;
    std::set<unsigned> seen;
    walkAny(image, static_cast<unsigned>(sqlite3_column_int64(query.statement.get(), 0)), pages, seen);
    DamagedCopy copy;
    const std::string bytes(image.bytes.begin(), image.bytes.end());
    for (unsigned page : pages) {
        const std::size_t at = bytes.find(from, image.start(page));
        if (at == std::string::npos || at + from.size() > image.start(page) + image.pageSize) continue;
        std::copy(to.begin(), to.end(), image.bytes.begin() + static_cast<std::ptrdiff_t>(at));
        copy.pages.push_back(page);
    }
    if (copy.pages.empty()) fail("no page of [" + name + "] holds '" + from + "'");
    std::error_code ec;
    for (const char* side : {"-wal", "-shm", "-journal"}) fs::remove(target + side, ec);
    writeBytes(target, image.bytes);
    copy.path = target;
    copy.what = "'" + from + "' made '" + to + "' on [" + name + "]";
    return copy;
}

DamagedCopy makeDamagedCopy(const std::string& source, const std::string& target, const std::string& table,
                            DbDamage damage, const DamageOptions& options) {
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
    case DbDamage::ColumnPastRecord:
        copy = columnPastRecord(image, pages, columnsOf(source, table), table, options.column);
        break;
    case DbDamage::ReservedBytes: copy = reservedBytes(image, options.reservedBytes); break;
    case DbDamage::ForeignTypeColumn:
        copy = foreignTypeColumn(image, pages, columnsOf(source, table), table, options.column);
        break;
    case DbDamage::CellHeadShifted: copy = cellHeadShifted(image, pages, table); break;
    case DbDamage::LeafHeader: copy = leafHeader(image, pages, table); break;
    case DbDamage::RenamedColumn:
        copy = renamedColumn(image, source, columnsOf(source, table), table, options.column);
        break;
    }
    for (const char* side : {"-wal", "-shm", "-journal"}) fs::remove(target + side, ec);
    writeBytes(target, image.bytes);
    copy.path = target;
    copy.what = dbDamageName(damage) + " on [" + table + "]: " + copy.what;
    return copy;
}

} // namespace testkit
