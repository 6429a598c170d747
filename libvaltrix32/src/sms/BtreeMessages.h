#pragma once

#include <deque>
#include <string>

#include <valtrix/format/Database.h>
#include <valtrix/format/Table.h>
#include <valtrix/sms/LiveSmsMessage.h>

namespace tarvo {
namespace sqlite {
namespace isms {

// The live messages of sms.db's message table read from its own b-tree's pages (see
// TableBtreeRows) rather than through SQLite: for a table whose SQL read stops on a damaged
// page, the rows its b-tree still reaches past the damage are live rows and are taken as such,
// each as the SQL read would hold it (the texts as stored, a message without text read from
// its attributedBody).
class BtreeMessages {
public:
    // Appends every row of the b-tree rooted at `rootPage` of `image` (its pages read) whose
    // rowid none of `messages` has, in key order; returns how many. `table` is the message
    // table's definition. What the walk passed over or could not rebuild is described in
    // `problem` (empty when nothing was).
    static unsigned readInto(Database& image, const schema::Table& table, unsigned rootPage,
                             std::deque<LiveSmsMessage>& messages, std::string& problem);

    BtreeMessages() = delete;
};

} // namespace isms
} // namespace sqlite
} // namespace tarvo
