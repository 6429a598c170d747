#include <valtrix/format/Database.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "base/CommonFacility.h"
#include "format/OlderPageMap.h"

namespace tarvo {
namespace sqlite {

namespace {

const unsigned int HEADER_SIZE = 100;

unsigned int readBe16(const unsigned char* bytes) {
    return (static_cast<unsigned int>(bytes[0]) << 8) | bytes[1];
}

unsigned int readBe32(const unsigned char* bytes) {
    return (static_cast<unsigned int>(bytes[0]) << 24) | (static_cast<unsigned int>(bytes[1]) << 16) |
           (static_cast<unsigned int>(bytes[2]) << 8) | bytes[3];
}

// A read-only private mapping of the first `size` bytes of the file at `path`; empty when the
// file cannot be mapped (the caller then reads it instead).
std::shared_ptr<char> mapFile(const std::string& path, std::uint64_t size) {
    if (size == 0 || size > static_cast<std::uint64_t>(SIZE_MAX)) return std::shared_ptr<char>();
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::shared_ptr<char>();
    struct stat status {};
    void* mapped = MAP_FAILED;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && static_cast<std::uint64_t>(status.st_size) >= size)
        mapped = ::mmap(nullptr, static_cast<size_t>(size), PROT_READ, MAP_PRIVATE, fd, 0);
    ::close(fd);  // the mapping keeps the file
    if (mapped == MAP_FAILED) return std::shared_ptr<char>();
    const size_t length = static_cast<size_t>(size);
    return std::shared_ptr<char>(static_cast<char*>(mapped), [length](char* bytes) { ::munmap(bytes, length); });
}

std::string bracketed(const std::string& head, unsigned long long value, const std::string& tail) {
    return head + "[" + std::to_string(value) + "]" + tail;
}

} // namespace

Database::Database() = default;

Database::~Database() { close(); }

void Database::close() {
    if (stream.is_open()) stream.close();
    stream.clear();
    dbFilename.clear();
}

bool Database::isOpen() const { return stream.is_open(); }

void Database::open(const std::string& filename, tarvo::common::Incident& incident) {
    incident.reset();
    close();
    // A new file never shares the image of the one read before.
    data.reset();
    anomalies.clear();

    auto refuse = [&](const std::string& message, const char* file, const char* function, unsigned line) {
        incident.set(-1, message, file, function, line);
        close();
    };

    stream.open(filename, std::ios::in | std::ios::binary);
    if (!stream.is_open()) {
        incident.set(-1, "SqliteDB: open[" + filename + "] fail!", VALTRIX_PLACE);
        stream.clear();
        return;
    }

    unsigned char header[HEADER_SIZE];
    std::memset(header, 0, sizeof header);
    stream.seekg(0, std::ios::beg);
    stream.read(reinterpret_cast<char*>(header), HEADER_SIZE);
    // A file shorter than the header cannot be a database; it fails like a wrong magic text.
    bool complete = stream.gcount() == static_cast<std::streamsize>(HEADER_SIZE);
    stream.clear();
    static const char MAGIC[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f', 'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    if (!complete || std::memcmp(header, MAGIC, sizeof MAGIC) != 0) {
        refuse("SqliteDB: magic number invalid!", VALTRIX_PLACE);
        return;
    }

    unsigned int headerPageSize = readBe16(header + 16);
    if (!(headerPageSize == 1 || (headerPageSize >= 512 && headerPageSize % 512 == 0))) {
        refuse(bracketed("SqliteDB: page size", headerPageSize, " invalid!"), VALTRIX_PLACE);
        return;
    }
    const unsigned int size = headerPageSize == 1 ? 65536u : headerPageSize;
    // SQLite needs at least 480 usable bytes on a page; fewer make every cell unreadable.
    if (size - header[20] < 480) {
        refuse(bracketed("SqliteDB: Reserved space", header[20], " invalid!"), VALTRIX_PLACE);
        return;
    }
    // SQLite reads the encoding from the value's two low bits, 0 meaning UTF-8. UTF-16 text is
    // not decoded by the carving.
    unsigned int encoding = readBe32(header + 56);
    if ((encoding & 3) == 2 || (encoding & 3) == 3) {
        refuse(bracketed("SqliteDB: The database text encoding", encoding, " not supported!"), VALTRIX_PLACE);
        return;
    }
    stream.seekg(0, std::ios::end);
    const std::streamoff length = stream.tellg();
    stream.clear();
    if (length < static_cast<std::streamoff>(size)) {
        refuse(bracketed("SqliteDB: file size", length < 0 ? 0 : static_cast<unsigned long long>(length),
                         " shorter than one page[" + std::to_string(size) + "]!"),
               VALTRIX_PLACE);
        return;
    }
    const std::uint64_t filePages64 = static_cast<std::uint64_t>(length) / size;
    const unsigned int filePages = filePages64 > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<unsigned int>(filePages64);

    // What follows SQLite reads without needing: an odd value is noted, the pages are read.
    auto note = [&](const std::string& message) { anomalies.push_back(message); };
    if (header[18] < 1 || header[18] > 2)
        note(bracketed("SqliteDB: File format write version", header[18], " invalid!"));
    if (header[19] < 1 || header[19] > 2)
        note(bracketed("SqliteDB: File format read version", header[19], " invalid!"));
    if (header[20] > 32) note(bracketed("SqliteDB: Reserved space", header[20], " invalid!"));
    if (header[21] != 64)
        note(bracketed("SqliteDB: Maximum embedded payload fraction", header[21], " invalid!"));
    if (header[22] != 32)
        note(bracketed("SqliteDB: Minimum  embedded payload fraction", header[22], " invalid!"));
    if (header[23] != 32) note(bracketed("SqliteDB: Leaf payload fraction", header[23], " invalid!"));
    // The header's page count is SQLite's only while it is set and stamped by the same change
    // as the file (offsets 24 and 92); else, as for SQLite, the file's whole pages count. A file
    // cut short of its count ends at its last whole page.
    unsigned int pageCount = readBe32(header + 28);
    if (pageCount == 0 || readBe32(header + 24) != readBe32(header + 92)) {
        if (pageCount != filePages)
            note(bracketed("SqliteDB: Page count", pageCount,
                           " not valid, the file's " + std::to_string(filePages) + " pages are read"));
        pageCount = filePages;
    } else if (pageCount > filePages) {
        note(bracketed("SqliteDB: Page count", pageCount,
                       " beyond the file's whole pages[" + std::to_string(filePages) + "], the file is cut short"));
        pageCount = filePages;
    }
    const unsigned int firstTrunk = readBe32(header + 32);
    if (firstTrunk > pageCount)
        note(bracketed("SqliteDB: Page number of the first freelist trunk page", firstTrunk, " invalid!"));
    const unsigned int freelistPages = readBe32(header + 36);
    if (freelistPages > pageCount) note(bracketed("SqliteDB: Total number of freelist pages", freelistPages, " invalid!"));
    const unsigned int schemaFormat = readBe32(header + 44);
    if (schemaFormat < 1 || schemaFormat > 4)
        note(bracketed("SqliteDB: The schema format number", schemaFormat, " invalid!"));
    const unsigned int largestRoot = readBe32(header + 52);
    if (largestRoot > pageCount)
        note(bracketed("SqliteDB: The page number of the largest root b-tree page", largestRoot, " invalid!"));
    if (encoding != 1) note(bracketed("SqliteDB: The database text encoding", encoding, " invalid!"));

    pageSize = size;
    pages = pageCount;
    textEncoding = 1;
    reservedSpacePerPage = header[20];
    dbFilename = filename;
}

void Database::open(const std::string& filename) {
    tarvo::common::Incident incident;
    open(filename, incident);
    if (!incident.succeeded()) throw tarvo::common::CommonFacility::translate(incident);
}

void Database::readPage(unsigned int pageNumber, char* buffer, tarvo::common::Incident& incident) {
    if (pageNumber == 0) {
        incident.set(-2, "PageNumber[0] is invalid!", VALTRIX_PLACE);
        return;
    }
    if (pageNumber > pages) {
        incident.set(-2,
                     "PageNumber to be read[" + std::to_string(pageNumber) + "] is beyond pages[" +
                         std::to_string(pages) + "]!",
                     VALTRIX_PLACE);
        return;
    }
    readAt(pageNumber, 1, buffer, incident, VALTRIX_PLACE);
}

void Database::readPages(unsigned int pageNumberStart, unsigned int readPageNum, char* buffer,
                         tarvo::common::Incident& incident) {
    if (pageNumberStart == 0) {
        incident.set(-2, "pageNumberStart[0] is invalid!", VALTRIX_PLACE);
        return;
    }
    // Computed in 64 bits: a large count must not wrap around into range.
    if (static_cast<std::uint64_t>(pageNumberStart) + readPageNum - 1 > pages) {
        incident.set(-2,
                     "pageNumberStart[" + std::to_string(pageNumberStart) + "], readPageNum[" +
                         std::to_string(readPageNum) + "] is beyond pages[" + std::to_string(pages) + "]!",
                     VALTRIX_PLACE);
        return;
    }
    readAt(pageNumberStart, readPageNum, buffer, incident, VALTRIX_PLACE);
}

void Database::readAt(unsigned int firstPage, unsigned int count, char* buffer, tarvo::common::Incident& incident,
                      const char* file, const char* function, unsigned line) {
    if (!stream.is_open()) {
        incident.set(-1, "Database unopened!", file, function, line);
        return;
    }
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(firstPage - 1) * pageSize, std::ios::beg);
    stream.read(buffer, static_cast<std::streamsize>(count) * pageSize);
    if (!stream) {
        stream.clear();
        incident.set(-1, "Database read fail!", file, function, line);
        return;
    }
    incident.reset();
}

std::shared_ptr<char> Database::getData(tarvo::common::Incident& incident) {
    incident.reset();
    if (data) return data;
    if (!stream.is_open()) {
        incident.set(-1, "Database unopened!", VALTRIX_PLACE);
        return std::shared_ptr<char>();
    }

    // The page count comes from the header and may be anything: compare the size it implies
    // with the real file length before allocating, so a damaged header costs no memory.
    std::uint64_t size = static_cast<std::uint64_t>(pageSize) * pages;
    stream.clear();
    stream.seekg(0, std::ios::end);
    std::streamoff length = stream.tellg();
    stream.clear();
    if (length < 0 || static_cast<std::uint64_t>(length) < size) {
        incident.set(-1, "Database read fail!", VALTRIX_PLACE);
        return std::shared_ptr<char>();
    }

    // The image is the file itself, mapped: no copy of it is made, and its pages are read as
    // they are reached. Where the file cannot be mapped it is read into memory instead.
    std::shared_ptr<char> image = mapFile(dbFilename, size);
    if (image) {
        data = image;
        return data;
    }
    char* block = new (std::nothrow) char[size ? size : 1];
    if (!block) {
        incident.set(-1, "Database allocate[" + std::to_string(size) + "] bytes fail!", VALTRIX_PLACE);
        return std::shared_ptr<char>();
    }
    image.reset(block, std::default_delete<char[]>());
    if (pages) readPages(1, pages, image.get(), incident);
    if (!incident.succeeded()) return std::shared_ptr<char>();
    data = image;
    return data;
}

void Database::setOlderPages(std::shared_ptr<const OlderPageMap> older) {
    // Older images are read into buffers laid out by this database's page size: a map of
    // images of another size is not this database's.
    if (older && older->getPageSize() != pageSize) older.reset();
    olderPages = std::move(older);
}

unsigned int Database::getImagePages() const {
    return olderPages ? pages + static_cast<unsigned int>(olderPages->size()) : pages;
}

std::ostream& operator<<(std::ostream& out, const Database& database) {
    // Numbers through std::to_string: the stream's locale must not group digits.
    out << "DbFilename: " << database.getDbFilename() << "\n";
    out << "Page Size: " << std::to_string(database.getPageSize()) << "\n";
    out << "Reserved Space: " << std::to_string(database.getReservedSpacePerPage()) << "\n";
    out << "Pages: " << std::to_string(database.getPages()) << "\n";
    out << "TextEncoding: " << std::to_string(database.getTextEncoding()) << "\n";
    return out;
}

} // namespace sqlite
} // namespace tarvo
