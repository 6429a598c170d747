#include "format/LogReplay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>
#include <unordered_map>

#include "format/FilePageMap.h"
#include "format/PageBytes.h"

namespace tarvo {
namespace sqlite {

namespace {

namespace fs = std::filesystem;

const unsigned int DATABASE_HEADER_SIZE = 100;
const unsigned int LOG_HEADER_SIZE = 32;
const unsigned int FRAME_HEADER_SIZE = 24;
const std::uint32_t LOG_MAGIC = 0x377f0682u;
const std::uint32_t LOG_VERSION = 3007000u;
// Frames read at a time.
const unsigned int FRAMES_PER_READ = 64;
// Appended pages written at a time.
const unsigned int PAGES_PER_WRITE = 64;

// A file descriptor closed with its owner.
class File {
public:
    File() = default;
    explicit File(int fd) : fd(fd) {}
    ~File() {
        if (fd >= 0) ::close(fd);
    }
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    File& operator=(File&& other) noexcept {
        if (this != &other) {
            if (fd >= 0) ::close(fd);
            fd = other.fd;
            other.fd = -1;
        }
        return *this;
    }
    int get() const { return fd; }
    bool isOpen() const { return fd >= 0; }

    // Reads `count` bytes at `offset`; false when fewer could be read.
    bool readAt(unsigned char* bytes, std::size_t count, std::uint64_t offset) const {
        while (count > 0) {
            const ssize_t got = ::pread(fd, bytes, count, static_cast<off_t>(offset));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            bytes += got;
            count -= static_cast<std::size_t>(got);
            offset += static_cast<std::uint64_t>(got);
        }
        return true;
    }
    // Reads up to `count` bytes from the current place; the number read (0 at the end or on failure).
    std::size_t readSome(unsigned char* bytes, std::size_t count) const {
        std::size_t total = 0;
        while (total < count) {
            const ssize_t got = ::read(fd, bytes + total, count - total);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            total += static_cast<std::size_t>(got);
        }
        return total;
    }
    bool writeAt(const unsigned char* bytes, std::size_t count, std::uint64_t offset) const {
        while (count > 0) {
            const ssize_t put = ::pwrite(fd, bytes, count, static_cast<off_t>(offset));
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) return false;
            bytes += put;
            count -= static_cast<std::size_t>(put);
            offset += static_cast<std::uint64_t>(put);
        }
        return true;
    }

private:
    int fd = -1;
};

std::uint32_t word(const unsigned char* p, bool bigEndian) {
    return bigEndian ? PageBytes::bigEndian32(p)
                     : (static_cast<std::uint32_t>(p[3]) << 24) | (static_cast<std::uint32_t>(p[2]) << 16) |
                           (static_cast<std::uint32_t>(p[1]) << 8) | p[0];
}

// The log's running checksum over `count` bytes (a multiple of 8), as SQLite computes it.
void checksum(const unsigned char* bytes, std::size_t count, bool bigEndian, std::uint32_t sum[2]) {
    std::uint32_t s1 = sum[0], s2 = sum[1];
    for (std::size_t i = 0; i + 8 <= count; i += 8) {
        s1 += word(bytes + i, bigEndian) + s2;
        s2 += word(bytes + i + 4, bigEndian) + s1;
    }
    sum[0] = s1;
    sum[1] = s2;
}

std::uint64_t hashOf(const unsigned char* bytes, std::size_t size) {
    return std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(bytes), size));
}

bool usablePageSize(std::uint32_t size) { return size >= 512 && size <= 65536 && (size & (size - 1)) == 0; }

// The log's header as SQLite checks it.
struct LogHeader {
    bool valid = false;        // SQLite reads the log's frames
    bool refused = false;      // a log of another format version: SQLite will not open the database
    bool bigEndian = false;    // the byte order of the checksums
    std::uint32_t pageSize = 0;
    unsigned char salts[8] = {};
    std::uint32_t sum[2] = {0, 0};
};

LogHeader readLogHeader(const unsigned char* bytes) {
    LogHeader header;
    const std::uint32_t magic = PageBytes::bigEndian32(bytes);
    if ((magic & 0xFFFFFFFEu) != LOG_MAGIC) return header;
    header.bigEndian = (magic & 1) != 0;
    header.pageSize = PageBytes::bigEndian32(bytes + 8);
    std::memcpy(header.salts, bytes + 16, sizeof header.salts);
    checksum(bytes, 24, header.bigEndian, header.sum);
    if (header.sum[0] != PageBytes::bigEndian32(bytes + 24) || header.sum[1] != PageBytes::bigEndian32(bytes + 28) ||
        !usablePageSize(header.pageSize))
        return header;
    if (PageBytes::bigEndian32(bytes + 4) != LOG_VERSION) {
        header.refused = true;
        return header;
    }
    header.valid = true;
    return header;
}

// Where the log's current image of a page is: the frame's place in the log and the older image
// slot that holds the same bytes (none for page 1).
struct Current {
    std::uint64_t offset = 0;
    std::uint32_t slot = UINT32_MAX;
};

// An image kept as an older page: the first frame that wrote it (where the log holds its bytes),
// for which page, and the first other page a frame wrote the same bytes for (0 when none); the
// frames of the log its first frame was read with (see LogReplay::Result::olderMoments); its
// page in the copy once placed.
struct Slot {
    std::uint64_t hash = 0;
    std::uint64_t frame = 0;
    std::uint32_t page = 0;
    std::uint32_t otherPage = 0;
    std::uint32_t place = 0;
    std::uint32_t since = 0;
    std::uint32_t until = 0;
    bool kept = true;
};

// A frame that changed its page's image within its generation: the image is that of `slot`.
struct Change {
    std::uint32_t page = 0;
    std::uint32_t frame = 0;
    std::uint32_t slot = 0;
};

class Replay {
public:
    Replay(const std::string& databasePath, const std::string& logPath, const std::string& copyPath, bool olderPages,
           bool storedPages, LogReplay::Result& result, tarvo::common::Incident& incident)
        : databasePath(databasePath), logPath(logPath), copyPath(copyPath), withOlder(olderPages),
          withStored(storedPages), result(result), incident(incident) {}

    bool run();

private:
    bool fail(const std::string& why, const char* file, const char* function, unsigned line) {
        incident.set(-1, "Apply log of database[" + databasePath + "]: " + why, file, function, line);
        return false;
    }
    bool readHeaders();
    bool copyDatabase();
    bool readLog();
    void offerFrame(const unsigned char* frame, std::uint64_t index);
    void noteChange(std::uint32_t pageNumber, std::uint64_t index, std::uint32_t slot);
    void closeMoments(std::uint64_t until);
    bool settle();
    bool placeSlots();
    bool offerStoredPages();
    bool writePageCount();
    std::uint64_t offsetOf(std::uint64_t pageNumber) const { return (pageNumber - 1) * pageSize; }
    std::uint64_t frameOffset(std::uint64_t index) const {
        return LOG_HEADER_SIZE + (index - 1) * (FRAME_HEADER_SIZE + static_cast<std::uint64_t>(pageSize));
    }
    bool samePage(const unsigned char* page, std::uint32_t place);
    bool readImage(const Slot& slot, unsigned char* image) const {
        return log.readAt(image, pageSize, frameOffset(slot.frame) + FRAME_HEADER_SIZE);
    }
    const unsigned char* slotImage(const Slot& slot);
    bool appendFinal(std::uint32_t pageNumber, const unsigned char* page, std::uint64_t hash, std::uint64_t frame,
                     LogReplay::Result::Moment moment = LogReplay::Result::Moment());
    bool flushAppended();

    const std::string& databasePath;
    const std::string& logPath;
    const std::string& copyPath;
    const bool withOlder;
    const bool withStored;
    LogReplay::Result& result;
    tarvo::common::Incident& incident;

    File log;
    File copy;
    LogHeader header;
    unsigned char databaseHeader[DATABASE_HEADER_SIZE] = {};
    bool databaseHeaderRead = false;
    std::uint32_t pageSize = 0;
    std::uint32_t usableSize = 0;
    bool pointerMaps = false;
    std::uint64_t storedPagesCount = 0;  // whole pages of the database file
    std::uint64_t frames = 0;            // whole frames of the log

    // SQLite's reading of the log.
    bool chainValid = false;
    std::uint32_t chain[2] = {0, 0};
    std::unordered_map<std::uint32_t, Current> pending;
    std::unordered_map<std::uint32_t, Current> committed;
    std::uint64_t pendingPage1 = 0, committedPage1 = 0;  // offsets of page 1's frames, 0 for none
    std::uint64_t committedPages = 0;

    // The older images, each one in the log; none is written before the copy's layout is known.
    std::vector<Slot> slots;
    std::unordered_multimap<std::uint64_t, std::uint32_t> slotByHash;
    bool olderWritten = true;
    // Why the older images are not in the copy, when they are not.
    std::string olderWhy = "cannot write the database image (disk full?)";
    // The moments of the images: the run of frames with the same salts being read, the slots
    // whose transaction is not yet closed, each page's last image in the run and the frames
    // that changed it.
    std::uint64_t runStart = 0;
    unsigned char runSalts[8] = {};
    std::size_t openFrom = 0;
    std::unordered_map<std::uint32_t, std::uint32_t> lastInRun;
    std::vector<Change> changes;

    // The copy's final layout.
    std::uint64_t databasePages = 0;
    std::uint32_t next = 0;
    std::unordered_multimap<std::uint64_t, std::uint32_t> placed;
    std::vector<unsigned char> page, other;
    // Frames read back from the log for the slots placed, a run at a time.
    std::vector<unsigned char> frameRun;
    std::uint64_t runFirst = 0, runCount = 0;
    // Appended pages not yet written: they go to the copy from `appendedFirst` on, in one write.
    std::vector<unsigned char> appended;
    std::uint32_t appendedFirst = 0;
};

bool Replay::readHeaders() {
    log = File(::open(logPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!log.isOpen()) return fail("cannot open the log: " + std::string(std::strerror(errno)), VALTRIX_PLACE);
    struct stat logStat {};
    if (::fstat(log.get(), &logStat) != 0 || !S_ISREG(logStat.st_mode)) return fail("the log is not a file",
                VALTRIX_PLACE);
    unsigned char logHeader[LOG_HEADER_SIZE] = {};
    if (static_cast<std::uint64_t>(logStat.st_size) >= LOG_HEADER_SIZE && log.readAt(logHeader, sizeof logHeader, 0))
        header = readLogHeader(logHeader);
    if (header.refused) return fail("the log's format version is not one SQLite reads", VALTRIX_PLACE);

    File database(::open(databasePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!database.isOpen()) return fail("cannot open the database: " + std::string(std::strerror(errno)),
                         VALTRIX_PLACE);
    struct stat databaseStat {};
    if (::fstat(database.get(), &databaseStat) != 0 || !S_ISREG(databaseStat.st_mode))
        return fail("the database is not a file", VALTRIX_PLACE);
    databaseHeaderRead = static_cast<std::uint64_t>(databaseStat.st_size) >= DATABASE_HEADER_SIZE &&
                         database.readAt(databaseHeader, sizeof databaseHeader, 0);
    if (databaseHeaderRead) {
        const std::uint32_t stored = PageBytes::bigEndian16(databaseHeader + 16);
        pageSize = stored == 1 ? 65536u : stored;
    }
    if (header.valid) {
        // An empty database file takes the log's page size; SQLite reads no log of another.
        if (databaseHeaderRead && pageSize != header.pageSize)
            return fail("the log's pages (" + std::to_string(header.pageSize) + " bytes) are not the database's (" +
                            std::to_string(pageSize) + ")",
                        VALTRIX_PLACE);
        pageSize = header.pageSize;
    }
    if (!usablePageSize(pageSize)) return fail("no usable page size", VALTRIX_PLACE);
    const unsigned char reserved = databaseHeaderRead ? databaseHeader[20] : 0;
    if (pageSize - reserved < 480) return fail("no usable page size", VALTRIX_PLACE);
    usableSize = pageSize - reserved;
    pointerMaps = databaseHeaderRead && PageBytes::bigEndian32(databaseHeader + 52) != 0;
    storedPagesCount = static_cast<std::uint64_t>(databaseStat.st_size) / pageSize;
    const std::uint64_t logBytes = static_cast<std::uint64_t>(logStat.st_size);
    frames = logBytes > LOG_HEADER_SIZE ? (logBytes - LOG_HEADER_SIZE) / (FRAME_HEADER_SIZE + pageSize) : 0;
    // Page numbers stay within 32 bits, as SQLite's do.
    if (storedPagesCount + 2 * frames + (withStored ? storedPagesCount : 0) >= 0xFFFFFFFFull)
        return fail("too many pages", VALTRIX_PLACE);
    return true;
}

bool Replay::copyDatabase() {
    std::error_code ec;
    fs::copy_file(databasePath, copyPath, fs::copy_options::none, ec);
    if (ec) return fail("cannot copy the database: " + ec.message(), VALTRIX_PLACE);
    fs::permissions(copyPath, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    copy = File(::open(copyPath.c_str(), O_RDWR | O_CLOEXEC));
    if (!copy.isOpen()) return fail("cannot open the copy: " + std::string(std::strerror(errno)), VALTRIX_PLACE);
    return true;
}

bool Replay::run() {
    if (!readHeaders()) return false;
    if (!copyDatabase()) return false;
    page.resize(pageSize);
    other.resize(pageSize);
    if (!readLog() || !settle()) {
        copy = File(-1);
        std::error_code ignored;
        fs::remove(copyPath, ignored);
        return false;
    }
    return true;
}

bool Replay::readLog() {
    chainValid = header.valid;
    chain[0] = header.sum[0];
    chain[1] = header.sum[1];
    if (frames == 0 || (!withOlder && !header.valid)) return true;
    if (::lseek(log.get(), LOG_HEADER_SIZE, SEEK_SET) < 0) return fail("cannot read the log", VALTRIX_PLACE);
    const std::size_t frameBytes = FRAME_HEADER_SIZE + pageSize;
    std::vector<unsigned char> buffer(frameBytes * FRAMES_PER_READ);
    std::uint64_t index = 0;
    while (index < frames) {
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(FRAMES_PER_READ, frames - index));
        const std::size_t got = log.readSome(buffer.data(), want * frameBytes) / frameBytes;
        if (got == 0) break;
        for (std::size_t i = 0; i < got; ++i) offerFrame(buffer.data() + i * frameBytes, ++index);
        if (got < want) break;
    }
    closeMoments(index);
    return true;
}

// The slots made since the last commit belong to the transaction closed at frame `until`.
void Replay::closeMoments(std::uint64_t until) {
    for (std::size_t i = openFrom; i < slots.size(); ++i) slots[i].until = static_cast<std::uint32_t>(until);
    openFrom = slots.size();
}

// Frame `index` wrote page `pageNumber` as the image kept in `slot`: a change when the run's
// last frame of the page wrote another.
void Replay::noteChange(std::uint32_t pageNumber, std::uint64_t index, std::uint32_t slot) {
    if (slot == UINT32_MAX) return;
    const auto last = lastInRun.find(pageNumber);
    if (last != lastInRun.end() && last->second == slot) return;
    lastInRun[pageNumber] = slot;
    changes.push_back(Change{pageNumber, static_cast<std::uint32_t>(index), slot});
}

void Replay::offerFrame(const unsigned char* frame, std::uint64_t index) {
    const std::uint32_t pageNumber = PageBytes::bigEndian32(frame);
    const unsigned char* image = frame + FRAME_HEADER_SIZE;
    std::uint32_t slot = UINT32_MAX;
    if (withOlder && (index == 1 || std::memcmp(frame + 8, runSalts, sizeof runSalts) != 0)) {
        // Another generation of the log (or a damaged frame): a moment never spans two.
        closeMoments(index - 1);
        runStart = index;
        std::memcpy(runSalts, frame + 8, sizeof runSalts);
        lastInRun.clear();
    }
    if (withOlder && olderWritten && pageNumber >= 2) {
        const std::uint64_t hash = hashOf(image, pageSize);
        for (auto range = slotByHash.equal_range(hash); slot == UINT32_MAX && range.first != range.second; ++range.first) {
            Slot& kept = slots[range.first->second];
            if (readImage(kept, other.data()) && std::memcmp(other.data(), image, pageSize) == 0) {
                slot = range.first->second;
                if (kept.page != pageNumber && kept.otherPage == 0) kept.otherPage = pageNumber;
            }
        }
        if (slot == UINT32_MAX) {
            Slot made;
            made.hash = hash;
            made.frame = index;
            made.page = pageNumber;
            made.since = static_cast<std::uint32_t>(runStart);
            slot = static_cast<std::uint32_t>(slots.size());
            slotByHash.emplace(hash, slot);
            slots.push_back(made);
        }
    }
    if (withOlder) {
        noteChange(pageNumber, index, slot);
        if (pageNumber != 0 && PageBytes::bigEndian32(frame + 4) != 0) closeMoments(index);
    }
    if (!chainValid) return;
    // SQLite's reading: the salts and the running checksum hold, or the log ends here.
    if (pageNumber == 0 || std::memcmp(frame + 8, header.salts, sizeof header.salts) != 0) {
        chainValid = false;
        return;
    }
    std::uint32_t sum[2] = {chain[0], chain[1]};
    checksum(frame, 8, header.bigEndian, sum);
    checksum(image, pageSize, header.bigEndian, sum);
    if (sum[0] != PageBytes::bigEndian32(frame + 16) || sum[1] != PageBytes::bigEndian32(frame + 20)) {
        chainValid = false;
        return;
    }
    chain[0] = sum[0];
    chain[1] = sum[1];
    const std::uint64_t offset = frameOffset(index) + FRAME_HEADER_SIZE;
    if (pageNumber == 1) {
        pendingPage1 = offset;
    } else {
        pending[pageNumber] = Current{offset, slot};
    }
    const std::uint32_t commitSize = PageBytes::bigEndian32(frame + 4);
    if (commitSize != 0) {
        for (const auto& entry : pending) committed[entry.first] = entry.second;
        pending.clear();
        if (pendingPage1 != 0) committedPage1 = pendingPage1;
        pendingPage1 = 0;
        committedPages = commitSize;
        result.committedFrames = index;
    }
}

// Whether page `place` of the copy holds `image` (an appended page not yet written included).
bool Replay::samePage(const unsigned char* image, std::uint32_t place) {
    const unsigned char* held = other.data();
    if (!appended.empty() && place >= appendedFirst && place - appendedFirst < appended.size() / pageSize)
        held = appended.data() + static_cast<std::size_t>(place - appendedFirst) * pageSize;
    else if (!copy.readAt(other.data(), pageSize, offsetOf(place)))
        return false;
    return std::memcmp(held, image, pageSize) == 0;
}

// The bytes of a slot's image, read from the log with the frames after it: the slots are
// placed in log order, most of them close together.
const unsigned char* Replay::slotImage(const Slot& slot) {
    const std::size_t frameBytes = FRAME_HEADER_SIZE + pageSize;
    if (slot.frame < runFirst || slot.frame >= runFirst + runCount) {
        runFirst = slot.frame;
        runCount = std::min<std::uint64_t>(FRAMES_PER_READ, frames - slot.frame + 1);
        frameRun.resize(frameBytes * FRAMES_PER_READ);
        if (!log.readAt(frameRun.data(), static_cast<std::size_t>(runCount * frameBytes), frameOffset(slot.frame))) {
            runCount = 0;
            return nullptr;
        }
    }
    return frameRun.data() + static_cast<std::size_t>(slot.frame - runFirst) * frameBytes + FRAME_HEADER_SIZE;
}

// Puts an older image at the next place of the final layout (a blank first at each
// pointer-map place of an auto-vacuum database). The places follow each other: the pages
// gather and go to the copy in one write.
bool Replay::appendFinal(std::uint32_t pageNumber, const unsigned char* image, std::uint64_t hash,
                         std::uint64_t frame, LogReplay::Result::Moment moment) {
    auto put = [&](const unsigned char* bytes) {
        if (appended.size() >= static_cast<std::size_t>(PAGES_PER_WRITE) * pageSize && !flushAppended()) return false;
        if (appended.empty()) appendedFirst = next;
        if (bytes) {
            appended.insert(appended.end(), bytes, bytes + pageSize);
        } else {
            appended.resize(appended.size() + pageSize, 0);
        }
        ++next;
        return true;
    };
    while (pointerMaps && FilePageMap::pointerMapAt(next, pageSize, usableSize)) {
        if (!put(nullptr)) return false;
        result.olderPages.push_back(0);
        result.olderFrames.push_back(0);
        result.olderMoments.emplace_back();
    }
    if (!put(image)) return false;
    placed.emplace(hash, next - 1);
    result.olderPages.push_back(pageNumber);
    result.olderFrames.push_back(frame);
    result.olderMoments.push_back(moment);
    return true;
}

bool Replay::flushAppended() {
    if (appended.empty()) return true;
    const bool written = copy.writeAt(appended.data(), appended.size(), offsetOf(appendedFirst));
    appended.clear();
    return written;
}

bool Replay::settle() {
    const bool applied = result.committedFrames != 0;
    databasePages = applied ? committedPages : storedPagesCount;
    // Every page of a database lies in its file or in its log. A commit that claims more pages
    // than both hold together (a damaged log whose checksums still hold) grows the database by
    // pages nobody wrote, which read as zeros: the copy stops where a page can hold anything,
    // so that carving never walks billions of empty pages. Images of pages past that end stay
    // in the copy as older images.
    const std::uint64_t possiblePages = storedPagesCount + frames + 1;  // + SQLite's pending-byte page
    if (databasePages > possiblePages) databasePages = possiblePages;
    if (databasePages >= 0xFFFFFFFFull - slots.size()) return fail("too many pages", VALTRIX_PLACE);
    // Which older images are the page they were written for now: those are no older image.
    if (withOlder && olderWritten) {
        auto isCurrent = [&](std::uint32_t slotIndex, std::uint32_t pageNumber) {
            if (pageNumber > databasePages) return false;
            const auto found = committed.find(pageNumber);
            if (found != committed.end()) return found->second.slot == slotIndex;
            if (pageNumber > storedPagesCount) {
                // Never written: SQLite reads zeros.
                if (!readImage(slots[slotIndex], page.data())) return false;
                return std::all_of(page.begin(), page.end(), [](unsigned char b) { return b == 0; });
            }
            if (!readImage(slots[slotIndex], page.data())) return false;
            return samePage(page.data(), pageNumber);
        };
        for (std::uint32_t i = 0; i < slots.size(); ++i) {
            Slot& slot = slots[i];
            if (!isCurrent(i, slot.page)) continue;
            if (slot.otherPage != 0 && !isCurrent(i, slot.otherPage)) {
                slot.page = slot.otherPage;
            } else {
                slot.kept = false;
            }
        }
    }
    // The log applied: each page's last committed image at its place, page 1 too.
    if (applied) {
        for (const auto& entry : committed) {
            if (entry.first > databasePages) continue;  // past the database: SQLite never reads it
            if (!log.readAt(page.data(), pageSize, entry.second.offset) ||
                !copy.writeAt(page.data(), pageSize, offsetOf(entry.first)))
                return fail("cannot write the copy (disk full?)", VALTRIX_PLACE);
        }
        if (committedPage1 != 0 && (!log.readAt(page.data(), pageSize, committedPage1) ||
                                    !copy.writeAt(page.data(), pageSize, 0)))
            return fail("cannot write the copy (disk full?)", VALTRIX_PLACE);
        if (databasePages < storedPagesCount && slots.empty() &&
            ::ftruncate(copy.get(), static_cast<off_t>(databasePages * pageSize)) != 0)
            return fail("cannot cut the copy", VALTRIX_PLACE);
        // Pages the database grew by that no frame wrote read as zeros: the file must reach them.
        struct stat copyStat {};
        if (::fstat(copy.get(), &copyStat) == 0 && static_cast<std::uint64_t>(copyStat.st_size) < databasePages * pageSize &&
            ::ftruncate(copy.get(), static_cast<off_t>(databasePages * pageSize)) != 0)
            return fail("cannot write the copy (disk full?)", VALTRIX_PLACE);
    }
    result.databasePages = static_cast<unsigned int>(databasePages);
    if (!withOlder) return true;
    if (olderWritten) olderWritten = placeSlots();
    if (olderWritten && withStored) olderWritten = offerStoredPages();
    if (olderWritten) olderWritten = writePageCount();
    if (!olderWritten) {
        // The copy is the database alone: its pages, its page count.
        result.olderPages.clear();
        result.olderFrames.clear();
        result.olderMoments.clear();
        result.pageVersions.clear();
        result.olderProblem = "Older pages of log[" + logPath + "]: " + olderWhy;
        // The page count is written last: it is still the database's own.
        if (::ftruncate(copy.get(), static_cast<off_t>(databasePages * pageSize)) != 0)
            return fail("cannot cut the copy", VALTRIX_PLACE);
    }
    return true;
}

// The kept older images written from the log to their places, right after the database's
// pages, in the order the log holds them; the changes of the pages' images told by those
// places (an image not kept is the current page it was written for).
bool Replay::placeSlots() {
    next = static_cast<std::uint32_t>(databasePages + 1);
    for (Slot& slot : slots) {
        if (!slot.kept) {
            slot.place = slot.page;
            continue;
        }
        const unsigned char* image = slotImage(slot);
        if (!image) {
            olderWhy = "the log cannot be read again (cut while it was read?)";
            return false;
        }
        if (!appendFinal(slot.page, image, slot.hash, slot.frame, {slot.since, slot.until})) return false;
        slot.place = next - 1;
    }
    frameRun = std::vector<unsigned char>();
    if (!flushAppended()) return false;
    result.pageVersions.reserve(changes.size());
    for (const Change& change : changes)
        result.pageVersions.push_back({change.page, change.frame, slots[change.slot].place});
    std::sort(result.pageVersions.begin(), result.pageVersions.end(),
              [](const LogReplay::Result::PageVersion& a, const LogReplay::Result::PageVersion& b) {
                  return a.page != b.page ? a.page < b.page : a.frame < b.frame;
              });
    changes = std::vector<Change>();
    lastInRun = std::unordered_map<std::uint32_t, std::uint32_t>();
    slots = std::vector<Slot>();
    slotByHash = std::unordered_multimap<std::uint64_t, std::uint32_t>();
    return ::ftruncate(copy.get(), static_cast<off_t>(static_cast<std::uint64_t>(next - 1) * pageSize)) == 0;
}

// The stored file's pages after the first, in page order, unless they are the page now or an
// image already appended.
bool Replay::offerStoredPages() {
    File stored(::open(databasePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!stored.isOpen() || !databaseHeaderRead) return true;
    for (std::uint64_t pageNumber = 2; pageNumber <= storedPagesCount; ++pageNumber) {
        if (!stored.readAt(page.data(), pageSize, offsetOf(pageNumber))) break;
        if (pageNumber <= databasePages && samePage(page.data(), static_cast<std::uint32_t>(pageNumber))) continue;
        const std::uint64_t hash = hashOf(page.data(), pageSize);
        bool repeat = false;
        for (auto range = placed.equal_range(hash); !repeat && range.first != range.second; ++range.first)
            repeat = samePage(page.data(), range.first->second);
        if (repeat) continue;
        if (!appendFinal(static_cast<std::uint32_t>(pageNumber), page.data(), hash, 0)) return false;
    }
    return flushAppended();
}

bool Replay::writePageCount() {
    if (result.olderPages.empty()) return true;
    const std::uint32_t total = next - 1;
    const unsigned char count[4] = {static_cast<unsigned char>(total >> 24), static_cast<unsigned char>(total >> 16),
                                    static_cast<unsigned char>(total >> 8), static_cast<unsigned char>(total)};
    return copy.writeAt(count, sizeof count, 28);
}

} // namespace

bool LogReplay::make(const std::string& databasePath, const std::string& logPath, const std::string& copyPath,
                     bool olderPages, bool storedPages, Result& result, tarvo::common::Incident& incident) {
    incident.reset();
    result = Result();
    Replay replay(databasePath, logPath, copyPath, olderPages, storedPages, result, incident);
    if (replay.run()) return true;
    result = Result();
    return false;
}

} // namespace sqlite
} // namespace tarvo
