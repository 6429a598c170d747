#pragma once

#include <valtrix/ValtrixExport.h>
#include <valtrix/carve/MadeUpBytes.h>

#include <memory>
#include <string>
#include <vector>

namespace tarvo {
namespace sqlite {

// A table layout a reader knows: how rows are found by their record's shape when the file's
// own schema is lost (page 1 zeroed, or the schema's pages cut off).
struct VALTRIX_EXPORT KnownLayout {
    // The table's name ("message"). For a layout many tables share (a WeChat account's chat
    // tables) the prefix of their names: each b-tree found is a table of its own, named by the
    // prefix and its root page's number in 32 hexadecimal digits.
    std::string name;
    // Its CREATE TABLE statement.
    std::string ddl;
    // Several tables share this layout.
    bool many = false;
    // For a layout many tables share, the prefix of the names the file gives its own tables of
    // it where it differs from `name` ("tb_c2cMsg_" for tables found by shape as
    // "shape_c2cMsg_..."): a table whose definition SQLite refuses is known by it.
    std::string tablePrefix = std::string();
    // For a layout many tables share, whose rows a table of it holds, in the log's words ("an
    // unknown friend"), where the table's own name is damaged; empty: "an unknown owner".
    std::string unnamed = std::string();
    // For a layout many tables share, the characters the rest of its tables' names holds after
    // the prefix ("0123456789" for a number); empty: any. A table of the prefix whose name holds
    // another, or is no UTF-8, has a name the reader cannot read: it is read by its rows' shape.
    std::string nameTail = std::string();
};

// A source database made readable where SQLite would refuse it or read it short: a file whose
// header is damaged, that is cut short, whose page 1 is lost, or whose schema holds a row SQLite
// refuses. The pages are the evidence:
//   - a header SQLite refuses or the pages contradict (the magic text, the page size, the
//     reserved bytes, the read and write versions, the payload fractions, the schema format,
//     a page count beyond the file, a text encoding saying UTF-16: the databases the readers
//     are given store UTF-8, read as such) is mended from what the pages show, in a private
//     copy: the page size and the usable size are those at which the b-tree pages' cells and
//     freeblocks end at the usable end (where the file is too short to show them, the log's
//     header's page size), the versions 2 when a log with frames lies
//     beside the file (else 1), the page count the file's; a header written over gets its
//     free list back from the trunk pages' shape;
//   - a file cut short (mid-page, or on a page boundary short of the pages its surviving pages
//     name: children, overflow pages, the free list, the schema's root pages) is copied with
//     its last part-page kept, padded with zeros, and the header's count set to what is there
//     (where the schema names a root page past that, the copy goes on in zero pages to it:
//     SQLite refuses a schema whose root pages lie past the end);
//     SQLite then reads every row whose pages survive, and stops where one is missing (the
//     library's own b-tree walks read on past it). A header that counts pages no surviving page
//     names only counts wrong: it is a header damage;
//   - a schema SQLite cannot read (page 1 lost, or schema pages cut off) is rebuilt in the
//     copy from the schema rows the surviving pages hold and, for the tables of `layouts` no
//     such row names, from the b-trees whose rows have their shape; a log
//     beside the file that holds a committed page 1 makes the rebuild needless, as SQLite reads
//     page 1 from it. Page 1 is lost only where SQLite cannot read the schema's rows from it
//     (a damaged freeblock chain, which SQLite does not follow when it reads, loses nothing);
//   - a schema whose rows SQLite reads but one of which it refuses (a CREATE text a damaged
//     byte made no statement: SQLite then refuses the whole file) is mended in the copy (see
//     SchemaTextMend): a table of one of `layouts`, by its name, gets that layout's definition;
//     a table whose name the row no longer gives (its name damaged) is read from the root page
//     the row gives, by the layout its rows have the shape of, under the name a table found by
//     shape gets; another row is left out, the others are kept as stored;
//   - a schema SQLite reads whole whose rows name a table or a column otherwise than a reader
//     of `layouts` looks for it (a damaged byte in a table's name, tbl_name and CREATE text
//     alike, or in a column's name) is mended in the copy the same way: a table of a layout
//     many share whose name cannot be read ("tb_c2cMsg_12345678\xff", see KnownLayout::nameTail)
//     is read by its rows' shape, a table that declares every column of a layout of one table
//     whose name no table has is read under that name, a column whose name is the layout's
//     with a byte or two changed, at its place, under the layout's name.
// Bytes past the last page the header counts are a tail SQLite never reads: no cut.
// A log beside the file is a witness as the pages are, and the mend works on the committed
// image, the file with the log's last committed pages in their places (see LogCommits): a page
// the log holds is never a lost page (a file shorter than one page is read while the log holds
// pages), the schema is rebuilt only where neither holds it, and page 1, the header's fields
// and the schema are the log's where it holds them, mended as the file's would be where they
// are damaged. A sound file's schema is judged as SQLite reads it with the log, from a view of
// the schema's pages alone (see SchemaPagesView): the rows SQLite refuses, and the names a
// reader would not find (a rename the log commits, the file's page 1 as it was), are mended. The copy is then read through a log of its
// own, the source's with one more transaction that holds every page the mend changed (page 1
// counting the copy's pages); the copy alone reads as the file alone would, mended. A log whose header its frames
// contradict is read through a header mended from them (see LogReplay), and one none of whose
// frames can be read is left unread: either is damage told, also beside a sound file.
// A sound file is read as it is: path() is the source and nothing is copied; telling it sound
// costs the header, a few pages and the schema read (by SQLite), and beside a log, its header,
// its frames and a view of the schema's pages. The source, and its
// "-wal" beside it, are only read; the copy has the log of its own above beside it (a link to
// the source's log where that holds no commit), and goes with the object.
class VALTRIX_EXPORT MendedSource {
public:
    enum class State {
        Sound,         // read as it is
        HeaderMended,  // every page there; the header mended from them
        CutShort,      // pages missing at the end
        PageOneLost,   // the schema rebuilt from the pages
        LogMended,     // read as it is; the log beside it damaged (see damage())
        SchemaMended,  // every page there; rows of the schema SQLite refuses, or that name a
                       // table or column otherwise than a reader looks for it, replaced
        Unmendable,    // nothing to read: not a database, or the copy could not be made
    };

    // Looks at the database at `path`. `scratchDir`: where the private copy goes (empty: the
    // system's temporary folder).
    explicit MendedSource(const std::string& path, const std::vector<KnownLayout>& layouts = {},
                          const std::string& scratchDir = std::string());
    ~MendedSource();
    MendedSource(const MendedSource&) = delete;
    MendedSource& operator=(const MendedSource&) = delete;

    // What to read: the source when it is sound, its log damaged or not (or it cannot be
    // mended), else the copy.
    const std::string& path() const;
    State state() const;
    bool mended() const { return state() != State::Sound && state() != State::Unmendable; }
    // What was found, in the log's words, empty when the file is sound. It begins with what
    // happened, "header damaged", "cut short", "page 1 lost", "the description of", "not
    // mended" or "the log beside": "header damaged (magic, page size): mended from the pages",
    // "cut short: 6 of 13 pages", "cut short: 6 of 13 pages, 5 more read from the log beside the
    // file", "page 1 lost: the schema rebuilt from the pages, 3 tables found by their rows'
    // shape", "page 1 lost: read from the log beside the file", "the description of table
    // message was damaged: read by the layout the reader knows" (or "...: its rows read from
    // its pages as table message", "...: its rows read from its pages, under an unknown friend",
    // "...: left out"), "not
    // mended: ..." (why: no page reads as a database page, or the copy could not be made), "the
    // log beside sms.db was damaged; its committed changes read from its frames" (or "none of
    // its frames could be read"). Several parts are joined by "; ", the gravest first, the log's
    // last.
    const std::string& damage() const;
    // The pages the file holds (a part-page counted) and those it should (its header's count,
    // else the highest page its surviving pages name); equal unless it is cut short. 0 for a
    // file that is no database.
    unsigned int pagesPresent() const;
    unsigned int pagesExpected() const;
    // The tables of the rebuilt schema found only by their rows' shape, by the names they were
    // given (see KnownLayout), then those whose schema row's name was damaged, read under such
    // a name; empty unless the schema was rebuilt or mended.
    const std::vector<std::string>& tablesByShape() const;
    // The bytes of the copy that the file does not hold: the rest of a part-page and the zero
    // pages past a cut (nothing when the file is not cut short). A row whose record runs into
    // them is read in part (see CutRows).
    const MadeUpBytes& madeUp() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

} // namespace sqlite
} // namespace tarvo
