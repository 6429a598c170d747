/*
 * Finds the committed frames of a write-ahead log held in a string, overwrites page images inside
 * them and recomputes the checksum chain. The editing functions share one path: committedFrames
 * maps each page to its last committed frame, bytes of equal length are replaced in a copy of the
 * log, and rechecksumLog runs last. Since no edit changes the log's length, offsets found in the
 * original stay valid in the copy.
 */
#include "LogFrameEdit.h"

#include <cstdint>
#include <map>
#include <stdexcept>

namespace testkit {

namespace {

const std::size_t WAL_HEADER = 32, FRAME_HEADER = 24;

// Bytes 00 00 10 00 read as 4096 big-endian and as 1048576 little-endian.
std::uint32_t get32(const std::string& bytes, std::size_t at, bool bigEndian) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + (bigEndian ? i : 3 - i)]);
    return value;
}

// Writes big-endian only: the log stores its checksums that way whichever order the sums read
// their words in.
void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + 3 - i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// Continues the running pair s0, s1 over n bytes, which must be a multiple of 8. From 0, 0 the
// words 1, 2 give s0 = 1, s1 = 3; the words 3, 4 then give 7 and 14. Overflow wraps, as the format
// expects.
void checksum(const std::string& bytes, std::size_t at, std::size_t n, bool bigEndian, std::uint32_t& s0,
              std::uint32_t& s1) {
    for (std::size_t i = 0; i < n; i += 8) {
        s0 += get32(bytes, at + i, bigEndian) + s1;
        s1 += get32(bytes, at + i + 4, bigEndian) + s0;
    }
}

struct Committed {
    std::size_t pages = 0;                   // the last commit's count
    std::map<std::size_t, std::size_t> at;   // page -> offset of its last committed frame
};

// Frames wait in `pending` until a commit frame arrives, so pages written after the last commit
// are left out. If page 2 is written, committed, then written again without a commit, the result
// points to the first of the two frames.
Committed committedFrames(const std::string& log) {
    Committed found;
    const std::size_t pageSize = logPageSize(log);
    if (pageSize == 0) return found;
    std::map<std::size_t, std::size_t> pending;
    for (std::size_t frame = WAL_HEADER; frame + FRAME_HEADER + pageSize <= log.size(); frame += FRAME_HEADER + pageSize) {
        // A frame counts only while its salts (bytes 8 to 15) equal those in the log header (bytes
        // 16 to 23); the first mismatch ends the log.
        if (log.compare(frame + 8, 8, log, 16, 8) != 0) break;
        pending[get32(log, frame, true)] = frame;
        const std::size_t count = get32(log, frame + 4, true);
        // The second word of a frame header is the database size in pages on a commit frame and 0
        // on the others.
        if (count == 0) continue;
        for (const auto& entry : pending) found.at[entry.first] = entry.second;
        pending.clear();
        found.pages = count;
    }
    return found;
}

} // namespace

std::size_t logPageSize(const std::string& log) {
    if (log.size() < WAL_HEADER) return 0;
    // The field cannot hold 65536 in the format's terms, so 1 stands for it.
    const std::size_t size = get32(log, 8, true);
    return size == 1 ? 65536 : size;
}

bool logHoldsPage(const std::string& log, std::size_t page) { return committedFrames(log).at.count(page) != 0; }

std::string withCommittedPages(const std::string& log, const std::string& image) {
    const Committed committed = committedFrames(log);
    const std::size_t pageSize = logPageSize(log);
    std::string changed = log;
    // A page beyond the end of `image` keeps its old bytes. With 4096-byte pages, page 3 needs an
    // image of at least 12288 bytes and is copied from offset 8192.
    for (const auto& [page, frame] : committed.at)
        if (page >= 1 && page * pageSize <= image.size())
            changed.replace(frame + FRAME_HEADER, pageSize, image, (page - 1) * pageSize, pageSize);
    rechecksumLog(changed);
    return changed;
}

void rechecksumLog(std::string& log) {
    const std::size_t pageSize = logPageSize(log);
    if (pageSize < 512 || pageSize > 65536) return;
    // The lowest bit of the log's magic number selects the byte order in which checksum words are
    // read.
    const bool bigEndian = (get32(log, 0, true) & 1) != 0;
    std::uint32_t s0 = 0, s1 = 0;
    checksum(log, 0, 24, bigEndian, s0, s1);
    put32(log, 24, s0);
    put32(log, 28, s1);
    for (std::size_t frame = WAL_HEADER; frame + FRAME_HEADER + pageSize <= log.size(); frame += FRAME_HEADER + pageSize) {
        if (log.compare(frame + 8, 8, log, 16, 8) != 0) break;
        // Only the first 8 bytes of the frame header and the page are summed, not the salts or the
        // stored checksum. s0 and s1 carry over from frame to frame, so one changed page alters
        // every later checksum.
        checksum(log, frame, 8, bigEndian, s0, s1);
        checksum(log, frame + FRAME_HEADER, pageSize, bigEndian, s0, s1);
        put32(log, frame + 16, s0);
        put32(log, frame + 20, s1);
    }
}

// Damages the committed image first, then compares it page by page with the undamaged one to learn
// where the change fell. Each changed page must be in the log, and page 1 must be among them;
// otherwise it throws rather than return a log with partial damage.
std::string damageLogSchema(const std::string& file, const std::string& log, const std::string& table,
                            SchemaDamage damage, std::mt19937_64& random, std::string& what) {
    if (!logHoldsPage(log, 1)) throw std::runtime_error("the log holds no page 1");
    const std::string image = committedImage(file, log);
    const std::string damaged = damageSchema(image, table, damage, random, what);
    const std::size_t pageSize = logPageSize(log);
    bool pageOne = false;
    for (std::size_t at = 0; at < damaged.size(); at += pageSize) {
        if (damaged.compare(at, pageSize, image, at, pageSize) == 0) continue;
        // Pages count from 1: offset 8192 with 4096-byte pages is page 3.
        const std::size_t page = at / pageSize + 1;
        if (!logHoldsPage(log, page))
            throw std::runtime_error("the schema row of " + table + " lies on page " + std::to_string(page) +
                                     ", which the log does not hold");
        pageOne = pageOne || page == 1;
    }
    if (!pageOne) throw std::runtime_error("the schema row of " + table + " is not on the log's page 1");
    what += " (in the log's copy of page 1)";
    return withCommittedPages(log, damaged);
}

std::string withLogHeader(const std::string& log, const std::string& header) {
    const Committed committed = committedFrames(log);
    const auto found = committed.at.find(1);
    if (found == committed.at.end() || header.size() < 100) throw std::runtime_error("the log holds no page 1");
    std::string changed = log;
    changed.replace(found->second + FRAME_HEADER, 100, header, 0, 100);
    rechecksumLog(changed);
    return changed;
}

} // namespace testkit
