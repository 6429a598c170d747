#include "FileDamageKit.h"

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <stdexcept>

namespace testkit {

namespace {

const std::size_t HEADER = 100;

unsigned get16(const std::string& bytes, std::size_t at) {
    return (static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) << 8) |
           static_cast<unsigned char>(bytes[at + 1]);
}

void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * (3 - i))) & 0xFF);
}

std::size_t pick(std::mt19937_64& random, std::size_t n) {
    return n == 0 ? 0 : static_cast<std::size_t>(random() % n);
}

// Whether a b-tree page of the file has a cell in its last four bytes: no freeblock ends there,
// and a fragment (a gap of at most three bytes) is all that can lie behind its last cell. Any
// reserved-bytes value from 4 on is then contradicted by that page.
bool cellAtAPageEnd(const std::string& bytes, unsigned pageSize) {
    for (std::size_t start = 0; start + pageSize <= bytes.size(); start += pageSize) {
        const std::size_t head = start + (start == 0 ? HEADER : 0);
        const unsigned char type = static_cast<unsigned char>(bytes[head]);
        if (type != 2 && type != 5 && type != 10 && type != 13) continue;
        const unsigned cells = get16(bytes, head + 3);
        const unsigned content = get16(bytes, head + 5) == 0 ? 65536 : get16(bytes, head + 5);
        if (cells == 0 || content >= pageSize) continue;
        bool freeEnd = false;
        unsigned block = get16(bytes, head + 1);
        for (unsigned hops = 0; block != 0 && block + 4 <= pageSize && hops < pageSize / 4; ++hops) {
            if (block + get16(bytes, start + block + 2) + 3 >= pageSize) freeEnd = true;
            block = get16(bytes, start + block);
        }
        if (!freeEnd) return true;
    }
    return false;
}

} // namespace

const std::vector<FileDamage>& headerDamages() {
    static const std::vector<FileDamage> damages = {
        FileDamage::Magic,           FileDamage::HeaderZeroed,  FileDamage::PageSizeZero,
        FileDamage::VersionsThree,   FileDamage::PageCountBeyond, FileDamage::ReservedBytes,
        FileDamage::PageOneZeroed};
    return damages;
}

const std::vector<FileDamage>& cutDamages() {
    static const std::vector<FileDamage> damages = {FileDamage::CutMidPage, FileDamage::CutAtHalf};
    return damages;
}

std::vector<FileDamage> everyFileDamage() {
    std::vector<FileDamage> every = headerDamages();
    every.insert(every.end(), cutDamages().begin(), cutDamages().end());
    return every;
}

std::string fileDamageTestName(FileDamage damage) {
    std::string name;
    for (char c : fileDamageName(damage))
        if (c != '-') name += c;
    return name;
}

std::string fileDamageName(FileDamage damage) {
    switch (damage) {
    case FileDamage::Magic: return "magic";
    case FileDamage::HeaderZeroed: return "header-zeroed";
    case FileDamage::PageSizeZero: return "page-size-0";
    case FileDamage::VersionsThree: return "versions-3";
    case FileDamage::PageCountBeyond: return "page-count-beyond";
    case FileDamage::ReservedBytes: return "reserved-bytes";
    case FileDamage::PageOneZeroed: return "page-1-zeroed";
    case FileDamage::CutMidPage: return "cut-mid-page";
    case FileDamage::CutAtHalf: return "cut-at-half";
    }
    return "?";
}

unsigned headerPageSize(const std::string& bytes) {
    if (bytes.size() < HEADER) return 0;
    const unsigned field = get16(bytes, 16);
    if (field == 1) return 65536;
    if (field < 512 || (field & (field - 1)) != 0) return 0;
    return field;
}

std::string damageFile(const std::string& intact, FileDamage damage, std::mt19937_64& random, std::string& what) {
    const unsigned pageSize = headerPageSize(intact);
    if (pageSize == 0 || intact.size() < pageSize) throw std::runtime_error("not a sound SQLite file to damage");
    const std::size_t pages = intact.size() / pageSize;
    std::string bytes = intact;
    std::ostringstream note;
    switch (damage) {
    case FileDamage::Magic: {
        // Which of the sixteen bytes change: any nonempty choice, each to another value.
        const unsigned mask = 1 + static_cast<unsigned>(pick(random, 0xFFFF));
        note << "magic bytes";
        for (unsigned i = 0; i < 16; ++i) {
            if ((mask & (1u << i)) == 0) continue;
            bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) ^ (1 + pick(random, 255)));
            note << " " << i;
        }
        note << " changed";
        break;
    }
    case FileDamage::HeaderZeroed:
        bytes.replace(0, HEADER, HEADER, '\0');
        note << "header zeroed";
        break;
    case FileDamage::PageSizeZero:
        bytes[16] = bytes[17] = '\0';
        note << "page size 0";
        break;
    case FileDamage::VersionsThree:
        bytes[18] = bytes[19] = 3;
        note << "read and write versions 3";
        break;
    case FileDamage::PageCountBeyond: {
        static const std::uint32_t FAR[] = {0x7FFFFFFFu, 0xFFFFFFFFu, 1u << 20};
        const std::uint32_t count = pick(random, 2) == 0
                                        ? static_cast<std::uint32_t>(pages + 1 + pick(random, 2 * pages))
                                        : FAR[pick(random, sizeof FAR / sizeof FAR[0])];
        put32(bytes, 28, count);
        // SQLite believes the count only when it is valid for the change counter.
        bytes.replace(92, 4, bytes.substr(24, 4));
        note << "page count " << count << " of " << pages << " pages";
        break;
    }
    case FileDamage::ReservedBytes: {
        if (!cellAtAPageEnd(intact, pageSize)) throw std::runtime_error("no page has a cell at its end");
        const unsigned reserved = 4 + static_cast<unsigned>(pick(random, 252));
        bytes[20] = static_cast<char>(reserved);
        note << "reserved bytes " << reserved << " (a page's cells reach its end)";
        break;
    }
    case FileDamage::PageOneZeroed:
        bytes.replace(0, pageSize, pageSize, '\0');
        note << "page 1 zeroed";
        break;
    case FileDamage::CutMidPage: {
        const std::size_t page = std::min(pages - 1, pages * 3 / 4);
        const std::size_t cut = page * pageSize + 1 + pick(random, pageSize - 1);
        bytes.resize(cut);
        note << "cut at " << cut << " of " << intact.size() << " bytes, inside page " << page + 1 << " of " << pages;
        break;
    }
    case FileDamage::CutAtHalf: {
        const std::size_t kept = std::max<std::size_t>(1, pages / 2);
        bytes.resize(kept * pageSize);
        note << "cut after page " << kept << " of " << pages;
        break;
    }
    }
    what = note.str();
    return bytes;
}

std::string mendHeader(const std::string& damaged, const std::string& intact, bool* changed) {
    const unsigned pageSize = headerPageSize(intact);
    if (changed) *changed = false;
    if (damaged.size() < HEADER || pageSize == 0) return damaged;
    std::string mended = damaged;
    // The magic, page size, versions, reserved bytes and payload fractions: bytes 0 to 23.
    mended.replace(0, 24, intact, 0, 24);
    // A root page past the end makes SQLite refuse the whole schema: the pages cut off come
    // back as zeros, which SQLite reads as damaged pages of their tables.
    const std::size_t pages = std::max((mended.size() + pageSize - 1) / pageSize, intact.size() / pageSize);
    mended.resize(pages * pageSize, '\0');
    put32(mended, 28, static_cast<std::uint32_t>(mended.size() / pageSize));
    if (changed) *changed = mended != damaged;
    return mended;
}

} // namespace testkit
