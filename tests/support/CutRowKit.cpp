#include "CutRowKit.h"

#include "FileBytes.h"
#include "WchatAccountFixture.h"

#include <sqlite3.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

namespace testkit {

namespace {

unsigned rootPageOf(const std::string& file, const std::string& table) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    unsigned root = 0;
    if (sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE name = ?1", -1, &statement, nullptr) ==
        SQLITE_OK) {
        sqlite3_bind_text(statement, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        if (sqlite3_step(statement) == SQLITE_ROW) root = static_cast<unsigned>(sqlite3_column_int64(statement, 0));
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return root;
}

unsigned bigEndian(const std::string& bytes, std::size_t at, unsigned width) {
    unsigned value = 0;
    for (unsigned i = 0; i < width; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
    return value;
}

// The varint at `at`; its length goes to `length`.
unsigned long long varint(const std::string& bytes, std::size_t at, unsigned& length) {
    unsigned long long value = 0;
    for (length = 1; length <= 9 && at + length <= bytes.size(); ++length) {
        const unsigned char b = static_cast<unsigned char>(bytes[at + length - 1]);
        if (length == 9) return (value << 8) | b;
        value = (value << 7) | (b & 0x7F);
        if (b < 0x80) return value;
    }
    return value;
}

} // namespace

CellPlace cellPlace(const std::string& file, const std::string& table, long long rowid, const std::string& text) {
    // The table's b-tree walked from its root, as a sound file lays it out.
    CellPlace place;
    const std::string bytes = readFile(file);
    if (bytes.size() < 100) return place;
    unsigned pageSize = bigEndian(bytes, 16, 2);
    if (pageSize == 1) pageSize = 65536;
    std::vector<unsigned> pending{rootPageOf(file, table)};
    for (std::size_t visited = 0; !pending.empty() && visited < bytes.size() / pageSize; ++visited) {
        const unsigned page = pending.back();
        pending.pop_back();
        if (page == 0 || static_cast<std::size_t>(page) * pageSize > bytes.size()) continue;
        const std::size_t start = static_cast<std::size_t>(page - 1) * pageSize;
        const std::size_t header = start + (page == 1 ? 100 : 0);
        const unsigned char type = static_cast<unsigned char>(bytes[header]);
        const unsigned cells = bigEndian(bytes, header + 3, 2);
        if (type == 0x05) {
            pending.push_back(bigEndian(bytes, header + 8, 4));
            for (unsigned i = 0; i < cells; ++i)
                pending.push_back(bigEndian(bytes, start + bigEndian(bytes, header + 12 + 2 * i, 2), 4));
        } else if (type == 0x0D) {
            for (unsigned i = 0; i < cells; ++i) {
                const unsigned offset = bigEndian(bytes, header + 8 + 2 * i, 2);
                unsigned payloadLength = 0, rowidLength = 0;
                varint(bytes, start + offset, payloadLength);
                if (static_cast<long long>(varint(bytes, start + offset + payloadLength, rowidLength)) != rowid) continue;
                place.page = page;
                place.offset = offset;
                place.textAt = text.empty() ? start + offset : bytes.find(text, start + offset);
                return place;
            }
        }
    }
    return place;
}

std::string wholeCharacters(const std::string& text, std::size_t bytes) {
    bytes = std::min(bytes, text.size());
    while (bytes > 0 && bytes < text.size() && (static_cast<unsigned char>(text[bytes]) & 0xC0) == 0x80) --bytes;
    return text.substr(0, bytes);
}

SmsTextCut smsTextCut(const std::string& file, const SmsDbTruth& truth) {
    SmsTextCut cut;
    const std::size_t size = readFile(file).size();
    for (auto message = truth.messages.rbegin(); message != truth.messages.rend(); ++message) {
        if (message->deleted || !message->hasText || message->bodyOnly || message->overflow || message->text.size() < 24)
            continue;
        const CellPlace place = cellPlace(file, "message", message->rowId, message->text);
        if (place.page == 0 || place.textAt == std::string::npos || place.textAt <= size / 2) continue;
        const std::size_t kept = message->text.size() / 2;
        cut.message = &*message;
        cut.at = place.textAt + kept;
        cut.surviving = wholeCharacters(message->text, kept);
        break;
    }
    return cut;
}

std::string chainAstrayName(ChainAstray to) {
    switch (to) {
    case ChainAstray::OwnPage: return "OwnPage";
    case ChainAstray::PageOne: return "PageOne";
    case ChainAstray::RowsLeaf: return "RowsLeaf";
    case ChainAstray::FreeTrunk: return "FreeTrunk";
    case ChainAstray::FirstRowsLeaf: return "FirstRowsLeaf";
    case ChainAstray::FirstPageOne: return "FirstPageOne";
    case ChainAstray::FirstInterior: return "FirstInterior";
    case ChainAstray::FirstOtherLeaf: return "FirstOtherLeaf";
    }
    return "?";
}

bool firstPointer(ChainAstray to) {
    return to == ChainAstray::FirstRowsLeaf || to == ChainAstray::FirstPageOne || to == ChainAstray::FirstInterior ||
           to == ChainAstray::FirstOtherLeaf;
}

namespace {

// Where row `rowid`'s chain lies in `bytes` (the file at `file`).
struct ChainPlace {
    unsigned pageSize = 0;
    unsigned leaf = 0;
    std::size_t firstPointerAt = 0;  // the byte of the cell's pointer to its first overflow page
    unsigned firstOverflow = 0;
    std::size_t onLeaf = 0;        // bytes of the text on the leaf
    std::size_t onFirstPage = 0;   // bytes of the text on the leaf and the first overflow page
};

ChainPlace chainPlace(const std::string& file, const std::string& bytes, const std::string& table, long long rowid,
                      const std::string& text) {
    const std::string what = table + " row " + std::to_string(rowid);
    const CellPlace place = cellPlace(file, table, rowid, text.substr(0, std::min<std::size_t>(text.size(), 24)));
    if (place.page == 0 || place.textAt == std::string::npos)
        throw std::runtime_error(what + ": no cell of it holds the text");
    ChainPlace chain;
    chain.pageSize = bigEndian(bytes, 16, 2);
    if (chain.pageSize == 1) chain.pageSize = 65536;
    const unsigned usable = chain.pageSize - static_cast<unsigned char>(bytes[20]);
    // The cell's head, then its payload's local part as SQLite lays out a table leaf cell.
    const std::size_t cell = static_cast<std::size_t>(place.page - 1) * chain.pageSize + place.offset;
    unsigned payloadLength = 0, rowidLength = 0;
    const unsigned long long payload = varint(bytes, cell, payloadLength);
    varint(bytes, cell + payloadLength, rowidLength);
    const unsigned long long maxLocal = usable - 35;
    const unsigned long long minLocal = (usable - 12) * 32 / 255 - 23;
    if (payload <= maxLocal) throw std::runtime_error(what + ": no overflow pages");
    const unsigned long long k = minLocal + (payload - minLocal) % (usable - 4);
    const unsigned long long local = k <= maxLocal ? k : minLocal;
    const std::size_t payloadAt = cell + payloadLength + rowidLength;
    if (place.textAt < payloadAt || place.textAt >= payloadAt + local)
        throw std::runtime_error(what + ": its text does not start on its leaf");
    chain.leaf = place.page;
    chain.firstPointerAt = static_cast<std::size_t>(payloadAt + local);
    chain.onLeaf = chain.firstPointerAt - place.textAt;
    chain.onFirstPage = static_cast<std::size_t>(payloadAt + local + (usable - 4) - place.textAt);
    if (chain.onFirstPage >= text.size()) throw std::runtime_error(what + ": its text ends on its first overflow page");
    chain.firstOverflow = bigEndian(bytes, chain.firstPointerAt, 4);
    if (chain.firstOverflow < 2 || static_cast<std::size_t>(chain.firstOverflow) * chain.pageSize > bytes.size())
        throw std::runtime_error(what + ": its first overflow page is no page of the file");
    return chain;
}

void putBigEndian32(std::string& bytes, std::size_t at, unsigned value) {
    for (unsigned i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
}

unsigned char pageType(const std::string& bytes, unsigned pageSize, unsigned page) {
    return static_cast<unsigned char>(bytes[static_cast<std::size_t>(page - 1) * pageSize + (page == 1 ? 100 : 0)]);
}

// The first table other than `table` whose root page is a table leaf; 0 when none is.
unsigned otherTablesLeaf(const std::string& file, const std::string& bytes, unsigned pageSize,
                         const std::string& table) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* statement = nullptr;
    unsigned found = 0;
    if (sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_master WHERE type = 'table' AND name <> ?1 ORDER BY rootpage",
                           -1, &statement, nullptr) == SQLITE_OK) {
        sqlite3_bind_text(statement, 1, table.c_str(), -1, SQLITE_TRANSIENT);
        while (found == 0 && sqlite3_step(statement) == SQLITE_ROW) {
            const unsigned root = static_cast<unsigned>(sqlite3_column_int64(statement, 0));
            if (root >= 2 && static_cast<std::size_t>(root) * pageSize <= bytes.size() &&
                pageType(bytes, pageSize, root) == 0x0D)
                found = root;
        }
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return found;
}

} // namespace

AstrayChain pointChainAt(const std::string& file, const std::string& target, const std::string& table,
                         long long rowid, const std::string& text, ChainPointer which, unsigned page) {
    std::string bytes = readFile(file);
    const ChainPlace place = chainPlace(file, bytes, table, rowid, text);
    AstrayChain astray;
    astray.leaf = place.leaf;
    astray.firstOverflow = place.firstOverflow;
    astray.namedPage = page;
    const bool first = which == ChainPointer::First;
    astray.surviving = wholeCharacters(text, first ? place.onLeaf : place.onFirstPage);
    putBigEndian32(bytes, first ? place.firstPointerAt : static_cast<std::size_t>(place.firstOverflow - 1) * place.pageSize,
                   page);
    writeFile(target, bytes);
    return astray;
}

AstrayChain makeAstrayChainCopy(const std::string& file, const std::string& target, const std::string& table,
                                long long rowid, const std::string& text, ChainAstray to) {
    const std::string what = table + " row " + std::to_string(rowid) + ", " + chainAstrayName(to);
    const std::string bytes = readFile(file);
    const ChainPlace place = chainPlace(file, bytes, table, rowid, text);
    unsigned page = 0;
    switch (to) {
    case ChainAstray::OwnPage: page = place.firstOverflow; break;
    case ChainAstray::PageOne:
    case ChainAstray::FirstPageOne: page = 1; break;
    case ChainAstray::RowsLeaf:
    case ChainAstray::FirstRowsLeaf: page = place.leaf; break;
    case ChainAstray::FreeTrunk: page = bigEndian(bytes, 32, 4); break;
    case ChainAstray::FirstInterior: {
        // The table's root where it is interior, else the first interior page of the file.
        const unsigned root = rootPageOf(file, table);
        if (root >= 2 && pageType(bytes, place.pageSize, root) == 0x05) page = root;
        for (unsigned at = 2; page == 0 && static_cast<std::size_t>(at) * place.pageSize <= bytes.size(); ++at)
            if (pageType(bytes, place.pageSize, at) == 0x05) page = at;
        break;
    }
    case ChainAstray::FirstOtherLeaf: page = otherTablesLeaf(file, bytes, place.pageSize, table); break;
    }
    if (page == 0) throw std::runtime_error(what + ": the file has no such page");
    return pointChainAt(file, target, table, rowid, text, firstPointer(to) ? ChainPointer::First : ChainPointer::Next,
                        page);
}

SmsLongText makeSmsDbWithLongText(const std::string& path) {
    SmsDbOptions options;
    options.pageSize = 1024;
    options.messages = 120;
    options.longMessageEvery = 11;
    options.longTextBytes = 3000;
    SmsLongText made;
    made.truth = makeSmsDb(path, options);
    for (std::size_t i = made.truth.messages.size(); i-- > 0;) {
        const SmsDbMessage& message = made.truth.messages[i];
        if (message.deleted || !message.overflow || !message.hasText || message.bodyOnly) continue;
        made.longText = i;
        return made;
    }
    throw std::runtime_error("sms.db: no live long message");
}

WchatLongMessage makeWchatLongMessage(const std::string& path) {
    WchatLongMessage made;
    WchatAccountFixture mm(path);
    WchatContact alice("wxid_alice01");
    alice.nickName = "Alice";
    mm.addContact(alice);
    for (int i = 0; i < 20; ++i)
        mm.addMessage("wxid_alice01", WchatMessage::text(1600000000 + i * 60, "你好 " + std::to_string(i)));
    for (int i = 0; made.text.size() < 9000; ++i) made.text += "第" + std::to_string(i) + "句，很长的一条消息。";
    made.mesLocalId = mm.addMessage("wxid_alice01", WchatMessage::text(1600009999, made.text));
    made.table = WchatAccountFixture::chatTableName("wxid_alice01");
    WchatContact bob("wxid_bob02");
    bob.nickName = "Bob";
    mm.addContact(bob);
    mm.addMessage("wxid_bob02", WchatMessage::text(1600020000, "later"));
    made.laterRoot = mm.db().pagesOf(WchatAccountFixture::chatTableName("wxid_bob02")).front();
    const unsigned pageSize = mm.db().pageSize();
    mm.close();
    const std::size_t tail = readFile(path).find(made.text.substr(made.text.size() - 40));
    if (tail != std::string::npos) made.cutAt = tail / pageSize * pageSize;
    return made;
}

} // namespace testkit
