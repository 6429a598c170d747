#pragma once

#include <valtrix/ValtrixExport.h>

#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <valtrix/format/FieldValue.h>
#include <valtrix/format/RecordSkippedHead.h>

namespace tarvo {
namespace sqlite {

// One table row rebuilt from page bytes: its page, its cell head as read back, and its values
// by column index and by column name (names compared without regard to letter case).
// A copy shares its values and head with the original.
class VALTRIX_EXPORT Record {
public:
    // A column name made once and looked up many times: its upper-cased form and hash are
    // kept, so a lookup neither copies nor hashes it again.
    class FieldName {
    public:
        explicit FieldName(const std::string& name);
        const std::string& spelled() const { return name; }

    private:
        friend class Record;
        std::string name;
        std::string upper;
        std::size_t hash;
    };

    Record();

    unsigned int getFieldValueNum() const { return static_cast<unsigned int>(fieldValuesByIndex.size()); }
    // Empty when the record holds no value for that column.
    std::shared_ptr<FieldValue> getFieldValueByFieldIndex(unsigned int fieldIndex) const;
    std::shared_ptr<FieldValue> getFieldValueByFieldName(const std::string& fieldName) const;
    // The value getFieldValueByFieldName gives for that name, or null; it stays the record's.
    const FieldValue* findFieldValue(const FieldName& fieldName) const;
    // The value getFieldValueByFieldIndex gives, or null; it stays the record's.
    const FieldValue* findFieldValue(unsigned int fieldIndex) const;

    void setPageNumber(unsigned int pageNumber) { this->pageNumber = pageNumber; }
    unsigned int getPageNumber() const { return pageNumber; }
    void setRecordSkippedHead(const std::shared_ptr<RecordSkippedHead>& head) { recordSkippedHead = head; }
    std::shared_ptr<RecordSkippedHead> getRecordSkippedHead() const { return recordSkippedHead; }
    // Whether the record's bytes ran out before its last value (an overflowing record whose
    // overflow pages were not found, such as pages past the end of a cut file): the value they
    // ran out in is partial, and the columns past it are unknown, not NULL or empty.
    void setCut(bool value) { cut = value; }
    bool isCut() const { return cut; }

    // Files the value under its index and its upper-cased name; a value already filed under
    // the same index or name stays.
    void add(const std::shared_ptr<FieldValue>& fieldValue);
    // Ascending.
    std::vector<unsigned int> getAllFieldIndexes() const;
    // In ascending index order, spelled as each value spells it.
    std::vector<std::string> getAllFieldNames() const;
    void clear();

private:
    friend class RecordInspector;
    friend class RecordValueDecoder;
    friend class PageScan;
    // The columns of a table by upper-cased name, made once per table: a record a carving
    // thread fills with that table's values finds them by name through it, without filing
    // every value's name again.
    struct ColumnNames;
    static std::shared_ptr<const ColumnNames> makeColumnNames(const std::vector<std::string>& names);
    void useColumnNames(const std::shared_ptr<const ColumnNames>& names);
    // Files a value of the column named as `ColumnNames` says, in ascending column order.
    void addColumnValue(const std::shared_ptr<FieldValue>& fieldValue);
    // Files the values of the column table by name one by one, and stops using the table.
    void fileColumnNames();
    void fileName(const std::shared_ptr<FieldValue>& fieldValue);

    struct Named {
        std::string spelled;  // the name as the value spells it
        std::string upper;    // upper-cased
        std::size_t hash;
        std::shared_ptr<FieldValue> value;
    };
    const Named* findName(const char* name, std::size_t length, std::size_t hash) const;
    const std::shared_ptr<FieldValue>* valueAt(unsigned int fieldIndex) const;
    const std::shared_ptr<FieldValue>* findValue(const char* name, std::size_t length, std::size_t hash) const;

    unsigned int pageNumber;
    std::shared_ptr<RecordSkippedHead> recordSkippedHead;
    bool cut = false;
    // A carving thread refills one record for every candidate, so both lookups are plain
    // vectors kept across clear(): values by ascending index, and values by name with an
    // open-addressing table of positions into them.
    std::vector<std::pair<unsigned int, std::shared_ptr<FieldValue>>> fieldValuesByIndex;
    std::vector<Named> fieldValuesByName;  // the first `namedCount` are in use
    std::size_t namedCount = 0;
    std::vector<unsigned int> nameSlots;  // position + 1, 0 for an empty slot
    std::shared_ptr<const ColumnNames> columnNames;
};

VALTRIX_EXPORT std::ostream& operator<<(std::ostream& out, const Record& record);

} // namespace sqlite
} // namespace tarvo
