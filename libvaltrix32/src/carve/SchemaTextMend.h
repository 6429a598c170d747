#pragma once

#include <string>
#include <vector>

#include <valtrix/carve/MendedSource.h>

namespace tarvo {
namespace sqlite {

// A schema whose rows SQLite reads but one of which it refuses: a CREATE text a damaged byte
// made no statement ("CREATX TABLE", a "(" made "["), an index or a trigger on a table that is
// no longer there. SQLite then refuses the whole file ("malformed database schema"), though
// every table's pages are intact. In a private copy, each row SQLite refuses is replaced and the
// others are kept as stored:
//   - a table of a layout a reader knows, by its name (a layout many tables share: by the
//     prefix of their names), gets that layout's definition when its rows have the layout's
//     shape (see LayoutBtrees::fit), with plain columns added up to the most its rows have (a
//     newer table's), and without the constraints that would need indexes: its automatic
//     indexes go with its old definition;
//   - a table whose row no longer gives its name (its name not UTF-8, or not the tbl_name
//     beside it: SQLite refuses a row whose two differ, and a damaged byte in either leaves no
//     telling which is the table's) is read from the root page the row gives, by the layout its
//     rows have the shape of (a layout either name gives, else any the reader knows), under the
//     name a table found by shape gets (see LayoutBtrees::tableName): no damaged byte reaches a
//     statement or a path. A name another table already has is not given twice; the indexes
//     and triggers that name the table by another name go with it;
//   - any other row is left out: a table (with the indexes and triggers its row names), an
//     index, a trigger or a view.
// Where the root page a table's row gives is no table page, its tree is the one b-tree of the
// layout's shape that neither the free list, the schema nor another row's root leads to (see
// LayoutBtrees::find); none, or several: the table has no tree to read.
// SQLite is then asked again, until it reads the whole schema. The rows are read as SQLite
// reads them (its schema errors let pass). Those that changed are written on the leaves that
// hold them, each laid out anew in place: the tree stays as it is, so that a log beside the
// copy that holds page 1 (the root SQLite then reads) still leads to them. Where a leaf's rows
// no longer fit it, the schema becomes a tree of its own, page 1 its root, on the old tree's
// pages (a log beside counts the pages the file had), then on pages past the file. Either way
// the old tree's bytes are kept on pages past the file, for the carving to read.
class SchemaTextMend {
public:
    enum class Reading {
        Whole,      // SQLite reads every row of the schema
        RowRefused, // SQLite reads the schema's rows but refuses one
        Unread,     // SQLite cannot read the schema (no database, a header or page it refuses)
    };

    // How SQLite reads the schema of the file at `path` alone, read-only (nothing is made beside
    // it): a log beside the file is not read.
    static Reading read(const std::string& path);
    // Whether a reader of some layouts would find every table by its names (see misread).
    enum class Names { Unjudged, Found, Misread };
    // read(path), and where SQLite reads the schema whole, whether a reader of `layouts` would
    // misread a name in it (as misread(path, layouts) says), from that one reading of the
    // schema; Unjudged where it does not read it whole.
    static Reading read(const std::string& path, const std::vector<KnownLayout>& layouts, Names& names);
    // How SQLite reads it with the log beside it (applied to a private copy: nothing is made
    // beside the file), as every reader reads it: a row the file refuses may be one whose page
    // the log has since written again.
    static Reading readWithLog(const std::string& path);

    struct Result {
        // A row SQLite refused, and what became of it.
        struct Refused {
            std::string type; // "table", "index", "trigger", "view" (as the row says)
            std::string name;
            bool replaced = false; // given a known layout's definition; else left out
            // Where its name could not be read: the name its table is read under, found by its
            // root's shape (empty otherwise), whether that layout is many tables', and whose rows
            // its tables hold (see KnownLayout::unnamed).
            std::string readAs = std::string();
            bool shared = false;
            std::string unnamed = std::string();
            // Where its columns' names were damaged: "MJssage read as Message", each so.
            std::string columns = std::string();
        };
        std::vector<Refused> refused;
        // Tables SQLite reads whose names were damaged, that no layout fits: read as stored.
        std::vector<std::string> unplaced;
        // The indexes and triggers left out with a table left out (the automatic indexes of a
        // table that lost its definition go too, uncounted: they hold nothing of their own).
        unsigned int alsoLeftOut = 0;
        // Why SQLite still refuses the copy's schema; empty when it reads it.
        std::string failure;

        bool mended() const { return !refused.empty() || !unplaced.empty() || !failure.empty(); }
        // What was done, in the log's words: one part per row refused, "the description of
        // table message was damaged: read by the layout the reader knows", "...: its rows read
        // from its pages, under an unknown friend" (a layout many tables share, in its own words,
        // else "under an unknown owner"), "...: its rows read from its pages as table message" or
        // "...: left out", joined by "; "; then the rows left out with them, and what still fails.
        std::string describe() const;
        // The names the tables whose own names could not be read are read under.
        std::vector<std::string> readByShape() const;
    };

    // Whether the schema of the file at `path` alone, which SQLite reads whole, holds a row a
    // reader of `layouts` would not find by its names (see SchemaNameCheck): a table whose name
    // or a column's name a damaged byte changed in its row, name, tbl_name and CREATE text alike.
    static bool misread(const std::string& path, const std::vector<KnownLayout>& layouts);

    // Mends the schema of `copy` (a database of ours alone, written in place) with `layouts`.
    // Nothing is done when SQLite cannot read its schema at all; where it reads it whole, only
    // the rows a reader would not find by their names are mended (see misread): a table whose
    // name cannot be read is read by its rows' shape as above, one under another name gets the
    // layout's name (its indexes and triggers left out), a column whose name changed the
    // layout's name for it; the rest of its CREATE text is kept as stored. Without
    // `onOldPages` the new tree takes only pages past the file, the old one left where it is: a
    // log beside the copy that holds page 1 gives SQLite the old root, which must still lead to
    // the old tree. Throws std::runtime_error when the copy cannot be written.
    static Result mend(const std::string& copy, const std::vector<KnownLayout>& layouts, bool onOldPages = true);

    SchemaTextMend() = delete;
};

} // namespace sqlite
} // namespace tarvo
