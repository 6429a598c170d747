#pragma once

namespace tarvo {
namespace sqlite {

// Which bytes may start the serial types of the first columns of a candidate record, and a
// scan that passes over every offset whose first bytes no column accepts. A byte of 0x80 or
// more starts a longer varint and always passes; the bytes after it are not checked. Where the
// processor has AVX2 the scan tests 32 offsets at a time.
class SerialTypeGates {
public:
    static const unsigned int MAX_GATES = 8;

    SerialTypeGates();
    // `accepts[k][b]`: whether byte b (below 0x80) may be the serial type of gate k. Gates at
    // or beyond `count` accept every byte.
    void set(const bool accepts[MAX_GATES][128], unsigned int count);

    unsigned int getCount() const { return count; }
    // Whether the scan tests 32 offsets at a time; it can be turned off (to compare both).
    bool isWide() const { return wide; }
    void setWide(bool enable);
    bool passes(unsigned int gate, unsigned char byte) const { return gates[gate][byte] != 0; }

    // The first offset in [offset, end) whose bytes pass every gate (bytes at or beyond `end`
    // are not read and pass); `end` when there is none.
    unsigned int firstPassing(const unsigned char* page, unsigned int offset, unsigned int end) const;

    // Bit i set when offset + i (i below 32, offset + i below `end`) passes every gate, as
    // firstPassing decides it.
    unsigned int passingMask(const unsigned char* page, unsigned int offset, unsigned int end) const;

private:
    bool scalarPasses(const unsigned char* page, unsigned int offset, unsigned int end) const;
    unsigned int widePassingMask(const unsigned char* page, unsigned int offset) const;
    unsigned int scalarFirstPassing(const unsigned char* page, unsigned int offset, unsigned int end) const;
    unsigned int wideFirstPassing(const unsigned char* page, unsigned int offset, unsigned int end) const;

    unsigned char gates[MAX_GATES][256];
    unsigned int count = 0;
    // For the wide scan: per gate, by the low nibble of a byte below 0x80, the high nibbles
    // (bit h for h = 0 to 7) that make a byte the gate accepts.
    alignas(32) unsigned char nibbleRows[MAX_GATES][32];
    bool wide = false;
};

} // namespace sqlite
} // namespace tarvo
