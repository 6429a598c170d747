#include "RecordInspector.h"

#include "PageBytes.h"
#include "TablePageLayout.h"
#include "SqliteFacility.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tarvo {
namespace sqlite {

namespace {

const char* const SOURCE_FILE = "src/RecordInspector";
const unsigned long long MAX_JOINED_BODY = 8388608;  // 8 MiB

std::string format(const char* pattern, long long a) {
    char buffer[160];
    std::snprintf(buffer, sizeof buffer, pattern, a);
    return buffer;
}

std::string format(const char* pattern, long long a, long long b) {
    char buffer[200];
    std::snprintf(buffer, sizeof buffer, pattern, a, b);
    return buffer;
}

std::string format(const char* pattern, long long a, long long b, long long c) {
    char buffer[240];
    std::snprintf(buffer, sizeof buffer, pattern, a, b, c);
    return buffer;
}

// A varint as SQLite writes it, read within `available` bytes.
inline bool readVarint(const unsigned char* p, unsigned int available, long long& value, unsigned int& length) {
    if (available == 0) return false;
    unsigned char b = p[0];
    if (b < 0x80) {
        value = b;
        length = 1;
        return true;
    }
    unsigned long long v = b & 0x7F;
    for (unsigned int i = 1; i < available; ++i) {
        b = p[i];
        if (i == 8) {
            value = static_cast<long long>((v << 8) | b);
            length = 9;
            return true;
        }
        v = (v << 7) | (b & 0x7F);
        if (b < 0x80) {
            value = static_cast<long long>(v);
            length = i + 1;
            return true;
        }
    }
    return false;
}

inline unsigned int varintLength(unsigned long long value) {
    unsigned int length = 1;
    if (value > 0x00FFFFFFFFFFFFFFULL) return 9;
    while (value > 0x7F) {
        value >>= 7;
        ++length;
    }
    return length;
}

// Longest cell head: payload size, rowid, header size and first serial type of the sizes a
// record on one page can have.
const unsigned int MAX_HEAD_BYTES = 22;

inline bool isIntegerType(long long t) { return (t >= 1 && t <= 6) || t == 8 || t == 9; }

// Bytes a value of serial type `t` takes; -1 for 10, 11 and negatives.
inline long long valueLength(long long t) {
    static const unsigned char fixed[12] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
    if (t < 0 || t == 10 || t == 11) return -1;
    if (t < 12) return fixed[t];
    return (t - 12) / 2;
}

// How far the size of a freeblock header found by freeblockHeaderAt reaches.
enum class Reach {
    INSIDE,      // its own block, or the gap
    INTO_CELLS,  // a stale header of a block whose top end new cells took: past the block's end
                 // into live cells that tile the rest exactly
    PAST_GAP,    // a gap header of a page emptied and refilled since: into the new cells
};

// Whether a freeblock header as SQLite writes it lies at `start`: the start of a free block,
// a stale header left inside a merged block, or one left in the unallocated gap. `piece` is
// the block it heads (for a stale one, as far as its own size says) and `size` its size. A
// header in the gap may come from an older state of the page, whose cells have grown into the
// block since: with `olderGap` its size need only fit the page, not the gap. With `reach`,
// headers whose size runs past their block (see Reach) are found too, and `reach` says so.
bool freeblockHeaderAt(const TablePageLayout& freeblocks, const unsigned char* page, unsigned int start,
                       unsigned int usableSize, TablePageLayout::Block& piece, bool& current, unsigned int& size,
                       bool olderGap = false, Reach* reach = nullptr) {
    auto plausibleHeader = [&](unsigned int limit) {
        size = PageBytes::bigEndian16(page + start + 2);
        const unsigned int next = PageBytes::bigEndian16(page + start);
        return size >= 4 && start + size <= limit && (next == 0 || (next > start && next < usableSize));
    };
    if (reach) *reach = Reach::INSIDE;
    const TablePageLayout::Block unallocated = freeblocks.getUnallocated();
    if (const TablePageLayout::Block* found = freeblocks.blockContaining(start)) {
        piece = *found;
        current = start == piece.start;
        size = piece.size;
        // A stale header left inside a merged block.
        if (current) return true;
        if (start < piece.start + 4) return false;
        if (plausibleHeader(piece.end())) return true;
        if (!reach || !freeblocks.staleHeaderIntoCells(start, piece.end())) return false;
        *reach = Reach::INTO_CELLS;
        return true;
    }
    if (unallocated.size >= 4 && start >= unallocated.start && start + 4 <= unallocated.end()) {
        // A stale header in the gap: its own size bounds what was freed there.
        if (!plausibleHeader(olderGap ? usableSize : unallocated.end())) {
            if (!reach || olderGap || !plausibleHeader(usableSize)) return false;
            *reach = Reach::PAST_GAP;
        }
        piece = {start, size};
        current = true;
        return true;
    }
    return false;
}

// Whether the head bytes of a cell starting at `start`, from its fifth byte (the first four a
// freeblock header took) up to `start` + `headBytes`, are those of a cell of this payload,
// rowid length, record header size and first serial type.
bool headTailMatches(const unsigned char* page, unsigned int start, unsigned int headBytes,
                     unsigned long long payload, unsigned int rowidBytes, unsigned long long headerSize,
                     long long type) {
    unsigned char expected[40];
    unsigned int at = PageBytes::writeVarint(payload, expected);
    const unsigned int rowidAt = at;
    at += rowidBytes;
    at += PageBytes::writeVarint(headerSize, expected + at);
    at += PageBytes::writeVarint(static_cast<unsigned long long>(type), expected + at);
    for (unsigned int k = 4; k < headBytes; ++k) {
        const unsigned char actual = page[start + k];
        if (k >= rowidAt && k < rowidAt + rowidBytes) {
            const bool last = k + 1 == rowidAt + rowidBytes;
            if ((actual >= 0x80) == last && !(rowidBytes == 9 && last)) return false;
        } else if (actual != expected[k]) {
            return false;
        }
    }
    return true;
}

} // namespace

RecordInspector::RecordInspector(Database& database, const schema::Table& table, bool followOverflow)
    : database(database), table(table), followOverflow(followOverflow) {
    pages = database.getPages();
    pageSize = database.getPageSize();
    usableSize = pageSize - database.getReservedSpacePerPage();
    minEmbeddedFraction = 32;
    tarvo::common::Incident local;
    calculateLocalIntervalOfTBTRecord(local);
    rebuildGates();
}

void RecordInspector::calculateLocalIntervalOfTBTRecord(tarvo::common::Incident& incident) {
    static const char* const FUNC = "calculateLocalIntervalOfTBTRecord";
    if (usableSize < 36) {
        incident.set(-1, format("UsableSize[%lld] <= 35!", usableSize), SOURCE_FILE, FUNC, __LINE__);
        return;
    }
    const unsigned long long e = static_cast<unsigned long long>(usableSize - 12) * minEmbeddedFraction;
    if (e > 5865) {
        maxLocal = usableSize - 35;
        minLocal = static_cast<unsigned int>(e / 255 - 23);
    } else {
        incident.set(-1,
                     format("UsableSize[%lld] and MinEmbeddedFraction[%lld] cannot make "
                            "'(usableSize - 12) * minEmbeddedFraction <= 5856'",
                            usableSize, minEmbeddedFraction),
                     SOURCE_FILE, FUNC, __LINE__);
    }
}

std::shared_ptr<RecordInspector> RecordInspector::deduce(Database& database, const schema::Table& table,
                                                         bool followOverflow) {
    // SQLite keeps a column's value in the rowid only when it is the table's single primary-key
    // column and its declared type is exactly INTEGER; INT or BIGINT primary keys keep theirs.
    const int rowidAlias = table.getRowidAliasIndex();
    auto inspector = std::make_shared<RecordInspector>(database, table, followOverflow);
    for (unsigned int i = 0; i < table.getFieldNum(); ++i) {
        const schema::Field& field = table.getFieldByFieldIndex(i);
        FieldTypeInspector rule(field.getTypeAffinity());
        if (!field.isNotNull()) rule.setNullable();
        if (static_cast<int>(i) == rowidAlias) {
            // The record holds NULL for a rowid alias, also when it is declared NOT NULL.
            rule.setNullable();
            rule.setMinValue(0);
            rule.setMaxValue(0);
            inspector->setIntegerPrimaryKeyFieldIndex(static_cast<int>(i));
        }
        inspector->pushBack(rule);
    }
    return inspector;
}

void RecordInspector::pushBack(const FieldTypeInspector& fieldTypeInspector) {
    fieldTypeInspectors.push_back(fieldTypeInspector);
    rebuildGates();
}

void RecordInspector::rebuildGates() {
    fieldCount = static_cast<unsigned int>(fieldTypeInspectors.size());
    fieldNames.clear();
    smallTypes.assign(fieldCount, {0, 0});
    for (unsigned int i = 0; i < fieldCount; ++i) {
        fieldNames.push_back(i < table.getFieldNum() ? table.getFieldByFieldIndex(i).getFieldName() : std::string());
        for (unsigned int t = 0; t < 128; ++t)
            if (fieldTypeInspectors[i].inspect(t)) smallTypes[i][t >> 6] |= 1ULL << (t & 63);
    }
    columnNames = Record::makeColumnNames(fieldNames);
    bool accepts[SerialTypeGates::MAX_GATES][128] = {};
    const unsigned int gateCount = fieldCount < 2 ? 0 : fieldCount - 1;
    for (unsigned int k = 0; k < SerialTypeGates::MAX_GATES && k < gateCount; ++k)
        for (unsigned int b = 0; b < 128; ++b) accepts[k][b] = acceptsSmall(k + 1, static_cast<unsigned char>(b));
    gates.set(accepts, gateCount);
}

void RecordInspector::useFilterHints(const RecordFilter& filter) {
    typeHints.clear();
    // Joined overflow pages are not the page's bytes; a first column other than a rowid alias
    // may put any number of bytes before the others.
    if (followOverflow || fieldCount < 2 || integerPrimaryKeyFieldIndex != 0 ||
        fieldTypeInspectors[0].getTypeAffinity() != schema::Field::INTEGER)
        return;
    for (unsigned int column = 1; column < fieldCount; ++column) {
        std::vector<long long> types;
        if (filter.wholeValueTypes(fieldNames[column], types)) typeHints.emplace_back(column, std::move(types));
    }
}

bool RecordInspector::refusedByHints(const std::vector<long long>& fieldTypes, unsigned int offset,
                                     unsigned int fieldTypesBytes) const {
    if (typeHints.empty()) return false;
    // Where the values of columns 2 to N start: after the serial types and the first value,
    // which for a rowid alias is empty, or up to 8 bytes where a free block overwrote the head
    // and the first serial type is guessed among the integer ones.
    unsigned long long at = static_cast<unsigned long long>(offset) + fieldTypesBytes + 8;
    // Values are read up to the usable size or, for a record too long for the page, up to the
    // end of its local part: at least minLocal bytes from the record's header, which starts no
    // more than 4 bytes before the serial types read forward.
    unsigned long long end = usableSize;
    if (maxLocal != 0) end = std::min<unsigned long long>(end, static_cast<unsigned long long>(offset) + minLocal - 4);
    unsigned int column = 1;
    for (const auto& hint : typeHints) {
        for (; column < hint.first; ++column) {
            const long long length = valueLength(fieldTypes[column - 1]);
            if (length < 0) return false;
            at += static_cast<unsigned long long>(length);
        }
        const long long type = fieldTypes[hint.first - 1];
        const long long length = valueLength(type);
        if (length < 0 || at + static_cast<unsigned long long>(length) > end) return false;  // may be cut short
        if (std::find(hint.second.begin(), hint.second.end(), type) == hint.second.end()) return true;
    }
    return false;
}

bool RecordInspector::inspect(char* page, unsigned int offset, std::vector<long long>& fieldTypes,
                              unsigned int& fieldTypesBytes, tarvo::common::Incident& incident) const {
    if (offset >= usableSize) {
        incident.set(-2, format("Page offset[%lld] overflow to pageLength[%lld]!", offset, usableSize), SOURCE_FILE,
                     "inspect", __LINE__);
        return false;
    }
    if (fieldCount < 2) {
        incident.set(-1, format("FieldNum[%lld] < 2, cannot inspect!", fieldCount), SOURCE_FILE, "inspect",
                     __LINE__);
        return false;
    }
    const unsigned char* p = reinterpret_cast<const unsigned char*>(page) + offset;
    const unsigned int available = usableSize - offset;
    if (fieldTypes.size() != fieldCount - 1) fieldTypes.resize(fieldCount - 1);
    unsigned int position = 0;
    for (unsigned int i = 1; i < fieldCount; ++i) {
        if (position >= available) return false;
        const unsigned char b = p[position];
        if (b < 0x80) {
            if (!acceptsSmall(i, b)) return false;
            fieldTypes[i - 1] = b;
            ++position;
            continue;
        }
        long long type = 0;
        unsigned int length = 0;
        if (!readVarint(p + position, available - position, type, length)) return false;
        if (!fieldTypeInspectors[i].inspect(type)) return false;
        fieldTypes[i - 1] = type;
        position += length;
    }
    fieldTypesBytes = position;
    return true;
}

std::shared_ptr<FieldValue> RecordInspector::decodeValue(char* data, unsigned int length, unsigned int valueOffset,
                                                         unsigned int pageNumber, unsigned int fieldIndex,
                                                         long long fieldType, bool partialOk, unsigned int& bytes,
                                                         tarvo::common::Incident& incident) const {
    bool partial = false;
    bytes = 0;
    std::shared_ptr<FieldValue> value = FieldValue::parse(data, length, valueOffset, pageNumber, fieldIndex,
                                                          fieldNames[fieldIndex], fieldType, partialOk, partial,
                                                          bytes, incident);
    if (!value || !incident.succeeded()) return value;
    // A REAL column holds whole numbers as integers; SQLite reads them back as REAL values.
    if (fieldTypeInspectors[fieldIndex].getTypeAffinity() == schema::Field::REAL && isIntegerType(fieldType)) {
        value = std::make_shared<FieldValue>(pageNumber, fieldIndex, fieldNames[fieldIndex], 7LL, valueOffset,
                                             bytes, static_cast<double>(value->getIntegerValue()));
    }
    return value;
}

void RecordInspector::speculateFirst(const char* page, const RecordSkippedHead* head, unsigned int valueOffset,
                                     FirstValue& first, tarvo::common::Incident* incident) const {
    static const char* const FUNC = "speculateFirstFieldTypeAndValue";
    (void)page;
    first = FirstValue();
    if (valueOffset >= usableSize) {
        if (incident)
            incident->set(-2, format("dataOffset[%lld] overflow to pageLength[%lld]!", valueOffset, usableSize),
                          SOURCE_FILE, FUNC, __LINE__);
        return;
    }
    if (fieldCount == 0) return;
    const schema::Field::TypeAffinity affinity = fieldTypeInspectors[0].getTypeAffinity();
    const bool typeValid = head && head->isValid(8);
    const long long t = typeValid ? head->getFirstFieldType() : -1;

    first.typeBytes = 1;
    if (typeValid && ((affinity == schema::Field::TEXT && SqliteFacility::isFieldTypeText(t)) ||
                      (affinity == schema::Field::BLOB && SqliteFacility::isFieldTypeBlob(t))))
        first.typeBytes = head->getFirstFieldTypeBytes();

    if (integerPrimaryKeyFieldIndex == 0) {
        // The rowid alias: the record holds NULL and its value is the rowid of the cell head.
        if (!typeValid || t != 0) {
            first.found = 7;
            return;
        }
        first.carriesRowid = head->isValid(10);
        first.rowid = first.carriesRowid ? head->getRowId() : 0;
        first.found = 15;
        return;
    }
    if (typeValid && t == 0) {
        first.found = 15;
        return;
    }

    long long type = -1;
    unsigned char onShortData = 1;
    switch (affinity) {
    case schema::Field::INTEGER:
        if (typeValid && isIntegerType(t)) type = t;
        break;
    case schema::Field::REAL:
        type = typeValid && isIntegerType(t) ? t : 7;
        onShortData = type == 7 ? 3 : 1;
        break;
    case schema::Field::TEXT:
        if (typeValid && SqliteFacility::isFieldTypeText(t)) type = t;
        break;
    case schema::Field::BLOB:
        if (typeValid && SqliteFacility::isFieldTypeBlob(t)) type = t;
        break;
    case schema::Field::NUMERIC:
        // A NUMERIC column stores integers and reals as they are.
        if (typeValid && (isIntegerType(t) || t == 7)) type = t;
        break;
    default:
        break;
    }
    if (type < 0) {
        first.found = 1;
        return;
    }
    first.type = type;
    // The value is whole on the page or not at all.
    const long long length = valueLength(type);
    if (length < 0 || length > static_cast<long long>(usableSize - valueOffset)) {
        first.found = onShortData;
        return;
    }
    first.valueBytes = static_cast<unsigned int>(length);
    first.found = 15;
}

unsigned char RecordInspector::speculateFirstFieldTypeAndValue(
    unsigned int pageNumber, char* page, const RecordSkippedHead* head, unsigned int valueOffset,
    unsigned int& firstFieldTypeBytes, long long& firstFieldType, unsigned int& firstValueBytes,
    std::shared_ptr<FieldValue>& firstFieldValue, tarvo::common::Incident& incident) const {
    FirstValue first;
    speculateFirst(page, head, valueOffset, first, &incident);
    if (first.found & 1) firstFieldTypeBytes = first.typeBytes;
    if (first.found & 2) firstFieldType = first.type;
    if (first.found & 4) firstValueBytes = first.valueBytes;
    if (first.found & 8) {
        if (first.carriesRowid) {
            firstFieldValue =
                std::make_shared<FieldValue>(pageNumber, 0U, fieldNames[0], 0LL, valueOffset, 0U, first.rowid);
        } else if (first.type == 0) {
            firstFieldValue = std::make_shared<FieldValue>(pageNumber, 0U, fieldNames[0]);
        } else {
            tarvo::common::Incident local;
            unsigned int bytes = 0;
            firstFieldValue = decodeValue(page, usableSize, valueOffset, pageNumber, 0, first.type, false, bytes, local);
        }
    }
    return first.found;
}

int RecordInspector::decodeInto(PageScan& scan, const char* data, unsigned int length, unsigned int valueOffset,
                                unsigned int pageNumber, unsigned int fieldIndex, long long fieldType,
                                bool partialOk, unsigned int& bytes, std::shared_ptr<FieldValue>*& slot) const {
    // The same values as FieldValue::parse and decodeValue make, without making new objects.
    bytes = 0;
    if (length < valueOffset) return -2;
    const unsigned char* value = reinterpret_cast<const unsigned char*>(data) + valueOffset;
    const unsigned int room = length - valueOffset;
    const std::string& name = fieldNames[fieldIndex];
    // A REAL column holds whole numbers as integers; SQLite reads them back as REAL values.
    const bool realColumn = fieldTypeInspectors[fieldIndex].getTypeAffinity() == schema::Field::REAL;
    if (fieldType == 0) {
        scan.valueFor(fieldIndex, name, slot).refill(pageNumber, 0, 0, 0, false);
        return 0;
    }
    if (isIntegerType(fieldType)) {
        static const unsigned int WIDTHS[10] = {0, 1, 2, 3, 4, 6, 8, 0, 0, 0};
        const unsigned int width = WIDTHS[fieldType];
        if (room < width) return -2;
        long long integer = fieldType == 9 ? 1 : 0;
        if (width) {
            std::uint64_t raw = 0;
            for (unsigned int i = 0; i < width; ++i) raw = (raw << 8) | value[i];
            const unsigned int bits = width * 8;
            if (bits < 64 && (raw >> (bits - 1)) & 1) raw |= ~0ULL << bits;
            integer = static_cast<long long>(raw);
        }
        bytes = width;
        FieldValue& target = scan.valueFor(fieldIndex, name, slot);
        if (realColumn) {
            target.refill(pageNumber, 7, valueOffset, width, false);
            target.realValue = static_cast<double>(integer);
        } else {
            target.refill(pageNumber, fieldType, valueOffset, width, false);
            target.integerValue = integer;
        }
        return 0;
    }
    if (fieldType == 7) {
        if (room < 8) return -2;
        std::uint64_t raw = 0;
        for (unsigned int i = 0; i < 8; ++i) raw = (raw << 8) | value[i];
        double real;
        std::memcpy(&real, &raw, 8);
        bytes = 8;
        FieldValue& target = scan.valueFor(fieldIndex, name, slot);
        target.refill(pageNumber, 7, valueOffset, 8, false);
        target.realValue = real;
        return 0;
    }
    if (fieldType >= 12) {
        const unsigned long long required = static_cast<unsigned long long>(fieldType - 12) / 2;
        bool partial = false;
        if (room >= required) {
            bytes = static_cast<unsigned int>(required);
        } else if (partialOk) {
            partial = true;
            bytes = room;
        } else {
            return -2;
        }
        FieldValue& target = scan.valueFor(fieldIndex, name, slot);
        target.refill(pageNumber, fieldType, valueOffset, bytes, partial);
        if (fieldType % 2) {
            target.textValue.assign(reinterpret_cast<const char*>(value), bytes);
        } else {
            target.blobValue.reset(new char[bytes], std::default_delete<char[]>());
            if (bytes) std::memcpy(target.blobValue.get(), value, bytes);
            target.blobSize = bytes;
        }
        return 0;
    }
    return -1;
}

bool RecordInspector::parseFieldValuesFromSecondField(PageScan& scan, unsigned int pageNumber, const char* area,
                                                      unsigned int areaLength, const std::vector<long long>& fieldTypes,
                                                      Record& record, unsigned int& bytes,
                                                      tarvo::common::Incident* incident) const {
    unsigned int running = 0;
    for (unsigned int i = 1; i < fieldCount; ++i) {
        unsigned int taken = 0;
        std::shared_ptr<FieldValue>* slot = nullptr;
        const int outcome =
            decodeInto(scan, area, areaLength, running, pageNumber, i, fieldTypes[i - 1], true, taken, slot);
        if (outcome == -2) break;  // the record ends early: keep what was decoded
        if (outcome != 0) {
            if (incident)
                incident->set(-1, "Unknown FieldType[" + std::to_string(fieldTypes[i - 1]) + "]!", "src/FieldValue",
                              "parse", __LINE__);
            bytes = running;
            return false;
        }
        record.addColumnValue(*slot);
        running += taken;
    }
    bytes = running;
    return true;
}

bool RecordInspector::mayBeOverflowPage(const unsigned char* image, unsigned int pageNumber) const {
    const FilePageMap& map = filePages();
    if (map.isFreelistTrunk(pageNumber) || map.isPointerMap(pageNumber)) return false;
    // An overflow page starts with the next page's number, whose first byte is 0 in any file of
    // fewer than 2^24 pages; a b-tree page starts with its type.
    if (pages >= (1u << 24)) return true;
    const unsigned char type = image[static_cast<unsigned long long>(pageNumber - 1) * pageSize];
    return type != 0x0D && type != 0x05 && type != 0x0A && type != 0x02;
}

unsigned int RecordInspector::walkOverflowChain(const unsigned char* image, unsigned int firstPage,
                                                unsigned long long overflowBytes,
                                                std::vector<unsigned int>* chain) const {
    if (chain) chain->clear();
    if (!mayBeOverflowPage(image, firstPage)) return 0;
    // Each overflow page carries U - 4 payload bytes after its 4-byte next-page pointer.
    const unsigned long long perPage = usableSize - 4;
    unsigned int length = 1;
    unsigned int current = firstPage;
    if (chain) chain->assign(1, firstPage);
    while (length < pages && overflowBytes > length * perPage) {
        const unsigned int next = PageBytes::bigEndian32(image + static_cast<unsigned long long>(current - 1) * pageSize);
        if (next <= 1 || next > pages || !mayBeOverflowPage(image, next)) break;
        current = next;
        ++length;
        if (chain) chain->push_back(next);
    }
    return length;
}

const FilePageMap& RecordInspector::filePages() const {
    if (fileRead.load(std::memory_order_acquire)) return fileMap;
    std::lock_guard<std::mutex> lock(fileMutex);
    if (!fileRead.load(std::memory_order_relaxed)) {
        tarvo::common::Incident incident;
        std::shared_ptr<char> data = database.getData(incident);
        if (data && incident.succeeded()) {
            image = data;
            fileMap = FilePageMap(reinterpret_cast<const unsigned char*>(image.get()), pageSize, usableSize, pages);
            fileRead.store(true, std::memory_order_release);
        }
    }
    return fileMap;
}

const unsigned char* RecordInspector::imageBytes() const {
    filePages();
    return fileRead.load(std::memory_order_acquire) ? reinterpret_cast<const unsigned char*>(image.get()) : nullptr;
}

bool RecordInspector::headConsistent(const unsigned char* page, const RecordSkippedHead& head,
                                     unsigned int fieldTypesBytes, unsigned long long bodyBytes,
                                     unsigned int& cellStart) const {
    if (!head.isValid(2 | 4 | 8)) return false;
    const long long type = head.getFirstFieldType();
    if (integerPrimaryKeyFieldIndex == 0 ? type != 0 : !fieldTypeInspectors[0].inspect(type)) return false;
    const long long firstBytes = valueLength(type);
    if (firstBytes < 0) return false;
    const long long headerSize = head.getHeaderSize();
    if (headerSize != static_cast<long long>(head.getHeaderSizeBytes()) + head.getFirstFieldTypeBytes() + fieldTypesBytes)
        return false;
    // The rowid, header size and first serial type read backwards are exact (each is preceded by
    // a byte with the high bit clear), but the payload size is not: bytes of the cell before it
    // with the high bit set would be taken for its first bytes. It must be the varint of the
    // payload the record adds up to, ending where the rowid starts.
    unsigned char expected[9];
    const unsigned int length =
        PageBytes::writeVarint(static_cast<unsigned long long>(firstBytes + headerSize) + bodyBytes, expected);
    const unsigned int rowidOffset = head.getRowIdOffset();
    if (rowidOffset < length || std::memcmp(page + rowidOffset - length, expected, length) != 0) return false;
    cellStart = rowidOffset - length;
    return true;
}

bool RecordInspector::wholeCellFirstType(const unsigned char* page, unsigned int offset,
                                         std::vector<long long>& fieldTypes, long long& type) const {
    unsigned int fieldTypesBytes = 0;
    tarvo::common::Incident ignored;
    if (!inspect(const_cast<char*>(reinterpret_cast<const char*>(page)), offset, fieldTypes, fieldTypesBytes, ignored))
        return false;
    unsigned long long bodyBytes = 0;
    for (unsigned int i = 0; i + 1 < fieldCount; ++i) {
        const long long length = valueLength(fieldTypes[i]);
        if (length < 0) return false;
        bodyBytes += static_cast<unsigned long long>(length);
    }
    RecordSkippedHead head;
    RecordSkippedHead::parseInto(reinterpret_cast<const char*>(page), offset, 0, head);
    unsigned int start = 0;
    if (!headConsistent(page, head, fieldTypesBytes, bodyBytes, start)) return false;
    type = head.getFirstFieldType();
    return true;
}

const std::vector<long long>& RecordInspector::liveFirstTypes() const {
    if (liveTypesRead.load(std::memory_order_acquire)) return liveTypes;
    const FilePageMap& map = filePages();
    const unsigned char* image = imageBytes();
    std::lock_guard<std::mutex> lock(liveTypesMutex);
    if (liveTypesRead.load(std::memory_order_relaxed)) return liveTypes;
    std::vector<long long> types;
    std::vector<long long> fieldTypes;
    tarvo::common::Incident ignored;
    for (unsigned int number = 1; image && fieldCount >= 2 && number <= pages; ++number) {
        if (map.isFree(number) || map.isPointerMap(number)) continue;
        const unsigned char* page = image + static_cast<unsigned long long>(number - 1) * pageSize;
        PageBytes::BtreeHeader header;
        if (!PageBytes::btreeHeader(page, number, usableSize, header) || header.type != 0x0D) continue;
        for (unsigned int i = 0; i < header.cells; ++i) {
            const unsigned int start = PageBytes::bigEndian16(page + header.at + 8 + 2 * i);
            if (start < header.firstCellByte || start >= usableSize) continue;
            // Payload size, rowid, header size and the first serial type come before columns 2 to N.
            unsigned long long head[4] = {0, 0, 0, 0};
            unsigned int bytes = 0, at = start, recordStart = start;
            bool parsed = true;
            for (int part = 0; part < 4 && parsed; ++part) {
                if (part == 2) recordStart = at;
                parsed = PageBytes::varint(page, at, usableSize, head[part], bytes);
                at += bytes;
            }
            const long long type = static_cast<long long>(head[3]);
            if (!parsed || head[3] > 0x7FFFFFFF || valueLength(type) < 0 ||
                !(integerPrimaryKeyFieldIndex == 0 ? type == 0 : fieldTypeInspectors[0].inspect(type)))
                continue;
            // Its serial types fill the record header exactly and its values the payload.
            unsigned int fieldTypesBytes = 0;
            if (!inspect(const_cast<char*>(reinterpret_cast<const char*>(page)), at, fieldTypes, fieldTypesBytes,
                         ignored) ||
                at + fieldTypesBytes != recordStart + head[2])
                continue;
            unsigned long long values = static_cast<unsigned long long>(valueLength(type));
            for (long long t : fieldTypes) values += static_cast<unsigned long long>(std::max(valueLength(t), 0LL));
            if (head[2] + values == head[0] && std::find(types.begin(), types.end(), type) == types.end())
                types.push_back(type);
        }
    }
    std::sort(types.begin(), types.end());
    liveTypes.swap(types);
    liveTypesRead.store(true, std::memory_order_release);
    return liveTypes;
}

bool RecordInspector::firstTypeSeen(PageScan& scan, long long type) const {
    const std::vector<long long>& live = liveFirstTypes();
    if (std::binary_search(live.begin(), live.end(), type)) return true;
    if (!scan.wholeCellTypesRead) {
        std::vector<long long>& types = scan.wholeCellTypes;
        types.clear();
        std::vector<long long> fieldTypes;
        const unsigned char* page = scan.getPage();
        for (unsigned int offset = skipRefused(page, 0); offset < usableSize; offset = skipRefused(page, offset + 1)) {
            long long found = 0;
            if (wholeCellFirstType(page, offset, fieldTypes, found)) types.push_back(found);
        }
        std::sort(types.begin(), types.end());
        types.erase(std::unique(types.begin(), types.end()), types.end());
        scan.wholeCellTypesRead = true;
    }
    return std::binary_search(scan.wholeCellTypes.begin(), scan.wholeCellTypes.end(), type);
}

unsigned long long RecordInspector::cellLengthOf(unsigned long long payload, unsigned int payloadBytes,
                                                 unsigned int rowidBytes) const {
    unsigned long long length = payloadBytes + rowidBytes + payload;
    if (maxLocal != 0 && payload > maxLocal) {
        // The local part and the first overflow page number.
        unsigned long long local = minLocal + (payload - minLocal) % (usableSize - 4);
        if (local > maxLocal) local = minLocal;
        length = payloadBytes + rowidBytes + local + 4;
    }
    return length < 4 ? 4 : length;  // SQLite never makes a cell shorter than a freeblock header
}

RecordInspector::HeadCheck RecordInspector::checkHead(PageScan& scan, unsigned int offset, unsigned int fieldTypesBytes,
                                                      unsigned long long bodyBytes, const RecordSkippedHead& head,
                                                      OverwrittenHead& guess) const {
    const TablePageLayout& freeblocks = scan.getLayout();
    const unsigned char* page = scan.getPage();
    if (!freeblocks.isTablePage()) {
        // Elsewhere (overflow pages, free space of index and trunk pages, pages without a b-tree
        // header) bytes that happen to fit the columns abound: only a cell whose head adds up to
        // its serial types and values is taken.
        unsigned int start = 0;
        if (!headConsistent(page, head, fieldTypesBytes, bodyBytes, start)) return HEAD_UNKNOWN;
        guess.trustedFrom = start;
        return HEAD_AS_READ;
    }
    guess.firstCellByte = freeblocks.getFirstCellByte();
    // A live record of the page.
    if (freeblocks.cellWithRecordAt(offset)) return HEAD_AS_READ;
    // The page header, the cell pointer array and a freeblock's own header hold no serial types.
    if (offset < freeblocks.getFirstCellByte()) return HEAD_UNKNOWN;
    if (const TablePageLayout::Block* block = freeblocks.blockContaining(offset))
        if (offset < block->start + 4) return HEAD_UNKNOWN;
    // Bytes of a live cell read from another offset are no record. Of a record that spills into
    // overflow pages only the local part, at least the smallest one, is on the page.
    unsigned long long spanEnd = static_cast<unsigned long long>(offset) + fieldTypesBytes + bodyBytes;
    if (maxLocal != 0 && fieldTypesBytes + 2 + bodyBytes > maxLocal)
        spanEnd = offset + std::max<unsigned long long>(fieldTypesBytes,
                                                        minLocal > MAX_HEAD_BYTES ? minLocal - MAX_HEAD_BYTES : 0);
    if (spanEnd > usableSize) spanEnd = usableSize;
    if (freeblocks.overlapsCell(offset, static_cast<unsigned int>(spanEnd))) return HEAD_UNKNOWN;
    // A cell left whole: in the unallocated gap, or merged into the free block before it, whose
    // later bytes then split into the pieces a free block is made of.
    unsigned int start = 0;
    if (headConsistent(page, head, fieldTypesBytes, bodyBytes, start)) {
        guess.trustedFrom = start;
        const TablePageLayout::Block* block = freeblocks.blockContaining(start);
        if (!block) return HEAD_AS_READ;
        const unsigned long long end =
            start + cellLengthOf(static_cast<unsigned long long>(head.getHeaderSize()) + bodyBytes +
                                     static_cast<unsigned long long>(valueLength(head.getFirstFieldType())),
                                 head.getRowIdOffset() - start, head.getRowIdBytes());
        for (unsigned long long at = end; at <= end + 3 && at <= block->end(); ++at)
            if (freeblocks.splitsToEnd(*block, static_cast<unsigned int>(at))) return HEAD_AS_READ;
        return HEAD_UNKNOWN;
    }
    // A head read as it is, that does not add up to a whole cell, must at least hold the record
    // header's size and the first serial type, and they must agree with the serial types read
    // forward: a lone byte before the serial types (the last of a stale cell pointer, say) is
    // no evidence of a record.
    const bool headerAddsUp = head.isValid(4 | 8) &&
                              head.getHeaderSize() == static_cast<long long>(head.getHeaderSizeBytes()) +
                                                          head.getFirstFieldTypeBytes() + fieldTypesBytes;
    // A free-list trunk that was a table leaf holds whole cells (taken above) and cells whose
    // head a freeblock header took, found below; nothing else is read from it.
    const bool formerLeaf = freeblocks.isFormerLeaf();
    if (integerPrimaryKeyFieldIndex == 0 && !formerLeaf) {
        // A rowid alias takes no bytes, so the values are found as before; only the rowid, read
        // from a freeblock header or other bytes written over the head, is not the record's.
        const TablePageLayout::Block gap = freeblocks.getUnallocated();
        if (offset < 4 ||
            !(freeblocks.blockContaining(offset - 4) || (offset - 4 >= gap.start && offset - 4 < gap.end())))
            return headerAddsUp ? HEAD_AS_READ : HEAD_UNKNOWN;
        // The cell must start at a freeblock header, and what its head keeps after the header's
        // four bytes (the rowid's last bytes, the record header's size, the NULL of the alias)
        // must be that of this record. Its length is not checked against the block's: blocks
        // reshaped since (a gap header from an older state of the page) would lose real rows.
        const unsigned int headerBody = 1 + fieldTypesBytes;
        unsigned long long headerSize = headerBody + 1;
        if (varintLength(headerSize) > 1) headerSize = headerBody + 2;
        if (varintLength(headerSize) > 2) headerSize = headerBody + 3;
        const unsigned int headerBytes = static_cast<unsigned int>(headerSize - headerBody);
        const unsigned long long payload = headerSize + bodyBytes;
        const unsigned int payloadBytes = varintLength(payload);
        bool fits = false;
        bool inBlock = false;
        for (unsigned int hd = payloadBytes + headerBytes + 2; !inBlock && hd <= MAX_HEAD_BYTES && hd <= offset; ++hd) {
            const unsigned int start = offset - hd;
            TablePageLayout::Block piece{0, 0};
            bool current = false;
            unsigned int size = 0;
            const unsigned int rowidBytes = hd - payloadBytes - headerBytes - 1;
            if (hd < 4 || rowidBytes > 9 ||
                !freeblockHeaderAt(freeblocks, page, start, usableSize, piece, current, size, true) ||
                !headTailMatches(page, start, hd, payload, rowidBytes, headerSize, 0))
                continue;
            fits = true;
            inBlock = freeblocks.blockContaining(start) != nullptr;
        }
        if (!fits) return HEAD_UNKNOWN;
        // A header in the gap is weaker evidence than one of the page's free blocks (stale cell
        // pointers look like one): the texts of such a record must be texts.
        guess.textsChecked = !inBlock;
        guess.trustedFrom = offset - 1;
        guess.firstFieldTypeBytes = 1;
        guess.firstValueBytes = 0;
        guess.firstFieldType = 0;
        guess.typeKnown = true;
        return HEAD_OVERWRITTEN;
    }
    // A cell whose head lies inside a free block starts at a freeblock header written over its
    // head; elsewhere the head is read as it is. (A freeblock at the top of the cell content area
    // is given to the unallocated gap when a cell next to it is freed; its header stays in the
    // gap, over the head of its first cell.)
    const TablePageLayout::Block unallocated = freeblocks.getUnallocated();
    const HeadCheck unheaded = headerAddsUp && !formerLeaf ? HEAD_AS_READ : HEAD_UNKNOWN;
    if (offset < 12 || (freeblocks.empty() && unallocated.size < 4)) return unheaded;

    const unsigned int lowest = offset > MAX_HEAD_BYTES ? offset - MAX_HEAD_BYTES : 0;
    bool near = unallocated.size >= 4 && unallocated.start + 4 <= offset && unallocated.end() > lowest;
    for (const TablePageLayout::Block& block : freeblocks.getBlocks())
        if (block.start + 4 <= offset && block.end() > lowest) near = true;
    if (!near) return unheaded;

    struct Solution {
        unsigned int start;
        bool current;
        bool merged;
        unsigned int gap;  // fragment bytes between the cell and the next piece of a merged block
        unsigned long long firstBytes;
        long long type;
        unsigned int typeBytes;
        unsigned int headerBytes;
        // Found only by the rules for page states that keep less evidence (a trunk that was a
        // leaf, a stale header past its block or past the gap): it needs its first serial type
        // seen in a whole cell of the table.
        bool fresh;
    };
    std::vector<Solution> solutions;
    const FieldTypeInspector& rule = fieldTypeInspectors[0];

    for (unsigned int hd = 4; hd <= MAX_HEAD_BYTES && hd <= offset; ++hd) {
        const unsigned int start = offset - hd;
        TablePageLayout::Block piece{0, 0};
        bool current = false;
        unsigned int size = 0;
        Reach reach = Reach::INSIDE;
        if (!freeblockHeaderAt(freeblocks, page, start, usableSize, piece, current, size, false,
                               freeblocks.isLeaf() ? &reach : nullptr))
            continue;
        const TablePageLayout::Block* block = &piece;
        // The cell as it was: payload size, rowid, record header (its size, the first serial
        // type `type`, the serial types read forward), then the values.
        auto consider = [&](long long type) {
            const long long firstBytes = valueLength(type);
            if (firstBytes < 0) return;
            const unsigned int typeBytes = varintLength(static_cast<unsigned long long>(type));
            const unsigned long long headerBody = typeBytes + fieldTypesBytes;
            unsigned long long headerSize = headerBody + 1;
            if (varintLength(headerSize) > 1) headerSize = headerBody + 2;
            if (varintLength(headerSize) > 2) headerSize = headerBody + 3;
            const unsigned int headerBytes = static_cast<unsigned int>(headerSize - headerBody);
            const unsigned long long payload = headerSize + static_cast<unsigned long long>(firstBytes) + bodyBytes;
            const unsigned int payloadBytes = varintLength(payload);
            if (payloadBytes + headerBytes + typeBytes >= hd) return;
            const unsigned int rowidBytes = hd - payloadBytes - headerBytes - typeBytes;
            if (rowidBytes > 9) return;
            const unsigned long long cellLength = cellLengthOf(payload, payloadBytes, rowidBytes);
            if (start + cellLength > usableSize || cellLength > size) return;
            // Head bytes after the four overwritten ones are still those of the cell.
            if (!headTailMatches(page, start, hd, payload, rowidBytes, headerSize, type)) return;
            const unsigned int end = start + static_cast<unsigned int>(cellLength);
            // The fragment bytes (0 to 3) after the cell from which `rest` holds, or 4.
            auto fragmentBefore = [&](auto rest) {
                unsigned int gap = 0;
                while (gap <= 3 && !rest(end + gap)) ++gap;
                return gap;
            };
            bool exact = false;
            unsigned int gap = 4;
            bool fresh = formerLeaf;
            if (reach == Reach::INSIDE) {
                exact = cellLength == size && (current || freeblocks.splitsToEnd(*block, start + size));
                if (!exact && cellLength < size)
                    gap = fragmentBefore([&](unsigned int at) {
                        return at < block->end() && freeblocks.splitsToEnd(*block, at);
                    });
                if (!exact && gap > 3 && !formerLeaf && freeblocks.isLeaf() && freeblocks.blockContaining(start)) {
                    // Pieces of the block may be stale headers running into the cells that took
                    // its top end.
                    fresh = true;
                    exact = cellLength == size && freeblocks.splitsToEndReused(*block, start + size);
                    if (!exact && cellLength < size)
                        gap = fragmentBefore([&](unsigned int at) {
                            return at < block->end() && freeblocks.splitsToEndReused(*block, at);
                        });
                }
            } else if (reach == Reach::INTO_CELLS) {
                // The cell and the pieces after it reach the block's end; the header's size covers
                // the cells that took the rest.
                fresh = true;
                gap = fragmentBefore(
                    [&](unsigned int at) { return at <= block->end() && freeblocks.splitsToEndReused(*block, at); });
            } else {
                // The cell lies in the gap, and pieces nested in the header's old block lead from
                // it to the cells written since.
                fresh = true;
                if (end > unallocated.end()) return;
                gap = fragmentBefore([&](unsigned int at) {
                    return freeblocks.chainReaches(at, unallocated.end(), start + size);
                });
            }
            const bool merged = !exact && gap <= 3;
            if (!exact && !merged) return;
            solutions.push_back({start, current, merged, merged ? gap : 0, static_cast<unsigned long long>(firstBytes),
                                 type, typeBytes, headerBytes, fresh});
        };
        if (integerPrimaryKeyFieldIndex == 0) {
            // A rowid alias (on a former leaf) is NULL in the record.
            consider(0);
            continue;
        }
        if (rule.isNullable()) consider(0);
        switch (rule.getTypeAffinity()) {
        case schema::Field::INTEGER:
            for (long long type : {1, 2, 3, 4, 5, 6, 8, 9}) consider(type);
            break;
        case schema::Field::REAL:
        case schema::Field::NUMERIC:
            for (long long type = 1; type <= 9; ++type) consider(type);
            break;
        case schema::Field::TEXT:
        case schema::Field::BLOB: {
            const long long base = rule.getTypeAffinity() == schema::Field::TEXT ? 13 : 12;
            if (hd == 4) {
                // Every head byte is overwritten: each varint took one byte, the type is below 128.
                for (long long length = 0; length <= 57 && length <= static_cast<long long>(size); ++length)
                    consider(base + 2 * length);
                break;
            }
            // The byte before the offset is intact: the last byte of the first serial type.
            const unsigned char last = page[offset - 1];
            if (last >= 0x80) break;
            const long long residue = ((static_cast<long long>(last) - base) % 128 + 128) % 128;
            if (residue % 2) break;
            for (long long length = residue / 2; length <= static_cast<long long>(size); length += 64)
                consider(base + 2 * length);
            break;
        }
        default:
            break;
        }
    }
    // The rules for the states that keep less evidence are asked only where the others find
    // nothing, and their guess must be a first serial type the table's whole cells show.
    bool anyEstablished = false;
    for (const Solution& s : solutions) anyEstablished = anyEstablished || !s.fresh;
    solutions.erase(std::remove_if(solutions.begin(), solutions.end(),
                                   [&](const Solution& s) {
                                       return s.fresh && (anyEstablished || !firstTypeSeen(scan, s.type));
                                   }),
                    solutions.end());
    if (solutions.empty()) return HEAD_UNKNOWN;

    // Prefer the block's own header to stale ones, a split into the pieces of a merged block to
    // a cell taking the whole block, and of several splits the one without fragment bytes, then
    // the first.
    bool anyCurrent = false, anyMerged = false;
    for (const Solution& s : solutions) anyCurrent = anyCurrent || s.current;
    for (const Solution& s : solutions)
        if (s.current == anyCurrent) anyMerged = anyMerged || s.merged;
    const Solution* chosen = nullptr;
    for (const Solution& s : solutions) {
        if (s.current != anyCurrent || s.merged != anyMerged) continue;
        if (!chosen) {
            chosen = &s;
            continue;
        }
        if (s.start != chosen->start) return HEAD_UNKNOWN;
        if (s.firstBytes != chosen->firstBytes) {
            if (!anyMerged) return HEAD_UNKNOWN;
            if (s.gap < chosen->gap || (s.gap == chosen->gap && s.firstBytes < chosen->firstBytes)) chosen = &s;
        }
    }
    guess.firstValueBytes = static_cast<unsigned int>(chosen->firstBytes);
    guess.firstFieldTypeBytes = chosen->typeBytes;
    guess.firstFieldType = chosen->type;
    guess.typeKnown = true;
    for (const Solution& s : solutions)
        if (s.current == anyCurrent && s.merged == anyMerged && s.start == chosen->start &&
            s.firstBytes == chosen->firstBytes && s.type != chosen->type)
            guess.typeKnown = false;
    const unsigned int typeStart = offset - chosen->typeBytes;
    const unsigned int headerStart = typeStart - chosen->headerBytes;
    guess.trustedFrom = headerStart >= chosen->start + 4 ? headerStart
                        : typeStart >= chosen->start + 4 ? typeStart
                                                         : offset;
    return HEAD_OVERWRITTEN;
}

void RecordInspector::inspectFieldValues(unsigned int pageNumber, char* page, const std::vector<long long>& fieldTypes,
                                         unsigned int offset, const unsigned int& fieldTypesBytes,
                                         std::shared_ptr<Record>& record, unsigned int& valueBytes,
                                         tarvo::common::Incident& incident) const {
    PageScan scan(*this);
    scan.bind(page, pageNumber);
    inspectFieldValues(scan, fieldTypes, offset, fieldTypesBytes, record, valueBytes, &incident);
}

bool RecordInspector::inspectFieldValues(PageScan& scan, const std::vector<long long>& fieldTypes,
                                         unsigned int offset, unsigned int fieldTypesBytes,
                                         std::shared_ptr<Record>& record, unsigned int& valueBytes,
                                         tarvo::common::Incident* incident) const {
    static const char* const FUNC = "inspectFieldValues";
    const unsigned int pageNumber = scan.getPageNumber();
    const unsigned char* bytes = scan.getPage();
    const char* page = reinterpret_cast<const char*>(bytes);
    if (!record) record = std::make_shared<Record>();
    record->clear();
    record->useColumnNames(columnNames);
    record->setPageNumber(pageNumber);
    valueBytes = 0;
    if (fieldCount < 2 || fieldTypes.size() + 1 < fieldCount) {
        if (incident) incident->set(-1, format("FieldNum[%lld] < 2, cannot inspect!", fieldCount), SOURCE_FILE, FUNC, __LINE__);
        return false;
    }

    // Everything that can refuse the candidate is worked out on the page's bytes first; values
    // are made only for a record that passes.
    unsigned long long bodyBytes = 0;  // values of columns 2 to N
    bool anyValue = false;
    for (unsigned int i = 0; i + 1 < fieldCount; ++i) {
        const long long t = fieldTypes[i];
        const char* message = nullptr;
        if (t < 0)
            message = "fieldType[%lld] < 0!";
        else if (t == 10 || t == 11)
            message = "fieldType[%lld] unused!";
        else if (t > 2147483646)
            message = "fieldType[%lld] too long!";
        if (message) {
            if (incident) incident->set(-1, format(message, t), SOURCE_FILE, FUNC, __LINE__);
            return false;
        }
        anyValue = anyValue || t != 0;
        bodyBytes += static_cast<unsigned long long>(valueLength(t));
    }
    // Columns 2 to N all NULL: nothing a user could recover (zero-filled space is full of them).
    if (!anyValue) {
        if (incident) incident->set(-2, "Record at offset[" + std::to_string(offset) + "] holds no value!", SOURCE_FILE, FUNC,
                     __LINE__);
        return false;
    }
    const PageStructure& structure = scan.getStructure();
    if (structure.overlaps(offset, offset + fieldTypesBytes)) {
        if (incident) incident->set(-2, "Record at offset[" + std::to_string(offset) + "] lies on the page's structure!",
                     SOURCE_FILE, FUNC, __LINE__);
        return false;
    }
    // Head bytes on the structure before the candidate are not the cell's.
    const unsigned int structureFloor = structure.floorBelow(offset);
    RecordSkippedHead& head = scan.freshHead();
    RecordSkippedHead::parseInto(page, offset, structureFloor, head);

    const unsigned int valueOffset = offset + fieldTypesBytes;
    FirstValue first;

    // On a table b-tree page a candidate must be a live record, a cell left whole, or a cell freed
    // inside the page, whose first four bytes a freeblock header overwrote: its head is not read
    // back from them, and its first value's length comes from the freeblock's size.
    OverwrittenHead guess;
    const HeadCheck check = checkHead(scan, offset, fieldTypesBytes, bodyBytes, head, guess);
    if (check == HEAD_UNKNOWN) {
        if (incident) incident->set(-2, "Record at offset[" + std::to_string(offset) + "] fits no cell of the page!", SOURCE_FILE,
                     FUNC, __LINE__);
        return false;
    }
    if (check == HEAD_OVERWRITTEN) {
        RecordSkippedHead::parseInto(page, offset, std::max(guess.trustedFrom, structureFloor), head);
        first.typeBytes = guess.firstFieldTypeBytes;
        first.valueBytes = guess.firstValueBytes;
        first.found = 1 | 4;
        if (guess.typeKnown) {
            // A rowid alias is NULL in the record.
            first.type = integerPrimaryKeyFieldIndex == 0 ? 0 : guess.firstFieldType;
            first.found |= 2;
            if (first.type != 0 && (valueLength(first.type) != static_cast<long long>(first.valueBytes) ||
                                    valueOffset + static_cast<unsigned long long>(first.valueBytes) > usableSize)) {
                if (incident) incident->set(-2, "Field[" + fieldNames[0] + "] value beyond the page!", SOURCE_FILE, FUNC, __LINE__);
                return false;
            }
            first.found |= 8;
        }
    } else {
        // Head bytes before the cell's start (known when the head adds up) or in the cell pointer
        // array (over a remnant in the unallocated gap) are not the cell's.
        const unsigned int floor = std::max(guess.trustedFrom, guess.firstCellByte);
        if (floor != 0 && offset > floor && head.getMinimalOffset() < floor)
            RecordSkippedHead::parseInto(page, offset, std::max(floor, structureFloor), head);
        if (valueOffset >= usableSize) {
            if (incident)
                incident->set(-2, format("dataOffset[%lld] overflow to pageLength[%lld]!", valueOffset, usableSize),
                              SOURCE_FILE, FUNC, __LINE__);
            return false;
        }
        tarvo::common::Incident* none = nullptr;
        speculateFirst(page, &head, valueOffset, first, none);
        if (!(first.found & 4)) {
            // Without the first value's length every later value would be read out of line.
            if (incident) incident->set(-2, "Field[" + fieldNames[0] + "] value length unknown!", SOURCE_FILE, FUNC, __LINE__);
            return false;
        }
    }
    const unsigned int firstValueBytes = first.valueBytes;

    // Record header: its size varint, the first serial type and the serial types read forward.
    const unsigned long long headerBody = ((first.found & 1) ? first.typeBytes : 1) + fieldTypesBytes;
    unsigned long long headerSize = headerBody + 1;
    if (varintLength(headerSize) > 1) headerSize = headerBody + 2;
    if (varintLength(headerSize) > 2) headerSize = headerBody + 3;

    long long payload = static_cast<long long>(firstValueBytes + headerSize + bodyBytes);
    if (head.isValid(1) && (head.getRecordSize() & ~3LL) == (payload & ~3LL)) payload = head.getRecordSize();

    const unsigned int areaStart = valueOffset + firstValueBytes;
    const bool overflows = maxLocal != 0 && payload > static_cast<long long>(maxLocal);
    const long long u = usableSize;

    // Where the values are read: the page from `areaStart` on, up to `areaEnd`; or, for a record
    // whose overflow pages were found, the local part and those pages joined.
    long long areaEnd = u;
    long long pointerOffset = 0;
    long long local = 0;
    std::vector<unsigned int> chain;
    bool joined = false;
    if (overflows) {
        // The payload does not fit on the page: SQLite keeps `local` bytes here and the rest on
        // overflow pages, the first of which is named by the four bytes after the local part.
        local = minLocal + (payload - minLocal) % (u - 4);
        if (local > maxLocal) local = minLocal;
        pointerOffset = static_cast<long long>(valueOffset) - static_cast<long long>(headerSize) + local;
        if (followOverflow) {
            if (local <= 3 || static_cast<long long>(headerSize) >= local) {
                if (incident) incident->set(-2, format("localSize[%lld] <= headerSize[%lld] or 3!", local, headerSize), SOURCE_FILE,
                             "serveyOverflowedRecord", __LINE__);
                return false;
            }
            if (pointerOffset <= 10) {
                if (incident) incident->set(-2, format("overflowPageNumberOffset[%lld] <= 10!", pointerOffset), SOURCE_FILE,
                             "serveyLocalPartOfOverflowedRecord", __LINE__);
                return false;
            }
            if (pointerOffset >= u) {
                if (incident) incident->set(-2, format("overflowPageNumberOffset[%lld] + 4 > pageLength[%lld]!", pointerOffset, u),
                             SOURCE_FILE, "serveyLocalPartOfOverflowedRecord", __LINE__);
                return false;
            }
            const unsigned long long overflowBytes = static_cast<unsigned long long>(payload - local);
            long long positions[7];
            unsigned int positionCount = 0;
            if (pointerOffset >= u - 7) {
                positions[positionCount++] = u - 4;
            } else {
                static const int shifts[7] = {0, 1, 2, -1, 3, -2, -3};
                for (int shift : shifts) positions[positionCount++] = pointerOffset + shift;
            }
            const unsigned char* image = imageBytes();
            if (image) {
                unsigned int bestLength = 0;
                long long bestPosition = 0;
                unsigned int bestFirst = 0;
                for (unsigned int k = 0; k < positionCount; ++k) {
                    const long long position = positions[k];
                    if (position < 0 || position + 4 > u) continue;
                    const unsigned int firstPage = PageBytes::bigEndian32(bytes + position);
                    if (firstPage <= 1 || firstPage > pages) continue;
                    const unsigned int length = walkOverflowChain(image, firstPage, overflowBytes, nullptr);
                    if (length > bestLength) {
                        bestLength = length;
                        bestPosition = position;
                        bestFirst = firstPage;
                    }
                }
                if (bestLength > 0) {
                    local = static_cast<long long>(headerSize) + (bestPosition - valueOffset);
                    pointerOffset = bestPosition;
                    walkOverflowChain(image, bestFirst,
                                      payload > local ? static_cast<unsigned long long>(payload - local) : 0, &chain);
                    const long long body = payload - static_cast<long long>(headerSize);
                    if (body > local && static_cast<unsigned long long>(body) <= MAX_JOINED_BODY) {
                        if (static_cast<long long>(firstValueBytes + headerSize) >= local) {
                            if (incident) incident->set(-2,
                                         format("tunedLocalSize[%lld] <= headerSize[%lld] + firstValueBytes[%lld]!",
                                                local, headerSize, firstValueBytes),
                                         SOURCE_FILE, FUNC, __LINE__);
                            return false;
                        }
                        joined = true;
                    }
                }
            }
        }
        // Only the part of the record on this page is read: it ends where the overflow page
        // number starts, and what follows belongs to other cells.
        areaEnd = std::min(std::max(pointerOffset, static_cast<long long>(areaStart)), u);
    }

    // Values whose bytes are all zero (a text or blob of NUL bytes in zero-filled space) carry
    // nothing either.
    {
        const long long valuesEnd = overflows ? std::min(pointerOffset, u)
                                              : std::min(static_cast<long long>(areaStart) +
                                                             static_cast<long long>(bodyBytes), u);
        bool allZero = valuesEnd > static_cast<long long>(areaStart);
        for (long long at = areaStart; allZero && at < valuesEnd; ++at) allZero = bytes[at] == 0;
        if (allZero) {
            if (incident) incident->set(-2, "Record at offset[" + std::to_string(offset) + "] holds no value!", SOURCE_FILE, FUNC,
                         __LINE__);
            return false;
        }
    }
    // The record's bytes on this page, from its serial types to its last value (an overflowing
    // one's page number included), must not lie on the page's structure.
    const long long spanEnd =
        overflows ? std::min(pointerOffset + 4, u)
                  : std::min(static_cast<long long>(areaStart) + static_cast<long long>(bodyBytes), u);
    // On a table page, the local part of a record that spills into overflow pages, now that
    // its length is known, must not run into a live cell either (only the smallest local part
    // could be checked before).
    const TablePageLayout& cells = scan.getLayout();
    if (overflows && cells.isTablePage() && spanEnd > static_cast<long long>(offset) &&
        !cells.cellWithRecordAt(offset) && cells.overlapsCell(offset, static_cast<unsigned int>(spanEnd))) {
        if (incident)
            incident->set(-2, "Record at offset[" + std::to_string(offset) + "] fits no cell of the page!",
                          SOURCE_FILE, FUNC, __LINE__);
        return false;
    }
    if (spanEnd > static_cast<long long>(valueOffset) &&
        structure.overlaps(valueOffset, static_cast<unsigned int>(spanEnd))) {
        if (incident) incident->set(-2, "Record at offset[" + std::to_string(offset) + "] lies on the page's structure!",
                     SOURCE_FILE, FUNC, __LINE__);
        return false;
    }

    if (guess.textsChecked) {
        // Texts a user wrote hold no NUL bytes; stale bytes taken for a text often do.
        long long at = areaStart;
        const long long end = joined ? std::min(pointerOffset, u) : areaEnd;
        for (unsigned int i = 0; i + 1 < fieldCount && at < end; ++i) {
            const long long t = fieldTypes[i];
            const long long length = valueLength(t);
            if (t >= 13 && (t & 1) && std::memchr(bytes + at, 0, static_cast<size_t>(std::min(length, end - at)))) {
                if (incident)
                    incident->set(-2, "Record at offset[" + std::to_string(offset) + "] fits no cell of the page!",
                                  SOURCE_FILE, FUNC, __LINE__);
                return false;
            }
            at += length;
        }
    }

    // The record passes: make its values.
    record->setRecordSkippedHead(scan.head);
    if (first.found & 8) {
        std::shared_ptr<FieldValue>* slot = nullptr;
        if (first.carriesRowid) {
            FieldValue& value = scan.valueFor(0, fieldNames[0], slot);
            value.refill(pageNumber, 0, valueOffset, 0, false);
            value.integerValue = first.rowid;
        } else if (first.type == 0) {
            scan.valueFor(0, fieldNames[0], slot).refill(pageNumber, 0, 0, 0, false);
        } else {
            unsigned int taken = 0;
            if (decodeInto(scan, page, usableSize, valueOffset, pageNumber, 0, first.type, false, taken, slot) != 0)
                slot = nullptr;
        }
        if (slot) record->addColumnValue(*slot);
    }
    if (joined) {
        const long long body = payload - static_cast<long long>(headerSize);
        const unsigned char* image = imageBytes();
        std::vector<char>& buffer = scan.joined;
        if (buffer.size() < static_cast<size_t>(body)) buffer.resize(static_cast<size_t>(body));
        size_t copied = static_cast<size_t>(local - static_cast<long long>(headerSize));
        std::memcpy(buffer.data(), page + valueOffset, copied);
        const size_t perPage = usableSize - 4;
        for (unsigned int overflowPage : chain) {
            if (copied >= static_cast<size_t>(body)) break;
            size_t take = static_cast<size_t>(body) - copied;
            if (take > perPage) take = perPage;
            std::memcpy(buffer.data() + copied, image + static_cast<size_t>(overflowPage - 1) * pageSize + 4, take);
            copied += take;
        }
        unsigned int bytesDecoded = 0;
        const bool decodedAll =
            parseFieldValuesFromSecondField(scan, pageNumber, buffer.data() + firstValueBytes,
                                            static_cast<unsigned int>(copied - firstValueBytes), fieldTypes, *record,
                                            bytesDecoded, incident);
        valueBytes = firstValueBytes + bytesDecoded;
        // A long body's buffer is not kept for the short ones that follow.
        if (buffer.size() > (1u << 20)) std::vector<char>().swap(buffer);
        return decodedAll;
    }
    unsigned int decoded = 0;
    const bool decodedAll =
        parseFieldValuesFromSecondField(scan, pageNumber, page + areaStart, static_cast<unsigned int>(areaEnd - areaStart),
                                        fieldTypes, *record, decoded, incident);
    valueBytes = firstValueBytes + decoded;
    return decodedAll;
}

std::ostream& operator<<(std::ostream& out, const RecordInspector& inspector) {
    out << "Page Length: " << inspector.usableSize << "\n";
    for (const FieldTypeInspector& rule : inspector.fieldTypeInspectors) out << rule << "\n";
    return out;
}

} // namespace sqlite
} // namespace tarvo
