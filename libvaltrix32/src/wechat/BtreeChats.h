#pragma once

#include <memory>
#include <string>
#include <vector>

#include <valtrix/format/Database.h>
#include <valtrix/wechat/WchatChat.h>

namespace tarvo {
namespace sqlite {
namespace wchat {

// The live messages of one WeChat chat table read from its own b-tree's pages (see
// TableBtreeRows) rather than through SQLite: for a table whose SQL read stops on a damaged
// page, the rows its b-tree still reaches past the damage are live rows and are taken as such
// (obtain way 1, texts as stored).
class BtreeChats {
public:
    // The rows of the b-tree rooted at `rootPage` of `image` (its pages read) whose MesLocalID
    // (the rowid) is not in `known` (sorted), in key order. `ddl` is the table's definition.
    // What the walk passed over or could not rebuild is described in `problem` (empty when
    // nothing was); a definition that cannot be used gives no rows and says so there.
    static std::vector<std::shared_ptr<WchatChat>> read(Database& image, const std::string& ddl, unsigned rootPage,
                                                        const std::vector<long long>& known, std::string& problem);

    BtreeChats() = delete;
};

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
