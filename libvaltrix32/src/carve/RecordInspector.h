#pragma once

#include <valtrix/base/Incident.h>
#include <valtrix/carve/RecordFilter.h>
#include <valtrix/format/Database.h>
#include <valtrix/format/FieldValue.h>
#include <valtrix/format/Record.h>
#include <valtrix/format/RecordSkippedHead.h>
#include <valtrix/format/Table.h>

#include "carve/CellHeadCheck.h"
#include "carve/FieldTypeInspector.h"
#include "carve/PageScan.h"
#include "carve/RecordValueDecoder.h"
#include "format/DatabaseImage.h"
#include "format/FilePageMap.h"
#include "format/SerialTypeGates.h"
#include "format/TablePageLayout.h"

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace tarvo {
namespace sqlite {

// Recognises records of one table at byte offsets of the pages of one database, and rebuilds
// them: the serial types of columns 2 to N are read forward from the offset, the cell head
// backwards, the first value is worked out from its column, and long records are followed
// into their overflow pages. One inspector serves every carving thread of a pass. Of a copy
// with its log applied, `versions` (which must outlive the inspector) tells where the overflow
// pages of a record on an older page image are as they were when that image was written.
class RecordInspector {
public:
    RecordInspector(Database& database, const schema::Table& table, bool followOverflow,
                    const LogPageVersions* versions = nullptr);
    RecordInspector(const RecordInspector&) = delete;
    RecordInspector& operator=(const RecordInspector&) = delete;

    static std::shared_ptr<RecordInspector> deduce(Database& database, const schema::Table& table,
                                                   bool followOverflow, const LogPageVersions* versions = nullptr);

    // The acceptance rule of each column of `table`, in column order, as the carving judges
    // serial types by: its affinity, NULL unless declared NOT NULL, and NULL alone for the
    // rowid alias (whose value the cell's rowid holds).
    static std::vector<FieldTypeInspector> columnRules(const schema::Table& table);

    void pushBack(const FieldTypeInspector& fieldTypeInspector);
    void setIntegerPrimaryKeyFieldIndex(int index) { integerPrimaryKeyFieldIndex = index; }

    // Whether the serial types at `offset` fit columns 2 to N. A mismatch is no failure;
    // `incident` is set only when `offset` is at or beyond the usable size or the table has
    // fewer than two columns (the page is then done).
    bool inspect(char* page, unsigned int offset, std::vector<long long>& fieldTypes,
                 unsigned int& fieldTypesBytes, tarvo::common::Incident& incident) const;

    // Rebuilds the record of a candidate that `inspect` accepted. The record is usable only
    // when `incident` stays in the success state. A candidate is refused (code -2) when its
    // columns 2 to N are all NULL, when its header or values lie on the page's structure (see
    // PageStructure), or when it fits no cell of a table page; every check runs on the page's
    // bytes before a value is made.
    void inspectFieldValues(unsigned int pageNumber, char* page, const std::vector<long long>& fieldTypes,
                            unsigned int offset, const unsigned int& fieldTypesBytes,
                            std::shared_ptr<Record>& record, unsigned int& valueBytes,
                            tarvo::common::Incident& incident) const;
    // The same on the page a carving thread's scan is bound to; the scan's values and head
    // are refilled instead of made anew. True when the record is usable; a refusal is described
    // in `incident` only when one is given (a carving pass drops refused candidates unread).
    bool inspectFieldValues(PageScan& scan, const std::vector<long long>& fieldTypes, unsigned int offset,
                            unsigned int fieldTypesBytes, std::shared_ptr<Record>& record, unsigned int& valueBytes,
                            tarvo::common::Incident* incident) const;

    // The first column's value at page offset `valueOffset`. Result bits: 1 type bytes set,
    // 2 type set, 4 value bytes set, 8 value made.
    unsigned char speculateFirstFieldTypeAndValue(unsigned int pageNumber, char* page,
                                                  const RecordSkippedHead* head, unsigned int valueOffset,
                                                  unsigned int& firstFieldTypeBytes, long long& firstFieldType,
                                                  unsigned int& firstValueBytes,
                                                  std::shared_ptr<FieldValue>& firstFieldValue,
                                                  tarvo::common::Incident& incident) const;

    // The first offset at or after `offset` that `inspect` does not refuse at once from the
    // first one or two serial-type bytes; the usable size when there is none. Offsets skipped
    // are exactly offsets `inspect` would refuse, so scanning with it finds the same records.
    unsigned int skipRefused(const unsigned char* page, unsigned int offset) const {
        return gates.firstPassing(page, offset, usableSize);
    }

    // Takes the serial types `filter` admits for whole values of some columns (see
    // RecordFilter::wholeValueTypes), where the table's values can be placed without building
    // the record: followOverflow off and a rowid alias first.
    void useFilterHints(const RecordFilter& filter);
    // Whether the filter given to useFilterHints refuses every record `inspect` accepted at
    // `offset` with these serial types: a hinted column's value lies whole on the page for
    // certain and its serial type is not one the filter admits.
    bool refusedByHints(const std::vector<long long>& fieldTypes, unsigned int offset,
                        unsigned int fieldTypesBytes) const;

    unsigned int getPages() const { return pages; }
    unsigned int getPageSize() const { return pageSize; }
    unsigned int getUsableSize() const { return usableSize; }
    unsigned int getMinLocal() const { return minLocal; }
    unsigned int getMaxLocal() const { return maxLocal; }
    unsigned int getFieldNum() const { return fieldCount; }
    int getIntegerPrimaryKeyFieldIndex() const { return integerPrimaryKeyFieldIndex; }
    bool isFollowOverflow() const { return followOverflow; }
    const std::vector<FieldTypeInspector>& getFieldTypeInspectors() const { return fieldTypeInspectors; }
    const SerialTypeGates& getGates() const { return gates; }
    // The free list and pointer maps of the database, read from its image the first time.
    const FilePageMap& filePages() const;

    friend std::ostream& operator<<(std::ostream& out, const RecordInspector& inspector);

private:
    // What is known of the first column's value before it is made.
    struct FirstValue {
        unsigned char found = 0;  // the bits of speculateFirstFieldTypeAndValue
        unsigned int typeBytes = 0;
        long long type = 0;
        unsigned int valueBytes = 0;
        bool carriesRowid = false;  // a rowid alias: NULL in the record, the cell's rowid as its value
        long long rowid = 0;
    };
    void speculateFirst(const char* page, const RecordSkippedHead* head, unsigned int valueOffset,
                        FirstValue& first, tarvo::common::Incident* incident) const;
    void calculateLocalIntervalOfTBTRecord(tarvo::common::Incident& incident);
    void rebuildGates();
    bool acceptsSmall(unsigned int column, unsigned char type) const {
        return (smallTypes[column][type >> 6] >> (type & 63)) & 1U;
    }

    Database& database;
    const schema::Table& table;
    bool followOverflow;
    std::vector<FieldTypeInspector> fieldTypeInspectors;
    int integerPrimaryKeyFieldIndex = -1;
    unsigned int pages = 0;
    unsigned int pageSize = 0;
    unsigned int usableSize = 0;
    unsigned char minEmbeddedFraction = 32;
    unsigned int minLocal = 0;
    unsigned int maxLocal = 0;

    // Derived once for the hot path.
    unsigned int fieldCount = 0;
    std::vector<std::string> fieldNames;
    std::vector<std::array<std::uint64_t, 2>> smallTypes;  // one-byte serial types each column accepts
    std::shared_ptr<const Record::ColumnNames> columnNames;
    // Which bytes may start the serial types of the first of columns 2 to N.
    SerialTypeGates gates;
    // The filter's serial types for whole values, by column, in column order.
    std::vector<std::pair<unsigned int, std::vector<long long>>> typeHints;

    // The image and its free list and pointer maps, taken from the database once it is read.
    DatabaseImage fileImage;
    // Reads the head before a candidate's serial types, by the columns above.
    CellHeadCheck heads;
    // Makes the values of the columns, by their rules and names above.
    RecordValueDecoder decoder;
};

std::ostream& operator<<(std::ostream& out, const RecordInspector& inspector);

} // namespace sqlite
} // namespace tarvo
