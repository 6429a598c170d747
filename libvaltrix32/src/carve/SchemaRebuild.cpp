#include "carve/SchemaRebuild.h"

#include <algorithm>
#include <cstddef>
#include <memory>
#include <set>

#include <valtrix/format/Database.h>

#include "carve/LayoutBtrees.h"
#include "carve/SchemaLeaves.h"
#include "carve/TableBtreeRows.h"
#include "format/RecordWriter.h"

namespace tarvo {
namespace sqlite {

namespace {

std::string asciiLower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

} // namespace

SchemaRebuild::Result SchemaRebuild::rebuild(Database& database, const std::vector<SchemaLeaves::Leaf>& surviving,
                                             const std::vector<KnownLayout>& layouts,
                                             const std::vector<bool>& freePages, unsigned int lastTaken,
                                             const std::vector<bool>& lostPages) {
    Result result;
    const unsigned int pages = database.getPages();
    const unsigned int pageSize = database.getPageSize();
    const unsigned int usable = pageSize - database.getReservedSpacePerPage();
    tarvo::common::Incident incident;
    const std::shared_ptr<char> data = database.getData(incident);
    const unsigned char* image = incident.succeeded() && data ? reinterpret_cast<const unsigned char*>(data.get()) : nullptr;

    // Pages no found table may take: page 1, the free list, the schema's own leaves and the
    // trees of the tables the surviving schema names.
    std::vector<bool> excluded(static_cast<std::size_t>(pages) + 1, false);
    excluded[1] = true;
    for (std::size_t page = 0; page < freePages.size() && page <= pages; ++page)
        if (freePages[page]) excluded[page] = true;
    std::vector<SchemaLeaves::Leaf> leaves;
    for (const SchemaLeaves::Leaf& leaf : surviving)
        if (leaf.page >= 2 && leaf.page <= pages) leaves.push_back(leaf);
    std::set<std::string> named;
    long long lastRowid = 0;
    for (const SchemaLeaves::Leaf& leaf : leaves) {
        excluded[leaf.page] = true;
        lastRowid = std::max(lastRowid, leaf.lastKey());
        for (const SchemaLeaves::Row& row : leaf.rows) {
            if (row.type == "table") named.insert(asciiLower(row.name));
            if (image && row.rootPage >= 2 && row.rootPage <= static_cast<long long>(pages))
                LayoutBtrees::markTree(image, pages, pageSize, static_cast<unsigned int>(row.rootPage), excluded);
        }
    }
    // A named table's leaves whose interior page is lost (neither the cut file nor its log holds
    // it) are still that table's: none is found as a table of its own.
    if (image) {
        std::vector<unsigned int> orphaned;
        for (const SchemaLeaves::Leaf& leaf : leaves)
            for (const SchemaLeaves::Row& row : leaf.rows)
                if (row.type == "table" && row.rootPage >= 2 && row.rootPage <= static_cast<long long>(pages))
                    for (unsigned int page :
                         TableBtreeRows::orphanedLeaves(database, static_cast<unsigned int>(row.rootPage), 0, excluded))
                        orphaned.push_back(page);
        for (unsigned int page : orphaned) excluded[page] = true;
    }
    result.keptLeaves = static_cast<unsigned int>(leaves.size());

    // The layouts no surviving row names (a layout of many tables: its tables not named).
    std::vector<KnownLayout> wanted;
    for (const KnownLayout& layout : layouts)
        if (layout.many || named.count(asciiLower(layout.name)) == 0) wanted.push_back(layout);
    std::vector<TableBtreeBuilder::Row> rows;
    for (const LayoutBtrees::Found& table : LayoutBtrees::find(database, wanted, excluded, result.skipped, lostPages)) {
        if (named.count(asciiLower(table.name)) > 0) continue;
        named.insert(asciiLower(table.name));
        TableBtreeBuilder::Row row;
        row.rowid = ++lastRowid;
        row.record = RecordWriter()
                         .text("table")
                         .text(table.name)
                         .text(table.name)
                         .integer(table.root)
                         .text(table.sql)
                         .bytes();
        rows.push_back(std::move(row));
        result.byShape.push_back(table.name);
    }

    std::vector<TableBtreeBuilder::Leaf> kept;
    for (const SchemaLeaves::Leaf& leaf : leaves) kept.push_back({leaf.page, leaf.lastKey()});
    TableBtreeBuilder builder(pageSize, usable, std::max(pages, lastTaken) + 1);
    result.pages = builder.build(kept, rows);
    result.lastPage = builder.nextPage() - 1;
    return result;
}

} // namespace sqlite
} // namespace tarvo
