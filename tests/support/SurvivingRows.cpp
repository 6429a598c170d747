#include "SurvivingRows.h"

#include "FileBytes.h"
#include "FileDamageKit.h"

#include <valtrix/sql/SqliteAssistant.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>

namespace fs = std::filesystem;

using tarvo::sqlite::baseapi::SqliteAssistant;

namespace testkit {

namespace {

const std::size_t LOG_HEADER = 32, FRAME_HEADER = 24;
const unsigned char TABLE_INTERIOR = 0x05, TABLE_LEAF = 0x0D;

[[noreturn]] void fail(const std::string& message) { throw std::runtime_error("SurvivingRows: " + message); }

std::uint32_t bigEndian32(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// SQLite's running checksum of a log over `length` bytes (a multiple of 8) from `at`, its words
// read in the byte order the log's magic names.
void logChecksum(const std::string& bytes, std::size_t at, std::size_t length, bool bigEndian, std::uint32_t& s0,
                 std::uint32_t& s1) {
    const auto word = [&](std::size_t offset) {
        const std::uint32_t big = bigEndian32(bytes, offset);
        return bigEndian ? big
                         : ((big & 0xFFu) << 24) | ((big & 0xFF00u) << 8) | ((big >> 8) & 0xFF00u) | (big >> 24);
    };
    for (std::size_t i = at; i + 8 <= at + length; i += 8) {
        s0 += word(i) + s1;
        s1 += word(i + 4) + s0;
    }
}

// A SQLite file's bytes, read page by page; every read is checked against its length.
struct Image {
    const std::string& bytes;
    unsigned pageSize = 0;
    unsigned usable = 0;

    explicit Image(const std::string& image) : bytes(image) {
        pageSize = headerPageSize(bytes);
        if (pageSize == 0) fail("no page size in the image's header");
        usable = pageSize - static_cast<unsigned char>(bytes[20]);
    }
    unsigned pages() const { return static_cast<unsigned>(bytes.size() / pageSize); }
    std::size_t start(unsigned page) const {
        if (page == 0 || page > pages()) fail("page " + std::to_string(page) + " past the image's end");
        return static_cast<std::size_t>(page - 1) * pageSize;
    }
    // Where the b-tree header of `page` begins (page 1 carries the file's header first).
    std::size_t head(unsigned page) const { return start(page) + (page == 1 ? 100 : 0); }
    unsigned char byte(std::size_t at) const {
        if (at >= bytes.size()) fail("read past the image's end");
        return static_cast<unsigned char>(bytes[at]);
    }
    unsigned get16(std::size_t at) const { return (static_cast<unsigned>(byte(at)) << 8) | byte(at + 1); }
    unsigned get32(std::size_t at) const {
        if (at + 4 > bytes.size()) fail("read past the image's end");
        return bigEndian32(bytes, at);
    }
    // SQLite's varint at `at`; `length` receives its size.
    std::uint64_t varint(std::size_t at, unsigned& length) const {
        std::uint64_t value = 0;
        for (unsigned i = 0; i < 9; ++i) {
            const unsigned char b = byte(at + i);
            if (i == 8) {
                length = 9;
                return (value << 8) | b;
            }
            value = (value << 7) | (b & 0x7F);
            if (!(b & 0x80)) {
                length = i + 1;
                return value;
            }
        }
        return value;
    }
    // The overflow pages of a table leaf cell of `payload` bytes whose local part ends at `at`.
    std::vector<unsigned> overflow(std::uint64_t payload, std::size_t localStart) const {
        std::vector<unsigned> chain;
        const std::uint64_t most = usable - 35;
        if (payload <= most) return chain;
        const std::uint64_t least = (static_cast<std::uint64_t>(usable) - 12) * 32 / 255 - 23;
        std::uint64_t local = least + (payload - least) % (usable - 4);
        if (local > most) local = least;
        const std::uint64_t pagesNeeded = (payload - local + usable - 5) / (usable - 4);
        unsigned page = get32(localStart + local);
        for (std::uint64_t i = 0; i < pagesNeeded; ++i) {
            if (page == 0 || page > pages() || chain.size() > pages()) fail("a broken overflow chain");
            chain.push_back(page);
            page = get32(start(page));
        }
        return chain;
    }
};

void walkTable(const Image& image, unsigned page, std::vector<unsigned>& way, std::set<unsigned>& seen,
               std::map<long long, std::vector<unsigned>>& rows) {
    if (!seen.insert(page).second || way.size() > 64) fail("a b-tree that loops");
    const std::size_t head = image.head(page);
    const unsigned char type = image.byte(head);
    const unsigned cells = image.get16(head + 3);
    way.push_back(page);
    if (type == TABLE_INTERIOR) {
        for (unsigned i = 0; i < cells; ++i)
            walkTable(image, image.get32(image.start(page) + image.get16(head + 12 + 2 * i)), way, seen, rows);
        walkTable(image, image.get32(head + 8), way, seen, rows);
    } else if (type == TABLE_LEAF) {
        for (unsigned i = 0; i < cells; ++i) {
            const std::size_t cell = image.start(page) + image.get16(head + 8 + 2 * i);
            unsigned a = 0, b = 0;
            const std::uint64_t payload = image.varint(cell, a);
            const long long rowid = static_cast<long long>(image.varint(cell + a, b));
            std::vector<unsigned>& pages = rows[rowid];
            pages = way;
            const std::vector<unsigned> chain = image.overflow(payload, cell + a + b);
            pages.insert(pages.end(), chain.begin(), chain.end());
        }
    } else {
        fail("page " + std::to_string(page) + " is no table b-tree page");
    }
    way.pop_back();
}


struct Finalize {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};

// Runs `sql` on `db`; throws with SQLite's reason.
void run(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string reason = error ? error : "?";
        sqlite3_free(error);
        fail(sql + ": " + reason);
    }
}

} // namespace

std::vector<std::pair<std::string, unsigned>> tableRoots(const std::string& image) {
    std::string bytes = image;
    // A copy in memory keeps no log: the header's versions say so.
    if (bytes.size() > 19) bytes[18] = bytes[19] = 1;
    std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(nullptr, sqlite3_close);
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(":memory:", &raw, SQLITE_OPEN_READWRITE, nullptr);
    db.reset(raw);
    unsigned char* copy = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
    if (opened != SQLITE_OK || copy == nullptr) {
        sqlite3_free(copy);
        fail("cannot open a database in memory");
    }
    std::copy(bytes.begin(), bytes.end(), copy);
    if (sqlite3_deserialize(raw, "main", copy, static_cast<sqlite3_int64>(bytes.size()),
                            static_cast<sqlite3_int64>(bytes.size()),
                            SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY) != SQLITE_OK)
        fail("cannot read the image");
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(raw, "SELECT name, rootpage FROM sqlite_master WHERE type = 'table' AND rootpage > 0", -1,
                           &statement, nullptr) != SQLITE_OK)
        fail(std::string("cannot read the image's schema: ") + sqlite3_errmsg(raw));
    std::vector<std::pair<std::string, unsigned>> roots;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char* name = sqlite3_column_text(statement, 0);
        if (name)
            roots.emplace_back(reinterpret_cast<const char*>(name),
                               static_cast<unsigned>(sqlite3_column_int64(statement, 1)));
    }
    sqlite3_finalize(statement);
    return roots;
}

CommittedLog committedLog(const std::string& log, unsigned pageSize) {
    CommittedLog committed;
    if (log.size() < LOG_HEADER) return committed;
    const std::uint32_t magic = bigEndian32(log, 0);
    if ((magic & 0xFFFFFFFEu) != 0x377F0682u || bigEndian32(log, 4) != 3007000u) return committed;
    const bool bigEndian = (magic & 1) != 0;
    const std::uint32_t size = bigEndian32(log, 8);
    if (size < 512 || size > 65536 || (size & (size - 1)) != 0 || (pageSize != 0 && size != pageSize)) return committed;
    std::uint32_t s0 = 0, s1 = 0;
    logChecksum(log, 0, 24, bigEndian, s0, s1);
    if (s0 != bigEndian32(log, 24) || s1 != bigEndian32(log, 28)) return committed;
    std::vector<std::pair<unsigned, std::size_t>> frames;
    std::size_t lastCommit = 0;
    unsigned pages = 0;
    for (std::size_t at = LOG_HEADER; at + FRAME_HEADER + size <= log.size(); at += FRAME_HEADER + size) {
        const unsigned page = bigEndian32(log, at);
        if (page == 0 || log.compare(at + 8, 8, log, 16, 8) != 0) break;
        std::uint32_t t0 = s0, t1 = s1;
        logChecksum(log, at, 8, bigEndian, t0, t1);
        logChecksum(log, at + FRAME_HEADER, size, bigEndian, t0, t1);
        if (t0 != bigEndian32(log, at + 16) || t1 != bigEndian32(log, at + 20)) break;
        s0 = t0;
        s1 = t1;
        frames.emplace_back(page, at + FRAME_HEADER);
        if (const std::uint32_t commit = bigEndian32(log, at + 4)) {
            lastCommit = frames.size();
            pages = commit;
        }
    }
    if (lastCommit == 0) return committed;
    committed.pageSize = size;
    committed.pages = pages;
    std::map<unsigned, std::size_t> latest;
    for (std::size_t i = 0; i < lastCommit; ++i) latest[frames[i].first] = frames[i].second;
    for (const auto& [page, offset] : latest) {
        committed.pageNumbers.insert(page);
        committed.latest.emplace_back(page, offset);
    }
    return committed;
}

std::map<long long, std::vector<unsigned>> rowPages(const std::string& image, unsigned root) {
    const Image pages(image);
    std::map<long long, std::vector<unsigned>> rows;
    if (pages.byte(pages.head(root)) != TABLE_INTERIOR && pages.byte(pages.head(root)) != TABLE_LEAF) return rows;
    std::vector<unsigned> way;
    std::set<unsigned> seen;
    walkTable(pages, root, way, seen, rows);
    return rows;
}

std::set<unsigned> schemaPages(const std::string& image) {
    std::set<unsigned> pages = {1};
    for (const auto& row : rowPages(image, 1)) pages.insert(row.second.begin(), row.second.end());
    return pages;
}

CutSurvivors cutSurvivors(const std::string& database, const std::string& log, std::size_t keptBytes) {
    const std::string intact = readFile(database);
    CutSurvivors survivors;
    survivors.pageSize = headerPageSize(intact);
    if (survivors.pageSize == 0) fail("no SQLite file: " + database);
    const std::string logBytes = log.empty() ? std::string() : readFile(log);
    survivors.logPages = committedLog(logBytes, survivors.pageSize).pageNumbers;
    const std::string image = committedImage(intact, logBytes);
    survivors.imagePages = static_cast<unsigned>(image.size() / survivors.pageSize);
    const std::size_t keptPages = keptBytes / survivors.pageSize;
    for (unsigned page = static_cast<unsigned>(keptPages) + 1; page <= intact.size() / survivors.pageSize; ++page)
        if (!survivors.logPages.count(page)) survivors.lostPages.insert(page);
    const auto survives = [&](unsigned page) { return survivors.logPages.count(page) > 0 || page <= keptPages; };
    for (const auto& [table, root] : tableRoots(image)) {
        for (const auto& [rowid, pages] : rowPages(image, root)) {
            const bool whole = std::all_of(pages.begin(), pages.end(), survives);
            (whole ? survivors.kept : survivors.lost)[table].insert(rowid);
        }
    }
    return survivors;
}

LiveRows survivingLiveRows(CensusKind kind, const std::string& database, const std::string& log,
                           const CutSurvivors& survivors, const std::string& scratch) {
    std::error_code ec;
    fs::remove_all(scratch, ec);
    fs::create_directories(scratch);
    const std::string copy = scratch + "/survivors.db";
    writeFile(copy, committedImage(readFile(database), log.empty() ? std::string() : readFile(log)));
    {
        std::unique_ptr<sqlite3, int (*)(sqlite3*)> db(nullptr, sqlite3_close);
        sqlite3* raw = nullptr;
        const int opened = sqlite3_open_v2(copy.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
        db.reset(raw);
        if (opened != SQLITE_OK) fail("cannot open the committed image");
        run(raw, "PRAGMA journal_mode=DELETE");
        // A trigger would change other tables' rows as the lost ones go.
        std::vector<std::string> triggers;
        {
            sqlite3_stmt* list = nullptr;
            if (sqlite3_prepare_v2(raw, "SELECT name FROM sqlite_master WHERE type = 'trigger'", -1, &list, nullptr) !=
                SQLITE_OK)
                fail(sqlite3_errmsg(raw));
            const std::unique_ptr<sqlite3_stmt, Finalize> owned(list);
            while (sqlite3_step(list) == SQLITE_ROW)
                triggers.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(list, 0)));
        }
        run(raw, "BEGIN");
        for (const std::string& trigger : triggers)
            run(raw, "DROP TRIGGER " + SqliteAssistant::quoteIdentifier(trigger));
        for (const auto& [table, rowids] : survivors.lost) {
            sqlite3_stmt* remove = nullptr;
            const std::string sql = "DELETE FROM " + SqliteAssistant::quoteIdentifier(table) + " WHERE rowid = ?1";
            if (sqlite3_prepare_v2(raw, sql.c_str(), -1, &remove, nullptr) != SQLITE_OK)
                fail(sql + ": " + sqlite3_errmsg(raw));
            const std::unique_ptr<sqlite3_stmt, Finalize> owned(remove);
            for (long long rowid : rowids) {
                sqlite3_reset(remove);
                sqlite3_bind_int64(remove, 1, rowid);
                if (sqlite3_step(remove) != SQLITE_DONE) fail(sql + ": " + sqlite3_errmsg(raw));
            }
        }
        run(raw, "COMMIT");
    }
    LiveRows rows = readLiveRows(kind, copy, "", scratch + "/census");
    fs::remove_all(scratch, ec);
    return rows;
}

} // namespace testkit
