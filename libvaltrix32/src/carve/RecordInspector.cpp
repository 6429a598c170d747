#include "carve/RecordInspector.h"

#include "format/PageBytes.h"
#include "format/RecordFormat.h"
#include "format/SqliteFacility.h"
#include "format/TablePageLayout.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

namespace tarvo {
namespace sqlite {

using namespace RecordFormat;

namespace {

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

// Where the values of a record whose bytes end after `held` of them (the first value's
// `firstValueBytes`, then those of serial types `fieldTypes`) are read up to: `held`, or less
// where a text runs past it, so that what is kept of it is whole characters.
std::size_t wholeValuesEnd(const char* values, std::size_t held, unsigned int firstValueBytes,
                           const std::vector<long long>& fieldTypes) {
    std::size_t at = firstValueBytes;
    for (long long type : fieldTypes) {
        const long long length = valueLength(type);
        if (length < 0 || at >= held) break;
        if (at + static_cast<std::size_t>(length) > held) {
            if (type >= 13 && (type & 1) == 1)
                return at + wholeCharacters(reinterpret_cast<const unsigned char*>(values) + at, held - at);
            break;
        }
        at += static_cast<std::size_t>(length);
    }
    return held;
}

} // namespace

RecordInspector::RecordInspector(Database& database, const schema::Table& table, bool followOverflow,
                                 const LogPageVersions* versions)
    : database(database), table(table), followOverflow(followOverflow), pages(database.getImagePages()),
      pageSize(database.getPageSize()), usableSize(pageSize - database.getReservedSpacePerPage()),
      fileImage(database, pages, pageSize, usableSize, versions), heads(*this, fileImage),
      decoder(fieldTypeInspectors, fieldNames) {
    minEmbeddedFraction = 32;
    tarvo::common::Incident local;
    calculateLocalIntervalOfTBTRecord(local);
    rebuildGates();
}

void RecordInspector::calculateLocalIntervalOfTBTRecord(tarvo::common::Incident& incident) {
    if (usableSize < 36) {
        incident.set(-1, format("UsableSize[%lld] <= 35!", usableSize), VALTRIX_PLACE);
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
                     VALTRIX_PLACE);
    }
}

std::shared_ptr<RecordInspector> RecordInspector::deduce(Database& database, const schema::Table& table,
                                                         bool followOverflow, const LogPageVersions* versions) {
    // SQLite keeps a column's value in the rowid only when it is the table's single primary-key
    // column and its declared type is exactly INTEGER; INT or BIGINT primary keys keep theirs.
    const int rowidAlias = table.getRowidAliasIndex();
    auto inspector = std::make_shared<RecordInspector>(database, table, followOverflow, versions);
    if (rowidAlias >= 0) inspector->setIntegerPrimaryKeyFieldIndex(rowidAlias);
    for (const FieldTypeInspector& rule : columnRules(table)) inspector->pushBack(rule);
    return inspector;
}

std::vector<FieldTypeInspector> RecordInspector::columnRules(const schema::Table& table) {
    const int rowidAlias = table.getRowidAliasIndex();
    std::vector<FieldTypeInspector> rules;
    for (unsigned int i = 0; i < table.getFieldNum(); ++i) {
        const schema::Field& field = table.getFieldByFieldIndex(i);
        FieldTypeInspector rule(field.getTypeAffinity());
        if (!field.isNotNull()) rule.setNullable();
        if (static_cast<int>(i) == rowidAlias) {
            // The record holds NULL for a rowid alias, also when it is declared NOT NULL.
            rule.setNullable();
            rule.setMinValue(0);
            rule.setMaxValue(0);
        }
        rules.push_back(rule);
    }
    return rules;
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
        incident.set(-2, format("Page offset[%lld] overflow to pageLength[%lld]!", offset, usableSize), VALTRIX_PLACE);
        return false;
    }
    if (fieldCount < 2) {
        incident.set(-1, format("FieldNum[%lld] < 2, cannot inspect!", fieldCount), VALTRIX_PLACE);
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

void RecordInspector::speculateFirst(const char* page, const RecordSkippedHead* head, unsigned int valueOffset,
                                     FirstValue& first, tarvo::common::Incident* incident) const {
    (void)page;
    first = FirstValue();
    if (valueOffset >= usableSize) {
        if (incident)
            incident->set(-2, format("dataOffset[%lld] overflow to pageLength[%lld]!", valueOffset, usableSize),
                          VALTRIX_PLACE);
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
            firstFieldValue =
                decoder.decodeValue(page, usableSize, valueOffset, pageNumber, 0, first.type, false, bytes, local);
        }
    }
    return first.found;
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
    const unsigned int pageNumber = scan.getPageNumber();
    const unsigned char* bytes = scan.getPage();
    const char* page = reinterpret_cast<const char*>(bytes);
    if (!record) record = std::make_shared<Record>();
    record->clear();
    record->useColumnNames(columnNames);
    record->setPageNumber(pageNumber);
    valueBytes = 0;
    if (fieldCount < 2 || fieldTypes.size() + 1 < fieldCount) {
        if (incident) incident->set(-1, format("FieldNum[%lld] < 2, cannot inspect!", fieldCount), VALTRIX_PLACE);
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
            if (incident) incident->set(-1, format(message, t), VALTRIX_PLACE);
            return false;
        }
        anyValue = anyValue || t != 0;
        bodyBytes += static_cast<unsigned long long>(valueLength(t));
    }
    // Columns 2 to N all NULL: nothing a user could recover (zero-filled space is full of them).
    if (!anyValue) {
        if (incident) incident->set(-2, "Record at offset[" + std::to_string(offset) + "] holds no value!",
                                    VALTRIX_PLACE);
        return false;
    }
    const PageStructure& structure = scan.getStructure();
    if (structure.overlaps(offset, offset + fieldTypesBytes)) {
        if (incident) incident->set(-2, "Record at offset[" + std::to_string(offset) + "] lies on the page's structure!",
                     VALTRIX_PLACE);
        return false;
    }
    // Where it lies, or the byte before it, may refuse it before its head is read.
    if (heads.refusedBeforeHead(scan, offset, fieldTypesBytes, bodyBytes)) {
        if (incident) incident->set(-2, "Record at offset[" + std::to_string(offset) + "] fits no cell of the page!",
                                    VALTRIX_PLACE);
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
    CellHeadCheck::OverwrittenHead guess;
    const CellHeadCheck::HeadCheck check = heads.check(scan, offset, fieldTypesBytes, bodyBytes, head, guess);
    if (check == CellHeadCheck::HEAD_UNKNOWN) {
        if (incident) incident->set(-2, "Record at offset[" + std::to_string(offset) + "] fits no cell of the page!",
                                    VALTRIX_PLACE);
        return false;
    }
    if (check == CellHeadCheck::HEAD_OVERWRITTEN) {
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
                if (incident) incident->set(-2, "Field[" + fieldNames[0] + "] value beyond the page!", VALTRIX_PLACE);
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
                              VALTRIX_PLACE);
            return false;
        }
        tarvo::common::Incident* none = nullptr;
        speculateFirst(page, &head, valueOffset, first, none);
        if (!(first.found & 4)) {
            // Without the first value's length every later value would be read out of line.
            if (incident) incident->set(-2, "Field[" + fieldNames[0] + "] value length unknown!", VALTRIX_PLACE);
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
                if (incident) incident->set(-2, format("localSize[%lld] <= headerSize[%lld] or 3!", local, headerSize),
                                            VALTRIX_PLACE);
                return false;
            }
            if (pointerOffset <= 10) {
                if (incident) incident->set(-2, format("overflowPageNumberOffset[%lld] <= 10!", pointerOffset),
                                            VALTRIX_PLACE);
                return false;
            }
            if (pointerOffset >= u) {
                if (incident) incident->set(-2, format("overflowPageNumberOffset[%lld] + 4 > pageLength[%lld]!", pointerOffset, u),
                             VALTRIX_PLACE);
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
            if (!fileImage.imagePages().empty()) {
                unsigned int bestLength = 0;
                long long bestPosition = 0;
                unsigned int bestFirst = 0;
                for (unsigned int k = 0; k < positionCount; ++k) {
                    const long long position = positions[k];
                    if (position < 0 || position + 4 > u) continue;
                    const unsigned int firstPage = PageBytes::bigEndian32(bytes + position);
                    if (firstPage <= 1 || firstPage > pages) continue;
                    const unsigned int length =
                        fileImage.walkOverflowChain(firstPage, overflowBytes, nullptr, pageNumber);
                    if (length > bestLength) {
                        bestLength = length;
                        bestPosition = position;
                        bestFirst = firstPage;
                    }
                }
                if (bestLength > 0) {
                    local = static_cast<long long>(headerSize) + (bestPosition - valueOffset);
                    pointerOffset = bestPosition;
                    fileImage.walkOverflowChain(
                        bestFirst, payload > local ? static_cast<unsigned long long>(payload - local) : 0, &chain,
                        pageNumber);
                    const long long body = payload - static_cast<long long>(headerSize);
                    if (body > local && static_cast<unsigned long long>(body) <= MAX_JOINED_BODY) {
                        if (static_cast<long long>(firstValueBytes + headerSize) >= local) {
                            if (incident) incident->set(-2,
                                         format("tunedLocalSize[%lld] <= headerSize[%lld] + firstValueBytes[%lld]!",
                                                local, headerSize, firstValueBytes),
                                         VALTRIX_PLACE);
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
        // A chain followed and not found leaves a text it cut in whole characters.
        if (followOverflow && !joined && areaEnd > static_cast<long long>(areaStart))
            areaEnd = static_cast<long long>(valueOffset) +
                      static_cast<long long>(wholeValuesEnd(page + valueOffset,
                                                            static_cast<std::size_t>(areaEnd - valueOffset),
                                                            firstValueBytes, fieldTypes));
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
            if (incident) incident->set(-2, "Record at offset[" + std::to_string(offset) + "] holds no value!",
                                        VALTRIX_PLACE);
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
                          VALTRIX_PLACE);
        return false;
    }
    if (spanEnd > static_cast<long long>(valueOffset) &&
        structure.overlaps(valueOffset, static_cast<unsigned int>(spanEnd))) {
        if (incident) incident->set(-2, "Record at offset[" + std::to_string(offset) + "] lies on the page's structure!",
                     VALTRIX_PLACE);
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
                                  VALTRIX_PLACE);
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
            if (decoder.decodeInto(scan, page, usableSize, valueOffset, pageNumber, 0, first.type, false, taken,
                                   slot) != 0)
                slot = nullptr;
        }
        if (slot) record->addColumnValue(*slot);
    }
    if (joined) {
        const long long body = payload - static_cast<long long>(headerSize);
        std::vector<char>& buffer = scan.joined;
        if (buffer.size() < static_cast<size_t>(body)) buffer.resize(static_cast<size_t>(body));
        size_t copied = static_cast<size_t>(local - static_cast<long long>(headerSize));
        std::memcpy(buffer.data(), page + valueOffset, copied);
        const size_t perPage = usableSize - 4;
        for (unsigned int overflowPage : chain) {
            if (copied >= static_cast<size_t>(body)) break;
            size_t take = static_cast<size_t>(body) - copied;
            if (take > perPage) take = perPage;
            // An older image that cannot be read again leaves the record unread (the failure is
            // the older page map's to tell).
            const unsigned char* overflow = fileImage.page(overflowPage);
            if (!overflow) return false;
            std::memcpy(buffer.data() + copied, overflow + 4, take);
            copied += take;
        }
        // A chain that led astray before the body's end leaves a text it cut in whole characters.
        if (copied < static_cast<size_t>(body))
            copied = std::max<size_t>(wholeValuesEnd(buffer.data(), copied, firstValueBytes, fieldTypes),
                                      firstValueBytes);
        unsigned int bytesDecoded = 0;
        const bool decodedAll =
            decoder.parseFieldValuesFromSecondField(scan, pageNumber, buffer.data() + firstValueBytes,
                                                    static_cast<unsigned int>(copied - firstValueBytes), fieldTypes,
                                                    *record, bytesDecoded, incident);
        valueBytes = firstValueBytes + bytesDecoded;
        // A long body's buffer is not kept for the short ones that follow.
        if (buffer.size() > (1u << 20)) std::vector<char>().swap(buffer);
        return decodedAll;
    }
    unsigned int decoded = 0;
    const bool decodedAll =
        decoder.parseFieldValuesFromSecondField(scan, pageNumber, page + areaStart,
                                                static_cast<unsigned int>(areaEnd - areaStart), fieldTypes, *record,
                                                decoded, incident);
    valueBytes = firstValueBytes + decoded;
    return decodedAll;
}

const FilePageMap& RecordInspector::filePages() const { return fileImage.filePages(); }

std::ostream& operator<<(std::ostream& out, const RecordInspector& inspector) {
    out << "Page Length: " << inspector.usableSize << "\n";
    for (const FieldTypeInspector& rule : inspector.fieldTypeInspectors) out << rule << "\n";
    return out;
}

} // namespace sqlite
} // namespace tarvo
