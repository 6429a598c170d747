#include "CarveCensus.h"

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <unordered_map>

namespace testkit {

namespace {

std::string randomText(std::mt19937& random, size_t length) {
    static const char* const pieces[] = {"a", "b", "c", "d", "e", "k", "m", "o", "s", "t", " ", "0", "7", "\xE4\xBD\xA0",
                                         "\xE5\xA5\xBD", "Q", "Z", "-", "x", "y"};
    std::string text;
    while (text.size() < length) text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
    return text;
}

std::string randomBytes(std::mt19937& random, size_t length) {
    std::string bytes(length, '\0');
    for (char& c : bytes) c = static_cast<char>(random() % 4 == 0 ? 0 : random() & 0xFF);
    return bytes;
}

Row mixedRow(std::mt19937& random, unsigned i) {
    Row row;
    row.push_back(i % 9 == 0 ? Value() : Value(static_cast<long long>(random() % 40)));
    row.push_back(i % 13 == 0 ? Value() : Value("item " + std::to_string(i) + " " + randomText(random, random() % 30)));
    switch (i % 4) {
    case 0: row.push_back(Value()); break;
    case 1: row.push_back(Value(static_cast<double>(random() % 1000))); break;  // stored as an integer
    default: row.push_back(Value((random() % 100000) / 100.0 + 0.125)); break;
    }
    if (i % 5 == 0)
        row.push_back(Value());
    else if (i % 37 == 0)
        row.push_back(Value::blob(randomBytes(random, 1500 + random() % 4000)));
    else
        row.push_back(Value::blob(randomBytes(random, random() % 60)));
    if (i % 3 == 0)
        row.push_back(Value());
    else if (i % 29 == 0)
        row.push_back(Value(randomText(random, 2000 + random() % 5000)));
    else
        row.push_back(Value(randomText(random, 5 + random() % 200)));
    static const long long scales[] = {1, 100, 100000, 10000000000LL, 1000000000000000LL};
    row.push_back(static_cast<long long>(random() % 1000) * scales[i % 5] * (i % 6 == 0 ? -1 : 1));
    return row;
}

bool prefixOf(const std::string& part, const std::string& whole) {
    return part.size() <= whole.size() && std::equal(part.begin(), part.end(), whole.begin());
}

// Where to look for a record's rows: by the text of its name column when it has a whole one.
std::string nameKey(const Value& value) { return value.kind == Value::Text ? value.bytes : std::string(); }

} // namespace

MixedTable makeMixedTable(const std::string& path, const MixedTableOptions& options) {
    MixedTable table;
    const std::string first = options.rowidAliasAndIndex ? "id INTEGER PRIMARY KEY" : "kind INTEGER";
    table.ddl = "CREATE TABLE item (" + first + ", name TEXT, price REAL, data BLOB, note TEXT, qty INTEGER)";
    table.aliasColumn = options.rowidAliasAndIndex ? 0 : -1;

    SqliteOptions sqlite;
    sqlite.pageSize = options.pageSize;
    sqlite.reservedBytes = options.reservedBytes;
    sqlite.autoVacuum = options.autoVacuum ? 2 : 0;
    SqliteFixture db(path, sqlite);
    db.exec(table.ddl);
    if (options.rowidAliasAndIndex) {
        db.exec("CREATE INDEX item_name ON item (name)");
        db.exec("CREATE INDEX item_qty ON item (qty, price)");
    }
    db.exec("CREATE TABLE other (label TEXT, n INTEGER, at REAL)");
    const std::vector<std::string> columns = {options.rowidAliasAndIndex ? "id" : "kind", "name", "price",
                                              "data", "note", "qty"};
    std::mt19937 random(options.seed);
    db.exec("BEGIN");
    for (unsigned i = 1; i <= options.rows; ++i) {
        Row row = mixedRow(random, i);
        if (options.rowidAliasAndIndex) row[0] = Value(static_cast<long long>(i));
        db.insert("item", columns, row);
        table.everHeld.push_back(row);
        if (i % 4 == 0)
            db.insert("other", {"label", "n", "at"},
                      {randomText(random, 10 + random() % 50), static_cast<long long>(random() % 5000), i / 3.0});
    }
    db.exec("COMMIT");

    // New notes of other lengths: SQLite moves the cells, the old versions stay behind.
    for (unsigned i = 11; i <= options.rows; i += 11) {
        const std::string note = randomText(random, 3 + random() % 120);
        const std::string where = options.rowidAliasAndIndex ? "id = ?" : "rowid = ?";
        for (const TouchedRow& touched : db.updateRows("item", "note = ?", where, {note, static_cast<long long>(i)})) {
            Row after = touched.after;
            table.everHeld.push_back(after);
        }
    }
    const std::string rowid = options.rowidAliasAndIndex ? "id" : "rowid";
    for (const TouchedRow& row : db.deleteRows("item", rowid + " % 7 = 3")) table.deleted.push_back(row);
    const unsigned low = options.rows * 2 / 5, high = options.rows * 11 / 20;
    for (const TouchedRow& row :
         db.deleteRows("item", rowid + " BETWEEN ? AND ?", {static_cast<long long>(low), static_cast<long long>(high)}))
        table.deleted.push_back(row);
    db.exec("DROP TABLE other");
    db.close();
    return table;
}

bool sameValues(const CarvedRecord& record, const Row& row, int aliasColumn) {
    for (const auto& entry : record.values) {
        const unsigned column = entry.first;
        if (static_cast<int>(column) == aliasColumn) continue;
        if (column >= row.size()) return false;
        const Value& expected = row[column];
        const Value& actual = entry.second;
        auto partial = record.partial.find(column);
        if (partial != record.partial.end() && partial->second) {
            if (actual.kind != expected.kind || !prefixOf(actual.bytes, expected.bytes)) return false;
        } else if (expected.kind == Value::Real && actual.kind == Value::Real) {
            if (expected.real != actual.real) return false;
        } else if (expected != actual) {
            return false;
        }
    }
    return true;
}

const Row* closestRow(const CarvedRecord& record, const MixedTable& table, unsigned& agreeing) {
    const Row* best = nullptr;
    agreeing = 0;
    for (const Row& row : table.everHeld) {
        unsigned count = 0;
        for (const auto& entry : record.values) {
            CarvedRecord single;
            single.values[entry.first] = entry.second;
            auto partial = record.partial.find(entry.first);
            if (partial != record.partial.end()) single.partial[entry.first] = partial->second;
            if (static_cast<int>(entry.first) != table.aliasColumn && sameValues(single, row, table.aliasColumn)) ++count;
        }
        if (count > agreeing) {
            agreeing = count;
            best = &row;
        }
    }
    return best;
}

std::string pageKind(const std::vector<unsigned char>& image, unsigned pageSize, unsigned pageNumber) {
    const size_t start = static_cast<size_t>(pageNumber - 1) * pageSize;
    if (pageNumber == 0 || start + pageSize > image.size()) return "beyond the file";
    auto be32 = [&](size_t at) {
        return (static_cast<unsigned>(image[at]) << 24) | (static_cast<unsigned>(image[at + 1]) << 16) |
               (static_cast<unsigned>(image[at + 2]) << 8) | image[at + 3];
    };
    const unsigned pages = static_cast<unsigned>(image.size() / pageSize);
    std::set<unsigned> trunks;
    for (unsigned trunk = be32(32); trunk >= 1 && trunk <= pages && trunks.insert(trunk).second;)
        trunk = be32(static_cast<size_t>(trunk - 1) * pageSize);
    if (trunks.count(pageNumber)) return "freelist trunk";
    if (be32(52) != 0 && pageNumber >= 2) {
        const unsigned perMap = (pageSize - image[20]) / 5 + 1;
        if ((pageNumber - 2) % perMap == 0) return "pointer map";
    }
    switch (image[start + (pageNumber == 1 ? 100 : 0)]) {
    case 0x0D: return "table leaf";
    case 0x05: return "table interior";
    case 0x0A: return "index leaf";
    case 0x02: return "index interior";
    case 0x00: return "type byte 0";
    default: return "other";
    }
}

Census takeCensus(const std::string& path, const MixedTable& table, const CarveResult& result) {
    Census census;
    const std::vector<unsigned char> image = readBytes(path);
    const unsigned pageSize = image.size() >= 18 ? ((image[16] << 8) | image[17]) : 0;
    std::unordered_map<std::string, std::vector<const Row*>> byName;
    for (const Row& row : table.everHeld) byName[nameKey(row[1])].push_back(&row);
    census.records = result.records.size();
    for (const CarvedRecord& record : result.records) {
        bool matched = false;
        auto name = record.values.find(1);
        const bool keyed = name != record.values.end() && !(record.partial.count(1) && record.partial.at(1));
        if (keyed) {
            auto found = byName.find(nameKey(name->second));
            if (found != byName.end())
                for (const Row* row : found->second) matched = matched || sameValues(record, *row, table.aliasColumn);
        } else {
            for (const Row& row : table.everHeld) {
                if (sameValues(record, row, table.aliasColumn)) {
                    matched = true;
                    break;
                }
            }
        }
        if (matched) continue;
        ++census.junk;
        ++census.junkByPageKind[pageKind(image, pageSize == 1 ? 65536 : pageSize, record.page)];
        census.junkRecords.push_back(record);
    }
    std::vector<unsigned> columns;
    for (unsigned c = 1; c < 6; ++c) columns.push_back(c);
    census.deleted = table.deleted.size();
    for (const TouchedRow& row : table.deleted) {
        bool found = false;
        for (const CarvedRecord& record : result.records) {
            if (record.matches(row.values, columns)) {
                found = true;
                break;
            }
        }
        if (found)
            ++census.deletedFound;
        else
            census.deletedMissing.push_back(row.rowid);
    }
    return census;
}

std::string Census::summary() const {
    std::ostringstream out;
    out << junk << " junk of " << records << " records;";
    for (const auto& entry : junkByPageKind) out << " " << entry.first << " " << entry.second << ";";
    out << " deleted rows back " << deletedFound << " of " << deleted;
    return out.str();
}

} // namespace testkit
