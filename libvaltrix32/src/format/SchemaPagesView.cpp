#include "format/SchemaPagesView.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "format/BtreePageCells.h"
#include "format/LogCommits.h"
#include "format/PageBytes.h"

namespace tarvo {
namespace sqlite {

bool SchemaPagesView::write(const FileHandle& file, std::uint64_t fileSize, const LogCommits& log,
                            unsigned int pageSize, unsigned int usable, const std::string& to, std::string& error) {
    // The committed count, at most the last page the file or the log holds (a damaged count
    // never grows the view without end), as the log's own view of the pair counts it.
    const std::uint64_t filePages = (fileSize + pageSize - 1) / pageSize;
    const std::vector<unsigned int> logged = log.pageNumbers();
    const std::uint64_t held = std::max<std::uint64_t>(filePages, logged.empty() ? 0 : logged.back());
    const std::uint64_t pages64 = log.databasePages() != 0 ? std::min<std::uint64_t>(log.databasePages(), held) : filePages;
    // The log's images are read into pages of `pageSize` bytes: a log of another size is no
    // part of this layout.
    if (pageSize < 512 || usable < 480 || usable > pageSize || pages64 == 0 || pages64 >= 0x7FFFFFFFull ||
        (!logged.empty() && log.pageSize() != pageSize)) {
        error = "no page size or page count to lay the schema out by";
        return false;
    }
    const unsigned int pages = static_cast<unsigned int>(pages64);
    FileHandle out(::open(to.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.isOpen()) {
        error = "cannot make the view of the schema: " + std::string(std::strerror(errno));
        return false;
    }
    bool written = ::ftruncate(out.get(), static_cast<off_t>(static_cast<std::uint64_t>(pages) * pageSize)) == 0;
    std::vector<unsigned char> page(pageSize);
    std::vector<bool> seen(static_cast<std::size_t>(pages) + 1, false);
    // The page as SQLite reads it with the log; false for one past the image or already laid.
    auto take = [&](unsigned int number) {
        if (number < 1 || number > pages || seen[number]) return false;
        seen[number] = true;
        if (!log.read(number, page.data())) {
            std::fill(page.begin(), page.end(), 0);
            file.readSomeAt(page.data(), pageSize, static_cast<std::uint64_t>(number - 1) * pageSize);
        }
        written = written && out.writeAt(page.data(), pageSize, static_cast<std::uint64_t>(number - 1) * pageSize);
        return true;
    };
    std::vector<unsigned int> pending{1};
    BtreePageCells cells;
    while (written && !pending.empty()) {
        const unsigned int number = pending.back();
        pending.pop_back();
        if (!take(number) || !cells.read(page.data(), number, pageSize, false) || !cells.isTable()) continue;
        if (!cells.isLeaf()) {
            pending.push_back(cells.rightChild());
            for (const BtreePageCells::Cell& cell : cells.cells()) pending.push_back(cell.child);
            continue;
        }
        std::vector<unsigned int> chains;
        for (const BtreePageCells::Cell& cell : cells.cells())
            if (cells.overflows(cell, usable)) chains.push_back(cells.overflowPage(page.data(), cell, usable));
        // An overflow chain of a schema row (a long CREATE text): each page's first four bytes
        // name the next; a page already laid ends it.
        for (unsigned int next : chains)
            while (written && take(next)) next = PageBytes::bigEndian32(page.data());
    }
    if (!written) {
        error = "cannot write the view of the schema: " + std::string(std::strerror(errno));
        out = FileHandle();
        std::error_code ignored;
        std::filesystem::remove(to, ignored);
        return false;
    }
    return true;
}

} // namespace sqlite
} // namespace tarvo
