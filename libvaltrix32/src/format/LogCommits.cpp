#include "format/LogCommits.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "format/FileCopy.h"
#include "format/FileHeader.h"
#include "format/PageBytes.h"

namespace tarvo {
namespace sqlite {

namespace {

// Frames read at a time.
const std::size_t FRAMES_PER_READ = 64;

// A file made anew for a result, removed again unless it is kept.
struct MadeFile {
    explicit MadeFile(const std::string& path)
        : path(path), handle(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600)) {}
    ~MadeFile() {
        if (kept || !handle.isOpen()) return;
        handle = FileHandle();
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    MadeFile(const MadeFile&) = delete;
    MadeFile& operator=(const MadeFile&) = delete;

    const std::string path;
    FileHandle handle;
    bool kept = false;
};

bool failed(std::string& error, const std::string& why) {
    error = why;
    return false;
}

void putBigEndian32(unsigned char* bytes, std::uint32_t value) {
    bytes[0] = static_cast<unsigned char>(value >> 24);
    bytes[1] = static_cast<unsigned char>(value >> 16);
    bytes[2] = static_cast<unsigned char>(value >> 8);
    bytes[3] = static_cast<unsigned char>(value);
}

} // namespace

LogCommits::LogCommits(const std::string& logPath, std::uint32_t databasePageSize, bool sumsChecked)
    : log(::open(logPath.c_str(), O_RDONLY | O_CLOEXEC)), checked(sumsChecked) {
    struct stat status {};
    if (!log.isOpen() || ::fstat(log.get(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
    logHeader = LogHeader::read(log, size, databasePageSize);
    if (!logHeader.valid()) return;
    const std::size_t frameBytes = LogHeader::FRAME_HEADER_SIZE + static_cast<std::size_t>(pageSize());
    wholeFrames = (size - LogHeader::SIZE) / frameBytes;
    std::vector<unsigned char> chunk(frameBytes * FRAMES_PER_READ);
    std::unordered_map<std::uint32_t, std::uint64_t> pending;
    std::uint32_t chain[2] = {logHeader.sum()[0], logHeader.sum()[1]};
    for (std::uint64_t index = 0; index < wholeFrames;) {
        const std::size_t frames =
            log.readSomeAt(chunk.data(), chunk.size(), LogHeader::SIZE + index * frameBytes) / frameBytes;
        for (std::size_t i = 0; i < frames; ++i, ++index) {
            const unsigned char* frame = chunk.data() + i * frameBytes;
            if (sumsChecked ? !logHeader.continues(frame, chain)
                            : PageBytes::bigEndian32(frame) == 0 || std::memcmp(frame + 8, logHeader.salts(), 8) != 0)
                return;
            pending[PageBytes::bigEndian32(frame)] = index + 1;
            const std::uint32_t commitSize = PageBytes::bigEndian32(frame + 4);
            if (commitSize == 0) continue;
            for (const auto& entry : pending) committed[entry.first] = entry.second;
            pending.clear();
            committedFrames = index + 1;
            committedPages = commitSize;
            committedSum[0] = chain[0];
            committedSum[1] = chain[1];
        }
        if (frames < FRAMES_PER_READ) return;
    }
}

bool LogCommits::read(std::uint32_t page, unsigned char* image) const {
    const auto found = committed.find(page);
    if (found == committed.end()) return false;
    const std::uint64_t frameBytes = LogHeader::FRAME_HEADER_SIZE + static_cast<std::uint64_t>(pageSize());
    return log.readAt(image, pageSize(),
                      LogHeader::SIZE + (found->second - 1) * frameBytes + LogHeader::FRAME_HEADER_SIZE);
}

bool LogCommits::writeOver(const FileHandle& database, std::uint32_t pages, const std::string& to,
                           std::uint32_t& written, std::string& error) const {
    written = 0;
    MadeFile made(to);
    const FileHandle& out = made.handle;
    if (!out.isOpen()) return failed(error, "cannot make the view of the log: " + std::string(std::strerror(errno)));
    const std::uint64_t size = pageSize();
    std::uint64_t held = pages;
    for (const auto& entry : committed) held = std::max<std::uint64_t>(held, entry.first);
    const std::uint64_t total = std::min<std::uint64_t>(committedPages, held);
    if (total == 0 || total >= 0x7FFFFFFFull) return failed(error, "the log holds no commit");
    std::string copyError;
    if (!FileCopy::copy(database.get(), out.get(), std::min<std::uint64_t>(pages, total) * size, copyError) ||
        ::ftruncate(out.get(), static_cast<off_t>(total * size)) != 0)
        return failed(error,
                      "cannot write the view of the log: " + (copyError.empty() ? std::strerror(errno) : copyError));
    std::vector<unsigned char> image(size);
    for (const auto& entry : committed) {
        if (entry.first > total) continue;  // past the database: SQLite never reads it
        if (!read(entry.first, image.data()) || !out.writeAt(image.data(), image.size(), (entry.first - 1) * size))
            return failed(error, "cannot write the view of the log: " + std::string(std::strerror(errno)));
    }
    unsigned char bytes[FileHeader::SIZE] = {};
    if (!out.readAt(bytes, sizeof bytes, 0)) return failed(error, "cannot read the view of the log");
    FileHeader header(bytes);
    header.setPageCount(static_cast<std::uint32_t>(total));
    if (!out.writeAt(header.data(), FileHeader::SIZE, 0)) return failed(error, "cannot write the view of the log");
    written = static_cast<std::uint32_t>(total);
    made.kept = true;
    return true;
}

bool LogCommits::writeWith(const std::string& to, const std::vector<Image>& images, std::uint32_t databasePages,
                           std::string& error) const {
    const std::uint64_t frameBytes = LogHeader::FRAME_HEADER_SIZE + static_cast<std::uint64_t>(pageSize());
    MadeFile made(to);
    const FileHandle& out = made.handle;
    if (!out.isOpen()) return failed(error, "cannot make the log: " + std::string(std::strerror(errno)));
    if (!checked) return failed(error, "the log was read without its checksums");
    if (!logHeader.valid() || committedFrames == 0) return failed(error, "the log holds no commit");
    if (!out.writeAt(logHeader.data(), LogHeader::SIZE, 0) ||
        !FileCopy::copy(log.get(), LogHeader::SIZE, out.get(), LogHeader::SIZE, committedFrames * frameBytes, error))
        return failed(error, "cannot write the log: " + (error.empty() ? std::string(std::strerror(errno)) : error));
    std::uint64_t at = LogHeader::SIZE + committedFrames * frameBytes;
    std::uint32_t chain[2] = {committedSum[0], committedSum[1]};
    std::vector<unsigned char> frame(frameBytes);
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (images[i].bytes.size() != pageSize()) return failed(error, "an image of another page size");
        putBigEndian32(frame.data(), images[i].page);
        putBigEndian32(frame.data() + 4, i + 1 == images.size() ? databasePages : 0);
        std::memcpy(frame.data() + 8, logHeader.salts(), 8);
        std::memcpy(frame.data() + LogHeader::FRAME_HEADER_SIZE, images[i].bytes.data(), pageSize());
        LogHeader::checksum(frame.data(), 8, logHeader.bigEndian(), chain);
        LogHeader::checksum(frame.data() + LogHeader::FRAME_HEADER_SIZE, pageSize(), logHeader.bigEndian(), chain);
        putBigEndian32(frame.data() + 16, chain[0]);
        putBigEndian32(frame.data() + 20, chain[1]);
        if (!out.writeAt(frame.data(), frame.size(), at))
            return failed(error, "cannot write the log: " + std::string(std::strerror(errno)));
        at += frameBytes;
    }
    if (wholeFrames > committedFrames &&
        !FileCopy::copy(log.get(), LogHeader::SIZE + committedFrames * frameBytes, out.get(), at,
                        (wholeFrames - committedFrames) * frameBytes, error))
        return failed(error, "cannot write the log: " + error);
    made.kept = true;
    return true;
}

std::vector<unsigned int> LogCommits::pageNumbers() const {
    std::vector<unsigned int> pages;
    pages.reserve(committed.size());
    for (const auto& page : committed) pages.push_back(page.first);
    std::sort(pages.begin(), pages.end());
    return pages;
}

} // namespace sqlite
} // namespace tarvo
