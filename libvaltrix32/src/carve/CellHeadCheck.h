#pragma once

#include <atomic>
#include <mutex>
#include <vector>

namespace tarvo {
namespace sqlite {

class DatabaseImage;
class PageScan;
class RecordInspector;
class RecordSkippedHead;

// Whether the bytes before a candidate's serial types are the head of a cell the record can
// have been: a live cell, a cell left whole, or a cell freed inside a table page whose first
// four bytes a freeblock header overwrote (its first serial type and value length are then
// worked out from the free block). Reads the table's columns from the inspector it serves.
class CellHeadCheck {
public:
    CellHeadCheck(const RecordInspector& inspector, const DatabaseImage& image);
    CellHeadCheck(const CellHeadCheck&) = delete;
    CellHeadCheck& operator=(const CellHeadCheck&) = delete;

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
    // How the head of the candidate at `offset` of the scan's page, whose serial types of
    // columns 2 to N take `fieldTypesBytes` and their values `bodyBytes`, is to be read. Asked
    // only of a candidate that refusedBeforeHead let through.
    HeadCheck check(PageScan& scan, unsigned int offset, unsigned int fieldTypesBytes, unsigned long long bodyBytes,
                    const RecordSkippedHead& head, OverwrittenHead& guess) const;

    // Whether the candidate is refused whatever its head, asked before the head is read:
    // on a table page for where it lies alone (on the page header or cell pointer array, on a
    // freeblock's own header, or across a live cell's bytes, not being that cell's record);
    // elsewhere, of a rowid-alias table, when the byte before it is not zero (only a cell whose
    // head adds up is taken there, and the alias's first serial type, 0, ends in a zero byte).
    bool refusedBeforeHead(const PageScan& scan, unsigned int offset, unsigned int fieldTypesBytes,
                         unsigned long long bodyBytes) const;

private:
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

    const RecordInspector& inspector;
    const DatabaseImage& fileImage;
    mutable std::mutex liveTypesMutex;
    mutable std::atomic<bool> liveTypesRead{false};
    mutable std::vector<long long> liveTypes;
};

} // namespace sqlite
} // namespace tarvo
