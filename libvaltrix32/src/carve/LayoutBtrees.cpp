#include "carve/LayoutBtrees.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include <valtrix/format/Database.h>
#include <valtrix/format/Table.h>
#include <valtrix/sql/SqliteAssistant.h>

#include "carve/FieldTypeInspector.h"
#include "carve/RecordInspector.h"
#include "format/BtreePageCells.h"
#include "format/PageBytes.h"
#include "format/RecordFormat.h"

namespace tarvo {
namespace sqlite {

namespace {

using tarvo::sqlite::baseapi::SqliteAssistant;

// A record header longer than this is no row of a known layout.
const unsigned int MAX_HEADER = 65536;
// Interior levels above the leaves: more than any real table has.
const unsigned int MAX_LEVELS = 64;

// One layout, ready to judge records by.
struct Shape {
    std::size_t layout = 0;
    std::vector<FieldTypeInspector> rules;
    std::vector<bool> anyType;  // a column without a declared type takes every value
    std::size_t minFields = 0;

    bool takes(const std::vector<long long>& types) const {
        if (types.size() < minFields) return false;
        const std::size_t judged = std::min(types.size(), rules.size());
        for (std::size_t i = 0; i < judged; ++i)
            if (!anyType[i] && !rules[i].inspect(types[i])) return false;
        return true;
    }
    std::size_t distance(const std::vector<long long>& types) const {
        return types.size() > rules.size() ? types.size() - rules.size() : rules.size() - types.size();
    }
};

// The serial types of `cell`'s record; false when its header does not add up to its payload.
bool recordTypes(const BtreePageCells& cells, const unsigned char* page, const BtreePageCells::Cell& cell,
                 unsigned int usable, const std::function<const unsigned char*(unsigned int)>& pageAt,
                 std::vector<long long>& types) {
    types.clear();
    std::vector<unsigned char> head = cells.payloadStart(page, cell, usable, 9, pageAt);
    long long headerSize = 0;
    unsigned int bytes = 0;
    if (!RecordFormat::readVarint(head.data(), static_cast<unsigned int>(head.size()), headerSize, bytes) ||
        headerSize < static_cast<long long>(bytes) || static_cast<unsigned long long>(headerSize) > cell.payload ||
        headerSize > MAX_HEADER)
        return false;
    head = cells.payloadStart(page, cell, usable, static_cast<unsigned int>(headerSize), pageAt);
    if (head.size() != static_cast<std::size_t>(headerSize)) return false;
    unsigned long long values = 0;
    for (unsigned int at = bytes; at < head.size();) {
        long long type = 0;
        unsigned int length = 0;
        if (!RecordFormat::readVarint(head.data() + at, static_cast<unsigned int>(head.size() - at), type, length))
            return false;
        const long long valueBytes = RecordFormat::valueLength(type);
        if (valueBytes < 0) return false;
        values += static_cast<unsigned long long>(valueBytes);
        types.push_back(type);
        at += length;
    }
    return static_cast<unsigned long long>(headerSize) + values == cell.payload;
}

// The shapes of the layouts whose definition reads; the others are named in `skipped`.
std::vector<Shape> shapesOf(const std::vector<KnownLayout>& layouts, std::vector<std::string>& skipped) {
    std::vector<Shape> shapes;
    for (std::size_t i = 0; i < layouts.size(); ++i) {
        try {
            const schema::Table table = schema::Table::parse(layouts[i].ddl);
            if (!table.check() || layouts[i].name.empty() ||
                LayoutBtrees::schemaSql(layouts[i].ddl, layouts[i].name).empty()) {
                skipped.push_back(layouts[i].name);
                continue;
            }
            Shape shape;
            shape.layout = i;
            shape.rules = RecordInspector::columnRules(table);
            for (unsigned int c = 0; c < table.getFieldNum(); ++c)
                shape.anyType.push_back(table.getFieldByFieldIndex(c).getDeclaredType().empty());
            shape.minFields = shape.rules.size() <= 2 ? shape.rules.size() : (shape.rules.size() + 1) / 2;
            shapes.push_back(std::move(shape));
        } catch (const std::exception&) {
            skipped.push_back(layouts[i].name);
        }
    }
    return shapes;
}

// A column name `name` does not hold already (ASCII letters in either case, as SQLite
// compares names): "column_<place>", with more underscores where it does.
std::string freshColumnName(const schema::Table& table, std::size_t place) {
    std::string name = "column_" + std::to_string(place);
    for (bool clash = true; clash;) {
        clash = false;
        for (unsigned int i = 0; i < table.getFieldNum() && !clash; ++i) {
            const std::string& taken = table.getFieldByFieldIndex(i).getFieldName();
            clash = taken.size() == name.size() &&
                    std::equal(taken.begin(), taken.end(), name.begin(), [](char a, char b) {
                        return (a >= 'A' && a <= 'Z' ? a - 'A' + 'a' : a) == (b >= 'A' && b <= 'Z' ? b - 'A' + 'a' : b);
                    });
        }
        if (clash) name.insert(0, "_");
    }
    return name;
}

} // namespace

void LayoutBtrees::markTree(const unsigned char* image, unsigned int pages, unsigned int pageSize, unsigned int root,
                            std::vector<bool>& taken) {
    std::vector<unsigned int> pending{root};
    BtreePageCells cells;
    while (!pending.empty()) {
        const unsigned int number = pending.back();
        pending.pop_back();
        if (number < 2 || number > pages || number >= taken.size() || taken[number]) continue;
        if (!cells.read(image + static_cast<std::size_t>(number - 1) * pageSize, number, pageSize)) continue;
        taken[number] = true;
        if (cells.isLeaf()) continue;
        pending.push_back(cells.rightChild());
        for (const BtreePageCells::Cell& cell : cells.cells()) pending.push_back(cell.child);
    }
}

std::string LayoutBtrees::tableName(const KnownLayout& layout, unsigned int root) {
    if (!layout.many) return layout.name;
    char digits[33];
    std::snprintf(digits, sizeof digits, "%032x", root);
    return layout.name + digits;
}

std::string LayoutBtrees::schemaSql(const std::string& ddl, const std::string& name, std::size_t columns) {
    try {
        const schema::Table table = schema::Table::parse(ddl);
        if (!table.check()) return std::string();
        const int rowidAlias = table.getRowidAliasIndex();
        std::string sql = "CREATE TABLE " + SqliteAssistant::quoteIdentifier(name) + " (";
        for (unsigned int i = 0; i < table.getFieldNum(); ++i) {
            const schema::Field& field = table.getFieldByFieldIndex(i);
            sql += (i == 0 ? "" : ", ") + SqliteAssistant::quoteIdentifier(field.getFieldName());
            if (static_cast<int>(i) == rowidAlias) {
                sql += " INTEGER PRIMARY KEY";
                continue;
            }
            if (!field.getDeclaredType().empty()) sql += " " + field.getDeclaredType();
            if (field.hasDefaultValue()) sql += " DEFAULT " + field.getDefaultValue();
        }
        for (std::size_t place = table.getFieldNum() + 1; place <= columns; ++place)
            sql += ", " + SqliteAssistant::quoteIdentifier(freshColumnName(table, place));
        return sql + ")";
    } catch (const std::exception&) {
        return std::string();
    }
}

LayoutBtrees::Fit LayoutBtrees::fit(Database& database, unsigned int root, const std::vector<KnownLayout>& layouts) {
    Fit result;
    std::vector<std::string> skipped;
    const std::vector<Shape> shapes = shapesOf(layouts, skipped);
    tarvo::common::Incident incident;
    const std::shared_ptr<char> data = database.getData(incident);
    const unsigned int pages = database.getPages();
    if (shapes.empty() || !data || !incident.succeeded() || root < 2 || root > pages) return result;
    const unsigned char* image = reinterpret_cast<const unsigned char*>(data.get());
    const unsigned int pageSize = database.getPageSize();
    const unsigned int usable = pageSize - database.getReservedSpacePerPage();
    const std::function<const unsigned char*(unsigned int)> pageAt = [&](unsigned int number) -> const unsigned char* {
        return number >= 1 && number <= pages ? image + static_cast<std::size_t>(number - 1) * pageSize : nullptr;
    };
    std::vector<unsigned long long> fitting(shapes.size(), 0), apart(shapes.size(), 0);
    std::vector<bool> seen(static_cast<std::size_t>(pages) + 1, false);
    std::vector<unsigned int> pending{root};
    BtreePageCells cells;
    std::vector<long long> types;
    bool rootRead = false;
    while (!pending.empty()) {
        const unsigned int number = pending.back();
        pending.pop_back();
        if (number < 2 || number > pages || seen[number]) continue;
        seen[number] = true;
        // A damaged freeblock chain keeps no cell from being read.
        if (!cells.read(pageAt(number), number, pageSize, false) || !cells.isTable()) continue;
        rootRead = rootRead || number == root;
        if (!cells.isLeaf()) {
            pending.push_back(cells.rightChild());
            for (const BtreePageCells::Cell& cell : cells.cells()) pending.push_back(cell.child);
            continue;
        }
        for (const BtreePageCells::Cell& cell : cells.cells()) {
            if (!recordTypes(cells, pageAt(number), cell, usable, pageAt, types)) continue;
            ++result.rows;
            result.columns = std::max(result.columns, types.size());
            for (std::size_t s = 0; s < shapes.size(); ++s) {
                if (!shapes[s].takes(types)) continue;
                ++fitting[s];
                apart[s] += shapes[s].distance(types);
            }
        }
    }
    if (!rootRead) return result;
    result.rootRead = true;
    int best = -1;
    for (std::size_t s = 0; s < shapes.size(); ++s) {
        const std::size_t b = static_cast<std::size_t>(best);
        if (best < 0 || fitting[s] > fitting[b] || (fitting[s] == fitting[b] && apart[s] < apart[b]))
            best = static_cast<int>(s);
    }
    if (best >= 0 && 2 * fitting[static_cast<std::size_t>(best)] >= result.rows)
        result.layout = static_cast<int>(shapes[static_cast<std::size_t>(best)].layout);
    return result;
}

std::vector<LayoutBtrees::Found> LayoutBtrees::find(Database& database, const std::vector<KnownLayout>& layouts,
                                                    const std::vector<bool>& excluded,
                                                    std::vector<std::string>& skipped) {
    std::vector<Found> found;
    const std::vector<Shape> shapes = shapesOf(layouts, skipped);
    tarvo::common::Incident incident;
    const std::shared_ptr<char> data = database.getData(incident);
    if (shapes.empty() || !data || !incident.succeeded()) return found;
    const unsigned char* image = reinterpret_cast<const unsigned char*>(data.get());
    const unsigned int pages = database.getPages();
    const unsigned int pageSize = database.getPageSize();
    const unsigned int usable = pageSize - database.getReservedSpacePerPage();
    const std::function<const unsigned char*(unsigned int)> pageAt = [&](unsigned int number) -> const unsigned char* {
        return number >= 1 && number <= pages ? image + static_cast<std::size_t>(number - 1) * pageSize : nullptr;
    };
    auto isExcluded = [&](unsigned int number) { return number < excluded.size() && excluded[number]; };

    // The leaves: each page to the layout all its records fit, the closest one.
    const std::size_t count = static_cast<std::size_t>(pages) + 1;
    std::vector<int> owner(count, -1);
    std::vector<unsigned long long> rowsOn(count, 0);
    std::vector<std::vector<unsigned int>> children(count);
    std::vector<unsigned int> interiors;
    BtreePageCells cells;
    std::vector<long long> types;
    std::vector<std::size_t> distance(shapes.size());
    std::vector<bool> fits(shapes.size());
    for (unsigned int number = 2; number <= pages; ++number) {
        const unsigned char* page = pageAt(number);
        if (isExcluded(number) || !cells.read(page, number, pageSize)) continue;
        if (cells.type() == 0x05) {
            for (const BtreePageCells::Cell& cell : cells.cells()) children[number].push_back(cell.child);
            children[number].push_back(cells.rightChild());
            interiors.push_back(number);
            continue;
        }
        if (cells.type() != 0x0D || cells.cells().empty()) continue;
        std::fill(fits.begin(), fits.end(), true);
        std::fill(distance.begin(), distance.end(), 0);
        bool any = true;
        for (const BtreePageCells::Cell& cell : cells.cells()) {
            if (!recordTypes(cells, page, cell, usable, pageAt, types)) {
                any = false;
                break;
            }
            any = false;
            for (std::size_t s = 0; s < shapes.size(); ++s) {
                if (fits[s] && !shapes[s].takes(types)) fits[s] = false;
                if (fits[s]) {
                    distance[s] += shapes[s].distance(types);
                    any = true;
                }
            }
            if (!any) break;
        }
        if (!any) continue;
        int best = -1;
        for (std::size_t s = 0; s < shapes.size(); ++s)
            if (fits[s] && (best < 0 || distance[s] < distance[static_cast<std::size_t>(best)])) best = static_cast<int>(s);
        owner[number] = best;
        rowsOn[number] = cells.cells().size();
    }

    // The interior pages, a level a round: one whose children are of one layout only (pages
    // the file lacks aside), at least half of them found, is of that layout.
    for (unsigned int level = 0; level < MAX_LEVELS; ++level) {
        bool changed = false;
        for (unsigned int number : interiors) {
            if (owner[number] >= 0) continue;
            int of = -1;
            unsigned int present = 0, taken = 0;
            bool mixed = false;
            for (unsigned int child : children[number]) {
                if (child < 2 || child > pages) continue;
                ++present;
                if (owner[child] < 0) continue;
                if (of >= 0 && owner[child] != of) mixed = true;
                of = owner[child];
                ++taken;
            }
            if (mixed || of < 0 || 2 * taken < present) continue;
            owner[number] = of;
            changed = true;
        }
        if (!changed) break;
    }

    // The roots, and the rows each one's tree reaches.
    std::vector<bool> named(count, false);
    for (unsigned int number : interiors)
        if (owner[number] >= 0)
            for (unsigned int child : children[number])
                if (child >= 2 && child <= pages && owner[child] == owner[number]) named[child] = true;
    struct Tree {
        int shape;
        unsigned int root;
        unsigned long long rows;
    };
    std::vector<Tree> trees;
    std::vector<bool> reached(count, false);
    std::vector<unsigned int> pending;
    for (unsigned int root = 2; root <= pages; ++root) {
        if (owner[root] < 0 || named[root] || reached[root]) continue;
        Tree tree{owner[root], root, 0};
        pending.assign(1, root);
        while (!pending.empty()) {
            const unsigned int number = pending.back();
            pending.pop_back();
            if (reached[number]) continue;
            reached[number] = true;
            tree.rows += rowsOn[number];
            for (unsigned int child : children[number])
                if (child >= 2 && child <= pages && owner[child] == tree.shape && !reached[child]) pending.push_back(child);
        }
        trees.push_back(tree);
    }

    // A layout of one table takes its biggest tree (layouts of one name compete for it); a
    // layout of many, every tree.
    std::vector<bool> nameTaken(layouts.size(), false);
    std::sort(trees.begin(), trees.end(), [](const Tree& a, const Tree& b) {
        return a.rows != b.rows ? a.rows > b.rows : a.root < b.root;
    });
    for (const Tree& tree : trees) {
        const KnownLayout& layout = layouts[shapes[static_cast<std::size_t>(tree.shape)].layout];
        Found table;
        table.root = tree.root;
        table.rows = tree.rows;
        if (!layout.many) {
            bool taken = false;
            for (std::size_t i = 0; i < layouts.size(); ++i)
                if (nameTaken[i] && !layouts[i].many && layouts[i].name == layout.name) taken = true;
            if (taken) continue;
            nameTaken[shapes[static_cast<std::size_t>(tree.shape)].layout] = true;
        }
        table.name = tableName(layout, tree.root);
        table.sql = schemaSql(layout.ddl, table.name);
        found.push_back(table);
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return a.root < b.root; });
    return found;
}

} // namespace sqlite
} // namespace tarvo
