#include <valtrix/carve/RowChains.h>

#include <sqlite3.h>

#include <valtrix/base/Incident.h>
#include <valtrix/carve/MadeUpBytes.h>
#include <valtrix/format/Database.h>

#include "carve/SurvivingPayload.h"
#include "format/BtreePageCells.h"
#include "format/PageBytes.h"
#include "sql/RowidLookup.h"
#include "sql/TableColumns.h"

#include <vector>

namespace tarvo {
namespace sqlite {

namespace {

// Deeper than any b-tree of a file SQLite can write: a walk that goes on is in a loop.
const unsigned int MOST_LEVELS = 40;

} // namespace

struct RowChains::Impl {
    std::string file;
    unsigned int root = 0;
    std::vector<std::string> columns;  // lower case
    bool opened = false;
    Database image;
    std::shared_ptr<char> data;
    MadeUpBytes nothingMadeUp;
    std::unique_ptr<SurvivingPayload> payload;
    unsigned int pageSize = 0;
    unsigned int usable = 0;
    // The page last read at each level of the walk down the b-tree, its cells as read: a reader
    // asks after rows in order, which share their leaf and the interior pages above it, and the
    // image does not change while it is mapped.
    struct Level {
        unsigned int number = 0;
        BtreePageCells cells;
    };
    std::vector<Level> walk = std::vector<Level>(MOST_LEVELS);

    bool open() {
        if (opened) return payload != nullptr;
        opened = true;
        tarvo::common::Incident incident;
        image.open(file, incident);
        if (!incident.succeeded()) return false;
        data = image.getData(incident);
        if (!incident.succeeded() || !data) return false;
        pageSize = image.getPageSize();
        usable = pageSize - image.getReservedSpacePerPage();
        if (usable < 480 || root > image.getPages()) return false;
        payload.reset(new SurvivingPayload(reinterpret_cast<const unsigned char*>(data.get()), image.getPages(),
                                           pageSize, usable, nothingMadeUp));
        return true;
    }

    const unsigned char* pageAt(unsigned int number) const {
        return reinterpret_cast<const unsigned char*>(data.get()) + static_cast<std::size_t>(number - 1) * pageSize;
    }
};

RowChains::RowChains() = default;
RowChains::~RowChains() = default;
RowChains::RowChains(RowChains&&) noexcept = default;
RowChains& RowChains::operator=(RowChains&&) noexcept = default;

RowChains::RowChains(void* db, const std::string& table) {
    if (db == nullptr) return;
    const char* file = sqlite3_db_filename(static_cast<sqlite3*>(db), "main");
    std::string ddl;
    long long rootPage = 0;
    if (file == nullptr || *file == '\0' || !baseapi::RowidLookup::storedDefinition(db, table, ddl, rootPage) ||
        rootPage <= 0 || rootPage > 0xFFFFFFFFLL)
        return;
    impl.reset(new Impl);
    impl->file = file;
    impl->root = static_cast<unsigned int>(rootPage);
    impl->columns = baseapi::TableColumns::lowerNamesInOrder(db, table);
}

int RowChains::column(const std::string& name) const {
    if (!impl) return -1;
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (std::size_t i = 0; i < impl->columns.size(); ++i)
        if (impl->columns[i] == folded) return static_cast<int>(i);
    return -1;
}

bool RowChains::astray(long long rowid, CutRows::Row& row) {
    if (!impl || !impl->open()) return false;
    const unsigned int pages = impl->image.getPages();
    // Down the b-tree: on an interior page to the first child whose key is not below the rowid
    // (the right-most child past them all), on the leaf to the cell of the rowid.
    unsigned int number = impl->root;
    for (unsigned int level = 0; level < MOST_LEVELS; ++level) {
        if (number < 1 || number > pages) return false;
        Impl::Level& at = impl->walk[level];
        if (at.number != number) {
            at.number = 0;
            if (!at.cells.read(impl->pageAt(number), number, impl->pageSize, false)) return false;
            at.number = number;
        }
        const BtreePageCells& cells = at.cells;
        const std::vector<BtreePageCells::Cell>& list = cells.cells();
        if (cells.type() == 0x05) {
            std::size_t low = 0, high = list.size();
            while (low < high) {
                const std::size_t middle = low + (high - low) / 2;
                if (list[middle].key < rowid) low = middle + 1;
                else high = middle;
            }
            number = low < list.size() ? list[low].child : cells.rightChild();
            continue;
        }
        if (cells.type() != 0x0D) return false;
        for (const BtreePageCells::Cell& cell : list) {
            if (cell.key != rowid) continue;
            const unsigned int local = SurvivingPayload::localBytes(cell.payload, impl->usable);
            if (local >= cell.payload) return false;
            const unsigned int start = cell.start + cell.head;
            const unsigned long long survived = impl->payload->follow(number, start, cell.payload, local);
            if (survived >= cell.payload || !impl->payload->ledAstray()) return false;
            row = impl->payload->row(rowid, survived, impl->columns.size());
            return true;
        }
        return false;
    }
    return false;
}

} // namespace sqlite
} // namespace tarvo
