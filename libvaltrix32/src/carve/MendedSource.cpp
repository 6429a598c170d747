#include <valtrix/carve/MendedSource.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <filesystem>
#include <system_error>

#include <valtrix/format/Database.h>
#include <valtrix/sql/SqliteAssistant.h>

#include "carve/SchemaLeaves.h"
#include "carve/SchemaRebuild.h"
#include "carve/SchemaTextMend.h"
#include "format/BtreePageCells.h"
#include "format/FileCopy.h"
#include "format/FileHandle.h"
#include "format/FileHeader.h"
#include "format/FilePageMap.h"
#include "format/FreelistTrunks.h"
#include "format/LogCommits.h"
#include "format/LogHeader.h"
#include "format/PageGeometry.h"
#include "format/PageReferences.h"
#include "format/SchemaPagesView.h"

namespace tarvo {
namespace sqlite {

namespace {

namespace fs = std::filesystem;
using tarvo::sqlite::baseapi::SqliteAssistant;

// Pages read of a file whose header looks sound, to see that its pages agree; and of a file
// whose header does not, at each candidate page size.
const unsigned int QUICK_SAMPLES = 8;
const unsigned int PROBE_SAMPLES = 32;

// Why a file could not be mended; the copy, when one was begun, goes.
struct NotMended : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const std::string& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

// Whether the file of `size` bytes holds bytes past the last page its header counts, a count
// SQLite takes, that it holds whole: a tail SQLite never reads (a copy that overran its end).
bool tailPastCount(const FileHeader& header, std::uint64_t size, unsigned int pageSize) {
    return pageSize != 0 && size % pageSize != 0 && header.pageCountTaken() && header.pageCount() <= size / pageSize;
}

// Whether page 1 at `page` holds the root of a table b-tree (the schema's) under `pageSize`, as
// SQLite reads it: its freeblocks are not followed.
bool schemaRootAt(const std::vector<unsigned char>& page, unsigned int pageSize) {
    BtreePageCells cells;
    return page.size() >= pageSize && cells.read(page.data(), 1, pageSize, false) && cells.isTable();
}

// Whether the header's text encoding says UTF-16 (SQLite reads the field's two low bits, 0
// meaning UTF-8). The databases the readers are given store their texts in UTF-8, and the
// library reads no other: such a field is damage, read as UTF-8.
bool utf16Claimed(const FileHeader& header) { return (header.textEncoding() & 3) >= 2; }

// How SQLite reads the schema of the file open in `file` with the log `log` beside it, from a
// view of the schema's pages alone (see SchemaPagesView) in a private folder of `scratchDir`;
// Unread when no view can be made. Where SQLite reads it whole, `misread` tells whether it names
// a table or a column otherwise than a reader of `layouts` looks for it (see
// SchemaTextMend::misread): a rename the log's committed page 1 holds, the file's own page 1
// as it was.
SchemaTextMend::Reading committedSchema(const FileHandle& file, std::uint64_t size, const LogCommits& log,
                                        unsigned int pageSize, unsigned int usable, const std::string& scratchDir,
                                        const std::vector<KnownLayout>& layouts, bool& misread) {
    misread = false;
    std::string error;
    const std::string folder = SqliteAssistant::makePrivateFolderIn(scratchDir, error);
    if (folder.empty()) return SchemaTextMend::Reading::Unread;
    const std::string view = SqliteAssistant::privateCopyPath(folder);
    const SchemaTextMend::Reading reading = SchemaPagesView::write(file, size, log, pageSize, usable, view, error)
                                                ? SchemaTextMend::read(view)
                                                : SchemaTextMend::Reading::Unread;
    misread = reading == SchemaTextMend::Reading::Whole && SchemaTextMend::misread(view, layouts);
    SqliteAssistant::removePrivateFolder(folder);
    return reading;
}

// Mends the header of the database at `path` (a view of ours) as the file's is mended: the
// fields SQLite refuses it for or would misread its texts by; what was wrong is added to
// `mended` (once each).
void mendHeaderOf(const std::string& path, unsigned int pageSize, unsigned int usable, std::vector<std::string>& mended) {
    FileHandle view(::open(path.c_str(), O_RDWR | O_CLOEXEC));
    unsigned char bytes[FileHeader::SIZE] = {};
    if (!view.readAt(bytes, sizeof bytes, 0)) throw NotMended("cannot read the view of the log");
    FileHeader header(bytes);
    auto note = [&mended](const char* field) {
        if (std::find(mended.begin(), mended.end(), field) == mended.end()) mended.push_back(field);
    };
    if (!header.magicSound()) {
        header.setMagic();
        note("magic");
    }
    if (header.pageSize() != pageSize) {
        header.setPageSize(pageSize);
        note("page size");
    }
    if (header.readVersion() < 1 || header.readVersion() > 2 || header.writeVersion() < 1 || header.writeVersion() > 2) {
        header.setVersions(2, 2);
        note("versions");
    }
    if (header.reservedBytes() != pageSize - usable) header.setReservedBytes(static_cast<unsigned char>(pageSize - usable));
    if (!header.fractionsSound()) {
        header.setFractions();
        note("payload fractions");
    }
    if ((header.schemaFormat() & 0xFF) > 4) {
        header.setSchemaFormat(4);
        note("schema format");
    }
    if (utf16Claimed(header)) {
        header.setTextEncoding(1);
        note("text encoding");
    }
    if (!view.writeAt(header.data(), FileHeader::SIZE, 0)) throw NotMended("cannot write the view of the log");
}

// The pair is mended as one: on the view of it at `viewPath` (its header already mended), the
// rebuilt schema's `pages` and, up to `lastPage`, zero pages are laid, then the schema's rows
// SQLite refuses are mended (see SchemaTextMend). The copy (open in `copy`) then gets a log of
// its own at `copyLog`: the source's, then one more transaction of page 1 and of every page of
// the view that the copy with the source's log reads otherwise, so that the copy with its own
// log reads as the view.
SchemaTextMend::Result mendView(const std::string& viewPath, const LogCommits& log, const FileHandle& copy,
                                unsigned int pageSize, unsigned int lastPage,
                                const std::vector<TableBtreeBuilder::Page>& pages,
                                const std::vector<KnownLayout>& layouts, const std::string& copyLog) {
    auto failed = [](const char* what) {
        return NotMended(std::string(what) + " the view of the log: " + std::strerror(errno));
    };
    {
        FileHandle view(::open(viewPath.c_str(), O_RDWR | O_CLOEXEC));
        struct stat status {};
        if (!view.isOpen() || ::fstat(view.get(), &status) != 0) throw failed("cannot open");
        std::uint64_t viewPages = static_cast<std::uint64_t>(status.st_size) / pageSize;
        if (lastPage > viewPages) {
            viewPages = lastPage;
            if (::ftruncate(view.get(), static_cast<off_t>(viewPages * pageSize)) != 0) throw failed("cannot write");
        }
        for (const TableBtreeBuilder::Page& page : pages) {
            const unsigned int skip = page.number == 1 ? FileHeader::SIZE : 0;
            if (!view.writeAt(page.bytes.data() + skip, page.bytes.size() - skip,
                              static_cast<std::uint64_t>(page.number - 1) * pageSize + skip))
                throw failed("cannot write");
        }
        unsigned char bytes[FileHeader::SIZE] = {};
        if (!view.readAt(bytes, sizeof bytes, 0)) throw failed("cannot read");
        FileHeader header(bytes);
        header.setPageCount(static_cast<std::uint32_t>(viewPages));
        if (!view.writeAt(header.data(), FileHeader::SIZE, 0)) throw failed("cannot write");
    }
    // The rows SQLite refuses, and those it reads that name a table or a column otherwise than a
    // reader looks for it, as the committed image holds them.
    SchemaTextMend::Result texts;
    const SchemaTextMend::Reading viewRead = SchemaTextMend::read(viewPath);
    if (viewRead == SchemaTextMend::Reading::RowRefused ||
        (viewRead == SchemaTextMend::Reading::Whole && SchemaTextMend::misread(viewPath, layouts)))
        texts = SchemaTextMend::mend(viewPath, layouts, true);

    FileHandle view(::open(viewPath.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (!view.isOpen() || ::fstat(view.get(), &status) != 0) throw failed("cannot open");
    const std::uint64_t viewPages = static_cast<std::uint64_t>(status.st_size) / pageSize;
    if (viewPages == 0 || viewPages >= 0x7FFFFFFFull) throw NotMended("the view of the log holds no page");
    std::vector<LogCommits::Image> images;
    std::vector<unsigned char> mine(pageSize), theirs(pageSize);
    for (unsigned int page = 1; page <= viewPages; ++page) {
        const std::uint64_t at = static_cast<std::uint64_t>(page - 1) * pageSize;
        if (!view.readAt(mine.data(), pageSize, at)) throw failed("cannot read");
        if (!(page <= log.databasePages() && log.read(page, theirs.data()))) {
            std::fill(theirs.begin(), theirs.end(), 0);
            copy.readSomeAt(theirs.data(), pageSize, at);
        }
        if (page == 1 || mine != theirs) images.push_back({page, mine});
    }
    std::string error;
    if (!log.writeWith(copyLog, images, static_cast<std::uint32_t>(viewPages), error))
        throw NotMended("cannot write the log beside the copy: " + error);
    return texts;
}

} // namespace

struct MendedSource::Impl {
    std::string source;
    std::string path;
    std::string folder;
    State state = State::Sound;
    std::string damage;
    unsigned int pagesPresent = 0;
    unsigned int pagesExpected = 0;
    std::vector<std::string> tablesByShape;
    MadeUpBytes madeUp;
    // The file's page size as far as it is known (0: not).
    unsigned int filePageSize = 0;
    // Whether a reader of the layouts would misread a name of the source's schema, judged when
    // SQLite first reads it whole (see mendNames).
    SchemaTextMend::Names sourceNames = SchemaTextMend::Names::Unjudged;

    ~Impl() { SqliteAssistant::removePrivateFolder(folder); }

    void mend(const std::vector<KnownLayout>& layouts, const std::string& scratchDir);
    void mendNames(FileHandle& file, std::uint64_t size, const std::vector<KnownLayout>& layouts,
                   const std::string& scratchDir);
    void noteLog();
    // The file's first `size` bytes copied into a new private folder (kept in `folder`): the
    // copy, open for writing; its path in `copy`.
    FileHandle privateCopy(const FileHandle& file, std::uint64_t size, const std::string& scratchDir,
                           std::string& copy);
};

FileHandle MendedSource::Impl::privateCopy(const FileHandle& file, std::uint64_t size, const std::string& scratchDir,
                                           std::string& copy) {
    std::string error;
    folder = SqliteAssistant::makePrivateFolderIn(scratchDir, error);
    if (folder.empty()) throw NotMended(error);
    copy = SqliteAssistant::privateCopyPath(folder);
    FileHandle out(::open(copy.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (!out.isOpen()) throw NotMended("cannot make the copy: " + std::string(std::strerror(errno)));
    if (!FileCopy::copy(file.get(), out.get(), size, error)) throw NotMended("cannot copy the database: " + error);
    return out;
}

// A file SQLite reads whole whose schema names a table or a column otherwise than a reader looks
// for it (see SchemaTextMend::misread) is read through a copy whose schema says what the reader
// looks for; the log beside, when there is one, read beside the copy. Where the log holds page 1,
// the schema SQLite reads is the log's, and the file's is left as it is. Nothing is copied where
// nothing would change.
void MendedSource::Impl::mendNames(FileHandle& file, std::uint64_t size, const std::vector<KnownLayout>& layouts,
                                   const std::string& scratchDir) {
    const bool misread = sourceNames == SchemaTextMend::Names::Unjudged ? SchemaTextMend::misread(source, layouts)
                                                                         : sourceNames == SchemaTextMend::Names::Misread;
    if (!misread) return;
    if (SqliteAssistant::hasLogFrames(source) && filePageSize != 0 &&
        LogCommits(source + "-wal", filePageSize).holds(1))
        return;
    std::string copy;
    privateCopy(file, size, scratchDir, copy);  // closed again here
    std::error_code ec;
    if (fs::exists(fs::symlink_status(source + "-wal", ec))) {
        fs::create_symlink(fs::absolute(source + "-wal", ec), copy + "-wal", ec);
        if (ec) throw NotMended("cannot link the log beside the copy: " + ec.message());
    }
    const SchemaTextMend::Result texts = SchemaTextMend::mend(copy, layouts);
    if (!texts.mended()) {
        SqliteAssistant::removePrivateFolder(folder);
        folder.clear();
        return;
    }
    path = copy;
    state = State::SchemaMended;
    damage = texts.describe();
    tablesByShape = texts.readByShape();
}

void MendedSource::Impl::mend(const std::vector<KnownLayout>& layouts, const std::string& scratchDir) {
    FileHandle file(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    // A file that cannot be opened, or holds nothing, is left to the reader, whose own open says
    // what is wrong (SQLite reads an empty file as an empty database).
    if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_size == 0) return;
    const std::uint64_t size = static_cast<std::uint64_t>(status.st_size);
    unsigned char bytes[FileHeader::SIZE] = {};
    file.readSomeAt(bytes, sizeof bytes, 0);
    const FileHeader stored(bytes);

    // The page size and usable size: the header's where pages agree, else what the pages show.
    const unsigned int headerSize = stored.pageSize();
    filePageSize = headerSize;
    const unsigned int headerUsable = headerSize != 0 && headerSize > stored.reservedBytes()
                                          ? headerSize - stored.reservedBytes()
                                          : 0;
    // SQLite reads a file whose write version it does not know (it only will not write it), and
    // takes the schema format from the field's last byte alone: neither is damage to a reader.
    const bool versionsSound = stored.readVersion() >= 1 && stored.readVersion() <= 2;
    const unsigned int schemaFormat = stored.schemaFormat() & 0xFF;
    const bool encodingSound = !utf16Claimed(stored);
    const bool headerReadable = stored.magicSound() && headerSize != 0 && headerUsable >= 480 && versionsSound &&
                                stored.fractionsSound() && schemaFormat <= 4 && encodingSound;
    // The log beside: the committed image holds its pages over the file's, page 1 and the
    // header SQLite reads with it included. A sound file's is first looked at without its
    // checksums (what they would leave out is looked at again with them), so that telling a
    // sound pair sound costs a read of the log, not a pass over every byte of it.
    const bool logBeside = SqliteAssistant::hasLogFrames(source);
    std::unique_ptr<LogCommits> log;
    bool logChecked = false;
    if (logBeside) {
        log = std::make_unique<LogCommits>(source + "-wal", headerSize, false);
        if (log->databasePages() == 0) log.reset();
    }
    std::vector<unsigned char> pageOne;
    auto readPageOne = [&](unsigned int pageSize) {
        pageOne.assign(pageSize, 0);
        file.readSomeAt(pageOne.data(), pageSize, 0);
    };
    PageGeometry::Reading reading;
    unsigned int pageSize = 0, usable = 0;
    if (headerSize != 0) reading = PageGeometry::read(file, size, headerSize, headerUsable, QUICK_SAMPLES);
    // What SQLite makes of the schema where it reads the header: page 1 is lost only when it
    // cannot read the schema's rows from it, and a row it refuses is mended in a copy.
    // The names are judged from the same reading (see mendNames).
    SchemaTextMend::Reading schemaRead = headerReadable && size >= headerSize
                                             ? SchemaTextMend::read(source, layouts, sourceNames)
                                             : SchemaTextMend::Reading::Unread;
    // Every reader reads the file with its log, as SQLite does: the schema SQLite reads of the
    // pair is judged (page 1 and the schema's pages in the log's last committed images). A row
    // the file alone gives SQLite to refuse, on a page the log has written again since, is no
    // damage; a page 1 or a schema row of the log's that SQLite refuses is, though the file's
    // own are sound, and so is a table or column the log's rows name otherwise than a reader
    // looks for it (a rename committed in the log): the pair is then mended as one.
    bool committedDamaged = false;
    bool committedMisread = false;
    if (log && headerReadable && size >= headerSize && log->pageSize() == headerSize) {
        bool misread = false;
        SchemaTextMend::Reading committed =
            committedSchema(file, size, *log, headerSize, headerUsable, scratchDir, layouts, misread);
        if (committed != SchemaTextMend::Reading::Whole || misread) {
            // Again by the frames SQLite takes (a log without a commit it takes leaves the file).
            log = std::make_unique<LogCommits>(source + "-wal", headerSize);
            logChecked = true;
            if (log->databasePages() == 0) log.reset();
            misread = false;
            committed = log ? committedSchema(file, size, *log, headerSize, headerUsable, scratchDir, layouts, misread)
                            : schemaRead;
        }
        if (schemaRead == SchemaTextMend::Reading::RowRefused && committed == SchemaTextMend::Reading::Whole)
            schemaRead = SchemaTextMend::Reading::Whole;
        committedDamaged = (schemaRead == SchemaTextMend::Reading::Whole && committed != SchemaTextMend::Reading::Whole) ||
                           (committed == SchemaTextMend::Reading::Whole && misread);
        committedMisread = committed == SchemaTextMend::Reading::Whole && misread;
    } else if (schemaRead == SchemaTextMend::Reading::RowRefused && logBeside &&
               SchemaTextMend::readWithLog(source) == SchemaTextMend::Reading::Whole) {
        schemaRead = SchemaTextMend::Reading::Whole;
    }
    const bool rowRefused = schemaRead == SchemaTextMend::Reading::RowRefused;
    if (headerReadable && size >= headerSize) {
        readPageOne(headerSize);
        // Bytes past the last page the header counts are a tail SQLite never reads: no part-page.
        const bool whole = size % headerSize == 0 || tailPastCount(stored, size, headerSize);
        // A count short of the file is looked into below: SQLite refuses a schema whose roots lie past it.
        const bool countFits = !stored.pageCountTaken() || stored.pageCount() == size / headerSize;
        const bool rootRead = schemaRootAt(pageOne, headerSize) || schemaRead == SchemaTextMend::Reading::Whole;
        if (reading.headerVotes > 0 && PageGeometry::trustedUsable(reading, headerUsable) == headerUsable && whole &&
            countFits && rootRead && !rowRefused && !committedDamaged) {
            pagesPresent = pagesExpected = static_cast<unsigned int>(std::min<std::uint64_t>(size / headerSize, 0xFFFFFFFFu));
            mendNames(file, size, layouts, scratchDir);
            return;  // sound: read as it is, but for names a reader would not find
        }
    }
    if (reading.votes == 0 && headerSize != 0 && size / headerSize > QUICK_SAMPLES)
        reading = PageGeometry::read(file, size, headerSize, headerUsable, PROBE_SAMPLES);
    if (reading.votes > 0) {
        pageSize = headerSize;
        usable = PageGeometry::trustedUsable(reading, headerUsable);
    } else {
        const PageGeometry::Reading probed = PageGeometry::probe(file, size, headerSize, headerUsable, PROBE_SAMPLES);
        if (probed.votes > 0) {
            pageSize = probed.pageSize;
            usable = PageGeometry::trustedUsable(probed, pageSize == headerSize ? headerUsable : 0);
        } else if (headerReadable) {
            pageSize = headerSize;  // nothing contradicts the header
            usable = headerUsable;
        } else if (log && size < log->pageSize()) {
            // Too little of the file to show its pages: the log's header gives their size.
            pageSize = log->pageSize();
            usable = headerUsable != 0 && headerSize == pageSize ? headerUsable : pageSize;
        } else {
            state = State::Unmendable;
            damage = "not mended: no page of the file reads as a database page";
            return;
        }
    }
    filePageSize = pageSize;
    // A file shorter than a page is read while the log beside holds pages of it (the frames
    // SQLite takes).
    if (logBeside && (!logChecked || !log || log->pageSize() != pageSize))
        log = std::make_unique<LogCommits>(source + "-wal", pageSize);
    if (log && (log->databasePages() == 0 || log->pageSize() != pageSize)) log.reset();
    if (size < pageSize && !log) {
        state = State::Unmendable;
        damage = "not mended: the file is shorter than one page";
        return;
    }
    readPageOne(pageSize);
    const bool pageOneLost = !schemaRootAt(pageOne, pageSize) && schemaRead == SchemaTextMend::Reading::Unread;
    // A tail past the pages the header counts is left alone (the copy does not keep it).
    const bool tail = headerSize == pageSize && tailPastCount(stored, size, pageSize);
    const std::uint64_t present64 = tail ? size / pageSize : (size + pageSize - 1) / pageSize;
    if (present64 >= 0x7FFFFFFFull) throw NotMended("the file holds too many pages");
    const unsigned int present = static_cast<unsigned int>(present64);
    const bool partPage = size % pageSize != 0 && !tail;
    const bool overwritten = !stored.magicSound() && stored.restZeroed();
    const bool countBeyond = stored.pageCountTaken() && stored.pageCount() > present;
    const bool countShort = stored.pageCountTaken() && stored.pageCount() < present;
    const bool agrees = headerReadable && headerSize == pageSize && headerUsable == usable && !partPage && !countBeyond &&
                        !pageOneLost;
    if (agrees && !countShort && !rowRefused && !committedDamaged) {
        pagesPresent = pagesExpected = present;
        mendNames(file, size, layouts, scratchDir);
        return;  // the pages agree with the header after all
    }

    // The private copy, its last part-page padded with zeros.
    std::string copy;
    FileHandle out = privateCopy(file, size, scratchDir, copy);
    if (size != present64 * pageSize && ::ftruncate(out.get(), static_cast<off_t>(present64 * pageSize)) != 0)
        throw NotMended("cannot write the copy: " + std::string(std::strerror(errno)));

    // The header mended field by field; what was wrong is named.
    FileHeader header = stored;
    std::vector<std::string> mended;
    if (!stored.magicSound()) {
        header.setMagic();
        mended.push_back("magic");
    }
    if (headerSize != pageSize) {
        header.setPageSize(pageSize);
        mended.push_back("page size");
    }
    if (!versionsSound || pageOneLost) {
        const unsigned char version = logBeside ? 2 : 1;
        header.setVersions(version, version);
        if (!versionsSound) mended.push_back("versions");
    }
    if (stored.reservedBytes() != pageSize - usable) {
        header.setReservedBytes(static_cast<unsigned char>(pageSize - usable));
        if (headerSize == pageSize) mended.push_back("reserved bytes");
    }
    if (!stored.fractionsSound()) {
        header.setFractions();
        mended.push_back("payload fractions");
    }
    if (schemaFormat > 4 || ((overwritten || pageOneLost) && schemaFormat == 0)) {
        header.setSchemaFormat(4);
        if (schemaFormat > 4) mended.push_back("schema format");
    }
    if (!encodingSound) {
        header.setTextEncoding(1);
        mended.push_back("text encoding");
    } else if ((overwritten || pageOneLost) && stored.textEncoding() == 0) {
        header.setTextEncoding(1);
    }
    header.setPageCount(present);
    if (!out.writeAt(header.data(), FileHeader::SIZE, 0))
        throw NotMended("cannot write the copy: " + std::string(std::strerror(errno)));
    if (pageOneLost) {
        // Until the schema is rebuilt, page 1 is an empty table leaf.
        unsigned char leaf[8] = {0x0D, 0, 0, 0, 0, static_cast<unsigned char>((usable & 0xFFFF) >> 8),
                                 static_cast<unsigned char>(usable & 0xFF), 0};
        if (!out.writeAt(leaf, sizeof leaf, FileHeader::SIZE))
            throw NotMended("cannot write the copy: " + std::string(std::strerror(errno)));
    }

    // A log beside the file holds pages of it as it is now: the pages are looked at as SQLite
    // reads the two together (a view of them, ours alone), so that a page the log holds is
    // never a lost page, page 1 included, and the schema is rebuilt only where neither holds it.
    std::string imagePath = copy;
    unsigned int imagePages = present;
    if (log) {
        imagePath = (fs::path(folder) / "view.db").string();
        std::string error;
        if (!log->writeOver(out, present, imagePath, imagePages, error)) throw NotMended(error);
    }
    auto logged = [&](unsigned int page) { return log && page <= imagePages && log->holds(page); };
    // The pair is mended as one, on the view: the log's page 1 is the one SQLite reads with it
    // (its header mended as the file's is), and a schema row it refuses may lie on any page the
    // log holds; the view then tells what the copy's own log holds.
    if (log) mendHeaderOf(imagePath, pageSize, usable, mended);
    // The log's page 1 stands for the file's only where it holds the schema's root: a copy of it
    // lost as the file's was (zeroed, say) leaves the schema to be rebuilt from the pages.
    bool logHoldsPageOne = false;
    if (pageOneLost && logged(1)) {
        FileHandle view(::open(imagePath.c_str(), O_RDONLY | O_CLOEXEC));
        std::vector<unsigned char> logPageOne(pageSize);
        logHoldsPageOne = view.readAt(logPageOne.data(), pageSize, 0) && schemaRootAt(logPageOne, pageSize);
    }
    const bool schemaRootLost = pageOneLost && !logHoldsPageOne;

    // What the pages name tells a file cut short from a header that only counts wrong.
    Database database;
    tarvo::common::Incident incident;
    database.open(imagePath, incident);
    const std::shared_ptr<char> data = incident.succeeded() ? database.getData(incident) : nullptr;
    if (!incident.succeeded() || !data) throw NotMended("cannot read the copy: " + incident.getMessage());
    const unsigned char* image = reinterpret_cast<const unsigned char*>(data.get());
    std::vector<bool> freePages(static_cast<std::size_t>(imagePages) + 1, false);
    FreelistTrunks::Chain freeList;
    if (schemaRootLost || overwritten) {
        freeList = FreelistTrunks::find(image, imagePages, pageSize, usable);
        for (unsigned int page : freeList.trunks) freePages[page] = true;
        for (unsigned int page : freeList.leaves) freePages[page] = true;
    } else {
        const FilePageMap map(image, pageSize, usable, imagePages);
        for (unsigned int page = 1; page <= imagePages; ++page) freePages[page] = map.isFree(page);
    }
    const PageReferences::Found named = PageReferences::scan(image, imagePages, pageSize, usable);
    unsigned int highest = named.highest;
    unsigned int schemaMissing = 0;
    std::vector<SchemaLeaves::Leaf> schema = schemaRootLost ? SchemaLeaves::byShape(database, freePages)
                                                            : SchemaLeaves::fromPageOne(database, schemaMissing);
    // The last root a schema row names: SQLite refuses the whole schema when one lies past
    // the file's end, so a copy cut short is padded with zero pages up to it (each such table
    // then fails alone, as a damaged page does).
    unsigned int rootMax = 0;
    for (const SchemaLeaves::Leaf& leaf : schema)
        for (const SchemaLeaves::Row& row : leaf.rows)
            if (row.rootPage > 0 && row.rootPage < 0x7FFFFFFFLL)
                rootMax = std::max(rootMax, static_cast<unsigned int>(row.rootPage));
    const unsigned int lastRoot = std::max(imagePages, rootMax);
    highest = std::max(highest, rootMax);
    if (agrees && countShort) {
        // Pages past the count: damage when the pages SQLite counts name one of them (a root, a
        // child, an overflow page), else a tail the file keeps that nothing reads.
        const bool named = highest > stored.pageCount();
        if (!named && !rowRefused) {
            database.close();
            database.releaseImage();
            SqliteAssistant::removePrivateFolder(folder);
            folder.clear();
            pagesPresent = pagesExpected = present;
            mendNames(file, size, layouts, scratchDir);
            return;
        }
        if (named) mended.push_back("page count");
    }
    // Pages past the file's end that the log holds are not lost.
    unsigned int lostPast = highest > imagePages ? highest - std::max(present, imagePages) : 0;
    unsigned int loggedPast = 0;
    for (unsigned int page = present + 1; page <= imagePages; ++page) {
        if (logged(page))
            ++loggedPast;
        else if (page <= highest)
            ++lostPast;
    }
    // A count past the file's end whose pages the log holds tells a cut the log makes good.
    const bool cut = (partPage && !logged(present)) || lostPast > 0 || (countBeyond && loggedPast > 0);
    pagesPresent = present;
    pagesExpected = present;
    if (cut) pagesExpected = std::max(present, countBeyond && stored.pageCount() >= highest ? stored.pageCount() : highest);
    else if (countBeyond) mended.push_back("page count");

    // A schema SQLite cannot read is rebuilt, unless the log beside holds page 1 as it is now.
    // Past the file's end, the view holds zeros for the pages the log lacks: they are lost, not
    // pages of another table under a parent the log holds.
    const bool rebuild = schemaRootLost || (cut && schemaMissing > 0);
    SchemaRebuild::Result rebuilt;
    if (rebuild) {
        std::vector<bool> lostPages(static_cast<std::size_t>(imagePages) + 1, false);
        for (unsigned int page = present + 1; page <= imagePages; ++page) lostPages[page] = !logged(page);
        rebuilt = SchemaRebuild::rebuild(database, schema, layouts, freePages, lastRoot, lostPages);
    }
    database.close();
    database.releaseImage();
    std::error_code ec;
    if (lastRoot > present) {
        if (::ftruncate(out.get(), static_cast<off_t>(static_cast<std::uint64_t>(lastRoot) * pageSize)) != 0)
            throw NotMended("cannot write the copy: " + std::string(std::strerror(errno)));
        header.setPageCount(lastRoot);
    }
    for (const TableBtreeBuilder::Page& page : rebuilt.pages) {
        const std::uint64_t at = static_cast<std::uint64_t>(page.number - 1) * pageSize;
        const unsigned int skip = page.number == 1 ? FileHeader::SIZE : 0;
        if (!out.writeAt(page.bytes.data() + skip, page.bytes.size() - skip, at + skip))
            throw NotMended("cannot write the copy: " + std::string(std::strerror(errno)));
    }
    if (rebuild) header.setPageCount(rebuilt.lastPage);
    if (freeList.first != 0) header.setFreeList(freeList.first, freeList.total());
    if (!out.writeAt(header.data(), FileHeader::SIZE, 0))
        throw NotMended("cannot write the copy: " + std::string(std::strerror(errno)));
    // Rows of the schema SQLite still refuses in the copy: the copy alone reads as the file
    // alone would, mended. A log beside that holds page 1 gives SQLite the old root: the old tree
    // stays where it leads.
    SchemaTextMend::Result texts;
    const SchemaTextMend::Reading copyRead = SchemaTextMend::read(copy);
    if (copyRead == SchemaTextMend::Reading::RowRefused ||
        (copyRead == SchemaTextMend::Reading::Whole && SchemaTextMend::misread(copy, layouts))) {
        const bool logRoot = logBeside && (log ? log->holds(1) : LogCommits(source + "-wal", pageSize).holds(1));
        texts = SchemaTextMend::mend(copy, layouts, !logRoot);
    }
    if (log) {
        // SQLite reads the copy through a log of its own: the source's, then one more transaction
        // of every page the mend of the pair changed (page 1 counting the pages, the schema
        // rebuilt, the rows SQLite refused); what is told is that mend, the one SQLite reads.
        texts = mendView(imagePath, *log, out, pageSize, std::max(lastRoot, rebuild ? rebuilt.lastPage : 0u),
                         rebuilt.pages, layouts, copy + "-wal");
        fs::remove(imagePath, ec);
    } else if (fs::exists(fs::symlink_status(source + "-wal", ec))) {
        // The copy reads the source's log, through a link beside it.
        fs::create_symlink(fs::absolute(source + "-wal", ec), copy + "-wal", ec);
        if (ec) throw NotMended("cannot link the log beside the copy: " + ec.message());
    }
    path = copy;
    tablesByShape = rebuilt.byShape;
    for (const std::string& table : texts.readByShape()) tablesByShape.push_back(table);
    // What the copy holds past the file's end is made up, but for the pages the log holds.
    if (cut)
        madeUp = MadeUpBytes(pageSize, size,
                             !logBeside ? std::vector<unsigned int>()
                             : log      ? log->pageNumbers()
                                        : LogCommits(source + "-wal", pageSize).pageNumbers());

    // A pair copied only for names the log's schema gives, where nothing was renamed after all,
    // is read as it is.
    if (committedMisread && !pageOneLost && !cut && mended.empty() && !rebuild && !texts.mended()) {
        out = FileHandle();
        SqliteAssistant::removePrivateFolder(folder);
        folder.clear();
        path = source;
        tablesByShape.clear();
        pagesPresent = pagesExpected = present;
        return;
    }

    // What happened, the gravest first.
    std::vector<std::string> parts;
    if (pageOneLost) {
        state = State::PageOneLost;
        if (logHoldsPageOne)
            parts.push_back("page 1 lost: read from the log beside the file");
        else
            parts.push_back("page 1 lost: the schema rebuilt from the pages, " +
                            (rebuilt.keptLeaves > 0 ? std::to_string(rebuilt.keptLeaves) + " of its pages kept, " : "") +
                            std::to_string(rebuilt.byShape.size()) +
                            (rebuilt.byShape.size() == 1 ? " table" : " tables") + " found by their rows' shape");
    }
    if (cut) {
        if (state == State::Sound) state = State::CutShort;
        std::string text = "cut short: " + std::to_string(pagesPresent) + " of " + std::to_string(pagesExpected) + " pages";
        if (loggedPast > 0) text += ", " + std::to_string(loggedPast) + " more read from the log beside the file";
        if (rebuild && !schemaRootLost)
            text += ", the schema rebuilt from the pages (" + std::to_string(rebuilt.byShape.size()) +
                    (rebuilt.byShape.size() == 1 ? " table" : " tables") + " found by their rows' shape)";
        parts.push_back(text);
    }
    // A page 1 lost took its header with it: its fields are not named one by one.
    if (!mended.empty() && !pageOneLost) {
        if (state == State::Sound) state = State::HeaderMended;
        parts.push_back("header damaged (" + joined(mended) + "): mended from the pages");
    }
    if (texts.mended()) {
        if (state == State::Sound) state = State::SchemaMended;
        parts.push_back(texts.describe());
    }
    if (state == State::Sound) state = State::HeaderMended;
    if (!rebuilt.skipped.empty()) parts.push_back("layouts not read: " + joined(rebuilt.skipped));
    for (const std::string& part : parts) damage += (damage.empty() ? "" : "; ") + part;
    if (damage.empty()) damage = "header damaged: mended from the pages";
}

// The log beside the file, read with it by every reader (see LogReplay): a header its frames
// contradict is mended from them, a log none of whose frames can be read is left unread. Either
// is damage to tell, whatever became of the file.
void MendedSource::Impl::noteLog() {
    if (!SqliteAssistant::hasLogFrames(source)) return;
    FileHandle log(::open((source + "-wal").c_str(), O_RDONLY | O_CLOEXEC));
    struct stat status {};
    if (!log.isOpen() || ::fstat(log.get(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    const LogHeader header = LogHeader::read(log, static_cast<std::uint64_t>(status.st_size), filePageSize);
    if (header.state() != LogHeader::State::Mended && header.state() != LogHeader::State::Unread) return;
    damage += std::string(damage.empty() ? "" : "; ") + "the log beside " + fs::path(source).filename().string() +
              " was damaged; " +
              (header.valid() ? "its committed changes read from its frames" : "none of its frames could be read");
    if (state == State::Sound) state = State::LogMended;
}

MendedSource::MendedSource(const std::string& path, const std::vector<KnownLayout>& layouts,
                           const std::string& scratchDir)
    : impl(new Impl) {
    impl->source = path;
    impl->path = path;
    try {
        impl->mend(layouts, scratchDir);
    } catch (const std::exception& e) {
        // Nothing half-made is read: the source as it is, and why it was not mended.
        SqliteAssistant::removePrivateFolder(impl->folder);
        impl->folder.clear();
        impl->path = path;
        impl->state = State::Unmendable;
        impl->damage = std::string("not mended: ") + e.what();
        impl->tablesByShape.clear();
        impl->madeUp = MadeUpBytes();
    }
    impl->noteLog();
}

MendedSource::~MendedSource() = default;

const std::string& MendedSource::path() const { return impl->path; }
MendedSource::State MendedSource::state() const { return impl->state; }
const std::string& MendedSource::damage() const { return impl->damage; }
unsigned int MendedSource::pagesPresent() const { return impl->pagesPresent; }
unsigned int MendedSource::pagesExpected() const { return impl->pagesExpected; }
const std::vector<std::string>& MendedSource::tablesByShape() const { return impl->tablesByShape; }
const MadeUpBytes& MendedSource::madeUp() const { return impl->madeUp; }

} // namespace sqlite
} // namespace tarvo
