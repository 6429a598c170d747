#include <valtrix/format/RecordSkippedHead.h>

#include <string>

#include <valtrix/base/Incident.h>

#include "format/SqliteFacility.h"

namespace tarvo {
namespace sqlite {

namespace {

// Finds the varint that ends just before page offset `end`: its first byte is the earliest
// of a run of bytes with the high bit set (at most nine bytes back, never before `lowest`),
// and its last byte has the high bit clear unless it is the ninth.
bool varintEndingAt(const char* page, unsigned int end, unsigned int lowest, long long& value, unsigned int& start) {
    if (end <= lowest) return false;
    auto high = [page](unsigned int at) { return (static_cast<unsigned char>(page[at]) & 0x80) != 0; };
    unsigned int first = end - 1;
    if (end > lowest + 1 && high(end - 2)) {
        first = end - 2;
        unsigned int limit = end >= 9 ? end - 9 : 0;
        if (limit < lowest) limit = lowest;
        while (first > limit && high(first - 1)) --first;
    }
    if (high(end - 1) && end - first != 9) return false;
    // The run is a whole varint: every byte but the last (or the ninth) has its high bit set.
    unsigned long long v = 0;
    for (unsigned int at = first; at < end; ++at) {
        const unsigned char b = static_cast<unsigned char>(page[at]);
        v = at - first == 8 ? (v << 8) | b : (v << 7) | (b & 0x7F);
    }
    value = static_cast<long long>(v);
    start = first;
    return true;
}

} // namespace

RecordSkippedHead::RecordSkippedHead()
    : recordSize(0), rowId(0), headerSize(0), firstFieldType(0), recordSizeOffset(0), rowIdOffset(0),
      headerSizeOffset(0), firstFieldTypeOffset(0), minimalOffset(0), recordSizeBytes(0), rowIdBytes(0),
      headerSizeBytes(0), firstFieldTypeBytes(0), validFlags(0) {}

std::shared_ptr<RecordSkippedHead> RecordSkippedHead::parse(char* page, unsigned int offset) {
    return parse(page, offset, 0);
}

std::shared_ptr<RecordSkippedHead> RecordSkippedHead::parse(char* page, unsigned int offset, unsigned int lowestOffset) {
    std::shared_ptr<RecordSkippedHead> head = std::make_shared<RecordSkippedHead>();
    parseInto(page, offset, lowestOffset, *head);
    return head;
}

void RecordSkippedHead::parseInto(const char* page, unsigned int offset, unsigned int lowestOffset,
                                  RecordSkippedHead& head) {
    head = RecordSkippedHead();
    head.minimalOffset = offset;
    if (offset == 0) return;

    struct Part {
        long long RecordSkippedHead::*value;
        unsigned int RecordSkippedHead::*offset;
        unsigned char RecordSkippedHead::*bytes;
        unsigned int bit;
    };
    // From the end backwards: first serial type, header size, rowid, payload size.
    static const Part PARTS[4] = {
        {&RecordSkippedHead::firstFieldType, &RecordSkippedHead::firstFieldTypeOffset,
         &RecordSkippedHead::firstFieldTypeBytes, FIRST_FIELD_TYPE},
        {&RecordSkippedHead::headerSize, &RecordSkippedHead::headerSizeOffset, &RecordSkippedHead::headerSizeBytes,
         HEADER_SIZE},
        {&RecordSkippedHead::rowId, &RecordSkippedHead::rowIdOffset, &RecordSkippedHead::rowIdBytes, ROW_ID},
        {&RecordSkippedHead::recordSize, &RecordSkippedHead::recordSizeOffset, &RecordSkippedHead::recordSizeBytes,
         RECORD_SIZE},
    };
    unsigned int end = offset;
    for (const Part& part : PARTS) {
        if (end <= lowestOffset) break;
        long long value = 0;
        unsigned int start = 0;
        if (!varintEndingAt(page, end, lowestOffset, value, start)) break;
        head.*part.value = value;
        head.*part.offset = start;
        head.*part.bytes = static_cast<unsigned char>(end - start);
        head.validFlags |= part.bit;
        head.minimalOffset = start;
        end = start;
    }
}

std::ostream& operator<<(std::ostream& out, const RecordSkippedHead& head) {
    // Numbers through std::to_string: the stream's locale must not group digits.
    out << "Minimal Offset: " << std::to_string(head.getMinimalOffset()) << "\n";
    struct Part {
        unsigned int bit;
        const char* label;
        long long value;
        unsigned int offset;
        unsigned int bytes;
    };
    const Part parts[4] = {
        {RecordSkippedHead::RECORD_SIZE, "RecordSize", head.getRecordSize(), head.getRecordSizeOffset(),
         head.getRecordSizeBytes()},
        {RecordSkippedHead::ROW_ID, "rowId", head.getRowId(), head.getRowIdOffset(), head.getRowIdBytes()},
        {RecordSkippedHead::HEADER_SIZE, "HeaderSize", head.getHeaderSize(), head.getHeaderSizeOffset(),
         head.getHeaderSizeBytes()},
        {RecordSkippedHead::FIRST_FIELD_TYPE, "FirstFieldType", head.getFirstFieldType(),
         head.getFirstFieldTypeOffset(), head.getFirstFieldTypeBytes()},
    };
    for (const Part& part : parts) {
        if (!head.isValid(part.bit)) continue;
        out << part.label << ": " << std::to_string(part.value) << "\n";
        out << part.label << " Offset: " << std::to_string(part.offset) << "\n";
        out << part.label << " Bytes: " << std::to_string(part.bytes) << "\n";
    }
    return out;
}

} // namespace sqlite
} // namespace tarvo
