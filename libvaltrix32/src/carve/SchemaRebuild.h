#pragma once

#include <string>
#include <vector>

#include <valtrix/carve/MendedSource.h>

#include "carve/SchemaLeaves.h"
#include "format/TableBtreeBuilder.h"

namespace tarvo {
namespace sqlite {

class Database;

// A schema table rebuilt from a file's pages, for a copy whose schema SQLite cannot read: its
// page 1 lost, or pages of its schema cut off. The schema's surviving leaves stay where they
// are (page 1 lost: those found by their records' shape, the free list's pages left out; cut
// short: those page 1's tree still reaches). The tables of the layouts a reader gives that no
// surviving row names are found by their rows' shape (see LayoutBtrees), among the pages no
// named table's tree holds, and get rows of their own after the surviving ones. Page 1 becomes
// the root over all of it again. The pages are built in memory; the caller writes them.
class SchemaRebuild {
public:
    struct Result {
        std::vector<TableBtreeBuilder::Page> pages;  // page 1 first (its header left zero)
        unsigned int lastPage = 0;                   // the copy's last page once they are written
        unsigned int keptLeaves = 0;                 // surviving leaves of the schema
        std::vector<std::string> byShape;            // the tables found by their rows' shape
        std::vector<std::string> skipped;            // layouts whose definition cannot be read
    };

    // `database` is the copy, open with a header SQLite reads (its page count the pages it
    // holds), its image read; `surviving` are the schema's leaves that stay (see SchemaLeaves:
    // by shape when page 1 is lost, else those page 1's tree reaches); `freePages` marks the
    // free list's pages by page number. The new pages go after page `lastTaken` (0: after the
    // pages the copy holds), so that none lands on a page a surviving schema row names as a
    // root past the end of a copy cut short. `lostPages` marks, by page number, the pages of
    // the copy that neither the file nor a log beside it holds (see LayoutBtrees::find).
    static Result rebuild(Database& database, const std::vector<SchemaLeaves::Leaf>& surviving,
                          const std::vector<KnownLayout>& layouts, const std::vector<bool>& freePages,
                          unsigned int lastTaken = 0, const std::vector<bool>& lostPages = std::vector<bool>());

    SchemaRebuild() = delete;
};

} // namespace sqlite
} // namespace tarvo
