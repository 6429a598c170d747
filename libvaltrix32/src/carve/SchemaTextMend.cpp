#include "carve/SchemaTextMend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <valtrix/base/Incident.h>
#include <valtrix/format/Database.h>
#include <valtrix/sql/ColValue.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/sql/StatementRow.h>

#include "carve/LayoutBtrees.h"
#include "format/FileHandle.h"
#include "format/FileHeader.h"
#include "format/RecordWriter.h"
#include "format/TableBtreeBuilder.h"

namespace tarvo {
namespace sqlite {

namespace {

using baseapi::SqliteAssistant;
using baseapi::StatementRow;
using tarvo::sqlite::ColValue;

// How SQLite begins the message of a schema row it refuses, the row's name in the brackets.
const char* const REFUSED = "malformed database schema (";

// One value of a schema row as SQLite reads it.
struct Value {
    unsigned char storeClass = ColValue::STORE_NULL;
    long long integer = 0;
    double real = 0;
    std::string bytes;  // a text's or a blob's
};

// A row of the schema: type, name, tbl_name, rootpage, sql.
struct Row {
    long long rowid = 0;
    Value values[5];
    bool kept = true;
    bool replaced = false;

    std::string text(int column) const {
        return values[column].storeClass == ColValue::STORE_TEXT ? values[column].bytes : std::string();
    }
    std::string type() const { return text(0); }
    // The name as SQLite names the row in its message: "?" for none.
    std::string name() const { return values[1].storeClass == ColValue::STORE_NULL ? "?" : values[1].bytes; }
};

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether `text` begins with `prefix`, ASCII letters in either case (as SQLite compares names).
bool startsWithName(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), text.begin(),
                                                      [](char a, char b) { return asciiLower(a) == asciiLower(b); });
}

bool sameName(const std::string& a, const std::string& b) { return a.size() == b.size() && startsWithName(a, b); }

// Whether `layout` is the layout of table `table`: by its name, or by the prefix of the names
// of the tables a layout many share.
bool layoutOf(const KnownLayout& layout, const std::string& table) {
    if (!layout.many) return sameName(layout.name, table);
    const std::string& prefix = layout.tablePrefix.empty() ? layout.name : layout.tablePrefix;
    return !prefix.empty() && table.size() > prefix.size() && startsWithName(table, prefix);
}

// The message SQLite gives when it reads the schema of `path` alone; empty when it reads it
// whole.
std::string schemaFailure(const std::string& path, SchemaTextMend::Reading& reading) {
    tarvo::common::Incident incident;
    void* db = SqliteAssistant::openFileAloneReadOnly(path, incident);
    if (db) {
        // Any statement reads the whole schema first.
        SqliteAssistant::queryEach(
            db, 1, "SELECT 1 FROM sqlite_master", [](const StatementRow&) { return false; }, incident);
        SqliteAssistant::closeDatabase(db);
    }
    const std::string message = incident.succeeded() ? std::string() : incident.getMessage();
    reading = incident.succeeded()                         ? SchemaTextMend::Reading::Whole
              : message.find(REFUSED) != std::string::npos ? SchemaTextMend::Reading::RowRefused
                                                           : SchemaTextMend::Reading::Unread;
    return message;
}

// The schema row `statement` stands on (rowid, type, name, tbl_name, rootpage, sql).
Row rowOf(const StatementRow& statement) {
    Row row;
    row.rowid = statement.integer(0);
    for (int column = 0; column < 5; ++column) {
        Value& value = row.values[column];
        value.storeClass = statement.storeClass(column + 1);
        std::size_t bytes = 0;
        if (value.storeClass == ColValue::STORE_INTEGER) {
            value.integer = statement.integer(column + 1);
        } else if (value.storeClass == ColValue::STORE_REAL) {
            value.real = statement.real(column + 1);
        } else if (value.storeClass == ColValue::STORE_TEXT) {
            const char* text = statement.text(column + 1, bytes);
            if (text) value.bytes.assign(text, bytes);
        } else if (value.storeClass == ColValue::STORE_BLOB) {
            const void* blob = statement.blob(column + 1, bytes);
            if (blob) value.bytes.assign(static_cast<const char*>(blob), bytes);
        }
    }
    return row;
}

// The rows of the schema of `path` as SQLite reads them with its schema errors let pass.
std::vector<Row> schemaRows(const std::string& path, std::string& error) {
    std::vector<Row> rows;
    tarvo::common::Incident incident;
    void* db = SqliteAssistant::openFileAloneReadOnly(path, incident);
    if (db) SqliteAssistant::executeSql(db, "PRAGMA writable_schema=ON", incident);
    if (db && incident.succeeded()) {
        SqliteAssistant::queryEach(
            db, 0, "SELECT rowid, type, name, tbl_name, rootpage, sql FROM sqlite_master ORDER BY rowid",
            [&rows](const StatementRow& statement) {
                rows.push_back(rowOf(statement));
                return true;
            },
            incident);
    }
    SqliteAssistant::closeDatabase(db);
    if (!incident.succeeded()) {
        error = incident.getMessage();
        rows.clear();
    }
    return rows;
}

// The kept row SQLite's message `message` names: the first of the longest name that fits the
// brackets (a name may hold a bracket itself); rows.size() when none does.
std::size_t refusedRow(const std::string& message, const std::vector<Row>& rows) {
    const std::size_t at = message.find(REFUSED);
    if (at == std::string::npos) return rows.size();
    const std::string named = message.substr(at + std::strlen(REFUSED));
    std::size_t found = rows.size(), length = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].kept) continue;
        const std::string name = rows[i].name();
        if (named.compare(0, name.size() + 1, name + ")") != 0) continue;
        if (found == rows.size() || name.size() > length) {
            found = i;
            length = name.size();
        }
    }
    return found;
}

// The copy, opened for writing, and where the new schema tree goes.
class Copy {
public:
    explicit Copy(const std::string& path) : path(path), file(::open(path.c_str(), O_RDWR | O_CLOEXEC)) {
        unsigned char bytes[FileHeader::SIZE] = {};
        struct stat status {};
        if (!file.isOpen() || ::fstat(file.get(), &status) != 0 || !file.readAt(bytes, sizeof bytes, 0))
            throw std::runtime_error("cannot open the copy: " + std::string(std::strerror(errno)));
        header = FileHeader(bytes);
        pageSize = header.pageSize();
        if (pageSize == 0 || header.reservedBytes() >= pageSize) throw std::runtime_error("the copy has no page size");
        usable = pageSize - header.reservedBytes();
        // New pages go past every page the file holds, counted or not.
        const std::uint64_t whole = static_cast<std::uint64_t>(status.st_size) / pageSize;
        pages = static_cast<unsigned int>(std::min<std::uint64_t>(whole, 0x7FFFFFFE));
        if (header.pageCountTaken() && header.pageCount() < 0x7FFFFFFF) pages = std::max(pages, header.pageCount());
        // Page 1 as a leaf holds the schema's rows and the free space around them: its bytes are
        // kept on a page of their own past the file before page 1 is written over.
        std::vector<unsigned char> pageOne(pageSize, 0);
        file.readSomeAt(pageOne.data(), pageSize, 0);
        firstNew = pages + 1;
        if (pageOne[FileHeader::SIZE] == 0x0D) {
            write(pageOne.data(), pageSize, static_cast<std::uint64_t>(pages) * pageSize);
            ++firstNew;
        }
    }

    bool utf8() const { return header.textEncoding() == 1; }

    // The image of the copy as it was before the schema was written (the tables' trees do not
    // change), read at the first call.
    Database& image() {
        if (!database) {
            database.reset(new Database());
            tarvo::common::Incident incident;
            database->open(path, incident);
            if (incident.succeeded()) database->getData(incident);
        }
        return *database;
    }

    // Writes the kept rows as the schema's tree.
    void writeSchema(const std::vector<Row>& rows) {
        std::vector<TableBtreeBuilder::Row> records;
        for (const Row& row : rows) {
            if (!row.kept) continue;
            RecordWriter record;
            for (const Value& value : row.values) {
                switch (value.storeClass) {
                    case ColValue::STORE_INTEGER:
                        record.integer(value.integer);
                        break;
                    case ColValue::STORE_REAL:
                        record.real(value.real);
                        break;
                    case ColValue::STORE_TEXT:
                        record.text(value.bytes);
                        break;
                    case ColValue::STORE_BLOB:
                        record.blob(value.bytes);
                        break;
                    default:
                        record.null();
                        break;
                }
            }
            records.push_back({row.rowid, record.bytes()});
        }
        TableBtreeBuilder builder(pageSize, usable, firstNew);
        for (const TableBtreeBuilder::Page& page : builder.build({}, records)) {
            const unsigned int skip = page.number == 1 ? FileHeader::SIZE : 0;
            write(page.bytes.data() + skip, page.bytes.size() - skip,
                  static_cast<std::uint64_t>(page.number - 1) * pageSize + skip);
        }
        // The pages of an earlier, longer tree go.
        const unsigned int last = std::max(builder.nextPage(), firstNew) - 1;
        header.setPageCount(last);
        write(header.data(), FileHeader::SIZE, 0);
        if (::ftruncate(file.get(), static_cast<off_t>(static_cast<std::uint64_t>(last) * pageSize)) != 0)
            throw std::runtime_error("cannot write the copy: " + std::string(std::strerror(errno)));
    }

private:
    void write(const unsigned char* bytes, std::size_t count, std::uint64_t offset) {
        if (!file.writeAt(bytes, count, offset))
            throw std::runtime_error("cannot write the copy: " + std::string(std::strerror(errno)));
    }

    std::string path;
    FileHandle file;
    FileHeader header;
    unsigned int pageSize = 0;
    unsigned int usable = 0;
    unsigned int pages = 0;
    unsigned int firstNew = 0;
    std::unique_ptr<Database> database;
};

// What becomes of the refused row `row`: a table of a known layout whose rows fit it is given
// its definition, anything else is left out (a table with the rows that hang on it).
void settle(Row& row, std::vector<Row>& rows, const std::vector<KnownLayout>& layouts, Copy& copy,
            SchemaTextMend::Result& result) {
    const std::string type = row.type();
    const std::string name = row.text(1);
    // Rows of other objects that name the table, as their own definitions do.
    auto leaveOut = [&](bool indexesAndTriggers) {
        for (Row& other : rows) {
            if (!other.kept || &other == &row || !sameName(other.text(2), name)) continue;
            const std::string otherType = other.type();
            const bool automatic = otherType == "index" && other.values[4].storeClass == ColValue::STORE_NULL &&
                                   startsWithName(other.name(), "sqlite_autoindex_" + name + "_");
            if (automatic || (indexesAndTriggers && (otherType == "index" || otherType == "trigger"))) {
                other.kept = false;
                // An automatic index holds nothing of its own: no loss to tell.
                if (!automatic) ++result.alsoLeftOut;
            }
        }
    };
    // A definition given that SQLite still refuses is left out after all.
    if (row.replaced) {
        row.kept = false;
        for (SchemaTextMend::Result::Refused& refused : result.refused)
            if (refused.name == name && refused.replaced) refused.replaced = false;
        leaveOut(true);
        return;
    }
    if (type == "table" && !name.empty()) {
        std::vector<KnownLayout> candidates;
        for (const KnownLayout& layout : layouts)
            if (layoutOf(layout, name)) candidates.push_back(layout);
        const long long root = row.values[3].storeClass == ColValue::STORE_INTEGER ? row.values[3].integer : 0;
        if (!candidates.empty() && root >= 2 && root <= 0x7FFFFFFF) {
            const LayoutBtrees::Fit fit = LayoutBtrees::fit(copy.image(), static_cast<unsigned int>(root), candidates);
            const std::string sql =
                fit.layout < 0
                    ? std::string()
                    : LayoutBtrees::schemaSql(candidates[static_cast<std::size_t>(fit.layout)].ddl, name, fit.columns);
            if (!sql.empty()) {
                row.values[4].storeClass = ColValue::STORE_TEXT;
                row.values[4].bytes = sql;
                row.replaced = true;
                result.refused.push_back({type, name, true});
                leaveOut(false);
                return;
            }
        }
        row.kept = false;
        result.refused.push_back({type, name, false});
        leaveOut(true);
        return;
    }
    row.kept = false;
    result.refused.push_back({type, row.name(), false});
}

}  // namespace

SchemaTextMend::Reading SchemaTextMend::read(const std::string& path) {
    Reading reading = Reading::Unread;
    schemaFailure(path, reading);
    return reading;
}

std::string SchemaTextMend::Result::describe() const {
    std::string text;
    auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
    for (const Refused& row : refused)
        add("the description of " + (row.type.empty() ? std::string("object") : row.type) + " " + row.name +
            " was damaged: " + (row.replaced ? "read by the layout the reader knows" : "left out"));
    if (alsoLeftOut > 0)
        add("left out with them: " + std::to_string(alsoLeftOut) +
            (alsoLeftOut == 1 ? " index or trigger" : " indexes and triggers"));
    if (!failure.empty()) add("the schema still refused: " + failure);
    return text;
}

SchemaTextMend::Result SchemaTextMend::mend(const std::string& copy, const std::vector<KnownLayout>& layouts) {
    Result result;
    Reading reading = Reading::Unread;
    std::string message = schemaFailure(copy, reading);
    if (reading != Reading::RowRefused) return result;
    std::string error;
    std::vector<Row> rows = schemaRows(copy, error);
    if (rows.empty()) {
        result.failure = error.empty() ? message : error;
        return result;
    }
    Copy file(copy);
    if (!file.utf8()) {
        result.failure = "a schema not in UTF-8 is not mended: " + message;
        return result;
    }
    // Each round settles one row: given a definition, or left out (once given one, at most once
    // more).
    for (std::size_t rounds = 2 * rows.size() + 1; rounds > 0; --rounds) {
        const std::size_t refused = refusedRow(message, rows);
        if (refused == rows.size()) break;
        settle(rows[refused], rows, layouts, file, result);
        file.writeSchema(rows);
        message = schemaFailure(copy, reading);
        if (reading != Reading::RowRefused) break;
    }
    if (reading != Reading::Whole) result.failure = message;
    return result;
}

}  // namespace sqlite
}  // namespace tarvo
