#include "RecordInspector.h"

#include "SqliteFacility.h"

#include <cstdio>
#include <cstring>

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

inline unsigned int readBigEndian32(const unsigned char* p) {
    return (static_cast<unsigned int>(p[0]) << 24) | (static_cast<unsigned int>(p[1]) << 16) |
           (static_cast<unsigned int>(p[2]) << 8) | static_cast<unsigned int>(p[3]);
}

inline bool isIntegerType(long long t) { return (t >= 1 && t <= 6) || t == 8 || t == 9; }

// Bytes a value of serial type `t` takes; -1 for 10, 11 and negatives.
inline long long valueLength(long long t) {
    static const unsigned char fixed[12] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
    if (t < 0 || t == 10 || t == 11) return -1;
    if (t < 12) return fixed[t];
    return (t - 12) / 2;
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
    bool expectRowidAlias = false;
    std::string aliasName;
    const std::vector<schema::Field> primaryKey = table.getPrimarykey();
    if (primaryKey.size() == 1) {
        std::string declared = primaryKey[0].getDeclaredType();
        for (char& c : declared)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (declared == "INTEGER") {
            expectRowidAlias = true;
            aliasName = primaryKey[0].getFieldName();
        }
    }
    auto inspector = std::make_shared<RecordInspector>(database, table, followOverflow);
    for (unsigned int i = 0; i < table.getFieldNum(); ++i) {
        const schema::Field& field = table.getFieldByFieldIndex(i);
        FieldTypeInspector rule(field.getTypeAffinity());
        if (!field.isNotNull()) rule.setNullable();
        if (expectRowidAlias && field.getFieldName() == aliasName) {
            // The record holds NULL for a rowid alias, also when it is declared NOT NULL.
            rule.setNullable();
            rule.setMinValue(0);
            rule.setMaxValue(0);
            inspector->setIntegerPrimaryKeyFieldIndex(static_cast<int>(i));
            expectRowidAlias = false;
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
    gateCount = fieldCount < 2 ? 0 : fieldCount - 1;
    if (gateCount > MAX_GATES) gateCount = MAX_GATES;
    for (unsigned int k = 0; k < MAX_GATES; ++k)
        for (unsigned int b = 0; b < 256; ++b)
            gates[k][b] = k >= gateCount || b >= 0x80 || acceptsSmall(k + 1, static_cast<unsigned char>(b));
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

unsigned char RecordInspector::speculateFirstFieldTypeAndValue(
    unsigned int pageNumber, char* page, const RecordSkippedHead* head, unsigned int valueOffset,
    unsigned int& firstFieldTypeBytes, long long& firstFieldType, unsigned int& firstValueBytes,
    std::shared_ptr<FieldValue>& firstFieldValue, tarvo::common::Incident& incident) const {
    static const char* const FUNC = "speculateFirstFieldTypeAndValue";
    if (valueOffset >= usableSize) {
        incident.set(-2, format("dataOffset[%lld] overflow to pageLength[%lld]!", valueOffset, usableSize),
                     SOURCE_FILE, FUNC, __LINE__);
        return 0;
    }
    if (fieldCount == 0) return 0;
    const schema::Field::TypeAffinity affinity = fieldTypeInspectors[0].getTypeAffinity();
    const bool typeValid = head && head->isValid(8);
    const long long t = typeValid ? head->getFirstFieldType() : -1;

    firstFieldTypeBytes = 1;
    if (typeValid && ((affinity == schema::Field::TEXT && SqliteFacility::isFieldTypeText(t)) ||
                      (affinity == schema::Field::BLOB && SqliteFacility::isFieldTypeBlob(t))))
        firstFieldTypeBytes = head->getFirstFieldTypeBytes();

    if (integerPrimaryKeyFieldIndex == 0) {
        // The rowid alias: the record holds NULL and its value is the rowid of the cell head.
        firstFieldType = 0;
        firstValueBytes = 0;
        if (!typeValid || t != 0) return 7;
        if (head->isValid(10))
            firstFieldValue = std::make_shared<FieldValue>(pageNumber, 0U, fieldNames[0], 0LL, valueOffset, 0U,
                                                           head->getRowId());
        else
            firstFieldValue = std::make_shared<FieldValue>(pageNumber, 0U, fieldNames[0]);
        return 15;
    }
    if (typeValid && t == 0) {
        firstFieldType = 0;
        firstValueBytes = 0;
        firstFieldValue = std::make_shared<FieldValue>(pageNumber, 0U, fieldNames[0]);
        return 15;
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
    if (type < 0) return 1;
    firstFieldType = type;
    tarvo::common::Incident local;
    unsigned int bytes = 0;
    std::shared_ptr<FieldValue> value =
        decodeValue(page, usableSize, valueOffset, pageNumber, 0, type, false, bytes, local);
    if (!value || !local.succeeded()) return onShortData;
    firstValueBytes = bytes;
    firstFieldValue = value;
    return 15;
}

bool RecordInspector::parseFieldValuesFromSecondField(unsigned int pageNumber, char* area, unsigned int areaLength,
                                                      const std::vector<long long>& fieldTypes, Record& record,
                                                      unsigned int& bytes, tarvo::common::Incident& incident) const {
    unsigned int running = 0;
    for (unsigned int i = 1; i < fieldCount; ++i) {
        unsigned int taken = 0;
        tarvo::common::Incident local;
        std::shared_ptr<FieldValue> value =
            decodeValue(area, areaLength, running, pageNumber, i, fieldTypes[i - 1], true, taken, local);
        if (!local.succeeded() || !value) {
            if (local.getCode() == -2) break;  // the record ends early: keep what was decoded
            incident = local;
            bytes = running;
            return false;
        }
        record.add(value);
        running += taken;
    }
    bytes = running;
    return true;
}

unsigned int RecordInspector::walkOverflowChain(const unsigned char* image, unsigned int firstPage,
                                                unsigned long long overflowBytes,
                                                std::vector<unsigned int>* chain) const {
    // Each overflow page carries U - 4 payload bytes after its 4-byte next-page pointer.
    const unsigned long long perPage = usableSize - 4;
    unsigned int length = 1;
    unsigned int current = firstPage;
    if (chain) chain->assign(1, firstPage);
    while (length < pages && overflowBytes > length * perPage) {
        const unsigned int next = readBigEndian32(image + static_cast<unsigned long long>(current - 1) * pageSize);
        if (next <= 1 || next > pages) break;
        current = next;
        ++length;
        if (chain) chain->push_back(next);
    }
    return length;
}

void RecordInspector::inspectFieldValues(unsigned int pageNumber, char* page, const std::vector<long long>& fieldTypes,
                                         unsigned int offset, const unsigned int& fieldTypesBytes,
                                         std::shared_ptr<Record>& record, unsigned int& valueBytes,
                                         tarvo::common::Incident& incident) const {
    static const char* const FUNC = "inspectFieldValues";
    if (!record) record = std::make_shared<Record>();
    record->clear();
    record->setPageNumber(pageNumber);
    valueBytes = 0;
    if (fieldCount < 2 || fieldTypes.size() + 1 < fieldCount) {
        incident.set(-1, format("FieldNum[%lld] < 2, cannot inspect!", fieldCount), SOURCE_FILE, FUNC, __LINE__);
        return;
    }
    std::shared_ptr<RecordSkippedHead> head = RecordSkippedHead::parse(page, offset);
    record->setRecordSkippedHead(head);

    const unsigned int valueOffset = offset + fieldTypesBytes;
    unsigned int firstFieldTypeBytes = 0;
    long long firstFieldType = 0;
    unsigned int firstValueBytes = 0;
    std::shared_ptr<FieldValue> firstValue;
    tarvo::common::Incident speculation;
    const unsigned char found = speculateFirstFieldTypeAndValue(pageNumber, page, head.get(), valueOffset,
                                                                firstFieldTypeBytes, firstFieldType,
                                                                firstValueBytes, firstValue, speculation);
    if (!speculation.succeeded()) {
        incident.set(speculation.getCode(), speculation.getMessage(), SOURCE_FILE, FUNC, __LINE__);
        return;
    }
    if (!(found & 4)) {
        // Without the first value's length every later value would be read out of line.
        incident.set(-2, "Field[" + fieldNames[0] + "] value length unknown!", SOURCE_FILE, FUNC, __LINE__);
        return;
    }
    if (found & 8) record->add(firstValue);

    // Record header: its size varint, the first serial type and the serial types read forward.
    const unsigned long long headerBody = ((found & 1) ? firstFieldTypeBytes : 1) + fieldTypesBytes;
    unsigned long long headerSize = headerBody + 1;
    if (varintLength(headerSize) > 1) headerSize = headerBody + 2;
    if (varintLength(headerSize) > 2) headerSize = headerBody + 3;

    unsigned long long bodyBytes = 0;  // values of columns 2 to N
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
            incident.set(-1, format(message, t), SOURCE_FILE, FUNC, __LINE__);
            return;
        }
        bodyBytes += static_cast<unsigned long long>(valueLength(t));
    }
    long long payload = static_cast<long long>(firstValueBytes + headerSize + bodyBytes);
    if (head->isValid(1) && (head->getRecordSize() & ~3LL) == (payload & ~3LL)) payload = head->getRecordSize();

    const unsigned int areaStart = valueOffset + firstValueBytes;
    const bool overflows = maxLocal != 0 && payload > static_cast<long long>(maxLocal);
    if (!overflows) {
        unsigned int bytes = 0;
        parseFieldValuesFromSecondField(pageNumber, page + areaStart, usableSize - areaStart, fieldTypes, *record,
                                        bytes, incident);
        valueBytes = firstValueBytes + bytes;
        return;
    }

    // The payload does not fit on the page: SQLite keeps `local` bytes here and the rest on
    // overflow pages, the first of which is named by the four bytes after the local part.
    const long long u = usableSize;
    long long local = minLocal + (payload - minLocal) % (u - 4);
    if (local > maxLocal) local = minLocal;
    long long pointerOffset = static_cast<long long>(valueOffset) - static_cast<long long>(headerSize) + local;

    std::vector<unsigned int> chain;
    if (followOverflow) {
        if (local <= 3 || static_cast<long long>(headerSize) >= local) {
            incident.set(-2, format("localSize[%lld] <= headerSize[%lld] or 3!", local, headerSize), SOURCE_FILE,
                         "serveyOverflowedRecord", __LINE__);
            return;
        }
        if (pointerOffset <= 10) {
            incident.set(-2, format("overflowPageNumberOffset[%lld] <= 10!", pointerOffset), SOURCE_FILE,
                         "serveyLocalPartOfOverflowedRecord", __LINE__);
            return;
        }
        if (pointerOffset >= u) {
            incident.set(-2, format("overflowPageNumberOffset[%lld] + 4 > pageLength[%lld]!", pointerOffset, u),
                         SOURCE_FILE, "serveyLocalPartOfOverflowedRecord", __LINE__);
            return;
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
        tarvo::common::Incident imageIncident;
        std::shared_ptr<char> image = database.getData(imageIncident);
        if (image && imageIncident.succeeded()) {
            const unsigned char* imageBytes = reinterpret_cast<const unsigned char*>(image.get());
            const unsigned char* bytes = reinterpret_cast<const unsigned char*>(page);
            unsigned int bestLength = 0;
            long long bestPosition = 0;
            unsigned int bestFirst = 0;
            for (unsigned int k = 0; k < positionCount; ++k) {
                const long long position = positions[k];
                if (position < 0 || position + 4 > u) continue;
                const unsigned int first = readBigEndian32(bytes + position);
                if (first <= 1 || first > pages) continue;
                const unsigned int length = walkOverflowChain(imageBytes, first, overflowBytes, nullptr);
                if (length > bestLength) {
                    bestLength = length;
                    bestPosition = position;
                    bestFirst = first;
                }
            }
            if (bestLength > 0) {
                local = static_cast<long long>(headerSize) + (bestPosition - valueOffset);
                pointerOffset = bestPosition;
                walkOverflowChain(imageBytes, bestFirst,
                                  payload > local ? static_cast<unsigned long long>(payload - local) : 0, &chain);
                const long long body = payload - static_cast<long long>(headerSize);
                if (body > local && static_cast<unsigned long long>(body) <= MAX_JOINED_BODY) {
                    if (static_cast<long long>(firstValueBytes + headerSize) >= local) {
                        incident.set(-2,
                                     format("tunedLocalSize[%lld] <= headerSize[%lld] + firstValueBytes[%lld]!",
                                            local, headerSize, firstValueBytes),
                                     SOURCE_FILE, FUNC, __LINE__);
                        return;
                    }
                    std::vector<char> joined(static_cast<size_t>(body));
                    size_t copied = static_cast<size_t>(local - static_cast<long long>(headerSize));
                    std::memcpy(joined.data(), page + valueOffset, copied);
                    const size_t perPage = usableSize - 4;
                    for (unsigned int overflowPage : chain) {
                        if (copied >= joined.size()) break;
                        size_t take = joined.size() - copied;
                        if (take > perPage) take = perPage;
                        std::memcpy(joined.data() + copied,
                                    image.get() + static_cast<size_t>(overflowPage - 1) * pageSize + 4, take);
                        copied += take;
                    }
                    unsigned int bytesDecoded = 0;
                    parseFieldValuesFromSecondField(pageNumber, joined.data() + firstValueBytes,
                                                    static_cast<unsigned int>(copied - firstValueBytes), fieldTypes,
                                                    *record, bytesDecoded, incident);
                    valueBytes = firstValueBytes + bytesDecoded;
                    return;
                }
            }
        }
    }
    // Only the part of the record on this page is decoded: it ends where the overflow page
    // number starts, and what follows belongs to other cells.
    long long end = pointerOffset;
    if (end > u) end = u;
    if (end < areaStart) end = areaStart;
    unsigned int bytes = 0;
    parseFieldValuesFromSecondField(pageNumber, page + areaStart, static_cast<unsigned int>(end - areaStart),
                                    fieldTypes, *record, bytes, incident);
    valueBytes = firstValueBytes + bytes;
}

std::ostream& operator<<(std::ostream& out, const RecordInspector& inspector) {
    out << "Page Length: " << inspector.usableSize << "\n";
    for (const FieldTypeInspector& rule : inspector.fieldTypeInspectors) out << rule << "\n";
    return out;
}

} // namespace sqlite
} // namespace tarvo
