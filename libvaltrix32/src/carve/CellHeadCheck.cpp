#include "carve/CellHeadCheck.h"

#include <valtrix/format/RecordSkippedHead.h>

#include "carve/PageScan.h"
#include "carve/RecordInspector.h"
#include "format/DatabaseImage.h"
#include "format/PageBytes.h"
#include "format/RecordFormat.h"
#include "format/TablePageLayout.h"

#include <algorithm>
#include <cstring>

namespace tarvo {
namespace sqlite {

using namespace RecordFormat;

namespace {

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

CellHeadCheck::CellHeadCheck(const RecordInspector& inspector, const DatabaseImage& image)
    : inspector(inspector), fileImage(image) {}

bool CellHeadCheck::headConsistent(const unsigned char* page, const RecordSkippedHead& head,
                                   unsigned int fieldTypesBytes, unsigned long long bodyBytes,
                                   unsigned int& cellStart) const {
    if (!head.isValid(2 | 4 | 8)) return false;
    const int integerPrimaryKeyFieldIndex = inspector.getIntegerPrimaryKeyFieldIndex();
    const std::vector<FieldTypeInspector>& fieldTypeInspectors = inspector.getFieldTypeInspectors();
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

bool CellHeadCheck::wholeCellFirstType(const unsigned char* page, unsigned int offset,
                                       std::vector<long long>& fieldTypes, long long& type) const {
    const unsigned int fieldCount = inspector.getFieldNum();
    unsigned int fieldTypesBytes = 0;
    tarvo::common::Incident ignored;
    if (!inspector.inspect(const_cast<char*>(reinterpret_cast<const char*>(page)), offset, fieldTypes, fieldTypesBytes, ignored))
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

const std::vector<long long>& CellHeadCheck::liveFirstTypes() const {
    if (liveTypesRead.load(std::memory_order_acquire)) return liveTypes;
    const FilePageMap& map = fileImage.filePages();
    const ImagePages& image = fileImage.imagePages();
    const unsigned int pages = inspector.getPages();
    const unsigned int usableSize = inspector.getUsableSize();
    const unsigned int fieldCount = inspector.getFieldNum();
    const int integerPrimaryKeyFieldIndex = inspector.getIntegerPrimaryKeyFieldIndex();
    const std::vector<FieldTypeInspector>& fieldTypeInspectors = inspector.getFieldTypeInspectors();
    std::lock_guard<std::mutex> lock(liveTypesMutex);
    if (liveTypesRead.load(std::memory_order_relaxed)) return liveTypes;
    std::vector<long long> types;
    std::vector<long long> fieldTypes;
    tarvo::common::Incident ignored;
    // The older images are read a run at a time; a run that cannot be read is passed over.
    ImagePages::Reader reader(image, pages + 1);
    for (unsigned int number = 1; !image.empty() && fieldCount >= 2 && number <= pages; ++number) {
        if (map.isFree(number) || map.isPointerMap(number)) continue;
        const unsigned char* page = reader.at(number);
        if (!page) continue;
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
            if (!inspector.inspect(const_cast<char*>(reinterpret_cast<const char*>(page)), at, fieldTypes,
                                   fieldTypesBytes, ignored) ||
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

bool CellHeadCheck::firstTypeSeen(PageScan& scan, long long type) const {
    const std::vector<long long>& live = liveFirstTypes();
    if (std::binary_search(live.begin(), live.end(), type)) return true;
    if (!scan.wholeCellTypesRead) {
        std::vector<long long>& types = scan.wholeCellTypes;
        types.clear();
        std::vector<long long> fieldTypes;
        const unsigned char* page = scan.getPage();
        const unsigned int usableSize = inspector.getUsableSize();
        for (unsigned int offset = inspector.skipRefused(page, 0); offset < usableSize;
             offset = inspector.skipRefused(page, offset + 1)) {
            long long found = 0;
            if (wholeCellFirstType(page, offset, fieldTypes, found)) types.push_back(found);
        }
        std::sort(types.begin(), types.end());
        types.erase(std::unique(types.begin(), types.end()), types.end());
        scan.wholeCellTypesRead = true;
    }
    return std::binary_search(scan.wholeCellTypes.begin(), scan.wholeCellTypes.end(), type);
}

unsigned long long CellHeadCheck::cellLengthOf(unsigned long long payload, unsigned int payloadBytes,
                                               unsigned int rowidBytes) const {
    const unsigned int usableSize = inspector.getUsableSize();
    const unsigned int minLocal = inspector.getMinLocal();
    const unsigned int maxLocal = inspector.getMaxLocal();
    unsigned long long length = payloadBytes + rowidBytes + payload;
    if (maxLocal != 0 && payload > maxLocal) {
        // The local part and the first overflow page number.
        unsigned long long local = minLocal + (payload - minLocal) % (usableSize - 4);
        if (local > maxLocal) local = minLocal;
        length = payloadBytes + rowidBytes + local + 4;
    }
    return length < 4 ? 4 : length;  // SQLite never makes a cell shorter than a freeblock header
}

bool CellHeadCheck::refusedBeforeHead(const PageScan& scan, unsigned int offset, unsigned int fieldTypesBytes,
                                    unsigned long long bodyBytes) const {
    const TablePageLayout& freeblocks = scan.getLayout();
    if (!freeblocks.isTablePage())
        return inspector.getIntegerPrimaryKeyFieldIndex() == 0 && offset > 0 && scan.getPage()[offset - 1] != 0;
    if (freeblocks.cellWithRecordAt(offset)) return false;
    // The page header, the cell pointer array and a freeblock's own header hold no serial types.
    if (offset < freeblocks.getFirstCellByte()) return true;
    if (const TablePageLayout::Block* block = freeblocks.blockContaining(offset))
        if (offset < block->start + 4) return true;
    // Bytes of a live cell read from another offset are no record. Of a record that spills into
    // overflow pages only the local part, at least the smallest one, is on the page.
    const unsigned int usableSize = inspector.getUsableSize();
    const unsigned int minLocal = inspector.getMinLocal();
    const unsigned int maxLocal = inspector.getMaxLocal();
    unsigned long long spanEnd = static_cast<unsigned long long>(offset) + fieldTypesBytes + bodyBytes;
    if (maxLocal != 0 && fieldTypesBytes + 2 + bodyBytes > maxLocal)
        spanEnd = offset + std::max<unsigned long long>(fieldTypesBytes,
                                                        minLocal > MAX_HEAD_BYTES ? minLocal - MAX_HEAD_BYTES : 0);
    if (spanEnd > usableSize) spanEnd = usableSize;
    return freeblocks.overlapsCell(offset, static_cast<unsigned int>(spanEnd));
}

CellHeadCheck::HeadCheck CellHeadCheck::check(PageScan& scan, unsigned int offset, unsigned int fieldTypesBytes,
                                              unsigned long long bodyBytes, const RecordSkippedHead& head,
                                              OverwrittenHead& guess) const {
    const unsigned int usableSize = inspector.getUsableSize();
    const int integerPrimaryKeyFieldIndex = inspector.getIntegerPrimaryKeyFieldIndex();
    const std::vector<FieldTypeInspector>& fieldTypeInspectors = inspector.getFieldTypeInspectors();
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
    // Where it lies was asked already (refusedBeforeHead).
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
        // Past the four bytes a freeblock header takes, the byte before the serial types is the
        // alias's NULL: a head of five bytes or more can only match when that byte is zero.
        const bool nullTypeBefore = page[offset - 1] == 0;
        for (unsigned int hd = payloadBytes + headerBytes + 2; !inBlock && hd <= MAX_HEAD_BYTES && hd <= offset; ++hd) {
            if (hd >= 5 && !nullTypeBefore) break;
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

} // namespace sqlite
} // namespace tarvo
