#pragma once

#include <valtrix/ValtrixExport.h>

#include <memory>
#include <ostream>

namespace tarvo {
namespace sqlite {

// The head of a cell (payload size, rowid, record header size, first serial type) read
// backwards from the position where a record was recognised. Parts not found stay invalid
// and hold 0.
class VALTRIX_EXPORT RecordSkippedHead {
public:
    static const unsigned int RECORD_SIZE = 1;
    static const unsigned int ROW_ID = 2;
    static const unsigned int HEADER_SIZE = 4;
    static const unsigned int FIRST_FIELD_TYPE = 8;

    RecordSkippedHead();

    long long getRecordSize() const { return recordSize; }
    long long getRowId() const { return rowId; }
    long long getHeaderSize() const { return headerSize; }
    long long getFirstFieldType() const { return firstFieldType; }
    unsigned int getRecordSizeOffset() const { return recordSizeOffset; }
    unsigned int getRowIdOffset() const { return rowIdOffset; }
    unsigned int getHeaderSizeOffset() const { return headerSizeOffset; }
    unsigned int getFirstFieldTypeOffset() const { return firstFieldTypeOffset; }
    unsigned int getMinimalOffset() const { return minimalOffset; }
    unsigned char getRecordSizeBytes() const { return recordSizeBytes; }
    unsigned char getRowIdBytes() const { return rowIdBytes; }
    unsigned char getHeaderSizeBytes() const { return headerSizeBytes; }
    unsigned char getFirstFieldTypeBytes() const { return firstFieldTypeBytes; }

    // True when every bit of `bits` is valid.
    bool isValid(unsigned int bits) const { return (validFlags & bits) == bits; }

    // Reads back the head of a cell whose second serial type starts at page offset `offset`:
    // the first serial type ends there, the header size before it, then the rowid, then the
    // payload size. Reads only bytes before `offset`; never fails.
    static std::shared_ptr<RecordSkippedHead> parse(char* page, unsigned int offset);
    // The same as if the page began at `lowestOffset`: no head byte before it is read (the
    // bytes there are known not to belong to the cell any more).
    static std::shared_ptr<RecordSkippedHead> parse(char* page, unsigned int offset, unsigned int lowestOffset);

private:
    friend class RecordInspector;
    friend class CellHeadCheck;
    // parse(page, offset, lowestOffset) into an existing head, which carving threads reuse.
    static void parseInto(const char* page, unsigned int offset, unsigned int lowestOffset, RecordSkippedHead& head);

    long long recordSize;
    long long rowId;
    long long headerSize;
    long long firstFieldType;
    unsigned int recordSizeOffset;
    unsigned int rowIdOffset;
    unsigned int headerSizeOffset;
    unsigned int firstFieldTypeOffset;
    unsigned int minimalOffset;
    unsigned char recordSizeBytes;
    unsigned char rowIdBytes;
    unsigned char headerSizeBytes;
    unsigned char firstFieldTypeBytes;
    unsigned int validFlags;
};

VALTRIX_EXPORT std::ostream& operator<<(std::ostream& out, const RecordSkippedHead& head);

} // namespace sqlite
} // namespace tarvo
