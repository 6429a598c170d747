#include "Database.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <new>

#include "CommonFacility.h"

namespace tarvo {
namespace sqlite {

namespace {

const char* const SOURCE = "src/Database";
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

    auto refuse = [&](const std::string& message, unsigned int line) {
        incident.set(-1, message, SOURCE, "open", line);
        close();
    };

    stream.open(filename, std::ios::in | std::ios::binary);
    if (!stream.is_open()) {
        incident.set(-1, "SqliteDB: open[" + filename + "] fail!", SOURCE, "open", __LINE__);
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
        refuse("SqliteDB: magic number invalid!", __LINE__);
        return;
    }

    unsigned int headerPageSize = readBe16(header + 16);
    if (!(headerPageSize == 1 || (headerPageSize >= 512 && headerPageSize % 512 == 0))) {
        refuse(bracketed("SqliteDB: page size", headerPageSize, " invalid!"), __LINE__);
        return;
    }
    if (header[18] != 1 && header[18] != 2) {
        refuse(bracketed("SqliteDB: File format write version", header[18], " invalid!"), __LINE__);
        return;
    }
    if (header[19] != 1 && header[19] != 2) {
        refuse(bracketed("SqliteDB: File format read version", header[19], " invalid!"), __LINE__);
        return;
    }
    if (header[20] > 32) {
        refuse(bracketed("SqliteDB: Reserved space", header[20], " invalid!"), __LINE__);
        return;
    }
    if (header[21] != 64) {
        refuse(bracketed("SqliteDB: Maximum embedded payload fraction", header[21], " invalid!"), __LINE__);
        return;
    }
    if (header[22] != 32) {
        refuse(bracketed("SqliteDB: Minimum  embedded payload fraction", header[22], " invalid!"), __LINE__);
        return;
    }
    if (header[23] != 32) {
        refuse(bracketed("SqliteDB: Leaf payload fraction", header[23], " invalid!"), __LINE__);
        return;
    }
    unsigned int pageCount = readBe32(header + 28);
    unsigned int firstTrunk = readBe32(header + 32);
    if (firstTrunk > pageCount) {
        refuse(bracketed("SqliteDB: Page number of the first freelist trunk page", firstTrunk, " invalid!"),
               __LINE__);
        return;
    }
    unsigned int freelistPages = readBe32(header + 36);
    if (freelistPages > pageCount) {
        refuse(bracketed("SqliteDB: Total number of freelist pages", freelistPages, " invalid!"), __LINE__);
        return;
    }
    unsigned int schemaFormat = readBe32(header + 44);
    if (schemaFormat < 1 || schemaFormat > 4) {
        refuse(bracketed("SqliteDB: The schema format number", schemaFormat, " invalid!"), __LINE__);
        return;
    }
    unsigned int largestRoot = readBe32(header + 52);
    if (largestRoot > pageCount) {
        refuse(bracketed("SqliteDB: The page number of the largest root b-tree page", largestRoot, " invalid!"),
               __LINE__);
        return;
    }
    unsigned int encoding = readBe32(header + 56);
    if (encoding < 1 || encoding > 3) {
        refuse(bracketed("SqliteDB: The database text encoding", encoding, " invalid!"), __LINE__);
        return;
    }
    if (encoding != 1) {
        refuse(bracketed("SqliteDB: The database text encoding", encoding, " not supported!"), __LINE__);
        return;
    }

    pageSize = headerPageSize == 1 ? 65536u : headerPageSize;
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
        incident.set(-2, "PageNumber[0] is invalid!", SOURCE, "readPage", __LINE__);
        return;
    }
    if (pageNumber > pages) {
        incident.set(-2,
                     "PageNumber to be read[" + std::to_string(pageNumber) + "] is beyond pages[" +
                         std::to_string(pages) + "]!",
                     SOURCE, "readPage", __LINE__);
        return;
    }
    readAt(pageNumber, 1, buffer, incident, "readPage", __LINE__);
}

void Database::readPages(unsigned int pageNumberStart, unsigned int readPageNum, char* buffer,
                         tarvo::common::Incident& incident) {
    if (pageNumberStart == 0) {
        incident.set(-2, "pageNumberStart[0] is invalid!", SOURCE, "readPages", __LINE__);
        return;
    }
    // Computed in 64 bits: a large count must not wrap around into range.
    if (static_cast<std::uint64_t>(pageNumberStart) + readPageNum - 1 > pages) {
        incident.set(-2,
                     "pageNumberStart[" + std::to_string(pageNumberStart) + "], readPageNum[" +
                         std::to_string(readPageNum) + "] is beyond pages[" + std::to_string(pages) + "]!",
                     SOURCE, "readPages", __LINE__);
        return;
    }
    readAt(pageNumberStart, readPageNum, buffer, incident, "readPages", __LINE__);
}

void Database::readAt(unsigned int firstPage, unsigned int count, char* buffer, tarvo::common::Incident& incident,
                      const char* function, unsigned int line) {
    if (!stream.is_open()) {
        incident.set(-1, "Database unopened!", SOURCE, function, line);
        return;
    }
    stream.clear();
    stream.seekg(static_cast<std::streamoff>(firstPage - 1) * pageSize, std::ios::beg);
    stream.read(buffer, static_cast<std::streamsize>(count) * pageSize);
    if (!stream) {
        stream.clear();
        incident.set(-1, "Database read fail!", SOURCE, function, line);
        return;
    }
    incident.reset();
}

std::shared_ptr<char> Database::getData(tarvo::common::Incident& incident) {
    incident.reset();
    if (data) return data;
    if (!stream.is_open()) {
        incident.set(-1, "Database unopened!", SOURCE, "readPages", __LINE__);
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
        incident.set(-1, "Database read fail!", SOURCE, "readPages", __LINE__);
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
        incident.set(-1, "Database allocate[" + std::to_string(size) + "] bytes fail!", SOURCE, "getData",
                     __LINE__);
        return std::shared_ptr<char>();
    }
    image.reset(block, std::default_delete<char[]>());
    if (pages) readPages(1, pages, image.get(), incident);
    if (!incident.succeeded()) return std::shared_ptr<char>();
    data = image;
    return data;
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
