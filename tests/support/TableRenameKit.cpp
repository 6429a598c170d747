#include "TableRenameKit.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace testkit {

namespace {

bool identifierByte(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '$';
}

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool sameAt(const std::string& text, std::size_t at, const std::string& word) {
    if (at + word.size() > text.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (asciiLower(text[at + i]) != asciiLower(word[i])) return false;
    return true;
}

// `text` with the whole-word occurrences of `word` from `from` on (at most `limit`) made `with`.
std::string replaceWord(const std::string& text, const std::string& word, const std::string& with, std::size_t from,
                        std::size_t limit, std::size_t& replaced) {
    std::string out = text.substr(0, from);
    replaced = 0;
    std::size_t at = from;
    while (at < text.size()) {
        const bool starts = replaced < limit && sameAt(text, at, word) && (at == 0 || !identifierByte(text[at - 1])) &&
                            (at + word.size() == text.size() || !identifierByte(text[at + word.size()]));
        if (starts) {
            out += with;
            at += word.size();
            ++replaced;
        } else {
            out += text[at++];
        }
    }
    return out;
}

// A database image in memory, writable; its bytes given back with the journal mode it had.
class Image {
public:
    explicit Image(const std::string& bytes) : original(bytes) {
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            throw std::runtime_error("cannot open a database in memory");
        auto* image = static_cast<unsigned char*>(sqlite3_malloc64(bytes.size()));
        if (image == nullptr) throw std::runtime_error("no memory for the image");
        std::copy(bytes.begin(), bytes.end(), image);
        // A database in WAL mode (versions 2) is read in memory as in rollback mode.
        if (bytes.size() >= 20 && image[18] == 2 && image[19] == 2) image[18] = image[19] = 1;
        if (sqlite3_deserialize(db, "main", image, static_cast<sqlite3_int64>(bytes.size()),
                                static_cast<sqlite3_int64>(bytes.size()),
                                SQLITE_DESERIALIZE_FREEONCLOSE | SQLITE_DESERIALIZE_RESIZEABLE) != SQLITE_OK)
            throw std::runtime_error("the image is no database");
        run("PRAGMA secure_delete=OFF");
    }
    ~Image() { sqlite3_close(db); }
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    void run(const char* sql) {
        char* error = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
            const std::string message = error ? error : "?";
            sqlite3_free(error);
            throw std::runtime_error(std::string(sql) + ": " + message);
        }
    }

    struct Row {
        long long rowid;
        std::string type, name, tblName, sql;
    };
    std::vector<Row> schema() {
        std::vector<Row> rows;
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT rowid, type, name, tbl_name, sql FROM sqlite_master", -1, &statement,
                               nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        const auto text = [&statement](int column) {
            const unsigned char* value = sqlite3_column_text(statement, column);
            return value ? std::string(reinterpret_cast<const char*>(value),
                                       static_cast<std::size_t>(sqlite3_column_bytes(statement, column)))
                         : std::string();
        };
        while (sqlite3_step(statement) == SQLITE_ROW)
            rows.push_back({sqlite3_column_int64(statement, 0), text(1), text(2), text(3), text(4)});
        sqlite3_finalize(statement);
        return rows;
    }

    // The schema row `rowid` given these names and text (with writable_schema).
    void rewrite(const Row& row) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "UPDATE sqlite_master SET name = ?2, tbl_name = ?3, sql = ?4 WHERE rowid = ?1", -1,
                               &statement, nullptr) != SQLITE_OK)
            throw std::runtime_error(sqlite3_errmsg(db));
        sqlite3_bind_int64(statement, 1, row.rowid);
        sqlite3_bind_text(statement, 2, row.name.data(), static_cast<int>(row.name.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 3, row.tblName.data(), static_cast<int>(row.tblName.size()), SQLITE_TRANSIENT);
        if (row.sql.empty())
            sqlite3_bind_null(statement, 4);
        else
            sqlite3_bind_text(statement, 4, row.sql.data(), static_cast<int>(row.sql.size()), SQLITE_TRANSIENT);
        const int rc = sqlite3_step(statement);
        sqlite3_finalize(statement);
        if (rc != SQLITE_DONE) throw std::runtime_error(std::string("cannot rewrite the schema: ") + sqlite3_errmsg(db));
    }

    std::string bytes() {
        sqlite3_int64 size = 0;
        unsigned char* data = sqlite3_serialize(db, "main", &size, 0);
        if (data == nullptr) throw std::runtime_error("cannot read the image back");
        std::string out(reinterpret_cast<const char*>(data), static_cast<std::size_t>(size));
        sqlite3_free(data);
        if (out.size() >= 20 && original.size() >= 20) {
            out[18] = original[18];
            out[19] = original[19];
        }
        // What lay past the pages (a tail SQLite never reads) stays.
        if (original.size() > out.size()) out += original.substr(out.size());
        return out;
    }

private:
    sqlite3* db = nullptr;
    std::string original;
};

bool sameName(const std::string& a, const std::string& b) { return a.size() == b.size() && sameAt(a, 0, b); }

} // namespace

std::string renameTable(const std::string& intact, const std::string& table, const std::string& name,
                        std::string& what) {
    Image image(intact);
    std::vector<Image::Row> rows = image.schema();
    if (std::none_of(rows.begin(), rows.end(),
                     [&](const Image::Row& r) { return r.type == "table" && sameName(r.name, table); }))
        throw std::runtime_error("no table " + table + " in the file's schema");
    if (std::any_of(rows.begin(), rows.end(), [&](const Image::Row& r) { return sameName(r.name, name); }))
        throw std::runtime_error("the name " + name + " is taken");
    image.run("PRAGMA writable_schema=ON");
    unsigned changed = 0;
    for (Image::Row& row : rows) {
        if (!sameName(row.tblName, table)) continue;
        std::size_t replaced = 0;
        if (sameName(row.name, table)) row.name = name;
        // An automatic index is named after its table: SQLite refuses one that names another.
        const std::string automatic = "sqlite_autoindex_" + table + "_";
        if (row.name.size() > automatic.size() && sameAt(row.name, 0, automatic))
            row.name = "sqlite_autoindex_" + name + row.name.substr(table.size() + 17);
        row.tblName = name;
        row.sql = replaceWord(row.sql, table, name, 0, static_cast<std::size_t>(-1), replaced);
        image.rewrite(row);
        ++changed;
    }
    image.run("PRAGMA writable_schema=OFF");
    what = "table " + table + " renamed in " + std::to_string(changed) + (changed == 1 ? " schema row" : " schema rows");
    return image.bytes();
}

std::string renameColumn(const std::string& intact, const std::string& table, const std::string& column,
                         const std::string& name, std::string& what) {
    Image image(intact);
    std::vector<Image::Row> rows = image.schema();
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const Image::Row& r) { return r.type == "table" && sameName(r.name, table); });
    if (row == rows.end()) throw std::runtime_error("no table " + table + " in the file's schema");
    // The column's definition: its name where a definition begins, after "(" or ",".
    std::size_t at = row->sql.find('(');
    for (; at != std::string::npos; at = row->sql.find(column, at + 1)) {
        if (row->sql.compare(at, column.size(), column) != 0 ||
            (at + column.size() < row->sql.size() && identifierByte(row->sql[at + column.size()])))
            continue;
        std::size_t before = at;
        while (before > 0 && (row->sql[before - 1] == ' ' || row->sql[before - 1] == '\n' || row->sql[before - 1] == '\t'))
            --before;
        if (before > 0 && (row->sql[before - 1] == '(' || row->sql[before - 1] == ',')) break;
    }
    if (at == std::string::npos) throw std::runtime_error("no column " + column + " in the CREATE text of " + table);
    row->sql.replace(at, column.size(), name);
    image.run("PRAGMA writable_schema=ON");
    image.rewrite(*row);
    image.run("PRAGMA writable_schema=OFF");
    what = "column " + column + " of " + table + " renamed " + name + " in its CREATE text";
    return image.bytes();
}

std::string damagedName(const std::string& name, std::mt19937_64& random, bool notUtf8) {
    if (name.empty()) throw std::runtime_error("an empty name has no character to change");
    const std::size_t underscore = name.rfind('_');
    std::size_t first = underscore == std::string::npos || underscore + 1 == name.size() ? 0 : underscore + 1;
    const std::size_t at = first + static_cast<std::size_t>(random() % (name.size() - first));
    std::string out = name;
    const char c = name[at];
    if (notUtf8)
        out[at] = '\xFF';
    else if (c >= '0' && c <= '9')
        out[at] = static_cast<char>('0' + (c - '0' + 1 + random() % 9) % 10);
    else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        out[at] = static_cast<char>((c | 0x20) == 'z' ? c - 1 : c + 1);
    else
        out[at] = '0';
    return out;
}

} // namespace testkit
