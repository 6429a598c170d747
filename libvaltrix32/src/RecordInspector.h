#pragma once

#include "Database.h"
#include "FieldTypeInspector.h"
#include "FieldValue.h"
#include "FilePageMap.h"
#include "Incident.h"
#include "PageScan.h"
#include "TablePageLayout.h"
#include "Record.h"
#include "RecordFilter.h"
#include "RecordSkippedHead.h"
#include "SerialTypeGates.h"
#include "Table.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace tarvo {
namespace sqlite {

// Recognises records of one table at byte offsets of the pages of one database, and rebuilds
// them: the serial types of columns 2 to N are read forward from the offset, the cell head
// backwards, the first value is worked out from its column, and long records are followed
// into their overflow pages. One inspector serves every carving thread of a pass.
class RecordInspector {
public:
    RecordInspector(Database& database, const schema::Table& table, bool followOverflow);
    RecordInspector(const RecordInspector&) = delete;
    RecordInspector& operator=(const RecordInspector&) = delete;

    static std::shared_ptr<RecordInspector> deduce(Database& database, const schema::Table& table,
                                                   bool followOverflow);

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
    // The head of a candidate whose cell starts at a freeblock header (see TablePageLayout).
    struct OverwrittenHead {
        unsigned int trustedFrom = 0;  // head bytes from here to the candidate offset are intact
        unsigned int firstFieldTypeBytes = 1;
        unsigned int firstValueBytes = 0;
        long long firstFieldType = 0;
        bool typeKnown = false;
        unsigned int firstCellByte = 0;  // head bytes before it are the page's, not the cell's
        bool textsChecked = false;       // a text value holding a NUL byte refuses the record
    };
    enum HeadCheck { HEAD_AS_READ, HEAD_OVERWRITTEN, HEAD_UNKNOWN };
    HeadCheck checkHead(PageScan& scan, unsigned int offset, unsigned int fieldTypesBytes,
                        unsigned long long bodyBytes, const RecordSkippedHead& head, OverwrittenHead& guess) const;
    // Whether a whole cell of the table shows `type` as its first serial type: a live cell of a
    // table leaf anywhere in the file, or a cell on the scan's page whose head adds up.
    bool firstTypeSeen(PageScan& scan, long long type) const;
    // The first serial type of the cell whose columns 2 to N start at `offset` of `page`, when
    // the cell is whole: its serial types fit the columns and its head adds up to them.
    bool wholeCellFirstType(const unsigned char* page, unsigned int offset, std::vector<long long>& fieldTypes,
                            long long& type) const;
    // The first serial types of the live cells of the file's table leaves that are whole cells
    // of the table, ascending; read from the image the first time.
    const std::vector<long long>& liveFirstTypes() const;
    // Bytes a table leaf cell of this payload takes on its page.
    unsigned long long cellLengthOf(unsigned long long payload, unsigned int payloadBytes,
                                    unsigned int rowidBytes) const;
    // Whether the head read backwards adds up to a cell holding these serial types and values;
    // `cellStart` is then where the cell begins.
    bool headConsistent(const unsigned char* page, const RecordSkippedHead& head, unsigned int fieldTypesBytes,
                        unsigned long long bodyBytes, unsigned int& cellStart) const;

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
    std::shared_ptr<FieldValue> decodeValue(char* data, unsigned int length, unsigned int valueOffset,
                                            unsigned int pageNumber, unsigned int fieldIndex,
                                            long long fieldType, bool partialOk, unsigned int& bytes,
                                            tarvo::common::Incident& incident) const;
    // decodeValue into the scan's own value of the column. 0 done, -2 the value runs past
    // `length`, -1 a serial type no value has.
    int decodeInto(PageScan& scan, const char* data, unsigned int length, unsigned int valueOffset,
                   unsigned int pageNumber, unsigned int fieldIndex, long long fieldType, bool partialOk,
                   unsigned int& bytes, std::shared_ptr<FieldValue>*& slot) const;
    bool parseFieldValuesFromSecondField(PageScan& scan, unsigned int pageNumber, const char* area,
                                         unsigned int areaLength, const std::vector<long long>& fieldTypes,
                                         Record& record, unsigned int& bytes,
                                         tarvo::common::Incident* incident) const;
    // Pages of an overflow chain from `firstPage` while `overflowBytes` need more; a page that
    // is structure or a b-tree page is no overflow page and ends the chain before it.
    unsigned int walkOverflowChain(const unsigned char* image, unsigned int firstPage,
                                   unsigned long long overflowBytes, std::vector<unsigned int>* chain) const;
    bool mayBeOverflowPage(const unsigned char* image, unsigned int pageNumber) const;
    const unsigned char* imageBytes() const;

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
    mutable std::mutex fileMutex;
    mutable std::atomic<bool> fileRead{false};
    mutable std::shared_ptr<char> image;
    mutable FilePageMap fileMap;
    mutable std::mutex liveTypesMutex;
    mutable std::atomic<bool> liveTypesRead{false};
    mutable std::vector<long long> liveTypes;
};

std::ostream& operator<<(std::ostream& out, const RecordInspector& inspector);

} // namespace sqlite
} // namespace tarvo
