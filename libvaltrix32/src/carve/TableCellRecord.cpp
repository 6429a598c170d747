#include "carve/TableCellRecord.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>

#include <valtrix/base/Incident.h>
#include <valtrix/format/Database.h>

#include "format/BtreePageCells.h"
#include "format/OverflowChain.h"
#include "format/PageBytes.h"
#include "format/RecordFormat.h"

namespace tarvo {
namespace sqlite {

namespace {

// A record header longer than this is no row's: SQLite's own limit on columns is 32767.
const long long MAX_HEADER = 32767 * 9 + 9;

// A big-endian two's complement integer of serial type `type` (1 to 6, 8, 9) at `bytes`.
long long integerOf(long long type, const unsigned char* bytes) {
    if (type == 8) return 0;
    if (type == 9) return 1;
    const long long width = RecordFormat::valueLength(type);
    unsigned long long value = 0;
    for (long long i = 0; i < width; ++i) value = (value << 8) | bytes[i];
    if (width < 8 && (bytes[0] & 0x80) != 0) value -= 1ULL << (8 * width);
    return static_cast<long long>(value);
}

} // namespace

bool TableCellRecord::read(Database& database, unsigned int pageNumber, unsigned int offset,
                           const std::vector<unsigned int>& columns, long long& rowid, std::vector<Value>& values,
                           unsigned long long& overflowBudget) {
    values.assign(columns.size(), Value());
    tarvo::common::Incident incident;
    const std::shared_ptr<char> data = database.getData(incident);
    const unsigned int pages = database.getPages();
    const unsigned int pageSize = database.getPageSize();
    // SQLite's smallest usable size is 480 bytes.
    if (!incident.succeeded() || !data || pageNumber == 0 || pageNumber > pages || offset >= pageSize ||
        pageSize < 480u + database.getReservedSpacePerPage())
        return false;
    const unsigned int usable = pageSize - database.getReservedSpacePerPage();
    const unsigned char* image = reinterpret_cast<const unsigned char*>(data.get());
    const std::function<const unsigned char*(unsigned int)> pageAt = [&](unsigned int number) -> const unsigned char* {
        return number >= 1 && number <= pages ? image + static_cast<std::size_t>(number - 1) * pageSize : nullptr;
    };
    const unsigned char* page = pageAt(pageNumber);
    BtreePageCells cells;
    if (!cells.readTableLeafCell(page, pageSize, offset)) return false;
    const BtreePageCells::Cell& cell = cells.cells().front();
    rowid = cell.key;
    const unsigned int local = cells.localBytes(cell, usable);
    if (static_cast<unsigned long long>(offset) + cell.head + local > pageSize) return false;

    // The first `count` bytes of the payload, fewer where the overflow chain leads astray (see
    // OverflowChain) or would take more than the budget. The chain is followed once, for the
    // whole payload, each page it steps on taken off the budget.
    const unsigned int perPage = usable - 4;
    const OverflowChain chain(pages, usable, pageAt, [&](unsigned int, const unsigned char*) {
        if (overflowBudget < perPage) return false;
        overflowBudget -= perPage;
        return true;
    });
    std::vector<unsigned int> chainPages;
    bool followed = false;
    auto payloadStart = [&](unsigned long long count) {
        count = std::min(count, cell.payload);
        const unsigned char* at = page + offset + cell.head;
        std::vector<unsigned char> bytes(at, at + std::min<unsigned long long>(count, local));
        if (bytes.size() < count && !followed) {
            chain.follow(cells.overflowPage(page, cell, usable), cell.payload - local, chainPages);
            followed = true;
        }
        for (std::size_t i = 0; i < chainPages.size() && bytes.size() < count; ++i) {
            const unsigned long long take = std::min<unsigned long long>(perPage, count - bytes.size());
            const unsigned char* overflow = pageAt(chainPages[i]);
            bytes.insert(bytes.end(), overflow + 4, overflow + 4 + take);
        }
        return bytes;
    };

    // The header: its size, then the serial types, each value's place in the payload.
    std::vector<unsigned char> head = payloadStart(9);
    long long headerSize = 0;
    unsigned int at = 0;
    if (!RecordFormat::readVarint(head.data(), static_cast<unsigned int>(head.size()), headerSize, at) ||
        headerSize < static_cast<long long>(at) || headerSize > MAX_HEADER ||
        static_cast<unsigned long long>(headerSize) > cell.payload)
        return false;
    head = payloadStart(static_cast<unsigned long long>(headerSize));
    if (head.size() != static_cast<std::size_t>(headerSize)) return false;
    std::vector<long long> types;
    std::vector<unsigned long long> starts;
    unsigned long long end = static_cast<unsigned long long>(headerSize);
    while (at < head.size()) {
        long long type = 0;
        unsigned int length = 0;
        if (!RecordFormat::readVarint(head.data() + at, static_cast<unsigned int>(head.size() - at), type, length))
            return false;
        const long long bytes = RecordFormat::valueLength(type);
        if (bytes < 0) return false;
        types.push_back(type);
        starts.push_back(end);
        end += static_cast<unsigned long long>(bytes);
        if (end > cell.payload) return false;
        at += length;
    }

    // The payload up to the end of the last value asked for.
    unsigned long long needed = 0;
    for (unsigned int column : columns)
        if (column < types.size())
            needed = std::max(needed, starts[column] + static_cast<unsigned long long>(RecordFormat::valueLength(types[column])));
    const std::vector<unsigned char> payload = payloadStart(needed);

    for (std::size_t i = 0; i < columns.size(); ++i) {
        Value& value = values[i];
        const unsigned int column = columns[i];
        if (column >= types.size()) {
            value.kind = Value::Kind::Null;
            continue;
        }
        const long long type = types[column];
        const unsigned long long start = starts[column];
        const unsigned long long length = static_cast<unsigned long long>(RecordFormat::valueLength(type));
        if (start + length > payload.size()) continue;  // its bytes are not all there: unknown
        const unsigned char* bytes = payload.data() + start;
        if (type == 0) {
            value.kind = Value::Kind::Null;
        } else if (RecordFormat::isIntegerType(type)) {
            value.kind = Value::Kind::Integer;
            value.integer = integerOf(type, bytes);
        } else if (type == 7) {
            const unsigned long long bits = static_cast<unsigned long long>(integerOf(6, bytes));
            std::memcpy(&value.real, &bits, sizeof value.real);
            value.kind = Value::Kind::Real;
        } else {
            value.kind = (type & 1) == 1 ? Value::Kind::Text : Value::Kind::Blob;
            value.bytes.assign(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(length));
        }
    }
    return true;
}

} // namespace sqlite
} // namespace tarvo
