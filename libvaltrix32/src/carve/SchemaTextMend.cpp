#include "carve/SchemaTextMend.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <stdexcept>

#include <valtrix/base/Incident.h>
#include <valtrix/base/StringFacility.h>
#include <valtrix/format/Database.h>
#include <valtrix/sql/ColValue.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/sql/StatementRow.h>

#include "carve/LayoutBtrees.h"
#include "carve/SchemaNameCheck.h"
#include "format/BtreePageCells.h"
#include "format/FileHandle.h"
#include "format/FileHeader.h"
#include "format/FilePageMap.h"
#include "format/PageBytes.h"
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
    std::string bytes; // a text's or a blob's
};

// A row of the schema: type, name, tbl_name, rootpage, sql.
struct Row {
    long long rowid = 0;
    Value values[5];
    bool kept = true;
    bool replaced = false;
    bool written = true; // as the copy holds it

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
std::string schemaFailure(const std::string& path, SchemaTextMend::Reading& reading, bool withLog = false,
                          const std::function<void(void*)>& whole = nullptr) {
    tarvo::common::Incident incident;
    void* db = withLog ? SqliteAssistant::openDatabaseReadOnly(path, incident, true)
                       : SqliteAssistant::openFileAloneReadOnly(path, incident, true);
    if (db) {
        // Any statement reads the whole schema first.
        SqliteAssistant::queryEach(
            db, 1, "SELECT 1 FROM sqlite_master", [](const StatementRow&) { return false; }, incident);
        // The connection that read it whole answers more of it without reading it again.
        if (incident.succeeded() && whole) whole(db);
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
    void* db = SqliteAssistant::openFileAloneReadOnly(path, incident, true);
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

// The record of a schema row.
std::vector<unsigned char> recordOf(const Row& row) {
    RecordWriter record;
    for (const Value& value : row.values) {
        switch (value.storeClass) {
        case ColValue::STORE_INTEGER: record.integer(value.integer); break;
        case ColValue::STORE_REAL: record.real(value.real); break;
        case ColValue::STORE_TEXT: record.text(value.bytes); break;
        case ColValue::STORE_BLOB: record.blob(value.bytes); break;
        default: record.null(); break;
        }
    }
    return record.bytes();
}

// The copy, opened for writing. The schema's rows that changed are written on the leaves that
// hold them, each rewritten in place, where they fit: the tree stays as it is, so a log beside
// that holds page 1 still leads to it. Else the schema becomes a tree of its own on the old
// tree's pages and past the file (where the old tree may go).
class Copy {
public:
    Copy(const std::string& path, bool onOldPages)
        : path(path), file(::open(path.c_str(), O_RDWR | O_CLOEXEC)), onOldPages(onOldPages) {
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
        old = schemaTree().pages;
        firstNew = pages + static_cast<unsigned int>(old.size()) + 1;
    }

    bool utf8() const { return header.textEncoding() == 1; }

    // The image of the copy as it was before the schema was written (the tables' trees do not
    // change), read once.
    Database& image() {
        if (!database) {
            database.reset(new Database());
            tarvo::common::Incident incident;
            database->open(path, incident);
            if (incident.succeeded()) database->getData(incident);
        }
        return *database;
    }

    // Writes the rows that changed since the last call; false when they fit no leaf they lie
    // on and the old tree must stay (see mend's `onOldPages`).
    bool writeSchema(std::vector<Row>& rows) {
        if (!oldKept) {
            // The old tree's pages keep their bytes on pages past the file (its rows and the free
            // space around them, for the carving) before any is written over.
            std::vector<unsigned char> page;
            for (std::size_t i = 0; i < old.size(); ++i) {
                readPage(old[i], page);
                write(page.data(), pageSize, (static_cast<std::uint64_t>(pages) + i) * pageSize);
            }
            oldKept = true;
        }
        if (!rebuilt && !inPlace(rows)) {
            if (!onOldPages) return false;
            rebuild(rows);
            rebuilt = true;
        }
        for (Row& row : rows) row.written = true;
        return true;
    }

private:
    struct Tree {
        std::vector<unsigned int> pages;  // page 1 first, then the others in file order
        std::vector<unsigned int> leaves; // in tree order
    };

    // The schema's tree as page 1 leads to it in the file now: its interior pages, its leaves
    // and their records' overflow pages, each once.
    Tree schemaTree() {
        Tree tree;
        tree.pages.push_back(1);
        std::vector<bool> seen(static_cast<std::size_t>(pages) + 1, false);
        const auto take = [&](unsigned int number) {
            if (number < 2 || number > pages || seen[number]) return false;
            seen[number] = true;
            tree.pages.push_back(number);
            return true;
        };
        std::vector<unsigned int> pending{1};
        std::vector<unsigned char> page, overflow;
        BtreePageCells cells;
        while (!pending.empty()) {
            const unsigned int number = pending.back();
            pending.pop_back();
            readPage(number, page);
            if (!cells.read(page.data(), number, pageSize, false) || !cells.isTable()) continue;
            if (!cells.isLeaf()) {
                // Children pushed right to left: the leaves are met in key order.
                if (take(cells.rightChild())) pending.push_back(cells.rightChild());
                for (auto cell = cells.cells().rbegin(); cell != cells.cells().rend(); ++cell)
                    if (take(cell->child)) pending.push_back(cell->child);
                continue;
            }
            tree.leaves.push_back(number);
            // A record's overflow chain: each page names the next in its first four bytes.
            for (const BtreePageCells::Cell& cell : cells.cells())
                for (unsigned int next = cells.overflowPage(page.data(), cell, usable); take(next);) {
                    readPage(next, overflow);
                    next = PageBytes::bigEndian32(overflow.data());
                }
        }
        std::sort(tree.pages.begin() + 1, tree.pages.end());
        return tree;
    }

    // The rows that changed written on the leaves that hold them, each laid out anew in place;
    // false, nothing written, when one is on no leaf or a leaf's rows no longer fit it.
    bool inPlace(const std::vector<Row>& rows) {
        std::map<long long, const Row*> changed;
        for (const Row& row : rows)
            if (!row.written) changed[row.rowid] = &row;
        if (changed.empty()) return true;
        const TableBtreeBuilder builder(pageSize, usable, firstNew);
        std::vector<std::pair<unsigned int, std::vector<unsigned char>>> planned;
        std::size_t found = 0;
        std::vector<unsigned char> page;
        BtreePageCells cells;
        for (unsigned int number : schemaTree().leaves) {
            readPage(number, page);
            if (!cells.read(page.data(), number, pageSize, false)) continue;
            std::vector<std::vector<unsigned char>> laid;
            bool touched = false;
            for (const BtreePageCells::Cell& cell : cells.cells()) {
                const auto change = changed.find(cell.key);
                if (change == changed.end()) {
                    const unsigned long long end = cells.cellEnd(cell, usable);
                    if (end > usable) return false;
                    laid.emplace_back(page.begin() + cell.start, page.begin() + static_cast<long>(end));
                    continue;
                }
                touched = true;
                ++found;
                if (!change->second->kept) continue;
                laid.push_back(builder.localLeafCell({cell.key, recordOf(*change->second)}));
                if (laid.back().empty()) return false;
            }
            if (!touched) continue;
            if (!builder.layOutLeaf(number, laid, page)) return false;
            planned.emplace_back(number, page);
        }
        if (found != changed.size()) return false;
        for (const auto& leaf : planned) {
            const unsigned int skip = leaf.first == 1 ? FileHeader::SIZE : 0;
            write(leaf.second.data() + skip, pageSize - skip,
                  static_cast<std::uint64_t>(leaf.first - 1) * pageSize + skip);
        }
        setPageCount(firstNew - 1);
        return true;
    }

    // The kept rows as a tree of their own, on the old tree's pages, then past the file.
    void rebuild(const std::vector<Row>& rows) {
        std::vector<TableBtreeBuilder::Row> records;
        for (const Row& row : rows)
            if (row.kept) records.push_back({row.rowid, recordOf(row)});
        TableBtreeBuilder builder(pageSize, usable, firstNew, std::vector<unsigned int>(old.begin() + 1, old.end()));
        for (const TableBtreeBuilder::Page& page : builder.build({}, records)) {
            const unsigned int skip = page.number == 1 ? FileHeader::SIZE : 0;
            write(page.bytes.data() + skip, page.bytes.size() - skip,
                  static_cast<std::uint64_t>(page.number - 1) * pageSize + skip);
        }
        setPageCount(std::max(builder.nextPage(), firstNew) - 1);
    }

    // The copy ends at page `last`. SQLite counts the pages by the file's length, or by its
    // log's: a log beside the copy counts none of the kept pages past the file.
    void setPageCount(unsigned int last) {
        header.setPageCountUnstamped(last);
        write(header.data(), FileHeader::SIZE, 0);
        if (::ftruncate(file.get(), static_cast<off_t>(static_cast<std::uint64_t>(last) * pageSize)) != 0)
            throw std::runtime_error("cannot write the copy: " + std::string(std::strerror(errno)));
    }

    void readPage(unsigned int number, std::vector<unsigned char>& page) const {
        page.assign(pageSize, 0);
        file.readSomeAt(page.data(), pageSize, static_cast<std::uint64_t>(number - 1) * pageSize);
    }

    void write(const unsigned char* bytes, std::size_t count, std::uint64_t offset) {
        if (!file.writeAt(bytes, count, offset))
            throw std::runtime_error("cannot write the copy: " + std::string(std::strerror(errno)));
    }

    std::string path;
    FileHandle file;
    bool onOldPages = true;
    bool oldKept = false;
    bool rebuilt = false;
    FileHeader header;
    unsigned int pageSize = 0;
    unsigned int usable = 0;
    unsigned int pages = 0;
    unsigned int firstNew = 0;
    std::vector<unsigned int> old;
    std::unique_ptr<Database> database;
};

// Whether the table row `row` gives its table's name: a text in UTF-8 that its tbl_name gives
// too. SQLite refuses a row whose two names differ, and a damaged byte in either leaves no
// telling which is the table's.
bool nameReadable(const Row& row) {
    const std::string name = row.text(1);
    if (name.empty() || !sameName(name, row.text(2))) return false;
    unsigned int invalid = 0;
    tarvo::common::StringFacility::transformFromUtf8ToUnicode(name.data(), static_cast<unsigned int>(name.size()),
                                                             invalid);
    return invalid == 0;
}

// The root page row `row` gives; 0 when it gives none a b-tree may have.
unsigned int rootOf(const Row& row) {
    const long long root = row.values[3].storeClass == ColValue::STORE_INTEGER ? row.values[3].integer : 0;
    return root >= 2 && root <= 0x7FFFFFFF ? static_cast<unsigned int>(root) : 0;
}

// A text value.
void setText(Value& value, const std::string& text) {
    value.storeClass = ColValue::STORE_TEXT;
    value.bytes = text;
}

// The root of the one table b-tree of `layouts`' shape among the pages of the copy that neither
// the free list, the schema, nor the root another row of `rows` gives leads to: the pages of the
// table of `row`, which gives no root of its own. 0 where there is none, or more than one.
unsigned int rootByShape(Copy& copy, const std::vector<Row>& rows, const Row& row,
                         const std::vector<KnownLayout>& layouts) {
    Database& database = copy.image();
    tarvo::common::Incident incident;
    const std::shared_ptr<char> data = database.getData(incident);
    const unsigned int pages = database.getPages();
    if (!data || !incident.succeeded() || pages < 2) return 0;
    const unsigned char* image = reinterpret_cast<const unsigned char*>(data.get());
    const unsigned int pageSize = database.getPageSize();
    const unsigned int usable = pageSize - database.getReservedSpacePerPage();
    std::vector<bool> taken(static_cast<std::size_t>(pages) + 1, false);
    taken[1] = true;
    const FilePageMap map(image, pageSize, usable, pages);
    for (unsigned int page = 2; page <= pages; ++page) taken[page] = map.isFree(page);
    BtreePageCells cells;
    if (cells.read(image, 1, pageSize, false) && cells.isTable() && !cells.isLeaf()) {
        LayoutBtrees::markTree(image, pages, pageSize, cells.rightChild(), taken);
        for (const BtreePageCells::Cell& cell : cells.cells())
            LayoutBtrees::markTree(image, pages, pageSize, cell.child, taken);
    }
    // Every other row's tree, left out or not: the pages of another table.
    for (const Row& other : rows)
        if (&other != &row && rootOf(other) != 0) LayoutBtrees::markTree(image, pages, pageSize, rootOf(other), taken);
    std::vector<std::string> skipped;
    const std::vector<LayoutBtrees::Found> found = LayoutBtrees::find(database, layouts, taken, skipped);
    return found.size() == 1 ? found.front().root : 0;
}

// How the b-tree of the table row `row` fits `layouts`: the tree at the root the row gives, or
// where that is no table page, the one tree their shape finds (see rootByShape); `root` is the
// tree's (0: none).
LayoutBtrees::Fit fitOf(const Row& row, const std::vector<Row>& rows, const std::vector<KnownLayout>& layouts,
                        Copy& copy, unsigned int& root) {
    root = rootOf(row);
    LayoutBtrees::Fit fit;
    if (root != 0) fit = LayoutBtrees::fit(copy.image(), root, layouts);
    if (fit.rootRead) return fit;
    root = rootByShape(copy, rows, row, layouts);
    return root == 0 ? LayoutBtrees::Fit() : LayoutBtrees::fit(copy.image(), root, layouts);
}

// The row's root page made `root`.
void setRoot(Row& row, unsigned int root) {
    row.values[3].storeClass = ColValue::STORE_INTEGER;
    row.values[3].integer = root;
}

// The rows of other objects that name table `table` (their tbl_name), as their own definitions
// do, left out: its automatic indexes, and with `indexesAndTriggers` its indexes and triggers.
void leaveOutWith(const Row& row, const std::string& table, bool indexesAndTriggers, std::vector<Row>& rows,
                  SchemaTextMend::Result& result) {
    if (table.empty()) return;
    for (Row& other : rows) {
        if (!other.kept || &other == &row || !sameName(other.text(2), table)) continue;
        const std::string otherType = other.type();
        const bool automatic = otherType == "index" && other.values[4].storeClass == ColValue::STORE_NULL &&
                               startsWithName(other.name(), "sqlite_autoindex_" + table + "_");
        if (automatic || (indexesAndTriggers && (otherType == "index" || otherType == "trigger"))) {
            other.kept = false;
            other.written = false;
            // An automatic index holds nothing of its own: no loss to tell.
            if (!automatic) ++result.alsoLeftOut;
        }
    }
}

// The table row `row`, whose name cannot be read, given the definition of the layout the rows
// of the b-tree at the root it gives have the shape of (a layout either of its names gives,
// else any; a tree without rows fits none of the latter), under the name a table found by
// shape gets (a layout's one table: its name, where the row's tbl_name may already give it);
// false, nothing changed, where no layout fits or another table has that name.
bool readUnnamed(Row& row, std::vector<Row>& rows, const std::vector<KnownLayout>& layouts, Copy& copy,
                 SchemaTextMend::Result& result, bool withRowsOnly = false) {
    std::vector<KnownLayout> candidates;
    for (const KnownLayout& layout : layouts)
        if (layoutOf(layout, row.text(1)) || layoutOf(layout, row.text(2))) candidates.push_back(layout);
    const bool named = !candidates.empty();
    if (!named) candidates = layouts;
    unsigned int root = 0;
    const LayoutBtrees::Fit fit = fitOf(row, rows, candidates, copy, root);
    if (fit.layout < 0 || ((!named || withRowsOnly) && fit.rows == 0)) return false;
    const KnownLayout& layout = candidates[static_cast<std::size_t>(fit.layout)];
    const std::string name = LayoutBtrees::tableName(layout, root);
    for (const Row& other : rows)
        if (other.kept && &other != &row && other.type() == "table" && sameName(other.text(1), name)) return false;
    const std::string sql = LayoutBtrees::schemaSql(layout.ddl, name, fit.columns);
    if (sql.empty()) return false;
    // The indexes and triggers that name the table by a name it no longer has go with it; its
    // automatic indexes go with its old definition.
    for (const std::string& old : {row.text(1), row.text(2)})
        leaveOutWith(row, old, !sameName(old, name), rows, result);
    result.refused.push_back({"table", row.name(), true, name, layout.many, layout.unnamed});
    setText(row.values[1], name);
    setText(row.values[2], name);
    setRoot(row, root);
    setText(row.values[4], sql);
    row.replaced = true;
    return true;
}

// What becomes of the refused row `row`: a table of a known layout whose rows fit it is given
// its definition (by its name, or where its name cannot be read by its rows' shape), anything
// else is left out (a table with the rows that hang on it).
void settle(Row& row, std::vector<Row>& rows, const std::vector<KnownLayout>& layouts, Copy& copy,
            SchemaTextMend::Result& result) {
    const std::string type = row.type();
    const std::string name = row.text(1);
    row.written = false;
    // A definition given that SQLite still refuses is left out after all.
    if (row.replaced) {
        row.kept = false;
        for (SchemaTextMend::Result::Refused& refused : result.refused) {
            if (!refused.replaced || (refused.readAs.empty() ? refused.name : refused.readAs) != name) continue;
            refused.replaced = false;
            refused.readAs.clear();
        }
        leaveOutWith(row, name, true, rows, result);
        return;
    }
    if (type == "table" && !name.empty() && nameReadable(row)) {
        std::vector<KnownLayout> candidates;
        for (const KnownLayout& layout : layouts)
            if (layoutOf(layout, name)) candidates.push_back(layout);
        unsigned int root = 0;
        const LayoutBtrees::Fit fit =
            candidates.empty() ? LayoutBtrees::Fit() : fitOf(row, rows, candidates, copy, root);
        if (fit.layout >= 0) {
            const std::string sql =
                LayoutBtrees::schemaSql(candidates[static_cast<std::size_t>(fit.layout)].ddl, name, fit.columns);
            if (!sql.empty()) {
                setRoot(row, root);
                setText(row.values[4], sql);
                row.replaced = true;
                result.refused.push_back({type, name, true});
                leaveOutWith(row, name, false, rows, result);
                return;
            }
        }
        row.kept = false;
        result.refused.push_back({type, name, false});
        leaveOutWith(row, name, true, rows, result);
        return;
    }
    if (type == "table" && readUnnamed(row, rows, layouts, copy, result)) return;
    row.kept = false;
    result.refused.push_back({type, row.name(), false});
    if (type == "table") {
        leaveOutWith(row, name, true, rows, result);
        if (!sameName(row.text(2), name)) leaveOutWith(row, row.text(2), true, rows, result);
    }
}

// The schema rows as the name check reads them: every kept row.
std::vector<SchemaNameCheck::Entry> entriesOf(const std::vector<Row>& rows, std::vector<std::size_t>& places) {
    std::vector<SchemaNameCheck::Entry> entries;
    places.clear();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        if (!rows[i].kept) continue;
        entries.push_back({rows[i].type(), rows[i].text(1), rows[i].text(2), rows[i].text(4)});
        places.push_back(i);
    }
    return entries;
}

// The rows SQLite reads but a reader would not find by their names (see SchemaNameCheck), each
// made what the reader looks for: a table whose name cannot be read is read by its rows' shape
// (see readUnnamed), one under another name is given the layout's, a column whose name changed
// the layout's. A row none of that fits is left as stored; where its name is no UTF-8, that is
// told. Whether any row changed.
bool settleMisread(std::vector<Row>& rows, const std::vector<KnownLayout>& layouts, Copy& copy,
                   SchemaTextMend::Result& result) {
    std::vector<std::size_t> places;
    const std::vector<SchemaNameCheck::Entry> entries = entriesOf(rows, places);
    bool changed = false;
    for (const SchemaNameCheck::Finding& finding : SchemaNameCheck::find(entries, layouts)) {
        Row& row = rows[places[finding.entry]];
        if (!row.kept) continue;
        const std::string name = row.text(1);
        switch (finding.kind) {
        case SchemaNameCheck::Finding::Kind::NameUnread: {
            // A table SQLite reads without a row loses nothing where the reader passes it over.
            if (readUnnamed(row, rows, layouts, copy, result, true)) {
                row.written = false;
                changed = true;
            } else if (!SchemaNameCheck::printable(name).empty() && SchemaNameCheck::printable(name) != name) {
                result.unplaced.push_back(name);
            }
            break;
        }
        case SchemaNameCheck::Finding::Kind::Renamed: {
            const KnownLayout& layout = layouts[finding.layout];
            std::string sql = SchemaNameCheck::withTableName(row.text(4), layout.name);
            if (sql.empty()) break;
            leaveOutWith(row, name, true, rows, result);
            if (!sameName(row.text(2), name)) leaveOutWith(row, row.text(2), true, rows, result);
            result.refused.push_back({"table", name, true, layout.name, false});
            setText(row.values[1], layout.name);
            setText(row.values[2], layout.name);
            setText(row.values[4], sql);
            row.replaced = true;
            row.written = false;
            changed = true;
            break;
        }
        case SchemaNameCheck::Finding::Kind::ColumnsRenamed: {
            const std::string sql = SchemaNameCheck::withColumnNames(row.text(4), finding.columns);
            if (sql.empty()) break;
            SchemaTextMend::Result::Refused refused{"table", name, true};
            for (const auto& column : finding.columns)
                refused.columns += (refused.columns.empty() ? "" : ", ") + SchemaNameCheck::printable(column.first) +
                                   " read as " + column.second;
            result.refused.push_back(refused);
            setText(row.values[4], sql);
            row.replaced = true;
            row.written = false;
            changed = true;
            break;
        }
        }
    }
    return changed;
}

} // namespace

SchemaTextMend::Reading SchemaTextMend::read(const std::string& path) {
    Reading reading = Reading::Unread;
    schemaFailure(path, reading);
    return reading;
}

SchemaTextMend::Reading SchemaTextMend::read(const std::string& path, const std::vector<KnownLayout>& layouts,
                                             Names& names) {
    names = Names::Unjudged;
    Reading reading = Reading::Unread;
    schemaFailure(path, reading, false, [&layouts, &names](void* db) {
        if (layouts.empty()) {
            names = Names::Found;
            return;
        }
        // The rows SQLite reads with its schema errors let pass are the rows it read whole: each
        // taken as the name check reads it (see entriesOf), with no more of it kept.
        tarvo::common::Incident incident;
        std::vector<SchemaNameCheck::Entry> entries;
        SqliteAssistant::queryEach(
            db, 0, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid",
            [&entries](const StatementRow& row) {
                const auto text = [&row](int column) {
                    std::size_t bytes = 0;
                    const char* value = row.storeClass(column) == ColValue::STORE_TEXT ? row.text(column, bytes) : nullptr;
                    return value ? std::string(value, bytes) : std::string();
                };
                entries.push_back({text(0), text(1), text(2), text(3)});
                return true;
            },
            incident);
        if (!incident.succeeded()) return;
        names = SchemaNameCheck::find(entries, layouts).empty() ? Names::Found : Names::Misread;
    });
    return reading;
}

SchemaTextMend::Reading SchemaTextMend::readWithLog(const std::string& path) {
    Reading reading = Reading::Unread;
    schemaFailure(path, reading, true);
    return reading;
}

std::string SchemaTextMend::Result::describe() const {
    std::string text;
    auto add = [&text](const std::string& part) { text += (text.empty() ? "" : "; ") + part; };
    for (const Refused& row : refused) {
        std::string done = "left out";
        if (row.replaced && !row.columns.empty())
            done = (row.columns.find(',') == std::string::npos ? "its column " : "its columns ") + row.columns;
        else if (row.replaced && row.readAs.empty())
            done = "read by the layout the reader knows";
        else if (row.replaced)
            done = "its rows read from its pages" +
                   (!row.shared ? " as table " + row.readAs
                    : ", under " + (row.unnamed.empty() ? std::string("an unknown owner") : row.unnamed));
        add("the description of " + (row.type.empty() ? std::string("object") : row.type) + " " +
            SchemaNameCheck::printable(row.name) + " was damaged: " + done);
    }
    for (const std::string& name : unplaced)
        add("the name of table " + SchemaNameCheck::printable(name) +
            " was damaged, and its rows fit no layout the reader knows: read as stored");
    if (alsoLeftOut > 0)
        add("left out with them: " + std::to_string(alsoLeftOut) +
            (alsoLeftOut == 1 ? " index or trigger" : " indexes and triggers"));
    if (!failure.empty()) add("the schema still refused: " + failure);
    return text;
}

std::vector<std::string> SchemaTextMend::Result::readByShape() const {
    std::vector<std::string> names;
    for (const Refused& row : refused)
        if (row.replaced && !row.readAs.empty()) names.push_back(row.readAs);
    return names;
}

SchemaTextMend::Result SchemaTextMend::mend(const std::string& copy, const std::vector<KnownLayout>& layouts,
                                            bool onOldPages) {
    Result result;
    Reading reading = Reading::Unread;
    std::string message = schemaFailure(copy, reading);
    if (reading == Reading::Unread) return result;
    std::string error;
    std::vector<Row> rows = schemaRows(copy, error);
    if (rows.empty()) {
        result.failure = error.empty() ? message : error;
        return result;
    }
    Copy file(copy, onOldPages);
    if (!file.utf8()) {
        if (reading == Reading::RowRefused) result.failure = "a schema not in UTF-8 is not mended: " + message;
        return result;
    }
    // Each round settles one row: given a definition, or left out (once given one, at most once
    // more).
    for (std::size_t rounds = 2 * rows.size() + 1; rounds > 0; --rounds) {
        const std::size_t refused = refusedRow(message, rows);
        if (refused == rows.size()) break;
        settle(rows[refused], rows, layouts, file, result);
        if (!file.writeSchema(rows)) {
            result.failure =
                "a row refused does not fit the page it lies on, and the root of the schema lies in "
                "the log beside the file: " +
                message;
            return result;
        }
        message = schemaFailure(copy, reading);
        if (reading != Reading::RowRefused) break;
    }
    // A schema SQLite reads whole may still hide a table from the reader that looks for it by name.
    if (reading == Reading::Whole && settleMisread(rows, layouts, file, result)) {
        if (!file.writeSchema(rows)) {
            result.failure = "a row renamed does not fit the page it lies on, and the root of the schema lies in "
                             "the log beside the file";
            return result;
        }
        message = schemaFailure(copy, reading);
    }
    if (reading != Reading::Whole) result.failure = message;
    return result;
}

bool SchemaTextMend::misread(const std::string& path, const std::vector<KnownLayout>& layouts) {
    if (layouts.empty()) return false;
    std::string error;
    const std::vector<Row> rows = schemaRows(path, error);
    std::vector<std::size_t> places;
    return !SchemaNameCheck::find(entriesOf(rows, places), layouts).empty();
}

} // namespace sqlite
} // namespace tarvo
