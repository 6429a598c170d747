#pragma once

// SQLite files with one table page in a state where rows deleted from it lost their cell head
// (payload size, rowid, record header size, first serial type) to the 4-byte freeblock header
// SQLite wrote over it, while the rest of each cell is whole:
//
// - EMPTIED_LEAF_TRUNK: every row of a one-page table deleted singly (SQLite resets an emptied
//   leaf's header), the table made anew under another name with a few rows, and the old one
//   dropped: its page is the free list's trunk now.
// - BLOCK_REUSED_FROM_TOP: a run of neighbouring rows deleted singly (one free block holding
//   stale headers), then new rows whose cells take the block's top end exactly.
// - EMPTIED_PAGE_REFILLED: every row of a one-page table deleted singly, then new rows written,
//   whose cells cover the top of the old ones.
//
// A filler table gives the file enough pages for several carving threads. Which deleted rows
// lost their head is read from the file: a row counts when the bytes of its cell after the first
// four stand on the page as SQLite wrote them and the first four do not.

#include "SqliteFixture.h"

#include <string>
#include <vector>

namespace testkit {

enum class HeadState { EMPTIED_LEAF_TRUNK, BLOCK_REUSED_FROM_TOP, EMPTIED_PAGE_REFILLED };

struct HeadStateOptions {
    HeadState state = HeadState::EMPTIED_LEAF_TRUNK;
    bool rowidAlias = false;  // the first column an INTEGER PRIMARY KEY, else a plain INTEGER
    unsigned pageSize = 4096;
    // Row 3's first value takes a serial type no whole cell of the table shows (it is deleted
    // and keeps its cell in the states that empty the page).
    bool oddFirstType = false;
};

struct HeadStateFile {
    std::string ddl;
    unsigned page = 0;                   // the page in the state
    std::vector<TouchedRow> deleted;     // every row deleted from it
    std::vector<TouchedRow> overwritten;  // of them, those whose head alone was overwritten
    std::vector<Row> live;               // the table's rows at the end (of the new one, once dropped)
    long long oddRowid = 0;              // with oddFirstType: that row
};

HeadStateFile makeHeadStateFile(const std::string& path, const HeadStateOptions& options);

// The bytes of the table leaf cell SQLite writes for `row` (rowid `rowid`), for rows of
// integers (not 0 or 1), non-integral reals, texts, blobs and NULLs; the value of a rowid alias
// column (`aliasColumn`) is stored as NULL.
std::vector<unsigned char> leafCellBytes(const Row& row, long long rowid, int aliasColumn);

} // namespace testkit
