#include "HeadStateFixture.h"

#include "format/PageBytes.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace testkit {

namespace {

void appendVarint(std::vector<unsigned char>& out, unsigned long long value) {
    unsigned char bytes[9];
    out.insert(out.end(), bytes, bytes + tarvo::sqlite::PageBytes::writeVarint(value, bytes));
}

void appendBigEndian(std::vector<unsigned char>& out, unsigned long long value, unsigned width) {
    for (unsigned i = width; i-- > 0;) out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

const char* const FIRST_NAMES[] = {"Hanna", "Jonas", "Mia", "Leon", "Sophie", "Elias", "Emilia", "Noah",
                                   "Lina", "Paul", "Ella", "Felix", "Clara", "Anton", "Ida", "Theo",
                                   "Marie", "Oskar", "Frieda", "Karl", "Greta", "Moritz", "Lotte", "Emil"};
const char* const LAST_NAMES[] = {"Haas", "Becker", "Wolf", "Schulz", "Krause", "Vogel", "Brandt", "Lange",
                                  "Roth", "Kuhn", "Seidel", "Jung", "Fuchs", "Keller", "Lorenz", "Berger"};

// A person whose values take the same bytes for every `i`: the first value a 2-byte integer,
// texts of varying length, a 1-byte age and a real.
Row person(int i, int salt) {
    return {20000 + i * 37 + salt, std::string(FIRST_NAMES[(i + salt) % 24]) + (salt ? "-" + std::to_string(salt) : ""),
            LAST_NAMES[(i * 5 + salt) % 16], 18 + (i * 7 + salt) % 70, i + 0.25};
}

// A row of the same length as `model`, with other values.
Row sameLength(const Row& model, int salt) {
    Row row = model;
    row[0] = Value(model[0].integer + 1000 + salt);
    for (size_t c = 1; c < row.size(); ++c)
        if (row[c].kind == Value::Text)
            for (char& ch : row[c].bytes) ch = static_cast<char>('a' + (ch + salt + static_cast<int>(c)) % 26);
    row[3] = Value(model[3].integer % 50 + 20);
    row[4] = Value(model[4].real + 100.5);
    return row;
}

struct Person {
    SqliteFixture& db;
    bool alias;
    long long insert(const Row& row) {
        if (alias) {
            Row values(row.begin() + 1, row.end());
            return db.insert("person", {"first", "last", "age", "score"}, values);
        }
        return db.insert("person", {"n", "first", "last", "age", "score"}, row);
    }
};

} // namespace

std::vector<unsigned char> leafCellBytes(const Row& row, long long rowid, int aliasColumn) {
    std::vector<unsigned char> types, body;
    for (size_t c = 0; c < row.size(); ++c) {
        const Value& value = row[c];
        if (static_cast<int>(c) == aliasColumn || value.kind == Value::Null) {
            types.push_back(0);
            continue;
        }
        switch (value.kind) {
        case Value::Integer: {
            const long long v = value.integer;
            if (v == 0 || v == 1) throw std::invalid_argument("leafCellBytes: 0 and 1 take no value bytes");
            static const unsigned widths[] = {1, 2, 3, 4, 6, 8};
            for (unsigned k = 0; k < 6; ++k) {
                const unsigned bits = widths[k] * 8;
                if (bits == 64 || (v >= -(1LL << (bits - 1)) && v < (1LL << (bits - 1)))) {
                    types.push_back(static_cast<unsigned char>(k + 1));
                    appendBigEndian(body, static_cast<unsigned long long>(v), widths[k]);
                    break;
                }
            }
            break;
        }
        case Value::Real: {
            unsigned long long raw = 0;
            std::memcpy(&raw, &value.real, 8);
            types.push_back(7);
            appendBigEndian(body, raw, 8);
            break;
        }
        default:
            appendVarint(types, value.bytes.size() * 2 + (value.kind == Value::Text ? 13 : 12));
            body.insert(body.end(), value.bytes.begin(), value.bytes.end());
        }
    }
    unsigned long long headerSize = types.size() + 1;
    if (headerSize > 127) ++headerSize;
    std::vector<unsigned char> record;
    appendVarint(record, headerSize);
    record.insert(record.end(), types.begin(), types.end());
    record.insert(record.end(), body.begin(), body.end());
    std::vector<unsigned char> cell;
    appendVarint(cell, record.size());
    appendVarint(cell, static_cast<unsigned long long>(rowid));
    cell.insert(cell.end(), record.begin(), record.end());
    return cell;
}

HeadStateFile makeHeadStateFile(const std::string& path, const HeadStateOptions& options) {
    HeadStateFile file;
    SqliteOptions sqlite;
    sqlite.pageSize = options.pageSize;
    SqliteFixture db(path, sqlite);
    file.ddl = std::string("CREATE TABLE person (") + (options.rowidAlias ? "id INTEGER PRIMARY KEY" : "n INTEGER") +
               ", first TEXT, last TEXT, age INTEGER, score REAL)";
    db.exec(file.ddl);
    db.exec("CREATE TABLE filler (a BLOB, b TEXT)");
    db.exec("BEGIN");
    for (int i = 0; i < 40; ++i)
        db.insert("filler", {"a", "b"}, {Value::blob(std::string(options.pageSize * 3 / 4, static_cast<char>(i))), "x"});
    db.exec("COMMIT");
    Person table{db, options.rowidAlias};
    const int aliasColumn = options.rowidAlias ? 0 : -1;

    // Rows that fill about half a page, the table's only page.
    const int rows = static_cast<int>(options.pageSize / 80);
    db.exec("BEGIN");
    for (int i = 1; i <= rows; ++i) {
        Row row = person(i, 0);
        if (options.oddFirstType && i == 3) {
            row[0] = Value(5);  // a 1-byte integer among 2-byte ones
            file.oddRowid = i;
        }
        table.insert(row);
    }
    db.exec("COMMIT");
    const std::vector<unsigned> pages = db.pagesOf("person");
    if (pages.size() != 1) throw std::runtime_error("HeadStateFixture: the table takes more than one page");
    file.page = pages.front();

    auto deleteRow = [&](long long rowid) {
        for (TouchedRow& row : db.deleteRows("person", "rowid = ?", {rowid})) file.deleted.push_back(row);
    };
    switch (options.state) {
    case HeadState::EMPTIED_LEAF_TRUNK:
        // Top down: each freed cell joins the block above it, whose header stays inside, stale.
        for (int i = 1; i <= rows; ++i) deleteRow(i);
        // The table is made anew under another name (the whole cells of its shape) and dropped.
        db.exec(file.ddl.substr(0, file.ddl.find(" (")) + "_new" + file.ddl.substr(file.ddl.find(" (")));
        db.exec("BEGIN");
        for (int k = 0; k < 4; ++k) {
            Row row = sameLength(person(k + 1, 0), k);
            if (options.rowidAlias) row.erase(row.begin());
            db.insert("person_new", options.rowidAlias ? std::vector<std::string>{"first", "last", "age", "score"}
                                                       : std::vector<std::string>{"n", "first", "last", "age", "score"},
                      row);
        }
        db.exec("COMMIT");
        db.exec("DROP TABLE person");
        if (db.query("PRAGMA freelist_count").at(0).at(0).integer < 1)
            throw std::runtime_error("HeadStateFixture: the dropped table freed no page");
        break;
    case HeadState::BLOCK_REUSED_FROM_TOP: {
        // One free block of six cells, then two new rows as long as its top two cells.
        const int first = rows / 3;
        for (int i = first; i < first + 6; ++i) deleteRow(i);
        for (int k = 0; k < 2; ++k) table.insert(sameLength(file.deleted[k].values, k));
        break;
    }
    case HeadState::EMPTIED_PAGE_REFILLED:
        for (int i = 1; i <= rows; ++i) deleteRow(i);
        for (int k = 0; k < 4; ++k) table.insert(sameLength(file.deleted[k].values, k));
        break;
    }
    file.live = db.query(options.state == HeadState::EMPTIED_LEAF_TRUNK ? "SELECT * FROM person_new"
                                                                         : "SELECT * FROM person");
    db.close();

    const std::vector<unsigned char> page = pageBytes(path, options.pageSize, file.page);
    for (const TouchedRow& row : file.deleted) {
        const std::vector<unsigned char> cell = leafCellBytes(row.values, row.rowid, aliasColumn);
        // The cell's bytes after its head's first four, where they stand on the page.
        auto at = std::search(page.begin(), page.end(), cell.begin() + 4, cell.end());
        if (at == page.end() || at - page.begin() < 4) continue;
        if (!std::equal(cell.begin(), cell.begin() + 4, at - 4)) file.overwritten.push_back(row);
    }
    return file;
}

} // namespace testkit
