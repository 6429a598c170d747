#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <valtrix/base/Incident.h>
#include <valtrix/format/Database.h>
#include <valtrix/wechat/WchatChat.h>

#include "carve/ListedTableRows.h"

namespace tarvo {
namespace sqlite {
namespace wchat {

// The rest of one WeChat chat table when its read through SQLite stopped on damage: every row
// the table's b-tree lists is a live message (see ListedTableRows), read through SQLite by its
// rowid where SQLite can, else as the library's own reader rebuilds its cell (obtain way 1,
// texts as stored).
class BtreeChats {
public:
    using Chats = std::vector<std::shared_ptr<WchatChat>>;
    // Takes the next chats read, in their order (it may empty `chats`); false ends the reading.
    using Store = std::function<bool(Chats& chats)>;

    // Hands `store` the rows of chat table `tableName` whose MesLocalID (the rowid) is not in
    // `known` (sorted), in rowid order (then those rebuilt from the table's pages alone, see
    // ListedTableRows), `batch` chats at a time and the rest last: no more of the table is
    // held at once. `db` is the connection the read went through, `image` the file it reads
    // (null when its pages cannot be read). `counts` says how each was read
    // (ListedTableRows::describe words it). The incident is set only when the reading cannot
    // run or was stopped; stopped, the chats read since the last batch handed over are dropped.
    static void read(void* db, const std::string& tableName, Database* image, const std::vector<long long>& known,
                     std::size_t batch, const Store& store, ListedTableRows::Counts& counts,
                     tarvo::common::Incident& incident);

    BtreeChats() = delete;
};

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
