#include "format/LogFramePages.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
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

// The database file being extended: reads and writes whole pages at their place.
class Image {
public:
    Image(const std::string& path, unsigned int pageSize)
        : stream(path, std::ios::in | std::ios::out | std::ios::binary), pageSize(pageSize) {}
    bool isOpen() const { return stream.is_open(); }
    bool read(unsigned int pageNumber, char* page) {
        stream.clear();
        stream.seekg(offsetOf(pageNumber));
        stream.read(page, pageSize);
        return static_cast<bool>(stream);
    }
    bool write(unsigned int pageNumber, const char* page) {
        stream.clear();
        stream.seekp(offsetOf(pageNumber));
        stream.write(page, pageSize);
        return static_cast<bool>(stream);
    }
    bool writeAt(std::streamoff offset, const char* bytes, std::streamsize count) {
        stream.clear();
        stream.seekp(offset);
        stream.write(bytes, count);
        return static_cast<bool>(stream);
    }
    bool flush() {
        stream.flush();
        return static_cast<bool>(stream);
    }

private:
    std::streamoff offsetOf(unsigned int pageNumber) const {
        return static_cast<std::streamoff>(pageNumber - 1) * pageSize;
    }
    std::fstream stream;
    unsigned int pageSize;
};

std::uint64_t hashOf(const char* bytes, std::size_t size) {
    return std::hash<std::string_view>()(std::string_view(bytes, size));
}

} // namespace

std::vector<unsigned int> LogFramePages::append(const std::string& logPath, const std::string& imagePath,
                                                unsigned int& databasePages, tarvo::common::Incident& incident,
                                                const std::string& storedPath) {
    incident.reset();
    databasePages = 0;
    std::vector<unsigned int> appended;
    auto fail = [&](const std::string& why, const char* file, const char* function, unsigned line) {
        incident.set(-1, "Older pages of log[" + logPath + "]: " + why, file, function, line);
    };

    std::error_code ec;
    const std::uintmax_t imageBytes = fs::file_size(imagePath, ec);
    if (ec || imageBytes < DATABASE_HEADER_SIZE) {
        fail("the database image cannot be read", VALTRIX_PLACE);
        return appended;
    }
    unsigned char header[DATABASE_HEADER_SIZE];
    {
        std::ifstream in(imagePath, std::ios::binary);
        in.read(reinterpret_cast<char*>(header), sizeof header);
        if (!in) {
            fail("the database header cannot be read", VALTRIX_PLACE);
            return appended;
        }
    }
    const unsigned int storedSize = PageBytes::bigEndian16(header + 16);
    const unsigned int pageSize = storedSize == 1 ? 65536u : storedSize;
    if (pageSize < 512 || pageSize % 512 != 0 || pageSize - header[20] < 480) {
        fail("page size " + std::to_string(storedSize) + " of the database not usable", VALTRIX_PLACE);
        return appended;
    }
    const unsigned int usableSize = pageSize - header[20];
    const bool pointerMaps = PageBytes::bigEndian32(header + 52) != 0;
    const std::uintmax_t wholePages = imageBytes / pageSize;
    if (wholePages >= 0xFFFFFFFFull) {
        fail("too many pages", VALTRIX_PLACE);
        return appended;
    }
    databasePages = static_cast<unsigned int>(wholePages);
    const std::uintmax_t logBytes = fs::file_size(logPath, ec);
    if (ec) {
        fail("the log cannot be read", VALTRIX_PLACE);
        return appended;
    }
    const std::uintmax_t frameBytes = FRAME_HEADER_SIZE + pageSize;
    const std::uintmax_t frames = logBytes > LOG_HEADER_SIZE ? (logBytes - LOG_HEADER_SIZE) / frameBytes : 0;
    if (frames == 0 && storedPath.empty()) return appended;
    // Page numbers stay within 32 bits, as SQLite's do.
    const std::uintmax_t storedPages = storedPath.empty() ? 0 : fs::file_size(storedPath, ec) / pageSize;
    if (ec || wholePages + 2 * (frames + storedPages) >= 0xFFFFFFFFull) {
        fail("too many pages", VALTRIX_PLACE);
        return appended;
    }

    std::ifstream log(logPath, std::ios::binary);
    Image image(imagePath, pageSize);
    if (!log.is_open() || !image.isOpen()) {
        fail("cannot open the log or the database image", VALTRIX_PLACE);
        return appended;
    }

    std::vector<char> frame(static_cast<std::size_t>(frameBytes));
    std::vector<char> other(pageSize);
    const std::vector<char> blank(pageSize, 0);
    // Images appended so far, by the hash of their bytes: a repeat is read back to be sure.
    std::unordered_multimap<std::uint64_t, unsigned int> kept;
    unsigned int next = databasePages + 1;
    bool written = true;
    // Appends the image of page `pageNumber` unless it is page 1, the current page or a repeat.
    auto offer = [&](unsigned int pageNumber, const char* page) {
        if (pageNumber < 2) return;
        if (pageNumber <= databasePages && image.read(pageNumber, other.data()) &&
            std::memcmp(other.data(), page, pageSize) == 0)
            return;
        const std::uint64_t hash = hashOf(page, pageSize);
        for (auto range = kept.equal_range(hash); range.first != range.second; ++range.first)
            if (image.read(range.first->second, other.data()) && std::memcmp(other.data(), page, pageSize) == 0)
                return;
        while (written && pointerMaps && FilePageMap::pointerMapAt(next, pageSize, usableSize)) {
            written = image.write(next++, blank.data());
            appended.push_back(0);
        }
        if (!written) return;
        written = image.write(next, page);
        kept.emplace(hash, next++);
        appended.push_back(pageNumber);
    };
    log.seekg(LOG_HEADER_SIZE);
    for (std::uintmax_t i = 0; i < frames && written; ++i) {
        if (!log.read(frame.data(), static_cast<std::streamsize>(frameBytes))) break;
        offer(PageBytes::bigEndian32(reinterpret_cast<const unsigned char*>(frame.data())),
              frame.data() + FRAME_HEADER_SIZE);
    }
    if (!storedPath.empty()) {
        // The stored file's pages of the same size, in page order.
        std::ifstream stored(storedPath, std::ios::binary);
        unsigned char storedHeader[DATABASE_HEADER_SIZE];
        if (stored.read(reinterpret_cast<char*>(storedHeader), sizeof storedHeader) &&
            PageBytes::bigEndian16(storedHeader + 16) == storedSize) {
            stored.seekg(pageSize);
            for (unsigned int pageNumber = 2; written && stored.read(frame.data(), pageSize); ++pageNumber)
                offer(pageNumber, frame.data());
        }
    }

    if (written && !appended.empty()) {
        const unsigned int total = next - 1;
        const unsigned char count[4] = {static_cast<unsigned char>(total >> 24), static_cast<unsigned char>(total >> 16),
                                        static_cast<unsigned char>(total >> 8), static_cast<unsigned char>(total)};
        written = image.writeAt(28, reinterpret_cast<const char*>(count), sizeof count) && image.flush();
    }
    if (!written) {
        // Back to the database as it was: its pages, its page count.
        fs::resize_file(imagePath, imageBytes, ec);
        if (!ec) {
            Image restore(imagePath, pageSize);
            if (restore.isOpen()) {
                restore.writeAt(28, reinterpret_cast<const char*>(header + 28), 4);
                restore.flush();
            }
        }
        fail("cannot write the database image (disk full?)", VALTRIX_PLACE);
        appended.clear();
    }
    return appended;
}

} // namespace sqlite
} // namespace tarvo
