#include "CommittedPageDamage.h"

#include "FileBytes.h"
#include "FileDamageKit.h"
#include "SurvivingRows.h"
#include "TestKit.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

namespace testkit {

namespace {

const std::size_t LOG_HEADER = 32, FRAME_HEADER = 24;
const unsigned char TABLE_INTERIOR = 0x05, TABLE_LEAF = 0x0D;

std::uint32_t get32(const std::string& bytes, std::size_t at, bool bigEndian = true) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value = (value << 8) | static_cast<unsigned char>(bytes[at + (bigEndian ? i : 3 - i)]);
    return value;
}

void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * (3 - i))) & 0xFF);
}

void checksum(const std::string& bytes, std::size_t at, std::size_t n, bool bigEndian, std::uint32_t& s0,
              std::uint32_t& s1) {
    for (std::size_t i = 0; i < n; i += 8) {
        s0 += get32(bytes, at + i, bigEndian) + s1;
        s1 += get32(bytes, at + i + 4, bigEndian) + s0;
    }
}

// The page size of a log SQLite reads (0 for none) and the offsets of its frames SQLite may
// read: those whose salts and running checksums hold.
unsigned validFrames(const std::string& log, std::vector<std::size_t>& frames) {
    frames.clear();
    if (log.size() < LOG_HEADER) return 0;
    const std::uint32_t magic = get32(log, 0);
    if ((magic & 0xFFFFFFFEu) != 0x377F0682u) return 0;
    const bool bigEndian = (magic & 1) != 0;
    const std::uint32_t size = get32(log, 8);
    if (size < 512 || size > 65536 || (size & (size - 1)) != 0) return 0;
    std::uint32_t s0 = 0, s1 = 0;
    checksum(log, 0, 24, bigEndian, s0, s1);
    if (s0 != get32(log, 24) || s1 != get32(log, 28)) return 0;
    for (std::size_t at = LOG_HEADER; at + FRAME_HEADER + size <= log.size(); at += FRAME_HEADER + size) {
        if (get32(log, at) == 0 || log.compare(at + 8, 8, log, 16, 8) != 0) break;
        std::uint32_t t0 = s0, t1 = s1;
        checksum(log, at, 8, bigEndian, t0, t1);
        checksum(log, at + FRAME_HEADER, size, bigEndian, t0, t1);
        if (t0 != get32(log, at + 16) || t1 != get32(log, at + 20)) break;
        s0 = t0;
        s1 = t1;
        frames.push_back(at);
    }
    return size;
}

unsigned imagePageSize(const ImageDamage& damage) {
    std::vector<std::size_t> frames;
    const unsigned logged = validFrames(damage.log, frames);
    return logged != 0 ? logged : headerPageSize(damage.file);
}

bool identifierByte(unsigned char c) {
    return c == '_' || c == '$' || c >= 0x80 || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// `sql` with every token `name` (letters in either case, quoted or not) made `renamed`.
std::string replaceToken(const std::string& sql, const std::string& name, const std::string& renamed,
                         std::size_t* count = nullptr, std::size_t from = 0, bool once = false) {
    std::string out = sql;
    std::size_t replaced = 0;
    for (std::size_t at = from; at + name.size() <= out.size(); ++at) {
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) same = lowerAscii(out[at + i]) == lowerAscii(name[i]);
        if (!same) continue;
        const bool before = at > 0 && identifierByte(static_cast<unsigned char>(out[at - 1]));
        const bool after = at + name.size() < out.size() && identifierByte(static_cast<unsigned char>(out[at + name.size()]));
        if (before || after) continue;
        out.replace(at, name.size(), renamed);
        ++replaced;
        at += renamed.size() - 1;
        if (once) break;
    }
    if (count) *count = replaced;
    return out;
}

// Runs `edit` on a copy of the pair through SQLite with its schema writable, every change kept
// in the log (no checkpoint), and takes the pair back.
void editSchemaInLog(ImageDamage& damage, const std::function<void(sqlite3*)>& edit) {
    if (damage.log.empty()) throw std::runtime_error("no log to keep the change in");
    TempDir dir;
    const std::string path = dir.file("edit.db");
    writeFile(path, damage.file);
    writeFile(path + "-wal", damage.log);
    sqlite3* db = nullptr;
    std::string failure;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        failure = db ? sqlite3_errmsg(db) : "cannot open";
    } else {
        sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
        sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 0, nullptr);
        sqlite3_wal_autocheckpoint(db, 0);
        try {
            edit(db);
        } catch (const std::runtime_error& e) {
            failure = e.what();
        }
    }
    sqlite3_close(db);
    if (!failure.empty()) throw std::runtime_error("the schema could not be changed: " + failure);
    const std::string file = readFile(path), log = readFile(path + "-wal");
    if (file != damage.file) throw std::runtime_error("the change reached the main file");
    damage.log = log;
}

void exec(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        const std::string text = error ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error(text);
    }
}

struct SchemaRow {
    long long rowid = 0;
    std::string type, name, tableName, sql;
};

std::vector<SchemaRow> schemaRows(sqlite3* db) {
    std::vector<SchemaRow> rows;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT rowid, type, name, tbl_name, sql FROM sqlite_master", -1, &statement, nullptr) !=
        SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    const auto text = [statement](int i) {
        const unsigned char* value = sqlite3_column_text(statement, i);
        return value ? std::string(reinterpret_cast<const char*>(value), sqlite3_column_bytes(statement, i))
                     : std::string();
    };
    while (sqlite3_step(statement) == SQLITE_ROW)
        rows.push_back({sqlite3_column_int64(statement, 0), text(1), text(2), text(3), text(4)});
    sqlite3_finalize(statement);
    return rows;
}

void updateRow(sqlite3* db, const SchemaRow& row) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "UPDATE sqlite_master SET name = ?1, tbl_name = ?2, sql = ?3 WHERE rowid = ?4", -1,
                           &statement, nullptr) != SQLITE_OK)
        throw std::runtime_error(sqlite3_errmsg(db));
    sqlite3_bind_text(statement, 1, row.name.data(), static_cast<int>(row.name.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(statement, 2, row.tableName.data(), static_cast<int>(row.tableName.size()), SQLITE_TRANSIENT);
    if (row.sql.empty()) sqlite3_bind_null(statement, 3);
    else sqlite3_bind_text(statement, 3, row.sql.data(), static_cast<int>(row.sql.size()), SQLITE_TRANSIENT);
    sqlite3_bind_int64(statement, 4, row.rowid);
    const int rc = sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (rc != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db));
}

unsigned char pageType(const std::string& image, unsigned pageSize, unsigned page) {
    const std::size_t at = static_cast<std::size_t>(page - 1) * pageSize + (page == 1 ? 100 : 0);
    return at < image.size() ? static_cast<unsigned char>(image[at]) : 0;
}

} // namespace

std::string copiesInLog(std::size_t copies) {
    return std::to_string(copies) + (copies == 1 ? " copy" : " copies") + " in the log";
}

std::vector<std::size_t> logCopiesOf(const std::string& log, unsigned page) {
    std::vector<std::size_t> frames, copies;
    validFrames(log, frames);
    for (std::size_t at : frames)
        if (get32(log, at) == page) copies.push_back(at + FRAME_HEADER);
    return copies;
}

std::string withChecksumsRemade(const std::string& log, const std::string& before) {
    std::vector<std::size_t> frames;
    const unsigned size = validFrames(before, frames);
    if (size == 0 || log.size() < before.size()) return log;
    std::string out = log;
    const bool bigEndian = (get32(out, 0) & 1) != 0;
    std::uint32_t s0 = 0, s1 = 0;
    checksum(out, 0, 24, bigEndian, s0, s1);
    put32(out, 24, s0);
    put32(out, 28, s1);
    for (std::size_t at : frames) {
        checksum(out, at, 8, bigEndian, s0, s1);
        checksum(out, at + FRAME_HEADER, size, bigEndian, s0, s1);
        put32(out, at + 16, s0);
        put32(out, at + 20, s1);
    }
    return out;
}

std::size_t patchCommittedPage(ImageDamage& damage, unsigned page, std::size_t offset, const std::string& bytes) {
    const unsigned pageSize = imagePageSize(damage);
    if (pageSize == 0 || page == 0 || offset + bytes.size() > pageSize) return 0;
    const std::vector<std::size_t> copies = logCopiesOf(damage.log, page);
    if (!copies.empty()) {
        const std::string before = damage.log;
        for (std::size_t at : copies) damage.log.replace(at + offset, bytes.size(), bytes);
        damage.log = withChecksumsRemade(damage.log, before);
        return copies.size();
    }
    const std::size_t at = static_cast<std::size_t>(page - 1) * pageSize + offset;
    if (at + bytes.size() > damage.file.size()) return 0;
    damage.file.replace(at, bytes.size(), bytes);
    return 1;
}

std::string carryChangesToLog(const std::string& intact, const std::string& damaged, const std::string& log,
                              std::size_t* carried) {
    if (carried) *carried = 0;
    std::vector<std::size_t> frames;
    const unsigned size = validFrames(log, frames);
    const std::size_t common = std::min(intact.size(), damaged.size());
    if (size == 0 || frames.empty()) return log;
    std::string out = log;
    const std::size_t CONTEXT = 12, GAP = 8;
    for (std::size_t at = 0; at < common; ++at) {
        if (intact[at] == damaged[at]) continue;
        std::size_t end = at + 1;
        for (std::size_t next = end; next < common && next < end + GAP; ++next)
            if (intact[next] != damaged[next]) end = next + 1;
        const std::size_t pageStart = at / size * size, pageEnd = std::min(common, pageStart + size);
        const std::size_t from = std::max(pageStart, at >= CONTEXT ? at - CONTEXT : 0);
        const std::size_t to = std::min(pageEnd, end + CONTEXT);
        const std::string was = intact.substr(from, to - from), now = damaged.substr(from, to - from);
        bool any = false;
        for (std::size_t frame : frames) {
            const std::size_t page = frame + FRAME_HEADER;
            for (std::size_t found = out.find(was, page); found != std::string::npos && found + was.size() <= page + size;
                 found = out.find(was, found + 1)) {
                out.replace(found, now.size(), now);
                any = true;
            }
        }
        if (any && carried) ++*carried;
        at = end - 1;
    }
    return withChecksumsRemade(out, log);
}

std::string carryPageOneToLog(const std::string& intact, const std::string& damaged, const std::string& log,
                              std::size_t* copies) {
    if (copies) *copies = 0;
    const unsigned pageSize = headerPageSize(intact);
    const std::vector<std::size_t> places = logCopiesOf(log, 1);
    if (pageSize == 0 || places.empty()) return log;
    std::string out = log;
    bool changed = false;
    for (std::size_t i = 0; i < pageSize && i < intact.size(); ++i) {
        const char now = i < damaged.size() ? damaged[i] : intact[i];
        if (now == intact[i]) continue;
        changed = true;
        for (std::size_t at : places) out[at + i] = now;
    }
    if (!changed) return log;
    if (copies) *copies = places.size();
    return withChecksumsRemade(out, log);
}

void renameTableEverywhere(ImageDamage& damage, const std::string& table, std::mt19937_64& random) {
    // One character past the name's last "_" (the number or hash a reader takes the owner from).
    const std::size_t underscore = table.rfind('_');
    const std::size_t first = underscore == std::string::npos ? 0 : underscore + 1;
    if (first >= table.size()) throw std::runtime_error("no character of " + table + " to change");
    const std::size_t at = first + static_cast<std::size_t>(random() % (table.size() - first));
    std::string renamed = table;
    const bool notUtf8 = random() % 2 == 0;
    renamed[at] = notUtf8 ? '\xFF' : table[at] == 'z' ? 'y' : 'z';
    std::size_t rows = 0;
    editSchemaInLog(damage, [&](sqlite3* db) {
        exec(db, "PRAGMA writable_schema = ON");
        exec(db, "BEGIN");
        for (SchemaRow row : schemaRows(db)) {
            std::size_t inSql = 0;
            const bool named = row.name == table, owned = row.tableName == table;
            row.sql = replaceToken(row.sql, table, renamed, &inSql);
            if (!named && !owned && inSql == 0) continue;
            if (named) row.name = renamed;
            if (owned) row.tableName = renamed;
            updateRow(db, row);
            ++rows;
        }
        exec(db, "COMMIT");
        exec(db, "PRAGMA writable_schema = OFF");
    });
    if (rows == 0) throw std::runtime_error("no table " + table + " in the schema");
    damage.what = "table " + table + " renamed " + (notUtf8 ? table.substr(0, at) + "\\xff" + table.substr(at + 1) : renamed) +
                  " in its name, tbl_name and every CREATE text (" + std::to_string(rows) +
                  " schema rows, a commit added to the log)";
}

void renameColumn(ImageDamage& damage, const std::string& table, std::mt19937_64& random) {
    std::string column, renamed;
    editSchemaInLog(damage, [&](sqlite3* db) {
        std::vector<std::string> columns;
        sqlite3_stmt* statement = nullptr;
        const std::string sql = "SELECT name FROM pragma_table_info(?1)";
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK) {
            sqlite3_bind_text(statement, 1, table.c_str(), -1, SQLITE_TRANSIENT);
            while (sqlite3_step(statement) == SQLITE_ROW)
                if (const unsigned char* name = sqlite3_column_text(statement, 0))
                    columns.emplace_back(reinterpret_cast<const char*>(name));
        }
        sqlite3_finalize(statement);
        // Names of two letters or more, so that one changed letter leaves a name of its own.
        columns.erase(std::remove_if(columns.begin(), columns.end(), [](const std::string& c) { return c.size() < 2; }),
                      columns.end());
        if (columns.empty()) throw std::runtime_error("no column of " + table + " to rename");
        column = columns[random() % columns.size()];
        const std::size_t at = 1 + static_cast<std::size_t>(random() % (column.size() - 1));
        renamed = column;
        renamed[at] = column[at] == 'J' ? 'K' : 'J';
        exec(db, "PRAGMA writable_schema = ON");
        exec(db, "BEGIN");
        bool done = false;
        for (SchemaRow row : schemaRows(db)) {
            std::size_t count = 0;
            if (row.type == "table" && row.name == table) {
                row.sql = replaceToken(row.sql, column, renamed, &count, row.sql.find('('), true);
                if (count == 0) throw std::runtime_error("column " + column + " not found in the CREATE text of " + table);
                done = true;
            } else if (row.type == "index" && row.tableName == table && !row.sql.empty()) {
                // An index of the column names it by its new name too.
                row.sql = replaceToken(row.sql, column, renamed, &count, row.sql.find('('));
            }
            if (count > 0) updateRow(db, row);
        }
        if (!done) throw std::runtime_error("no table " + table + " in the schema");
        exec(db, "COMMIT");
        exec(db, "PRAGMA writable_schema = OFF");
    });
    damage.what = "column " + column + " of " + table + " renamed " + renamed +
                  " in its CREATE text and its indexes' (a commit added to the log)";
}

void damageLeafHeader(ImageDamage& damage, const std::vector<std::string>& tables, std::mt19937_64& random) {
    const std::string image = committedImage(damage.file, damage.log);
    const unsigned pageSize = headerPageSize(image);
    if (pageSize == 0) throw std::runtime_error("no SQLite file");
    // Table leaves below an interior page: of the tables asked for, else of any.
    std::vector<std::pair<std::string, unsigned>> asked, any;
    for (const auto& [table, root] : tableRoots(image)) {
        std::set<unsigned> leaves;
        for (const auto& [rowid, pages] : rowPages(image, root))
            for (std::size_t i = 1; i < pages.size(); ++i)
                if (pageType(image, pageSize, pages[i]) == TABLE_LEAF &&
                    pageType(image, pageSize, pages[i - 1]) == TABLE_INTERIOR)
                    leaves.insert(pages[i]);
        const bool wanted = std::find(tables.begin(), tables.end(), table) != tables.end();
        for (unsigned leaf : leaves) (wanted ? asked : any).emplace_back(table, leaf);
    }
    const auto& candidates = asked.empty() ? any : asked;
    if (candidates.empty()) throw std::runtime_error("no table leaf below an interior page");
    const auto& [table, leaf] = candidates[random() % candidates.size()];
    const std::size_t copies = patchCommittedPage(damage, leaf, 0, std::string(7, '\xFF'));
    if (copies == 0) throw std::runtime_error("leaf " + std::to_string(leaf) + " is in neither the file nor the log");
    damage.what = "the header of leaf " + std::to_string(leaf) + " of " + table +
                  " (type, first freeblock, cell count, content start) set to 0xFF (" +
                  (logCopiesOf(damage.log, leaf).empty() ? std::string("in the file") : copiesInLog(copies)) +
                  ")";
}

void damagePageOneHeader(ImageDamage& damage, bool logOnly, std::mt19937_64& random) {
    const unsigned pageSize = imagePageSize(damage);
    if (pageSize == 0) throw std::runtime_error("no SQLite file");
    std::string field;
    std::size_t offset = 0;
    std::string note;
    switch (random() % 3) {
    case 0: {
        offset = static_cast<std::size_t>(random() % 16);
        const std::size_t n = 1 + static_cast<std::size_t>(random() % (16 - offset));
        for (std::size_t i = 0; i < n; ++i) field += static_cast<char>('A' + random() % 26);
        note = std::to_string(n) + " bytes of the magic from byte " + std::to_string(offset) + " made random";
        break;
    }
    case 1: {
        const std::uint32_t encoding = random() % 2 == 0 ? 3 : 99;
        offset = 56;
        field = std::string(4, '\0');
        put32(field, 0, encoding);
        note = "the text encoding made " + std::to_string(encoding);
        break;
    }
    default: {
        static const unsigned SIZES[] = {0, 3, 1000, 512, 2048, 8192, 32768, 0xFFFF};
        unsigned size = SIZES[random() % (sizeof SIZES / sizeof SIZES[0])];
        if (size == pageSize) size = 3;
        offset = 16;
        field = {static_cast<char>((size >> 8) & 0xFF), static_cast<char>(size & 0xFF)};
        note = "the page size made " + std::to_string(size);
        break;
    }
    }
    std::size_t copies = 0;
    if (!logCopiesOf(damage.log, 1).empty()) copies = patchCommittedPage(damage, 1, offset, field);
    if (!logOnly || copies == 0) {
        if (damage.file.size() < offset + field.size()) throw std::runtime_error("the file is shorter than a header");
        damage.file.replace(offset, field.size(), field);
    }
    damage.what = note + " in page 1's header (" +
                  (copies ? copiesInLog(copies) + (logOnly ? "" : " and the file's")
                          : std::string("the file's; the log holds no page 1")) +
                  ")";
}

} // namespace testkit
