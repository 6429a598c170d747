#pragma once

#include <array>
#include <cstdint>

namespace tarvo {
namespace sqlite {

// The 100-byte header of a database file, field by field, as SQLite reads it when it opens
// the file: the fields it refuses the file for (the magic text, the page size, a read version
// above 2, the payload fractions, too few usable bytes, a schema format above 4, a page count
// it takes that passes the file's end) and the others. Set field by field, so that a header
// mended from the pages changes only the fields that were wrong.
class FileHeader {
public:
    static const unsigned int SIZE = 100;

    FileHeader() { bytes.fill(0); }
    // The first SIZE bytes at `header`.
    explicit FileHeader(const unsigned char* header);

    const unsigned char* data() const { return bytes.data(); }

    bool magicSound() const;
    void setMagic();
    // The page size field (1 read as 65536); 0 when it names no size SQLite reads.
    unsigned int pageSize() const;
    void setPageSize(unsigned int size);
    unsigned char writeVersion() const { return bytes[18]; }
    unsigned char readVersion() const { return bytes[19]; }
    void setVersions(unsigned char write, unsigned char read) {
        bytes[18] = write;
        bytes[19] = read;
    }
    unsigned char reservedBytes() const { return bytes[20]; }
    void setReservedBytes(unsigned char reserved) { bytes[20] = reserved; }
    // The three payload fractions are 64, 32 and 32 in every file SQLite writes, and it refuses
    // any other.
    bool fractionsSound() const { return bytes[21] == 64 && bytes[22] == 32 && bytes[23] == 32; }
    void setFractions() {
        bytes[21] = 64;
        bytes[22] = 32;
        bytes[23] = 32;
    }
    std::uint32_t changeCounter() const { return field(24); }
    std::uint32_t pageCount() const { return field(28); }
    // Whether SQLite takes the page count: set, and stamped by the file's last change.
    bool pageCountTaken() const { return pageCount() != 0 && changeCounter() == field(92); }
    // Sets the page count and stamps it with the change counter, so that SQLite takes it.
    void setPageCount(std::uint32_t pages);
    // Sets the page count without that stamp: SQLite then counts the pages by the file's length
    // (with a log, by the log's last commit), while the field still names every page (pages
    // past what a log beside counts, which SQLite never reads).
    void setPageCountUnstamped(std::uint32_t pages);
    std::uint32_t firstTrunk() const { return field(32); }
    std::uint32_t freePages() const { return field(36); }
    void setFreeList(std::uint32_t firstTrunkPage, std::uint32_t pages) {
        setField(32, firstTrunkPage);
        setField(36, pages);
    }
    std::uint32_t schemaFormat() const { return field(44); }
    void setSchemaFormat(std::uint32_t format) { setField(44, format); }
    std::uint32_t largestRootPage() const { return field(52); }
    std::uint32_t textEncoding() const { return field(56); }
    void setTextEncoding(std::uint32_t encoding) { setField(56, encoding); }
    // Whether everything after the page size fields is zero, as in a header written over.
    bool restZeroed() const;

    std::uint32_t field(unsigned int offset) const {
        return (static_cast<std::uint32_t>(bytes[offset]) << 24) | (static_cast<std::uint32_t>(bytes[offset + 1]) << 16) |
               (static_cast<std::uint32_t>(bytes[offset + 2]) << 8) | bytes[offset + 3];
    }
    void setField(unsigned int offset, std::uint32_t value);

private:
    std::array<unsigned char, SIZE> bytes;
};

} // namespace sqlite
} // namespace tarvo
