#pragma once

#include <valtrix/ValtrixExport.h>

#include <fstream>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <valtrix/base/Incident.h>

namespace tarvo {
namespace sqlite {

class OlderPageMap;

// The raw view of one SQLite database file, read without the SQLite library: the checked
// header values and the whole file as one image shared by every carving thread. The image is
// a read-only mapping of the file, so a file of several gigabytes costs address space, not
// memory; the pages are read from disk as the carving threads reach them.
class VALTRIX_EXPORT Database {
public:
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Opens the file and checks its 100-byte header. Only what leaves the pages unreadable is
    // refused: no "SQLite format 3" text, a page size that is not a multiple of 512 (1 for
    // 65536), fewer than 480 usable bytes a page, UTF-16 text, a file shorter than one page.
    // Fields SQLite reads without needing them are noted in getAnomalies() and the file is
    // read. The pages are those of the header's count when SQLite would take it (set, and
    // stamped by the file's last change) and the file holds them; else the file's whole pages.
    // Resets `incident`; on failure the object is closed and `incident` tells why.
    void open(const std::string& dbFilename, tarvo::common::Incident& incident);
    // The same, throwing the failure as a CommonException.
    void open(const std::string& dbFilename);
    // Closes the file; an image already read stays until the object goes away.
    void close();
    // Lets go of the image read: its mapping goes once no other share of it is left.
    void releaseImage() { data.reset(); }
    bool isOpen() const;

    std::string getDbFilename() const { return dbFilename; }
    unsigned int getPageSize() const { return pageSize; }
    unsigned short getReservedSpacePerPage() const { return reservedSpacePerPage; }
    unsigned int getPages() const { return pages; }
    unsigned int getTextEncoding() const { return textEncoding; }
    // What the last open found odd in the header without refusing the file, one text a field.
    const std::vector<std::string>& getAnomalies() const { return anomalies; }

    // Reads page `pageNumber` (1-based, getPageSize() bytes) into `buffer`.
    void readPage(unsigned int pageNumber, char* buffer, tarvo::common::Incident& incident);
    // Reads `readPageNum` pages from `pageNumberStart` on into `buffer`.
    void readPages(unsigned int pageNumberStart, unsigned int readPageNum, char* buffer,
                   tarvo::common::Incident& incident);
    // The whole file image (pages × page size bytes), mapped read-only on the first successful
    // call and shared afterwards; the mapping lives while any share of it does. The bytes must
    // not be written. Empty on failure.
    std::shared_ptr<char> getData(tarvo::common::Incident& incident);

    // Older page images to carve after the file's own pages (those of the log beside a copy
    // made with it applied): the carving reads getImagePages() pages, the file's then these;
    // everything else reads the file's pages alone.
    void setOlderPages(std::shared_ptr<const OlderPageMap> older);
    const std::shared_ptr<const OlderPageMap>& getOlderPages() const { return olderPages; }
    unsigned int getImagePages() const;

private:
    void readAt(unsigned int firstPage, unsigned int count, char* buffer, tarvo::common::Incident& incident,
                const char* file, const char* function, unsigned line);

    std::string dbFilename;
    unsigned int pageSize = 0;
    unsigned short reservedSpacePerPage = 0;
    unsigned int pages = 0;
    unsigned int textEncoding = 0;
    std::vector<std::string> anomalies;
    std::ifstream stream;
    std::shared_ptr<char> data;
    std::shared_ptr<const OlderPageMap> olderPages;
};

VALTRIX_EXPORT std::ostream& operator<<(std::ostream& out, const Database& database);

} // namespace sqlite
} // namespace tarvo
