#pragma once

namespace tarvo {
namespace sqlite {

// Numbers as SQLite writes them in a page: big-endian integers and varints, read as unsigned
// bytes and never past a limit.
struct PageBytes {
    static unsigned int bigEndian16(const unsigned char* p) { return (static_cast<unsigned int>(p[0]) << 8) | p[1]; }

    static unsigned int bigEndian32(const unsigned char* p) {
        return (static_cast<unsigned int>(p[0]) << 24) | (static_cast<unsigned int>(p[1]) << 16) |
               (static_cast<unsigned int>(p[2]) << 8) | static_cast<unsigned int>(p[3]);
    }

    // A b-tree page's header: at byte 100 on page 1, else at 0.
    struct BtreeHeader {
        unsigned int at = 0;
        unsigned char type = 0;  // 0x0D table leaf, 0x05 table interior, 0x0A index leaf, 0x02 index interior
        bool leaf = false;
        unsigned int cells = 0;
        unsigned int firstFreeblock = 0;
        unsigned int firstCellByte = 0;  // the end of the header and its cell pointer array
        unsigned int contentStart = 0;   // the start of the cell content area (0 read as 65536)
    };

    // The b-tree header of page `pageNumber`; false when the page holds none whose pointer array
    // and content start fit its usable size.
    static bool btreeHeader(const unsigned char* page, unsigned int pageNumber, unsigned int usableSize,
                            BtreeHeader& header) {
        header.at = pageNumber == 1 ? 100 : 0;
        if (header.at + 12 > usableSize) return false;
        header.type = page[header.at];
        if (header.type != 0x0D && header.type != 0x05 && header.type != 0x0A && header.type != 0x02) return false;
        header.leaf = header.type == 0x0D || header.type == 0x0A;
        header.cells = bigEndian16(page + header.at + 3);
        header.firstFreeblock = bigEndian16(page + header.at + 1);
        header.firstCellByte = header.at + (header.leaf ? 8 : 12) + 2 * header.cells;
        header.contentStart = bigEndian16(page + header.at + 5);
        if (header.contentStart == 0) header.contentStart = 65536;
        return header.firstCellByte <= usableSize && header.contentStart >= header.firstCellByte &&
               header.contentStart <= usableSize;
    }

    // Writes `value` into `out` as SQLite writes a varint (at most 9 bytes); returns its length.
    static unsigned int writeVarint(unsigned long long value, unsigned char* out) {
        if (value > 0x00FFFFFFFFFFFFFFULL) {
            out[8] = static_cast<unsigned char>(value);
            value >>= 8;
            for (int i = 7; i >= 0; --i) {
                out[i] = static_cast<unsigned char>((value & 0x7F) | 0x80);
                value >>= 7;
            }
            return 9;
        }
        unsigned char reversed[9];
        unsigned int n = 0;
        do {
            reversed[n++] = static_cast<unsigned char>(value & 0x7F);
            value >>= 7;
        } while (value);
        for (unsigned int i = 0; i < n; ++i) out[i] = reversed[n - 1 - i] | (i + 1 < n ? 0x80 : 0);
        return n;
    }
    // The varint at `position` that ends before `limit`: its value and length; false when it
    // does not end there.
    static bool varint(const unsigned char* page, unsigned int position, unsigned int limit,
                       unsigned long long& value, unsigned int& length) {
        value = 0;
        for (unsigned int i = 0; i < 9; ++i) {
            if (position + i >= limit) return false;
            const unsigned char b = page[position + i];
            if (i == 8) {
                value = (value << 8) | b;
                length = 9;
                return true;
            }
            value = (value << 7) | (b & 0x7F);
            if (b < 0x80) {
                length = i + 1;
                return true;
            }
        }
        return false;
    }
};

} // namespace sqlite
} // namespace tarvo
