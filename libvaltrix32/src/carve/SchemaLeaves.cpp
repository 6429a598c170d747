#include "carve/SchemaLeaves.h"

#include <algorithm>
#include <cstddef>
#include <functional>
#include <memory>

#include <valtrix/format/Database.h>

#include "format/BtreePageCells.h"
#include "format/RecordFormat.h"

namespace tarvo {
namespace sqlite {

namespace {

// Bytes read of a record to know its header and first four values: a header of five serial
// types, the type word and two names (SQLite's names are short, but any may be long).
const unsigned int RECORD_PREFIX = 64 * 1024;

struct Image {
    std::shared_ptr<char> data;
    unsigned int pages = 0;
    unsigned int pageSize = 0;
    unsigned int usable = 0;

    explicit Image(Database& database) {
        tarvo::common::Incident incident;
        data = database.getData(incident);
        if (!incident.succeeded()) data.reset();
        pages = database.getPages();
        pageSize = database.getPageSize();
        usable = pageSize - database.getReservedSpacePerPage();
    }
    const unsigned char* page(unsigned int number) const {
        return data && number >= 1 && number <= pages
                   ? reinterpret_cast<const unsigned char*>(data.get()) + static_cast<std::size_t>(number - 1) * pageSize
                   : nullptr;
    }
};

bool isText(long long type) { return type >= 13 && (type & 1) == 1; }

// The schema row of `cell`; false when its record is none.
bool schemaRow(const Image& image, const BtreePageCells& cells, const unsigned char* page,
               const BtreePageCells::Cell& cell, SchemaLeaves::Row& row) {
    const std::function<const unsigned char*(unsigned int)> pageAt = [&](unsigned int n) { return image.page(n); };
    std::vector<unsigned char> bytes = cells.payloadStart(page, cell, image.usable, 64, pageAt);
    long long headerSize = 0;
    unsigned int at = 0, length = 0;
    if (!RecordFormat::readVarint(bytes.data(), static_cast<unsigned int>(bytes.size()), headerSize, length)) return false;
    at = length;
    long long types[5];
    unsigned long long total = 0;
    for (long long& type : types) {
        if (at >= static_cast<unsigned int>(std::min<long long>(headerSize, static_cast<long long>(bytes.size()))) ||
            !RecordFormat::readVarint(bytes.data() + at, static_cast<unsigned int>(bytes.size() - at), type, length))
            return false;
        at += length;
        const long long valueBytes = RecordFormat::valueLength(type);
        if (valueBytes < 0) return false;
        total += static_cast<unsigned long long>(valueBytes);
    }
    if (static_cast<long long>(at) != headerSize || headerSize + total != cell.payload) return false;
    if (!isText(types[0]) || !isText(types[1]) || !isText(types[2]) ||
        !(types[3] == 0 || RecordFormat::isIntegerType(types[3])) || !(types[4] == 0 || isText(types[4])))
        return false;
    unsigned long long needed = static_cast<unsigned long long>(headerSize);
    for (int i = 0; i < 4; ++i) needed += static_cast<unsigned long long>(RecordFormat::valueLength(types[i]));
    if (needed > RECORD_PREFIX) return false;
    bytes = cells.payloadStart(page, cell, image.usable, static_cast<unsigned int>(needed), pageAt);
    if (bytes.size() != needed) return false;
    std::size_t value = static_cast<std::size_t>(headerSize);
    auto text = [&](long long type) {
        const std::size_t size = static_cast<std::size_t>(RecordFormat::valueLength(type));
        std::string read(reinterpret_cast<const char*>(bytes.data()) + value, size);
        value += size;
        return read;
    };
    row.type = text(types[0]);
    if (row.type != "table" && row.type != "index" && row.type != "view" && row.type != "trigger") return false;
    row.name = text(types[1]);
    row.tableName = text(types[2]);
    // A big-endian two's complement integer of its serial type's width; 8 and 9 are 0 and 1.
    const long long width = RecordFormat::valueLength(types[3]);
    unsigned long long root = types[3] == 9 ? 1 : 0;
    for (long long i = 0; i < width; ++i) root = (root << 8) | bytes[value + static_cast<std::size_t>(i)];
    if (width > 0 && width < 8 && (bytes[value] & 0x80) != 0) root -= 1ULL << (8 * width);
    row.rootPage = static_cast<long long>(root);
    row.rowid = cell.key;
    return true;
}

// How many of the leaf's rows name a root page that is a b-tree page of their kind.
unsigned int rootsOfTheirKind(const Image& image, const SchemaLeaves::Leaf& leaf) {
    unsigned int sound = 0;
    BtreePageCells cells;
    for (const SchemaLeaves::Row& row : leaf.rows) {
        if (row.rootPage < 2 || row.rootPage > static_cast<long long>(image.pages)) continue;
        const unsigned int root = static_cast<unsigned int>(row.rootPage);
        if (!cells.read(image.page(root), root, image.pageSize)) continue;
        if ((row.type == "table") == cells.isTable()) ++sound;
    }
    return sound;
}

} // namespace

bool SchemaLeaves::readLeaf(Database& database, unsigned int pageNumber, Leaf& leaf) {
    const Image image(database);
    const unsigned char* page = image.page(pageNumber);
    BtreePageCells cells;
    leaf = Leaf();
    if (!page || !cells.read(page, pageNumber, image.pageSize, false) || cells.type() != 0x0D || cells.cells().empty())
        return false;
    leaf.page = pageNumber;
    for (const BtreePageCells::Cell& cell : cells.cells()) {
        Row row;
        if (!schemaRow(image, cells, page, cell, row)) return false;
        leaf.rows.push_back(row);
    }
    return true;
}

std::vector<SchemaLeaves::Leaf> SchemaLeaves::fromPageOne(Database& database, unsigned int& missing) {
    missing = 0;
    std::vector<Leaf> leaves;
    const Image image(database);
    if (!image.data) return leaves;
    std::vector<bool> seen(static_cast<std::size_t>(image.pages) + 1, false);
    // Pages still to visit, the next one last: children are pushed right to left.
    std::vector<unsigned int> pending{1};
    BtreePageCells cells;
    while (!pending.empty()) {
        const unsigned int number = pending.back();
        pending.pop_back();
        if (number < 1 || number > image.pages || seen[number] ||
            !cells.read(image.page(number), number, image.pageSize, false) || !cells.isTable()) {
            ++missing;
            continue;
        }
        seen[number] = true;
        if (cells.type() == 0x05) {
            pending.push_back(cells.rightChild());
            for (auto cell = cells.cells().rbegin(); cell != cells.cells().rend(); ++cell) pending.push_back(cell->child);
            continue;
        }
        Leaf leaf;
        if (number == 1) {
            // Page 1 is the whole schema: its rows follow the file header.
            leaf.page = 1;
            for (const BtreePageCells::Cell& cell : cells.cells()) {
                Row row;
                if (schemaRow(image, cells, image.page(1), cell, row)) leaf.rows.push_back(row);
            }
            leaves.push_back(leaf);
        } else if (readLeaf(database, number, leaf)) {
            leaves.push_back(leaf);
        } else {
            ++missing;
        }
    }
    return leaves;
}

std::vector<SchemaLeaves::Leaf> SchemaLeaves::byShape(Database& database, const std::vector<bool>& excluded) {
    std::vector<Leaf> found;
    const Image image(database);
    for (unsigned int number = 2; number <= image.pages; ++number) {
        if (number < excluded.size() && excluded[number]) continue;
        Leaf leaf;
        if (readLeaf(database, number, leaf)) found.push_back(leaf);
    }
    std::sort(found.begin(), found.end(), [](const Leaf& a, const Leaf& b) {
        return a.firstKey() != b.firstKey() ? a.firstKey() < b.firstKey() : a.page < b.page;
    });
    std::vector<Leaf> kept;
    for (Leaf& leaf : found) {
        if (!kept.empty() && leaf.firstKey() <= kept.back().lastKey()) {
            const Leaf& other = kept.back();
            const unsigned int mine = rootsOfTheirKind(image, leaf), theirs = rootsOfTheirKind(image, other);
            if (mine < theirs || (mine == theirs && leaf.rows.size() <= other.rows.size())) continue;
            kept.back() = std::move(leaf);
            continue;
        }
        kept.push_back(std::move(leaf));
    }
    return kept;
}

} // namespace sqlite
} // namespace tarvo
