#include "RandomDamageKit.h"

#include <algorithm>
#include <cstdint>
#include <sstream>

namespace testkit {

namespace {

const unsigned char INTERESTING[] = {0x00, 0x01, 0x7F, 0x80, 0xFF, 0x0D, 0x05, 0x02, 0x0A};

const std::size_t WAL_HEADER = 32, FRAME_HEADER = 24;

std::uint32_t get32(const std::string& bytes, std::size_t at, bool bigEndian) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t byte = static_cast<unsigned char>(bytes[at + (bigEndian ? i : 3 - i)]);
        value = (value << 8) | byte;
    }
    return value;
}

void put32(std::string& bytes, std::size_t at, std::uint32_t value, bool bigEndian) {
    for (int i = 0; i < 4; ++i)
        bytes[at + (bigEndian ? 3 - i : i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// SQLite's log checksum over `n` bytes (a multiple of 8) at `at`, carried on from (s0, s1).
void checksum(const std::string& bytes, std::size_t at, std::size_t n, bool bigEndian, std::uint32_t& s0,
              std::uint32_t& s1) {
    for (std::size_t i = 0; i < n; i += 8) {
        s0 += get32(bytes, at + i, bigEndian) + s1;
        s1 += get32(bytes, at + i + 4, bigEndian) + s0;
    }
}

// Writes every checksum of the log anew (the header's and each whole frame's, in order), so
// SQLite takes the damaged frames as committed ones.
void rechecksum(std::string& bytes) {
    if (bytes.size() < WAL_HEADER) return;
    const bool bigEndian = (get32(bytes, 0, true) & 1) != 0;
    const std::size_t pageSize = get32(bytes, 8, true);
    if (pageSize < 512 || pageSize > 65536) return;
    std::uint32_t s0 = 0, s1 = 0;
    checksum(bytes, 0, 24, bigEndian, s0, s1);
    put32(bytes, 24, s0, true);
    put32(bytes, 28, s1, true);
    for (std::size_t frame = WAL_HEADER; frame + FRAME_HEADER + pageSize <= bytes.size(); frame += FRAME_HEADER + pageSize) {
        bytes.replace(frame + 8, 8, bytes.substr(16, 8));  // the header's salts
        checksum(bytes, frame, 8, bigEndian, s0, s1);
        checksum(bytes, frame + FRAME_HEADER, pageSize, bigEndian, s0, s1);
        put32(bytes, frame + 16, s0, true);
        put32(bytes, frame + 20, s1, true);
    }
}

} // namespace

std::string randomDamage(std::string bytes, bool sqlite, std::mt19937_64& random, std::string& what) {
    const auto pick = [&random](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random() % n); };
    if (bytes.empty()) bytes.push_back('\0');
    std::ostringstream note;
    switch (pick(sqlite ? 7 : 6)) {
    case 0: {  // flip bits
        const std::size_t flips = 1 + pick(8);
        note << "flip " << flips << " bits";
        for (std::size_t i = 0; i < flips; ++i) bytes[pick(bytes.size())] ^= static_cast<char>(1u << pick(8));
        break;
    }
    case 1: {  // interesting bytes
        const std::size_t n = 1 + pick(16);
        note << "set " << n << " bytes";
        for (std::size_t i = 0; i < n; ++i)
            bytes[pick(bytes.size())] = static_cast<char>(INTERESTING[pick(sizeof INTERESTING)]);
        break;
    }
    case 2: {  // the first hundred bytes: headers
        const std::size_t at = pick(std::min<std::size_t>(bytes.size(), 100));
        const std::size_t n = 1 + pick(4);
        note << "header bytes at " << at;
        for (std::size_t i = 0; i < n && at + i < bytes.size(); ++i)
            bytes[at + i] = static_cast<char>(INTERESTING[pick(sizeof INTERESTING)]);
        break;
    }
    case 3: {  // cut
        const std::size_t size = pick(bytes.size());
        note << "cut to " << size;
        bytes.resize(size);
        break;
    }
    case 4: {  // a chunk copied over another place
        const std::size_t from = pick(bytes.size()), to = pick(bytes.size());
        const std::size_t n = std::min<std::size_t>({1 + pick(512), bytes.size() - from, bytes.size() - to});
        note << "copy " << n << " bytes " << from << " -> " << to;
        bytes.replace(to, n, bytes.substr(from, n));
        break;
    }
    case 5: {  // a chunk repeated in place
        const std::size_t from = pick(bytes.size());
        const std::size_t n = std::min<std::size_t>(1 + pick(64), bytes.size() - from);
        const std::size_t times = 1 + pick(200);
        note << "repeat " << n << " bytes at " << from << " x" << times;
        std::string chunk;
        for (std::size_t i = 0; i < times; ++i) chunk += bytes.substr(from, n);
        bytes.insert(from, chunk);
        break;
    }
    default: {  // a b-tree page header of one page
        const std::size_t pageSize = 4096;
        const std::size_t pages = std::max<std::size_t>(1, bytes.size() / pageSize);
        const std::size_t page = pick(pages);
        const std::size_t at = page * pageSize + (page == 0 ? 100 : 0) + pick(12);
        note << "page " << page + 1 << " header";
        if (at < bytes.size()) bytes[at] = static_cast<char>(random());
        break;
    }
    }
    what = note.str();
    return bytes;
}

// A damage to one frame of the log, checksums made good again: its page number, its commit
// size, or bytes of its page.
std::string randomLogDamage(std::string bytes, std::mt19937_64& random, std::string& what) {
    const auto pick = [&random](std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(random() % n); };
    const std::size_t pageSize = bytes.size() >= WAL_HEADER ? get32(bytes, 8, true) : 0;
    if (pageSize < 512 || pageSize > 65536 || bytes.size() < WAL_HEADER + FRAME_HEADER + pageSize)
        return randomDamage(bytes, true, random, what);
    const std::size_t frames = (bytes.size() - WAL_HEADER) / (FRAME_HEADER + pageSize);
    const std::size_t frame = WAL_HEADER + pick(frames) * (FRAME_HEADER + pageSize);
    std::ostringstream note;
    note << "frame " << (frame - WAL_HEADER) / (FRAME_HEADER + pageSize) + 1 << " of " << frames << ": ";
    static const std::uint32_t PAGES[] = {0, 1, 2, 3, 1000, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};
    switch (pick(3)) {
    case 0: {
        const std::uint32_t page = pick(2) ? PAGES[pick(sizeof PAGES / sizeof PAGES[0])]
                                           : static_cast<std::uint32_t>(1 + pick(64));
        note << "page number " << page;
        put32(bytes, frame, page, true);
        break;
    }
    case 1: {
        static const std::uint32_t SIZES[] = {0, 1, 2, 5, 0x7FFFFFFF, 0xFFFFFFFFu};
        const std::uint32_t size = SIZES[pick(sizeof SIZES / sizeof SIZES[0])];
        note << "commit size " << size;
        put32(bytes, frame + 4, size, true);
        break;
    }
    default: {
        std::string inner;
        std::string page = randomDamage(bytes.substr(frame + FRAME_HEADER, pageSize), true, random, inner);
        page.resize(pageSize, '\0');
        note << "page bytes (" << inner << ")";
        bytes.replace(frame + FRAME_HEADER, pageSize, page);
        break;
    }
    }
    rechecksum(bytes);
    what = note.str() + ", checksums made good";
    return bytes;
}

} // namespace testkit
