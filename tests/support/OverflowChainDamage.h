#pragma once

// A long row's overflow chain led astray, the way one flipped pointer leaves it: the first
// overflow page of a row whose chain has at least two pages is made to name, as its next page,
//
//   Self      itself (a loop of one page)
//   PageOne   page 1 (the schema's root)
//   Leaf      the leaf page that holds the row's cell
//
// Where no row has such a chain, the cell of a row of one overflow page is made to name page 1
// (PageOne) or its own leaf (Self, Leaf) as that page. SQLite's integrity check then fails, and
// every other row reads as before. The damage is
// made to the database's main file, on a page of its log's last committed image that the log's
// committed frames do not hold (a frame's bytes are guarded by its checksum), so that SQLite and
// the program both read it.
//
//     std::string what;
//     const std::string bad = testkit::damageOverflowChain(file, log, testkit::ChainTarget::Leaf, random, what);

#include "CommittedPageDamage.h"

#include <random>
#include <string>
#include <vector>

namespace testkit {

enum class ChainTarget { Self, PageOne, Leaf };

// "self", "page-1", "leaf".
std::string chainTargetName(ChainTarget target);

// `database` (a SQLite file's bytes; `log` its write-ahead log's, or "") with the first overflow
// page of one row, the random generator's choice among those whose chain has two pages or more
// and whose first overflow page only the file holds (else of one page, whose leaf only the file
// holds), pointed at `target`. `what` says which row;
// `database` itself, and `what` saying so, when no row has such a chain.
std::string damageOverflowChain(const std::string& database, const std::string& log, ChainTarget target,
                                std::mt19937_64& random, std::string& what);

// The cell's own pointer to its first overflow page made to name, instead,
//
//   Leaf       the leaf page that holds the cell
//   PageOne    page 1
//   Interior   an interior page of the file (its table's own where it has one)
//   OtherLeaf  the root of another table that is a leaf
//
// SQLite reads the row's payload past its local part from that page (and fails where the
// page's first bytes, read as the next page's number, name no page) or reads it without an
// error; every other row reads as before.
enum class FirstPointerAim { Leaf, PageOne, Interior, OtherLeaf };

// "first-leaf", "first-page-1", "first-interior", "first-other-leaf".
std::string firstPointerAimName(FirstPointerAim target);

// `database` (its log `log`, or "") with the first overflow pointer of one row, the random
// generator's choice among those whose leaf only the file holds, pointed at `target`. `what`
// says which row; `database` itself, and `what` saying so, when no row has such a pointer or
// the file has no such page.
std::string aimFirstOverflowPointer(const std::string& database, const std::string& log, FirstPointerAim target,
                                       std::mt19937_64& random, std::string& what);

// Where a row's first overflow pointer (the cell's own) is led:
//   Leaf       the leaf page that holds the row's cell
//   PageOne    page 1
//   Interior   an interior page of a table b-tree (the row's own parent where it has one)
//   FreeTrunk  the free list's first trunk page in the committed image
enum class FirstPointerTarget { Leaf, PageOne, Interior, FreeTrunk };

// "leaf", "page-1", "interior", "free-trunk".
std::string firstPointerTargetName(FirstPointerTarget target);

// The targets `damage`'s committed image offers (FreeTrunk only where it has a free list,
// Interior only where it has an interior page); empty when no row overflows.
std::vector<FirstPointerTarget> firstPointerTargets(const ImageDamage& damage);

// One overflowing row's first overflow pointer, in its leaf's cell, made to name `target`:
// the leaf's copies in the log where it holds them, else the file's. The row is the random
// generator's choice. Throws std::runtime_error when no row overflows or the target is not
// offered.
void damageFirstOverflowPointer(ImageDamage& damage, FirstPointerTarget target, std::mt19937_64& random);

} // namespace testkit
