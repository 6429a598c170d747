#include "FileDamageKit.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <stdexcept>

namespace testkit {

namespace {

const std::size_t HEADER = 100;

unsigned get16(const std::string& bytes, std::size_t at) {
    return (static_cast<unsigned>(static_cast<unsigned char>(bytes[at])) << 8) |
           static_cast<unsigned char>(bytes[at + 1]);
}

void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * (3 - i))) & 0xFF);
}

std::size_t pick(std::mt19937_64& random, std::size_t n) {
    return n == 0 ? 0 : static_cast<std::size_t>(random() % n);
}

// Whether a b-tree page of the file has a cell in its last four bytes: no freeblock ends there,
// and a fragment (a gap of at most three bytes) is all that can lie behind its last cell. Any
// reserved-bytes value from 4 on is then contradicted by that page.
bool cellAtAPageEnd(const std::string& bytes, unsigned pageSize) {
    for (std::size_t start = 0; start + pageSize <= bytes.size(); start += pageSize) {
        const std::size_t head = start + (start == 0 ? HEADER : 0);
        const unsigned char type = static_cast<unsigned char>(bytes[head]);
        if (type != 2 && type != 5 && type != 10 && type != 13) continue;
        const unsigned cells = get16(bytes, head + 3);
        const unsigned content = get16(bytes, head + 5) == 0 ? 65536 : get16(bytes, head + 5);
        if (cells == 0 || content >= pageSize) continue;
        bool freeEnd = false;
        unsigned block = get16(bytes, head + 1);
        for (unsigned hops = 0; block != 0 && block + 4 <= pageSize && hops < pageSize / 4; ++hops) {
            if (block + get16(bytes, start + block + 2) + 3 >= pageSize) freeEnd = true;
            block = get16(bytes, start + block);
        }
        if (!freeEnd) return true;
    }
    return false;
}

} // namespace

const std::vector<FileDamage>& headerDamages() {
    static const std::vector<FileDamage> damages = {
        FileDamage::Magic,           FileDamage::HeaderZeroed,  FileDamage::PageSizeZero,
        FileDamage::VersionsThree,   FileDamage::PageCountBeyond, FileDamage::ReservedBytes,
        FileDamage::PageOneZeroed};
    return damages;
}

const std::vector<FileDamage>& cutDamages() {
    static const std::vector<FileDamage> damages = {FileDamage::CutMidPage, FileDamage::CutAtHalf};
    return damages;
}

std::vector<FileDamage> everyFileDamage() {
    std::vector<FileDamage> every = headerDamages();
    every.insert(every.end(), cutDamages().begin(), cutDamages().end());
    return every;
}

std::string fileDamageTestName(FileDamage damage) {
    std::string name;
    for (char c : fileDamageName(damage))
        if (c != '-') name += c;
    return name;
}

std::string fileDamageName(FileDamage damage) {
    switch (damage) {
    case FileDamage::Magic: return "magic";
    case FileDamage::HeaderZeroed: return "header-zeroed";
    case FileDamage::PageSizeZero: return "page-size-0";
    case FileDamage::VersionsThree: return "versions-3";
    case FileDamage::PageCountBeyond: return "page-count-beyond";
    case FileDamage::ReservedBytes: return "reserved-bytes";
    case FileDamage::PageOneZeroed: return "page-1-zeroed";
    case FileDamage::CutMidPage: return "cut-mid-page";
    case FileDamage::CutAtHalf: return "cut-at-half";
    }
    return "?";
}

unsigned headerPageSize(const std::string& bytes) {
    if (bytes.size() < HEADER) return 0;
    const unsigned field = get16(bytes, 16);
    if (field == 1) return 65536;
    if (field < 512 || (field & (field - 1)) != 0) return 0;
    return field;
}

std::string damageFile(const std::string& intact, FileDamage damage, std::mt19937_64& random, std::string& what) {
    const unsigned pageSize = headerPageSize(intact);
    if (pageSize == 0 || intact.size() < pageSize) throw std::runtime_error("not a sound SQLite file to damage");
    const std::size_t pages = intact.size() / pageSize;
    std::string bytes = intact;
    std::ostringstream note;
    switch (damage) {
    case FileDamage::Magic: {
        // Which of the sixteen bytes change: any nonempty choice, each to another value.
        const unsigned mask = 1 + static_cast<unsigned>(pick(random, 0xFFFF));
        note << "magic bytes";
        for (unsigned i = 0; i < 16; ++i) {
            if ((mask & (1u << i)) == 0) continue;
            bytes[i] = static_cast<char>(static_cast<unsigned char>(bytes[i]) ^ (1 + pick(random, 255)));
            note << " " << i;
        }
        note << " changed";
        break;
    }
    case FileDamage::HeaderZeroed:
        bytes.replace(0, HEADER, HEADER, '\0');
        note << "header zeroed";
        break;
    case FileDamage::PageSizeZero:
        bytes[16] = bytes[17] = '\0';
        note << "page size 0";
        break;
    case FileDamage::VersionsThree:
        bytes[18] = bytes[19] = 3;
        note << "read and write versions 3";
        break;
    case FileDamage::PageCountBeyond: {
        static const std::uint32_t FAR[] = {0x7FFFFFFFu, 0xFFFFFFFFu, 1u << 20};
        const std::uint32_t count = pick(random, 2) == 0
                                        ? static_cast<std::uint32_t>(pages + 1 + pick(random, 2 * pages))
                                        : FAR[pick(random, sizeof FAR / sizeof FAR[0])];
        put32(bytes, 28, count);
        // SQLite believes the count only when it is valid for the change counter.
        bytes.replace(92, 4, bytes.substr(24, 4));
        note << "page count " << count << " of " << pages << " pages";
        break;
    }
    case FileDamage::ReservedBytes: {
        if (!cellAtAPageEnd(intact, pageSize)) throw std::runtime_error("no page has a cell at its end");
        const unsigned reserved = 4 + static_cast<unsigned>(pick(random, 252));
        bytes[20] = static_cast<char>(reserved);
        note << "reserved bytes " << reserved << " (a page's cells reach its end)";
        break;
    }
    case FileDamage::PageOneZeroed:
        bytes.replace(0, pageSize, pageSize, '\0');
        note << "page 1 zeroed";
        break;
    case FileDamage::CutMidPage: {
        const std::size_t page = std::min(pages - 1, pages * 3 / 4);
        const std::size_t cut = page * pageSize + 1 + pick(random, pageSize - 1);
        bytes.resize(cut);
        note << "cut at " << cut << " of " << intact.size() << " bytes, inside page " << page + 1 << " of " << pages;
        break;
    }
    case FileDamage::CutAtHalf: {
        const std::size_t kept = std::max<std::size_t>(1, pages / 2);
        bytes.resize(kept * pageSize);
        note << "cut after page " << kept << " of " << pages;
        break;
    }
    }
    what = note.str();
    return bytes;
}

std::string mendHeader(const std::string& damaged, const std::string& intact, bool* changed) {
    const unsigned pageSize = headerPageSize(intact);
    if (changed) *changed = false;
    if (damaged.size() < HEADER || pageSize == 0) return damaged;
    std::string mended = damaged;
    // The magic, page size, versions, reserved bytes and payload fractions: bytes 0 to 23.
    mended.replace(0, 24, intact, 0, 24);
    // A root page past the end makes SQLite refuse the whole schema: the pages cut off come
    // back as zeros, which SQLite reads as damaged pages of their tables.
    const std::size_t pages = std::max((mended.size() + pageSize - 1) / pageSize, intact.size() / pageSize);
    mended.resize(pages * pageSize, '\0');
    put32(mended, 28, static_cast<std::uint32_t>(mended.size() / pageSize));
    if (changed) *changed = mended != damaged;
    return mended;
}

const std::vector<SchemaDamage>& schemaDamages() {
    static const std::vector<SchemaDamage> damages = {SchemaDamage::CreateParen, SchemaDamage::CreateKeyword,
                                                      SchemaDamage::TableNameCase};
    return damages;
}

std::string schemaDamageName(SchemaDamage damage) {
    switch (damage) {
    case SchemaDamage::CreateParen: return "create-paren";
    case SchemaDamage::CreateKeyword: return "create-keyword";
    case SchemaDamage::TableNameCase: return "table-name-case";
    case SchemaDamage::NameCharacter: return "name-character";
    case SchemaDamage::NameNotUtf8: return "name-not-utf8";
    case SchemaDamage::ByteFlips: return "byte-flips";
    }
    return "?";
}

namespace {

// The CREATE text SQLite reads for `table` in the file `bytes`, read from memory ("" when none).
std::string createText(const std::string& bytes, const std::string& table) {
    sqlite3* db = nullptr;
    std::string sql;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return sql;
    }
    unsigned char* image = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
    if (image != nullptr) {
        std::copy(bytes.begin(), bytes.end(), image);
        // A file of a database in WAL mode (versions 2) is read as in rollback mode: an image in
        // memory has no log.
        if (bytes.size() >= 20 && image[18] == 2 && image[19] == 2) image[18] = image[19] = 1;
        if (sqlite3_deserialize(db, "main", image, static_cast<sqlite3_int64>(bytes.size()),
                                static_cast<sqlite3_int64>(bytes.size()),
                                SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_READONLY) == SQLITE_OK) {
            sqlite3_stmt* statement = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?1", -1,
                                   &statement, nullptr) == SQLITE_OK) {
                sqlite3_bind_text(statement, 1, table.c_str(), -1, SQLITE_TRANSIENT);
                if (sqlite3_step(statement) == SQLITE_ROW && sqlite3_column_text(statement, 0) != nullptr)
                    sql = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
            }
            sqlite3_finalize(statement);
        }
    }
    sqlite3_close(db);
    return sql;
}

// Every place `key` stands in `bytes`.
std::vector<std::size_t> placesOf(const std::string& bytes, const std::string& key) {
    std::vector<std::size_t> places;
    for (std::size_t at = bytes.find(key); at != std::string::npos; at = bytes.find(key, at + 1)) places.push_back(at);
    return places;
}

} // namespace

std::string damageSchema(const std::string& intact, const std::string& table, SchemaDamage damage,
                         std::mt19937_64& random, std::string& what) {
    const std::string sql = createText(intact, table);
    if (sql.empty()) throw std::runtime_error("no table " + table + " in the file's schema");
    std::string bytes = intact;
    std::ostringstream note;
    if (damage == SchemaDamage::ByteFlips) {
        const std::size_t paren = sql.find('(');
        const std::size_t comma = sql.find_first_of(",)", paren == std::string::npos ? 0 : paren);
        const std::size_t span = std::min(sql.size(), comma == std::string::npos ? sql.size() : comma + 1);
        const std::vector<std::size_t> places = placesOf(bytes, sql.substr(0, span));
        if (places.empty() || span < 8) throw std::runtime_error("the schema text of " + table + " is not found in the file");
        const std::size_t flips = 1 + pick(random, 3);
        note << flips << (flips == 1 ? " byte" : " bytes") << " of " << table << "'s CREATE text changed (at";
        for (std::size_t i = 0; i < flips; ++i) {
            const std::size_t at = pick(random, span);
            const unsigned char mask = static_cast<unsigned char>(1 + pick(random, 255));
            for (std::size_t place : places)
                bytes[place + at] = static_cast<char>(static_cast<unsigned char>(bytes[place + at]) ^ mask);
            note << " " << at;
        }
        note << "; " << places.size() << (places.size() == 1 ? " copy)" : " copies)");
    } else if (damage != SchemaDamage::CreateParen && damage != SchemaDamage::CreateKeyword) {
        // The schema row's body: its type, name and tbl_name side by side.
        const std::vector<std::size_t> places = placesOf(bytes, "table" + table + table);
        // The characters that may change: the letters of tbl_name, or the name's past its last "_".
        std::vector<std::size_t> changeable;
        const std::size_t underscore = damage == SchemaDamage::TableNameCase ? std::string::npos : table.rfind('_');
        for (std::size_t i = underscore == std::string::npos ? 0 : underscore + 1; i < table.size(); ++i)
            if (damage != SchemaDamage::TableNameCase || (table[i] >= 'a' && table[i] <= 'z') ||
                (table[i] >= 'A' && table[i] <= 'Z'))
                changeable.push_back(i);
        if (places.empty() || changeable.empty())
            throw std::runtime_error("the schema row of " + table + " is not found as one run of bytes");
        const std::size_t at = changeable[pick(random, changeable.size())];
        std::string changed = table;
        if (damage == SchemaDamage::TableNameCase) {
            changed[at] ^= 0x20;
            for (std::size_t place : places) bytes[place + 5 + table.size() + at] ^= 0x20;
            note << "tbl_name of " << table << " made " << changed;
        } else {
            changed[at] = damage == SchemaDamage::NameNotUtf8 ? '\xFF' : table[at] == 'z' ? 'y' : 'z';
            for (std::size_t place : places) bytes[place + 5 + at] = changed[at];
            note << "character " << at << " of the name of " << table << " made "
                 << (damage == SchemaDamage::NameNotUtf8 ? std::string("the byte 0xFF") : changed.substr(at, 1));
        }
    } else {
        const std::size_t paren = sql.find('(');
        const std::size_t target = damage == SchemaDamage::CreateParen ? paren : 5;
        if (paren == std::string::npos || sql.compare(0, 6, "CREATE") != 0)
            throw std::runtime_error("the schema text of " + table + " is no CREATE TABLE statement");
        const std::vector<std::size_t> places = placesOf(bytes, sql.substr(0, std::min(sql.size(), paren + 16)));
        if (places.empty()) throw std::runtime_error("the schema text of " + table + " is not found in the file");
        for (std::size_t at : places) bytes[at + target] = damage == SchemaDamage::CreateParen ? '[' : 'X';
        note << (damage == SchemaDamage::CreateParen ? "the first ( of " : "CREATE made CREATX in ")
             << table << "'s schema text" << (damage == SchemaDamage::CreateParen ? " made [" : "") << " ("
             << places.size() << (places.size() == 1 ? " copy)" : " copies)");
    }
    what = note.str();
    return bytes;
}

std::string damageLogHeader(const std::string& log, std::mt19937_64& random, std::string& what) {
    if (log.size() < 32 + 24 + 512) throw std::runtime_error("a log without a frame");
    std::string bytes = log;
    for (std::size_t i = 0; i < 32; ++i) bytes[i] = static_cast<char>(random() & 0xFF);
    what = "the log's 32-byte header overwritten with random bytes";
    return bytes;
}

std::string withTrailingBytes(const std::string& intact, std::mt19937_64* random, std::string& what) {
    const std::size_t count = random == nullptr ? 16 : 1 + pick(*random, 512);
    std::string bytes = intact;
    for (std::size_t i = 0; i < count; ++i) bytes += static_cast<char>(random == nullptr ? 0 : (*random)() & 0xFF);
    what = std::to_string(count) + " bytes past the last page";
    return bytes;
}

} // namespace testkit
