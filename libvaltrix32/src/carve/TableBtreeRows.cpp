#include "carve/TableBtreeRows.h"

#include <memory>

#include <valtrix/base/Incident.h>
#include <valtrix/format/Database.h>

#include "format/TablePageLayout.h"

namespace tarvo {
namespace sqlite {

namespace {

const unsigned char TABLE_INTERIOR_FLAG = 0x05;
const unsigned char TABLE_LEAF_FLAG = 0x0D;
// Interior page header: flag, first freeblock (2), cell count (2), content offset (2),
// fragmented bytes (1), right-most child (4); the cell pointer array follows.
const unsigned INTERIOR_HEADER_SIZE = 12;

unsigned readBigEndian16(const unsigned char* bytes) { return (static_cast<unsigned>(bytes[0]) << 8) | bytes[1]; }

unsigned readBigEndian32(const unsigned char* bytes) {
    return (static_cast<unsigned>(bytes[0]) << 24) | (static_cast<unsigned>(bytes[1]) << 16) |
           (static_cast<unsigned>(bytes[2]) << 8) | bytes[3];
}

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
    const unsigned usable = pageSize - database.getReservedSpacePerPage();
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
        if (pointers + 2u * cells > usable) {
            passed.note("interior page " + std::to_string(n) + " claims " + std::to_string(cells) + " cells");
            continue;
        }
        pending.push_back(readBigEndian32(page + header + 8));
        for (unsigned i = cells; i > 0; --i) {
            const unsigned cell = readBigEndian16(page + pointers + 2 * (i - 1));
            if (cell < pointers + 2u * cells || cell + 4 > usable) {
                passed.note("interior page " + std::to_string(n) + " has a cell outside its content");
                continue;
            }
            pending.push_back(readBigEndian32(page + cell));
        }
    }
    damage = passed.describe();
    return leaves;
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
        tarvo::common::Incident cellIncident;
        std::vector<long long> types;
        unsigned int typesBytes = 0;
        std::shared_ptr<Record> record;
        unsigned int valueBytes = 0;
        if (inspector.inspect(page, cell.recordOffset, types, typesBytes, cellIncident))
            inspector.inspectFieldValues(pageNumber, page, types, cell.recordOffset, typesBytes, record, valueBytes,
                                         cellIncident);
        if (!cellIncident.succeeded() || !record) {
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
