#include <valtrix/carve/CutRows.h>

#include <algorithm>
#include <memory>

#include <valtrix/base/Incident.h>
#include <valtrix/format/Database.h>

#include "carve/TableBtreeRows.h"
#include "format/OverflowChain.h"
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

// The bytes of a value of serial type `type`.
unsigned long long valueBytes(unsigned long long type) {
    static const unsigned char WIDTHS[12] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
    return type < 12 ? WIDTHS[type] : (type - 12) / 2;
}

// The payload of one cell as far as the file holds it: its local part, then its overflow pages,
// each a run of bytes in the image, up to the first byte made up or the first page the chain
// cannot reach, or that cannot be its next one (see OverflowChain).
class SurvivingPayload {
public:
    SurvivingPayload(const unsigned char* image, unsigned int pages, unsigned int pageSize, unsigned int usable,
                     const MadeUpBytes& madeUp)
        : image(image), pages(pages), pageSize(pageSize), usable(usable), madeUp(madeUp),
          chain(pages, usable, [this](unsigned int page) -> const unsigned char* {
              // A page of which the cut left less than its next page's number is none.
              return heldOf(page) >= 4 ? at(page) : nullptr;
          }) {}

    // Follows the payload of `payload` bytes whose local part of `local` bytes starts at
    // `start` of page `page`. Returns the bytes that survive, from the payload's start.
    unsigned long long follow(unsigned int page, unsigned int start, unsigned long long payload, unsigned int local) {
        runs.clear();
        astray = false;
        const unsigned int held = heldOf(page);
        const unsigned int localEnd = static_cast<unsigned int>(std::min<unsigned long long>(start + local, pageSize));
        const unsigned int localHeld = held > start ? std::min(held, localEnd) - start : 0;
        add(page, start, localHeld);
        unsigned long long survived = localHeld;
        if (localHeld < local || payload <= local) return survived;
        // The first overflow page's number follows the local part.
        if (localEnd + 4 > held) return survived;
        const unsigned int first = PageBytes::bigEndian32(at(page) + localEnd);
        unsigned long long left = payload - local;
        const bool whole = chain.follow(first, left, chainPages);
        for (unsigned int next : chainPages) {
            const unsigned int take = static_cast<unsigned int>(std::min<unsigned long long>(left, usable - 4));
            const unsigned int taken = std::min(take, std::min(heldOf(next), usable) - 4);
            add(next, 4, taken);
            survived += taken;
            if (taken < take) return survived;
            left -= take;
        }
        // A chain begun on an overflow page that stops where the file holds the page named (or
        // names none) was led astray by a pointer of its pages; else the cut took the rest. (A
        // first page that cannot be one says as little of the chain as of the cell's head.)
        if (!whole && !chainPages.empty()) {
            const unsigned int stop = PageBytes::bigEndian32(at(chainPages.back()));
            astray = stop == 0 || heldOf(stop) >= 4;
        }
        return survived;
    }

    // Whether the chain of the payload followed last, begun on an overflow page, stopped on a
    // page the file holds that cannot be its next one.
    bool ledAstray() const { return astray; }

    // The varint at `position` of the payload, within the `limit` bytes that survive.
    bool varint(unsigned long long position, unsigned long long limit, unsigned long long& value,
                unsigned int& length) const {
        unsigned char bytes[9];
        unsigned int have = 0;
        while (have < sizeof bytes && position + have < limit && byte(position + have, bytes[have])) ++have;
        return PageBytes::varint(bytes, 0, have, value, length);
    }

private:
    struct Run {
        unsigned int page;
        unsigned int start;
        unsigned int length;
    };

    const unsigned char* at(unsigned int page) const {
        return image + static_cast<std::size_t>(page - 1) * pageSize;
    }
    unsigned int heldOf(unsigned int page) const { return std::min(madeUp.heldOf(page), pageSize); }
    void add(unsigned int page, unsigned int start, unsigned int length) {
        if (length > 0) runs.push_back({page, start, length});
    }
    bool byte(unsigned long long position, unsigned char& value) const {
        for (const Run& run : runs) {
            if (position < run.length) {
                value = at(run.page)[run.start + position];
                return true;
            }
            position -= run.length;
        }
        return false;
    }

    const unsigned char* image;
    unsigned int pages;
    unsigned int pageSize;
    unsigned int usable;
    const MadeUpBytes& madeUp;
    OverflowChain chain;
    std::vector<unsigned int> chainPages;  // of the chain followed last
    std::vector<Run> runs;
    bool astray = false;
};

// What survives of the row of `rowid` whose payload's first `survived` bytes `payload` holds:
// each of its `columns` whole, cut or lost, by its serial type and the bytes of its value.
CutRows::Row survivingRow(const SurvivingPayload& payload, long long rowid, unsigned long long survived,
                          std::size_t columns) {
    CutRows::Row row;
    row.rowid = rowid;
    row.fields.assign(columns, CutRows::Field::Lost);
    row.kept.assign(columns, 0);
    unsigned long long headerSize = 0;
    unsigned int length = 0;
    if (!payload.varint(0, survived, headerSize, length)) return row;
    unsigned long long position = length;
    unsigned long long value = headerSize;
    std::size_t column = 0;
    for (; column < columns && position < headerSize; ++column) {
        unsigned long long type = 0;
        // A serial type the cut took: this column's and every later one's are unknown.
        if (!payload.varint(position, std::min(survived, headerSize), type, length)) return row;
        position += length;
        const unsigned long long width = valueBytes(type);
        if (width == 0 || value + width <= survived) {
            row.fields[column] = CutRows::Field::Whole;
        } else if (value < survived && type >= 12) {
            row.fields[column] = CutRows::Field::Cut;
            row.kept[column] = static_cast<unsigned int>(survived - value);
        }
        value += width;
    }
    // Columns the record does not hold read their default, when its header is whole.
    if (headerSize <= survived)
        for (; column < columns; ++column) row.fields[column] = CutRows::Field::Whole;
    return row;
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

CutRows CutRows::read(Database& image, const MadeUpBytes& madeUp, unsigned int rootPage,
                      const std::vector<std::string>& columns) {
    CutRows cut;
    tarvo::common::Incident incident;
    const std::shared_ptr<char> data = image.getData(incident);
    if (!incident.succeeded() || !data) return cut;
    for (const std::string& column : columns) cut.columns.push_back(lower(column));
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

    // SQLite's bounds of a table leaf cell's local payload.
    const unsigned int maxLocal = usable - 35;
    const unsigned int minLocal = (usable - 12) * 32 / 255 - 23;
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
        unsigned int local = 0;
        if (payload <= maxLocal) {
            local = static_cast<unsigned int>(payload);
        } else {
            const unsigned int surplus = static_cast<unsigned int>(minLocal + (payload - minLocal) % (usable - 4));
            local = surplus <= maxLocal ? surplus : minLocal;
        }
        // Most cells: whole on a whole page, no overflow.
        if (payload <= local && start + local <= held) continue;
        const unsigned long long survived = payloadOf.follow(cell.page, start, payload, local);
        if (survived >= payload) continue;
        // Of a file nothing is made up of, only rows whose chains lead astray are read in part.
        if (!madeUp.any() && !payloadOf.ledAstray()) continue;
        cut.rows.push_back(survivingRow(payloadOf, cell.rowid, survived, cut.columns.size()));
        cut.rows.back().astray = payloadOf.ledAstray();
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
