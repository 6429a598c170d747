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
};

// A source database made readable where SQLite would refuse it or read it short: a file whose
// header is damaged, that is cut short, or whose page 1 is lost. The pages are the evidence:
//   - a header SQLite refuses or the pages contradict (the magic text, the page size, the
//     reserved bytes, the read and write versions, the payload fractions, the schema format,
//     a page count beyond the file) is mended from what the pages show, in a private copy: the
//     page size and the usable size are those at which the b-tree pages' cells and freeblocks
//     end at the usable end, the versions 2 when a log with frames lies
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
//     page 1 from it.
// A sound file is read as it is: path() is the source and nothing is copied; telling it sound
// costs the header and a few pages read. The source, and its "-wal" beside it, are only read;
// the copy has a link to the source's log beside it when there is one (so that a log applied
// to the copy is the source's), and goes with the object.
class VALTRIX_EXPORT MendedSource {
public:
    enum class State {
        Sound,         // read as it is
        HeaderMended,  // every page there; the header mended from them
        CutShort,      // pages missing at the end
        PageOneLost,   // the schema rebuilt from the pages
        Unmendable,    // nothing to read: not a database, or the copy could not be made
    };

    // Looks at the database at `path`. `scratchDir`: where the private copy goes (empty: the
    // system's temporary folder).
    explicit MendedSource(const std::string& path, const std::vector<KnownLayout>& layouts = {},
                          const std::string& scratchDir = std::string());
    ~MendedSource();
    MendedSource(const MendedSource&) = delete;
    MendedSource& operator=(const MendedSource&) = delete;

    // What to read: the source when it is sound (or cannot be mended), else the copy.
    const std::string& path() const;
    State state() const;
    bool mended() const { return state() != State::Sound && state() != State::Unmendable; }
    // What was found, in the log's words, empty when the file is sound. It begins with what
    // happened, "header damaged", "cut short", "page 1 lost" or "not mended": "header damaged
    // (magic, page size): mended from the pages", "cut short: 6 of 13 pages", "page 1 lost: the
    // schema rebuilt from the pages, 3 tables found by their rows' shape", "page 1 lost: read
    // from the log beside the file", "not mended: ..." (why: no page reads as a database page,
    // or the copy could not be made). Several parts are joined by "; ", the gravest first.
    const std::string& damage() const;
    // The pages the file holds (a part-page counted) and those it should (its header's count,
    // else the highest page its surviving pages name); equal unless it is cut short. 0 for a
    // file that is no database.
    unsigned int pagesPresent() const;
    unsigned int pagesExpected() const;
    // The tables of the rebuilt schema found only by their rows' shape, by the names they were
    // given (see KnownLayout); empty unless the schema was rebuilt.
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
