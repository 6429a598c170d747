#include "format/LogReplay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <future>
#include <memory>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "format/FileHandle.h"
#include "format/FilePageMap.h"
#include "format/LogHeader.h"
#include "format/OlderPageMap.h"
#include "format/PageHash.h"
#include "format/PageBytes.h"

namespace tarvo {
namespace sqlite {

namespace {

namespace fs = std::filesystem;

const unsigned int DATABASE_HEADER_SIZE = 100;
// The most pages a stored file cut short is taken to have lost (1 GiB of 4 KiB pages).
const std::uint64_t CUT_PAGES_TAKEN = 262144;
const unsigned int LOG_HEADER_SIZE = LogHeader::SIZE;
const unsigned int FRAME_HEADER_SIZE = LogHeader::FRAME_HEADER_SIZE;
// Frames read at a time by the reader that runs a run of frames ahead of the replay.
const unsigned int FRAMES_PER_CHUNK = 512;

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

// A run of frames of the log, read ahead of the replay with the hash of each frame's image
// (for the older images).
struct Chunk {
    std::vector<unsigned char> bytes;
    std::vector<std::uint64_t> hashes;
    std::uint64_t first = 0;  // the first frame's index, counted from 1
    std::size_t wanted = 0;   // frames asked for
    std::size_t frames = 0;   // whole frames read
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
           bool storedPages, unsigned int threads, LogReplay::Result& result, tarvo::common::Incident& incident)
        : databasePath(databasePath), logPath(logPath), copyPath(copyPath), withOlder(olderPages),
          withStored(storedPages), threads(std::max(1u, threads)), result(result), incident(incident) {}

    bool run();

private:
    bool fail(const std::string& why, const char* file, const char* function, unsigned line) {
        incident.set(-1, "Apply log of database[" + databasePath + "]: " + why, file, function, line);
        return false;
    }
    bool readHeaders();
    bool copyDatabase();
    bool readLog();
    Chunk readChunk(Chunk chunk) const;
    std::future<Chunk> readAhead(Chunk chunk, std::uint64_t first) const;
    template <typename Task>
    auto launch(Task task) const -> std::future<decltype(task())>;
    std::uint32_t offerImage(const unsigned char* frame, std::uint64_t index, std::uint64_t hash);
    void readChain(const Chunk& chunk, std::vector<unsigned char>& read);
    void offerRead(const unsigned char* frame, std::uint64_t index, std::uint32_t slot);
    bool sameImage(const Slot& slot, const unsigned char* image);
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
    std::uint32_t takePlace(std::uint32_t pageNumber, std::uint64_t hash, std::uint64_t frame,
                            LogReplay::Result::Moment moment, OlderPageMap::Place where);
    void appendFinal(std::uint32_t pageNumber, std::uint64_t hash);

    const std::string& databasePath;
    const std::string& logPath;
    const std::string& copyPath;
    const bool withOlder;
    const bool withStored;
    const unsigned int threads;
    LogReplay::Result& result;
    tarvo::common::Incident& incident;

    FileHandle log;
    FileHandle copy;
    // The stored file, read for its pages that differ from the database's now.
    FileHandle stored;
    // Where each older image's bytes lie, by its number after the database's pages.
    std::vector<OlderPageMap::Place> olderPlaces;
    LogHeader header;
    unsigned char databaseHeader[DATABASE_HEADER_SIZE] = {};
    bool databaseHeaderRead = false;
    // The stored header names a page size other than the log's: SQLite reads the pair only when
    // the log holds page 1 (whose header then says the size), so the replay is refused otherwise.
    std::uint32_t otherStoredPageSize = 0;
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

    // The older images, each one in the log, where they stay; numbered once the copy's layout
    // is known.
    std::vector<Slot> slots;
    std::unordered_multimap<std::uint64_t, std::uint32_t> slotByHash;
    bool olderWritten = true;
    // Why the older images are not kept, when they are not.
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
    // The run of frames being replayed, where an image kept from it is compared.
    const Chunk* replayed = nullptr;
};

bool Replay::readHeaders() {
    log = FileHandle(::open(logPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!log.isOpen()) return fail("cannot open the log: " + std::string(std::strerror(errno)), VALTRIX_PLACE);
    struct stat logStat {};
    if (::fstat(log.get(), &logStat) != 0 || !S_ISREG(logStat.st_mode)) return fail("the log is not a file",
                VALTRIX_PLACE);

    FileHandle database(::open(databasePath.c_str(), O_RDONLY | O_CLOEXEC));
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
    // A header its frames contradict is mended from them, the database's page size tried first.
    header = LogHeader::read(log, static_cast<std::uint64_t>(logStat.st_size), pageSize);
    if (header.state() == LogHeader::State::Refused)
        return fail("the log's format version is not one SQLite reads", VALTRIX_PLACE);
    if (header.valid()) {
        // An empty database file takes the log's page size. A stored size no database can have
        // (its header damaged) is no other size. SQLite takes page 1 from the log where the log
        // holds it, and the page size with its header: a stored header that names another size
        // only refuses a log without page 1 (known once the log is read).
        if (databaseHeaderRead && LogHeader::usablePageSize(pageSize) && pageSize != header.pageSize())
            otherStoredPageSize = pageSize;
        pageSize = header.pageSize();
    }
    if (!LogHeader::usablePageSize(pageSize)) return fail("no usable page size", VALTRIX_PLACE);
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
    copy = FileHandle(::open(copyPath.c_str(), O_RDWR | O_CLOEXEC));
    if (!copy.isOpen()) return fail("cannot open the copy: " + std::string(std::strerror(errno)), VALTRIX_PLACE);
    return true;
}

bool Replay::run() {
    if (!readHeaders()) return false;
    result.logHeaderMended = header.state() == LogHeader::State::Mended;
    if (!copyDatabase()) return false;
    page.resize(pageSize);
    other.resize(pageSize);
    const bool read = readLog();
    if (read && otherStoredPageSize != 0 && committedPage1 == 0) {
        copy = FileHandle(-1);
        std::error_code ignored;
        fs::remove(copyPath, ignored);
        return fail("the log's pages (" + std::to_string(header.pageSize()) + " bytes) are not the database's (" +
                        std::to_string(otherStoredPageSize) + ")",
                    VALTRIX_PLACE);
    }
    if (!read || !settle()) {
        copy = FileHandle(-1);
        std::error_code ignored;
        fs::remove(copyPath, ignored);
        return false;
    }
    return true;
}

// Reads the frames of `chunk` (its first frame and the number wanted set) and hashes their
// images. It runs on a thread of its own while the frames before are replayed: it touches no
// state of the replay.
Chunk Replay::readChunk(Chunk chunk) const {
    const std::size_t frameBytes = FRAME_HEADER_SIZE + pageSize;
    chunk.bytes.resize(frameBytes * chunk.wanted);
    chunk.frames = log.readSomeAt(chunk.bytes.data(), chunk.bytes.size(), frameOffset(chunk.first)) / frameBytes;
    chunk.hashes.assign(chunk.frames, 0);
    for (std::size_t i = 0; withOlder && i < chunk.frames; ++i) {
        const unsigned char* frame = chunk.bytes.data() + i * frameBytes;
        if (PageBytes::bigEndian32(frame) >= 2) chunk.hashes[i] = PageHash::of(frame + FRAME_HEADER_SIZE, pageSize);
    }
    return chunk;
}

// Starts reading the frames from `first` on a thread of its own (in the caller's, when it
// waits for them, if no thread can be started).
std::future<Chunk> Replay::readAhead(Chunk chunk, std::uint64_t first) const {
    chunk.first = first;
    chunk.wanted = static_cast<std::size_t>(std::min<std::uint64_t>(FRAMES_PER_CHUNK, frames - first + 1));
    auto shared = std::make_shared<Chunk>(std::move(chunk));
    return launch([this, shared] { return readChunk(std::move(*shared)); });
}

// Runs `task` on a thread of its own with more than one thread, else (or when no thread can
// be started) in the caller's when it waits for the result.
template <typename Task>
auto Replay::launch(Task task) const -> std::future<decltype(task())> {
    if (threads > 1) {
        try {
            return std::async(std::launch::async, task);
        } catch (const std::system_error&) {
        }
    }
    return std::async(std::launch::deferred, std::move(task));
}

// The log read once, front to back: the runs of frames after the one being replayed are read
// (and their images hashed) meanwhile, one a thread.
bool Replay::readLog() {
    chainValid = header.valid();
    chain[0] = header.sum()[0];
    chain[1] = header.sum()[1];
    if (frames == 0 || (!withOlder && !header.valid())) return true;
    const std::size_t frameBytes = FRAME_HEADER_SIZE + pageSize;
    const std::size_t readers = std::max(1u, std::min(threads, 8u) - 1);
    std::uint64_t index = 0;
    std::deque<std::future<Chunk>> ahead;
    std::vector<std::uint32_t> slotOf(FRAMES_PER_CHUNK, UINT32_MAX);  // the slot of each frame's image
    std::vector<unsigned char> read;                                  // whether SQLite reads each frame
    try {
        std::uint64_t asked = 1;  // the first frame not yet asked for
        auto askMore = [&](Chunk spare) {
            if (asked > frames) return;
            ahead.push_back(readAhead(std::move(spare), asked));
            asked += FRAMES_PER_CHUNK;
        };
        for (std::size_t i = 0; i < readers; ++i) askMore(Chunk());
        while (!ahead.empty()) {
            Chunk chunk = ahead.front().get();
            ahead.pop_front();
            const bool whole = chunk.frames == chunk.wanted;
            // SQLite's reading of the chunk is checked meanwhile on a thread of its own.
            std::future<void> chainRead;
            if (chainValid) chainRead = launch([this, &chunk, &read] { readChain(chunk, read); });
            replayed = &chunk;
            for (std::size_t i = 0; i < chunk.frames; ++i)
                slotOf[i] = offerImage(chunk.bytes.data() + i * frameBytes, index + 1 + i, chunk.hashes[i]);
            replayed = nullptr;
            if (chainRead.valid()) {
                chainRead.get();
                for (std::size_t i = 0; i < chunk.frames && read[i]; ++i)
                    offerRead(chunk.bytes.data() + i * frameBytes, index + 1 + i, slotOf[i]);
            }
            index += chunk.frames;
            // A log that ends early (cut while it is read) ends the replay there.
            if (!whole) break;
            askMore(std::move(chunk));
        }
    } catch (const std::exception& e) {
        replayed = nullptr;
        return fail("cannot read the log: " + std::string(e.what()), VALTRIX_PLACE);
    }
    closeMoments(index);
    return true;
}

// Whether the image kept in `slot` is `image`: compared in the run of frames being replayed
// when it is there, else read back from the log.
bool Replay::sameImage(const Slot& slot, const unsigned char* image) {
    const unsigned char* kept = other.data();
    if (replayed && slot.frame >= replayed->first && slot.frame - replayed->first < replayed->frames)
        kept = replayed->bytes.data() + static_cast<std::size_t>(slot.frame - replayed->first) *
                                            (FRAME_HEADER_SIZE + pageSize) + FRAME_HEADER_SIZE;
    else if (!readImage(slot, other.data()))
        return false;
    return std::memcmp(kept, image, pageSize) == 0;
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

// Frame `index` replayed for the older images: `hash` is its image's (for a page after the
// first). Returns the slot of its image (UINT32_MAX for none).
std::uint32_t Replay::offerImage(const unsigned char* frame, std::uint64_t index, std::uint64_t hash) {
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
        for (auto range = slotByHash.equal_range(hash); slot == UINT32_MAX && range.first != range.second; ++range.first) {
            Slot& kept = slots[range.first->second];
            if (sameImage(kept, image)) {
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
    return slot;
}

// Which frames of `chunk` SQLite reads (`read`, one a frame): the salts and the running
// checksum hold, or the log ends there. It runs on a thread of its own while the chunk's
// images are replayed: it touches only the chain.
void Replay::readChain(const Chunk& chunk, std::vector<unsigned char>& read) {
    const std::size_t frameBytes = FRAME_HEADER_SIZE + pageSize;
    read.assign(chunk.frames, 0);
    for (std::size_t i = 0; i < chunk.frames && chainValid; ++i) {
        if (!header.continues(chunk.bytes.data() + i * frameBytes, chain)) {
            chainValid = false;
            break;
        }
        read[i] = 1;
    }
}

// Frame `index`, which SQLite reads, replayed as SQLite does; its image is kept in `slot`.
void Replay::offerRead(const unsigned char* frame, std::uint64_t index, std::uint32_t slot) {
    const std::uint32_t pageNumber = PageBytes::bigEndian32(frame);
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

// Whether page `place` of the final layout holds `image`: a page of the copy, or an older
// image where it lies.
bool Replay::samePage(const unsigned char* image, std::uint32_t place) {
    if (place <= databasePages) {
        if (!copy.readAt(other.data(), pageSize, offsetOf(place))) return false;
    } else {
        const OlderPageMap::Place& at = olderPlaces[place - databasePages - 1];
        if (at.from == OlderPageMap::From::Blank) {
            std::fill(other.begin(), other.end(), 0);
        } else if (!(at.from == OlderPageMap::From::Log ? log : stored).readAt(other.data(), pageSize, at.offset)) {
            return false;
        }
    }
    return std::memcmp(other.data(), image, pageSize) == 0;
}

// Notes an older image at the next place of the final layout, a blank first at each
// pointer-map place of an auto-vacuum database; returns the image's place (the places before
// it from the last one taken are the blanks).
std::uint32_t Replay::takePlace(std::uint32_t pageNumber, std::uint64_t hash, std::uint64_t frame,
                                LogReplay::Result::Moment moment, OlderPageMap::Place where) {
    while (pointerMaps && FilePageMap::pointerMapAt(next, pageSize, usableSize)) {
        ++next;
        result.olderPages.push_back(0);
        result.olderFrames.push_back(0);
        result.olderMoments.emplace_back();
        olderPlaces.emplace_back();
    }
    placed.emplace(hash, next);
    result.olderPages.push_back(pageNumber);
    result.olderFrames.push_back(frame);
    result.olderMoments.push_back(moment);
    where.hash = hash;
    olderPlaces.push_back(where);
    return next++;
}

// Notes a page of the stored file at the next place of the final layout (blanks first where
// pointer maps fall).
void Replay::appendFinal(std::uint32_t pageNumber, std::uint64_t hash) {
    takePlace(pageNumber, hash, 0, LogReplay::Result::Moment(),
              {offsetOf(pageNumber), 0, OlderPageMap::From::StoredFile});
}

bool Replay::settle() {
    const bool applied = result.committedFrames != 0;
    databasePages = applied ? committedPages : storedPagesCount;
    // Every page of a database lies in its file or in its log. A commit that claims more pages
    // than both hold together (a damaged log whose checksums still hold) grows the database by
    // pages nobody wrote, which read as zeros: the copy stops where a page can hold anything,
    // so that carving never walks billions of empty pages. Images of pages past that end stay
    // in the copy as older images.
    // A stored file cut short held once the pages its header counts, where SQLite takes that count
    // (not zero, and written at the file's last change): SQLite reads the pages it lacks as zeros,
    // and a schema whose tables begin there is still read. At most CUT_PAGES_TAKEN of them are
    // taken, so that a damaged count cannot grow the copy without end.
    std::uint64_t heldPages = storedPagesCount;
    if (databaseHeaderRead && std::memcmp(databaseHeader + 24, databaseHeader + 92, 4) == 0) {
        const std::uint64_t counted = PageBytes::bigEndian32(databaseHeader + 28);
        if (counted > heldPages) heldPages = std::min<std::uint64_t>(counted, heldPages + CUT_PAGES_TAKEN);
    }
    const std::uint64_t possiblePages = heldPages + frames + 1;  // + SQLite's pending-byte page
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
        if (committedPage1 != 0) {
            if (!log.readAt(page.data(), pageSize, committedPage1))
                return fail("cannot write the copy (disk full?)", VALTRIX_PLACE);
            // The copy's pages are laid out by the log's page size, whatever the log's page 1
            // says: a reader takes the size from the copy's header and must find its pages by it.
            const unsigned int said = PageBytes::bigEndian16(page.data() + 16);
            if ((said == 1 ? 65536u : said) != pageSize) {
                page[16] = static_cast<unsigned char>((pageSize >> 8) & 0xFF);
                page[17] = static_cast<unsigned char>(pageSize & 0xFF);
            }
            if (!copy.writeAt(page.data(), pageSize, 0))
                return fail("cannot write the copy (disk full?)", VALTRIX_PLACE);
        }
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
        olderPlaces.clear();
        result.olderProblem = "Older pages of log[" + logPath + "]: " + olderWhy;
        // The page count is written last: it is still the database's own.
        if (::ftruncate(copy.get(), static_cast<off_t>(databasePages * pageSize)) != 0)
            return fail("cannot cut the copy", VALTRIX_PLACE);
    }
    if (!olderPlaces.empty())
        result.olderMap = std::make_shared<const OlderPageMap>(std::move(log), std::move(stored), pageSize,
                                                               std::move(olderPlaces));
    return true;
}

// The kept older images numbered after the database's pages, in the order the log holds them
// (their bytes stay in the log, see OlderPageMap); the changes of the pages' images told by
// those numbers (an image not kept is the current page it was written for). The copy is cut to
// the database's pages.
bool Replay::placeSlots() {
    next = static_cast<std::uint32_t>(databasePages + 1);
    for (Slot& slot : slots) {
        if (!slot.kept) {
            slot.place = slot.page;
            continue;
        }
        slot.place = takePlace(slot.page, slot.hash, slot.frame, {slot.since, slot.until},
                               {frameOffset(slot.frame) + FRAME_HEADER_SIZE, 0, OlderPageMap::From::Log});
    }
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
    return ::ftruncate(copy.get(), static_cast<off_t>(databasePages * pageSize)) == 0;
}

// The stored file's pages after the first, in page order, unless they are the page now or an
// image already numbered.
bool Replay::offerStoredPages() {
    stored = FileHandle(::open(databasePath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!stored.isOpen() || !databaseHeaderRead) return true;
    for (std::uint64_t pageNumber = 2; pageNumber <= storedPagesCount; ++pageNumber) {
        if (!stored.readAt(page.data(), pageSize, offsetOf(pageNumber))) break;
        if (pageNumber <= databasePages && samePage(page.data(), static_cast<std::uint32_t>(pageNumber))) continue;
        const std::uint64_t hash = PageHash::of(page.data(), pageSize);
        bool repeat = false;
        for (auto range = placed.equal_range(hash); !repeat && range.first != range.second; ++range.first)
            repeat = samePage(page.data(), range.first->second);
        if (repeat) continue;
        appendFinal(static_cast<std::uint32_t>(pageNumber), hash);
    }
    return true;
}

bool Replay::writePageCount() {
    if (result.olderPages.empty()) return true;
    // The copy's header counts the database's own pages, which is all the file holds.
    const std::uint32_t total = static_cast<std::uint32_t>(databasePages);
    const unsigned char count[4] = {static_cast<unsigned char>(total >> 24), static_cast<unsigned char>(total >> 16),
                                    static_cast<unsigned char>(total >> 8), static_cast<unsigned char>(total)};
    return copy.writeAt(count, sizeof count, 28);
}

} // namespace

bool LogReplay::make(const std::string& databasePath, const std::string& logPath, const std::string& copyPath,
                     bool olderPages, bool storedPages, Result& result, tarvo::common::Incident& incident,
                     unsigned int threads) {
    incident.reset();
    result = Result();
    Replay replay(databasePath, logPath, copyPath, olderPages, storedPages, threads, result, incident);
    if (replay.run()) return true;
    result = Result();
    return false;
}

} // namespace sqlite
} // namespace tarvo
