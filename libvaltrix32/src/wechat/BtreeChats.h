#pragma once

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
    // The rows of chat table `tableName` whose MesLocalID (the rowid) is not in `known`
    // (sorted), in rowid order. `db` is the connection the read went through, `image` the file
    // it reads (null when its pages cannot be read). `counts` says how each was read
    // (ListedTableRows::describe words it). The incident is set only when the reading cannot
    // run or was stopped.
    static std::vector<std::shared_ptr<WchatChat>> read(void* db, const std::string& tableName, Database* image,
                                                        const std::vector<long long>& known,
                                                        ListedTableRows::Counts& counts,
                                                        tarvo::common::Incident& incident);

    BtreeChats() = delete;
};

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
