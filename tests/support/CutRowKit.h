#pragma once

// Copies of a database cut inside one row: where a row's cell lies in the file, and the byte at
// which a cut leaves one live message of an sms.db with part of its text (its later columns, the
// date among them, past the cut).
//
//     const testkit::SmsTextCut cut = testkit::smsTextCut(dir.file("sms.db"), truth);
//     testkit::writeFile(dir.file("cut.db"), intact.substr(0, cut.at));
//     // the message cut.message is shown with cut.surviving, its date unknown

#include "SmsDbGenerator.h"

#include <cstddef>
#include <string>

namespace testkit {

// Where a row's cell lies in a sound file (its table's b-tree walked from the root): its page,
// its offset in the page, and the byte of the file where `text` first occurs from the cell on
// (npos when it does not; the cell's byte for no text). Page 0 when the b-tree lists no cell of
// that rowid.
struct CellPlace {
    unsigned page = 0;
    unsigned offset = 0;
    std::size_t textAt = 0;
};
CellPlace cellPlace(const std::string& file, const std::string& table, long long rowid, const std::string& text);

// The first `bytes` bytes of `text`, back to the end of its last whole UTF-8 character.
std::string wholeCharacters(const std::string& text, std::size_t bytes);

// A cut of the sms.db at `file` (made with `truth`) in the middle of the text of a live message
// of its second half (not on overflow pages, 24 bytes of text or more): `at` is the file's new
// length; `surviving` what is left of the text in whole characters.
struct SmsTextCut {
    const SmsDbMessage* message = nullptr;
    std::size_t at = 0;
    std::string surviving;
};
SmsTextCut smsTextCut(const std::string& file, const SmsDbTruth& truth);

// A copy of a file whose row's overflow chain leads astray, as a flipped byte or a half-written
// page leaves it. Either the first overflow page of the row names as its next page
//   OwnPage      itself,
//   PageOne      page 1,
//   RowsLeaf     the leaf that holds the row's cell,
//   FreeTrunk    the first trunk page of the file's free list;
// or the row's cell names as its first overflow page
//   FirstRowsLeaf   its own leaf,
//   FirstPageOne    page 1,
//   FirstInterior   an interior page of its table (its root), else the file's first one,
//   FirstOtherLeaf  a leaf of another table (the first table whose root is a leaf).
// SQLite reads the row's later bytes from that page or fails on the row.
//
//     const testkit::AstrayChain astray = testkit::makeAstrayChainCopy(
//         dir.file("intact.db"), dir.file("sms.db"), "message", message.rowId, message.text,
//         testkit::ChainAstray::PageOne);
//     // the message is shown with astray.surviving, its later fields unknown
enum class ChainAstray {
    OwnPage,
    PageOne,
    RowsLeaf,
    FreeTrunk,
    FirstRowsLeaf,
    FirstPageOne,
    FirstInterior,
    FirstOtherLeaf
};

// "OwnPage" ...: for test names and messages.
std::string chainAstrayName(ChainAstray to);
// Whether `to` damages the cell's own pointer to the first overflow page.
bool firstPointer(ChainAstray to);

struct AstrayChain {
    unsigned leaf = 0;           // the page that holds the row's cell
    unsigned firstOverflow = 0;  // the row's first overflow page (as the sound file names it)
    unsigned namedPage = 0;      // the page the damaged pointer names
    // What of the row's text lies on its pages before the damaged pointer (the leaf, and the
    // first overflow page where its pointer was changed), in whole characters.
    std::string surviving;
};

// Copies `file` (a sound file, its main file only) to `target` with a pointer of the overflow
// chain of row `rowid` of `table` made to name the page `to` says. `text` is a text value of the
// row that starts on the row's leaf and runs past its first overflow page. Throws
// std::runtime_error when the row, its text or the page to name is not so.
AstrayChain makeAstrayChainCopy(const std::string& file, const std::string& target, const std::string& table,
                                long long rowid, const std::string& text, ChainAstray to);

// Which pointer of a row's overflow chain a copy changes: the cell's own (to the first overflow
// page) or the first overflow page's (to the next).
enum class ChainPointer { First, Next };

// The same with pointer `which` made to name page `page`, whatever it is: a page of the free
// list only the log's committed image holds, say.
AstrayChain pointChainAt(const std::string& file, const std::string& target, const std::string& table,
                         long long rowid, const std::string& text, ChainPointer which, unsigned page);

// An sms.db (the iOS 9 layout) of 1024-byte pages whose long messages carry about 3000 bytes of
// text on chains of overflow pages; `longText` is the last of them still live.
struct SmsLongText {
    SmsDbTruth truth;
    std::size_t longText = 0;  // its place in truth.messages

    const SmsDbMessage& message() const { return truth.messages[longText]; }
};
SmsLongText makeSmsDbWithLongText(const std::string& path);

// An MM.sqlite of Alice's conversation (20 short messages from 1600000000 on, then one of about
// 9000 bytes on overflow pages, at 1600009999) and Bob's, begun after it: his chat table's root
// lies past the long message's overflow pages, so that a copy cut there is padded with zero
// pages standing for them. `cutAt` is the start of the page that holds the long text's end.
struct WchatLongMessage {
    std::string text;
    long long mesLocalId = 0;
    std::string table;  // Alice's chat table
    unsigned laterRoot = 0;  // Bob's chat table's root page
    std::size_t cutAt = 0;
};
WchatLongMessage makeWchatLongMessage(const std::string& path);

} // namespace testkit
