#include "format/LogHeader.h"

#include <cstring>
#include <vector>

#include "format/FileHandle.h"
#include "format/PageBytes.h"

namespace tarvo {
namespace sqlite {

namespace {

const std::uint32_t LOG_MAGIC = 0x377f0682u;
const std::uint32_t LOG_VERSION = 3007000u;

// A word of the checksum: four bytes in the log's byte order.
std::uint32_t word(const unsigned char* bytes, bool bigEndian) {
    std::uint32_t value;
    std::memcpy(&value, bytes, 4);
    return bigEndian ? __builtin_bswap32(value) : value;
}

void putWord(unsigned char* bytes, std::uint32_t value, bool bigEndian) {
    if (bigEndian) value = __builtin_bswap32(value);
    std::memcpy(bytes, &value, 4);
}

void putBigEndian32(unsigned char* bytes, std::uint32_t value) { putWord(bytes, value, true); }

template <bool BigEndian>
void checksumOf(const unsigned char* bytes, std::size_t count, std::uint32_t sum[2]) {
    std::uint32_t s1 = sum[0], s2 = sum[1];
    for (std::size_t i = 0; i + 8 <= count; i += 8) {
        std::uint32_t a, b;
        std::memcpy(&a, bytes + i, 4);
        std::memcpy(&b, bytes + i + 4, 4);
        if (BigEndian) {
            a = __builtin_bswap32(a);
            b = __builtin_bswap32(b);
        }
        s1 += a + s2;
        s2 += b + s1;
    }
    sum[0] = s1;
    sum[1] = s2;
}

// The checksum before `count` bytes (a multiple of 8) that gave `sum`: each step undone.
void unwind(const unsigned char* bytes, std::size_t count, bool bigEndian, std::uint32_t sum[2]) {
    std::uint32_t s1 = sum[0], s2 = sum[1];
    for (std::size_t i = count; i >= 8; i -= 8) {
        const std::uint32_t a = word(bytes + i - 8, bigEndian), b = word(bytes + i - 4, bigEndian);
        s2 -= b + s1;
        s1 -= a + s2;
    }
    sum[0] = s1;
    sum[1] = s2;
}

} // namespace

void LogHeader::checksum(const unsigned char* bytes, std::size_t count, bool bigEndian, std::uint32_t sum[2]) {
    if (bigEndian)
        checksumOf<true>(bytes, count, sum);
    else
        checksumOf<false>(bytes, count, sum);
}

void LogHeader::take(const unsigned char* header) {
    std::memcpy(bytes, header, SIZE);
    bigEndianSums = (PageBytes::bigEndian32(header) & 1) != 0;
    pages = PageBytes::bigEndian32(header + 8);
    headerSum[0] = PageBytes::bigEndian32(header + 24);
    headerSum[1] = PageBytes::bigEndian32(header + 28);
}

LogHeader LogHeader::read(const FileHandle& log, std::uint64_t logSize, std::uint32_t databasePageSize) {
    LogHeader header;
    unsigned char stored[SIZE] = {};
    if (logSize < SIZE || !log.readAt(stored, SIZE, 0)) return header;
    const std::uint32_t magic = PageBytes::bigEndian32(stored);
    if ((magic & 0xFFFFFFFEu) == LOG_MAGIC) {
        std::uint32_t sum[2] = {0, 0};
        checksum(stored, 24, (magic & 1) != 0, sum);
        if (sum[0] == PageBytes::bigEndian32(stored + 24) && sum[1] == PageBytes::bigEndian32(stored + 28) &&
            usablePageSize(PageBytes::bigEndian32(stored + 8))) {
            header.take(stored);
            header.current = PageBytes::bigEndian32(stored + 4) == LOG_VERSION ? State::Sound : State::Refused;
            return header;
        }
    }
    // Written over: the page sizes the database and the header name first, then every other.
    std::vector<std::uint32_t> sizes;
    for (std::uint32_t size : {databasePageSize, PageBytes::bigEndian32(stored + 8)})
        if (usablePageSize(size) && (sizes.empty() || sizes.front() != size)) sizes.push_back(size);
    for (std::uint32_t size = 512; size <= 65536; size *= 2)
        if (size != databasePageSize && size != PageBytes::bigEndian32(stored + 8)) sizes.push_back(size);
    for (std::uint32_t size : sizes)
        if (header.mend(log, logSize, size)) return header;
    return header;
}

bool LogHeader::mend(const FileHandle& log, std::uint64_t logSize, std::uint32_t pageSize) {
    if (logSize < SIZE + FRAME_HEADER_SIZE + static_cast<std::uint64_t>(pageSize)) return false;
    std::vector<unsigned char> frame(FRAME_HEADER_SIZE + pageSize);
    if (!log.readAt(frame.data(), frame.size(), SIZE) || PageBytes::bigEndian32(frame.data()) == 0) return false;
    for (const bool bigEndian : {false, true}) {
        // The header's checksum, were the frame whole at this size and in this order.
        std::uint32_t start[2] = {PageBytes::bigEndian32(frame.data() + 16), PageBytes::bigEndian32(frame.data() + 20)};
        unwind(frame.data() + FRAME_HEADER_SIZE, pageSize, bigEndian, start);
        unwind(frame.data(), 8, bigEndian, start);
        // The header SQLite writes: the checkpoint number is what is left to find.
        unsigned char made[SIZE] = {};
        putBigEndian32(made, LOG_MAGIC | (bigEndian ? 1u : 0u));
        putBigEndian32(made + 4, LOG_VERSION);
        putBigEndian32(made + 8, pageSize);
        std::memcpy(made + 16, frame.data() + 8, 8);
        std::uint32_t w[6];
        for (int i = 0; i < 6; ++i) w[i] = word(made + 4 * i, bigEndian);
        // Forward over the magic and the version, then the page size; back from the end over
        // the salts. The two meet in the first word; the second gives the checkpoint number.
        const std::uint32_t s1First = w[0], s2First = w[1] + w[0];
        const std::uint32_t s1Second = s1First + w[2] + s2First;
        const std::uint32_t s2Back = start[1] - w[5] - start[0];
        const std::uint32_t s1Back = start[0] - w[4] - s2Back;
        if (s1Back != s1Second) continue;
        putWord(made + 12, s2Back - s2First - s1Back, bigEndian);
        putBigEndian32(made + 24, start[0]);
        putBigEndian32(made + 28, start[1]);
        std::uint32_t check[2] = {0, 0};
        checksum(made, 24, bigEndian, check);
        if (check[0] != start[0] || check[1] != start[1]) continue;
        take(made);
        current = State::Mended;
        return true;
    }
    return false;
}

bool LogHeader::continues(const unsigned char* frame, std::uint32_t chain[2]) const {
    if (PageBytes::bigEndian32(frame) == 0 || std::memcmp(frame + 8, salts(), 8) != 0) return false;
    std::uint32_t sum[2] = {chain[0], chain[1]};
    checksum(frame, 8, bigEndianSums, sum);
    checksum(frame + FRAME_HEADER_SIZE, pages, bigEndianSums, sum);
    if (sum[0] != PageBytes::bigEndian32(frame + 16) || sum[1] != PageBytes::bigEndian32(frame + 20)) return false;
    chain[0] = sum[0];
    chain[1] = sum[1];
    return true;
}

} // namespace sqlite
} // namespace tarvo
