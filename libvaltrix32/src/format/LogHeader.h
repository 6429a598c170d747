#pragma once

#include <cstddef>
#include <cstdint>

namespace tarvo {
namespace sqlite {

class FileHandle;

// The 32-byte header of a write-ahead log, as SQLite checks it before it reads a frame: the
// magic number (whose last bit gives the byte order of the checksums), the format version, the
// page size, the checkpoint number, the two salts and the header's own checksum. SQLite reads
// no frame of a log whose header fails that check.
//
// The frames say what a header written over said. Each frame repeats the salts of its
// generation, and its checksum runs on from the frame before, the first frame's from the
// header's. Run backwards through the first frame, the checksum gives the header's; taken over
// the header SQLite writes (its magic, version and page size, the first frame's salts), that
// checksum holds for one checkpoint number at most, and one of its two words holds only when
// the frame is whole. So a header is mended from its first frame alone, at the page size and
// in the byte order under which it holds (the database's page size tried first); the frames
// after it are read from it as SQLite reads them, and a log restarted since (an older
// generation's frames after the new ones) ends where the salts change.
class LogHeader {
public:
    static constexpr unsigned int SIZE = 32;
    static constexpr unsigned int FRAME_HEADER_SIZE = 24;

    enum class State {
        Sound,    // SQLite reads the frames from it
        Refused,  // another format version: SQLite will not open the database
        Mended,   // damaged, mended from the first frame
        Unread,   // damaged, and no frame it could have been written with
    };

    LogHeader() = default;

    // The header of the log open in `log` (`logSize` bytes), mended from its first frame where
    // it fails; `databasePageSize` (0 when unknown) is the page size tried first.
    static LogHeader read(const FileHandle& log, std::uint64_t logSize, std::uint32_t databasePageSize);

    State state() const { return current; }
    // Whether SQLite reads frames from the header (as stored, or mended).
    bool valid() const { return current == State::Sound || current == State::Mended; }
    bool bigEndian() const { return bigEndianSums; }
    std::uint32_t pageSize() const { return pages; }
    const unsigned char* salts() const { return bytes + 16; }
    // The header's checksum, where the first frame's runs on from.
    const std::uint32_t* sum() const { return headerSum; }
    // The header's bytes as SQLite would find them (mended where it was damaged).
    const unsigned char* data() const { return bytes; }

    // Whether SQLite reads `frame` (its header and image, pageSize() bytes) after the frame
    // whose checksum is `chain`: a page number, the header's salts, the checksum running on.
    // When it does, `chain` becomes the frame's checksum.
    bool continues(const unsigned char* frame, std::uint32_t chain[2]) const;

    // The log's running checksum over `count` bytes (a multiple of 8), as SQLite computes it,
    // on from `sum`.
    static void checksum(const unsigned char* bytes, std::size_t count, bool bigEndian, std::uint32_t sum[2]);
    // Whether `size` is a page size a log can have.
    static bool usablePageSize(std::uint32_t size) {
        return size >= 512 && size <= 65536 && (size & (size - 1)) == 0;
    }

private:
    bool mend(const FileHandle& log, std::uint64_t logSize, std::uint32_t pageSize);
    void take(const unsigned char* header);

    State current = State::Unread;
    bool bigEndianSums = false;
    std::uint32_t pages = 0;
    std::uint32_t headerSum[2] = {0, 0};
    unsigned char bytes[SIZE] = {};
};

} // namespace sqlite
} // namespace tarvo
