#include "format/SerialTypeGates.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VALTRIX_WIDE_GATES 1
#endif

namespace tarvo {
namespace sqlite {

SerialTypeGates::SerialTypeGates() {
    std::memset(gates, 1, sizeof gates);
    std::memset(nibbleRows, 0xFF, sizeof nibbleRows);
#ifdef VALTRIX_WIDE_GATES
    __builtin_cpu_init();
    wide = __builtin_cpu_supports("avx2");
#endif
}

void SerialTypeGates::setWide(bool enable) {
#ifdef VALTRIX_WIDE_GATES
    wide = enable && __builtin_cpu_supports("avx2");
#else
    wide = false;
    (void)enable;
#endif
}

void SerialTypeGates::set(const bool accepts[MAX_GATES][128], unsigned int gateCount) {
    count = gateCount > MAX_GATES ? MAX_GATES : gateCount;
    for (unsigned int k = 0; k < MAX_GATES; ++k) {
        for (unsigned int b = 0; b < 256; ++b) gates[k][b] = k >= count || b >= 0x80 || accepts[k][b];
        for (unsigned int low = 0; low < 16; ++low) {
            unsigned char rows = 0;
            for (unsigned int high = 0; high < 8; ++high)
                if (gates[k][high << 4 | low]) rows |= static_cast<unsigned char>(1u << high);
            nibbleRows[k][low] = nibbleRows[k][low + 16] = rows;  // both 128-bit lanes
        }
    }
}

unsigned int SerialTypeGates::firstPassing(const unsigned char* page, unsigned int offset, unsigned int end) const {
    if (count == 0) return offset < end ? offset : end;
    if (wide) return wideFirstPassing(page, offset, end);
    return scalarFirstPassing(page, offset, end);
}

bool SerialTypeGates::scalarPasses(const unsigned char* page, unsigned int offset, unsigned int end) const {
    const unsigned char* p = page + offset;
    if (!gates[0][p[0]]) return false;
    for (unsigned int k = 1; k < count && p[k - 1] < 0x80 && offset + k < end; ++k)
        if (!gates[k][p[k]]) return false;
    return true;
}

unsigned int SerialTypeGates::passingMask(const unsigned char* page, unsigned int offset, unsigned int end) const {
    if (offset >= end) return 0;
    if (count == 0) return end - offset >= 32 ? 0xFFFFFFFFu : (1u << (end - offset)) - 1;
    if (wide && offset + 32 + MAX_GATES - 1 <= end) return widePassingMask(page, offset);
    unsigned int mask = 0;
    for (unsigned int i = 0; i < 32 && offset + i < end; ++i)
        if (scalarPasses(page, offset + i, end)) mask |= 1u << i;
    return mask;
}

unsigned int SerialTypeGates::scalarFirstPassing(const unsigned char* page, unsigned int offset,
                                                 unsigned int end) const {
    // The gates' bytes at once without branching on each byte; the gates of columns beyond
    // the table's let everything pass.
    const unsigned int fastEnd = end > MAX_GATES ? end - MAX_GATES : 0;
    for (; offset < fastEnd; ++offset) {
        const unsigned char* p = page + offset;
        unsigned int stop = 0;
        unsigned int pass = 1;
        for (unsigned int k = 0; k < MAX_GATES; ++k) {
            stop |= p[k] >> 7;
            pass &= stop | gates[k][p[k]];
        }
        if (pass) return offset;
    }
    for (; offset < end; ++offset)
        if (scalarPasses(page, offset, end)) return offset;
    return end;
}

#ifdef VALTRIX_WIDE_GATES
namespace {

// 0xFF in each byte of `bytes` that the gate with these nibble rows accepts (bytes of 0x80 or
// more are left to the caller).
__attribute__((target("avx2"))) inline __m256i accepted(__m256i bytes, __m256i rows, __m256i rowBits,
                                                          __m256i lowMask) {
    const __m256i low = _mm256_and_si256(bytes, lowMask);
    const __m256i high = _mm256_and_si256(_mm256_srli_epi16(bytes, 4), lowMask);
    const __m256i hits = _mm256_and_si256(_mm256_shuffle_epi8(rows, low), _mm256_shuffle_epi8(rowBits, high));
    return _mm256_xor_si256(_mm256_cmpeq_epi8(hits, _mm256_setzero_si256()), _mm256_set1_epi8(-1));
}

} // namespace

__attribute__((target("avx2"))) unsigned int SerialTypeGates::widePassingMask(const unsigned char* page,
                                                                                unsigned int offset) const {
    const __m256i lowMask = _mm256_set1_epi8(0x0F);
    // Bit h for a high nibble h below 8; 0 for 8 and above (those bytes pass anyway).
    const __m256i rowBits = _mm256_setr_epi8(1, 2, 4, 8, 16, 32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 4, 8, 16,
                                             32, 64, -128, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m256i zero = _mm256_setzero_si256();
    const unsigned char* p = page + offset;
    // A byte of 0x80 or more passes, and so does every byte after it.
    __m256i high = zero;
    __m256i pass = _mm256_set1_epi8(-1);
    for (unsigned int k = 0; k < MAX_GATES && k < count; ++k) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + k));
        const __m256i rows = _mm256_load_si256(reinterpret_cast<const __m256i*>(nibbleRows[k]));
        high = _mm256_or_si256(high, _mm256_cmpgt_epi8(zero, bytes));
        pass = _mm256_and_si256(pass, _mm256_or_si256(high, accepted(bytes, rows, rowBits, lowMask)));
    }
    return static_cast<unsigned int>(_mm256_movemask_epi8(pass));
}

__attribute__((target("avx2"))) unsigned int SerialTypeGates::wideFirstPassing(const unsigned char* page,
                                                                                 unsigned int offset,
                                                                                 unsigned int end) const {
    // 32 offsets at a time while all their gates' bytes lie before `end`.
    while (offset + 32 + MAX_GATES - 1 <= end) {
        const unsigned int bits = widePassingMask(page, offset);
        if (bits) return offset + static_cast<unsigned int>(__builtin_ctz(bits));
        offset += 32;
    }
    return scalarFirstPassing(page, offset, end);
}
#else
unsigned int SerialTypeGates::widePassingMask(const unsigned char* page, unsigned int offset) const {
    unsigned int mask = 0;
    for (unsigned int i = 0; i < 32; ++i)
        if (scalarPasses(page, offset + i, offset + 32 + MAX_GATES)) mask |= 1u << i;
    return mask;
}

unsigned int SerialTypeGates::wideFirstPassing(const unsigned char* page, unsigned int offset,
                                               unsigned int end) const {
    return scalarFirstPassing(page, offset, end);
}
#endif

} // namespace sqlite
} // namespace tarvo
