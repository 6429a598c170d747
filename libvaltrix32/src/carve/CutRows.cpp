#include <valtrix/carve/CutRows.h>

#include <algorithm>
#include <memory>

#include <valtrix/base/Incident.h>
#include <valtrix/carve/SchemaRoots.h>
#include <valtrix/format/Database.h>

#include "carve/SurvivingPayload.h"
#include "carve/TableBtreeRows.h"
#include "format/PageBytes.h"
#include "format/RecordFormat.h"
#include "sql/RowidLookup.h"
#include "sql/TableColumns.h"

namespace tarvo {
namespace sqlite {

namespace {

std::string lower(const std::string& text) {
    std::string folded = text;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

} // namespace

CutRows CutRows::read(void* db, Database& image, const MadeUpBytes& madeUp, const std::string& table) {
    if (db == nullptr) return CutRows();
    std::string ddl;
    long long rootPage = 0;
    if (!baseapi::RowidLookup::storedDefinition(db, table, ddl, rootPage) || rootPage <= 0 || rootPage > 0xFFFFFFFFLL)
        return CutRows();
    const std::vector<std::string> columns = baseapi::TableColumns::lowerNamesInOrder(db, table);
    if (columns.empty()) return CutRows();
    return read(image, madeUp, static_cast<unsigned int>(rootPage), columns);
}

CutRows CutRows::read(void* db, Database& image, const MadeUpBytes& madeUp, const std::string& table,
                      const SchemaRoots& roots) {
    const unsigned int rootPage = roots.rootOf(table);
    if (db == nullptr || rootPage == 0) return CutRows();
    // The columns are asked after once a row is cut: most tables of a sound file have none.
    return read(image, madeUp, rootPage, [db, &table]() { return baseapi::TableColumns::lowerNamesInOrder(db, table); });
}

CutRows CutRows::read(Database& image, const MadeUpBytes& madeUp, unsigned int rootPage,
                      const std::vector<std::string>& columns) {
    if (columns.empty()) return CutRows();
    return read(image, madeUp, rootPage, [&columns]() { return columns; });
}

CutRows CutRows::read(Database& image, const MadeUpBytes& madeUp, unsigned int rootPage,
                      const std::function<std::vector<std::string>()>& columnsOf) {
    CutRows cut;
    tarvo::common::Incident incident;
    const std::shared_ptr<char> data = image.getData(incident);
    if (!incident.succeeded() || !data) return cut;
    bool columnsRead = false;
    auto columnCount = [&]() {
        if (!columnsRead)
            for (const std::string& column : columnsOf()) cut.columns.push_back(lower(column));
        columnsRead = true;
        return cut.columns.size();
    };
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(data.get());
    const unsigned int pageSize = image.getPageSize();
    const unsigned int usable = pageSize - image.getReservedSpacePerPage();
    if (usable < 480) return cut;
    auto pageAt = [&](unsigned int page) { return bytes + static_cast<std::size_t>(page - 1) * pageSize; };
    auto heldOf = [&](unsigned int page) { return std::min(madeUp.heldOf(page), pageSize); };

    // A leaf whose cell pointers the cut took: SQLite reads a cell at each made-up pointer (at
    // the page's start for a zero one), and whatever it finds there is no row of the table.
    std::string passed;
    std::vector<std::pair<unsigned int, unsigned int>> pointedAt;  // (page, offset) of those cells
    const std::vector<unsigned int> cutLeaves =
        madeUp.any() ? TableBtreeRows::leafPages(image, rootPage, passed) : std::vector<unsigned int>();
    for (unsigned int leaf : cutLeaves) {
        const unsigned char* page = pageAt(leaf);
        const unsigned int held = heldOf(leaf);
        const unsigned int header = leaf == 1 ? 100 : 0;
        const unsigned int count = PageBytes::bigEndian16(page + header + 3);
        if (header + 8 + 2 * count <= held || header + 8 + 2 * count > pageSize) continue;
        for (unsigned int i = 0; i < count; ++i) {
            const unsigned int pointer = header + 8 + 2 * i;
            if (pointer + 2 <= held) continue;
            const unsigned int at = PageBytes::bigEndian16(page + pointer);
            unsigned long long payload = 0, rowid = 0;
            unsigned int payloadLength = 0, rowidLength = 0;
            pointedAt.emplace_back(leaf, at);
            if (PageBytes::varint(page, at, pageSize, payload, payloadLength) &&
                PageBytes::varint(page, at + payloadLength, pageSize, rowid, rowidLength))
                cut.inventedList.push_back(static_cast<long long>(rowid));
        }
    }
    std::sort(pointedAt.begin(), pointedAt.end());

    SurvivingPayload payloadOf(bytes, image.getPages(), pageSize, usable, madeUp);
    // Of a file nothing is made up of, only rows whose chains lead astray are looked for: the
    // leaves without an overflowing cell are passed over.
    const std::vector<TableBtreeRows::ListedCell> cells =
        TableBtreeRows::listedCells(image, rootPage, passed, nullptr, !madeUp.any());
    std::vector<long long> realRowids;  // of the cells that are rows, ascending
    for (const TableBtreeRows::ListedCell& cell : cells) {
        if (std::binary_search(pointedAt.begin(), pointedAt.end(), std::make_pair(cell.page, cell.offset))) continue;
        const unsigned char* page = pageAt(cell.page);
        const unsigned int held = heldOf(cell.page);
        unsigned long long payload = 0, rowid = 0;
        unsigned int payloadLength = 0, rowidLength = 0;
        PageBytes::varint(page, cell.offset, pageSize, payload, payloadLength);
        PageBytes::varint(page, cell.offset + payloadLength, pageSize, rowid, rowidLength);
        const unsigned int start = cell.offset + payloadLength + rowidLength;
        if (start > held) {
            cut.inventedList.push_back(cell.rowid);
            continue;
        }
        // A row of one rowid is judged by the first cell that claims it, as it is found.
        const bool again = !realRowids.empty() && realRowids.back() == cell.rowid;
        realRowids.push_back(cell.rowid);
        if (again) continue;
        const unsigned int local = SurvivingPayload::localBytes(payload, usable);
        // Most cells: whole on a whole page, no overflow.
        if (payload <= local && start + local <= held) continue;
        const unsigned long long survived = payloadOf.follow(cell.page, start, payload, local);
        if (survived >= payload) continue;
        // Of a file nothing is made up of, only rows whose chains lead astray are read in part.
        if (!madeUp.any() && !payloadOf.ledAstray()) continue;
        cut.rows.push_back(payloadOf.row(cell.rowid, survived, columnCount()));
    }
    std::sort(cut.inventedList.begin(), cut.inventedList.end());
    for (long long rowid : cut.inventedList)
        if (std::binary_search(realRowids.begin(), realRowids.end(), rowid) &&
            (cut.sharedRowids.empty() || cut.sharedRowids.back() != rowid))
            cut.sharedRowids.push_back(rowid);
    return cut;
}

int CutRows::columnOf(const std::string& name) const {
    const std::string folded = lower(name);
    for (std::size_t i = 0; i < columns.size(); ++i)
        if (columns[i] == folded) return static_cast<int>(i);
    return -1;
}

const CutRows::Row* CutRows::find(long long rowid) const {
    const auto at = std::lower_bound(rows.begin(), rows.end(), rowid,
                                     [](const Row& row, long long key) { return row.rowid < key; });
    return at != rows.end() && at->rowid == rowid ? &*at : nullptr;
}

CutRows::Field CutRows::field(const Row& row, const std::string& name) const {
    const int column = columnOf(name);
    return column >= 0 && static_cast<std::size_t>(column) < row.fields.size() ? row.fields[column] : Field::Whole;
}

unsigned int CutRows::kept(const Row& row, const std::string& name) const {
    const int column = columnOf(name);
    return column >= 0 && static_cast<std::size_t>(column) < row.kept.size() ? row.kept[column] : 0;
}

bool CutRows::invented(long long rowid) const {
    return std::binary_search(inventedList.begin(), inventedList.end(), rowid);
}

bool CutRows::leftOut(long long rowid, bool readsNothing) const {
    return invented(rowid) &&
           (readsNothing || !std::binary_search(sharedRowids.begin(), sharedRowids.end(), rowid));
}

void CutRows::keepSurviving(std::string& text, std::size_t kept) {
    if (text.size() <= kept) return;
    text.resize(RecordFormat::wholeCharacters(reinterpret_cast<const unsigned char*>(text.data()), kept));
}

std::string CutRows::describe(std::size_t inPart, std::size_t invented, const std::string& rowsWord,
                              std::size_t astray) {
    // "1 message", "2 messages".
    auto counted = [&rowsWord](std::size_t count) {
        const bool one = count == 1 && rowsWord.size() > 1 && rowsWord.back() == 's';
        return std::to_string(count) + " " + (one ? rowsWord.substr(0, rowsWord.size() - 1) : rowsWord);
    };
    std::string text;
    auto add = [&text](const std::string& part) { text += (text.empty() ? std::string() : "; ") + part; };
    if (inPart > 0)
        add(counted(inPart) +
            " read in part: their bytes past the end of the file are lost, the fields there unknown and "
            "their texts cut to what survives");
    if (astray > 0)
        add(counted(astray) +
            " read in part: their overflow pages lead astray, the fields past the last page of their own "
            "unknown and their texts cut to what their own pages hold");
    if (invented > 0)
        add(std::to_string(invented) + (invented == 1 ? " cell" : " cells") + " of the " + rowsWord +
            "' table left out: nothing but a place in the table survives");
    return text;
}

} // namespace sqlite
} // namespace tarvo
