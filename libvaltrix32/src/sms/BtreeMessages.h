#pragma once

#include <deque>
#include <string>

#include <valtrix/format/Database.h>
#include <valtrix/base/Incident.h>
#include <valtrix/format/Record.h>
#include <valtrix/sms/LiveSmsMessage.h>

#include "carve/ListedTableRows.h"

namespace tarvo {
namespace sqlite {
namespace isms {

// The rest of sms.db's message table when its read through SQLite stopped on damage: every
// row the table's b-tree lists is a live message (see ListedTableRows), read through SQLite by
// its rowid where SQLite can, else as the library's own reader rebuilds its cell; each is held
// as the SQL read would hold it (the texts as stored, a message without text read from its
// attributedBody).
class BtreeMessages {
public:
    // Appends every message of the table whose rowid none of `messages` has, in rowid order,
    // and the row SQLite finds by a rowid several cells claim when `messages` holds another
    // under it (the read in rowid order took a cell whose damaged key reads as that rowid).
    // `db` is the connection the read went through, `image` the file it reads (null when its
    // pages cannot be read). The counts say how each was read (ListedTableRows::describe words
    // them). The incident is set only when the reading cannot run or was stopped.
    static ListedTableRows::Counts readInto(void* db, Database* image, std::deque<LiveSmsMessage>& messages,
                                            tarvo::common::Incident& incident);

    // A message as the SQL read would hold it, from the record of its cell.
    static LiveSmsMessage liveOf(const Record& record);

    BtreeMessages() = delete;
};

} // namespace isms
} // namespace sqlite
} // namespace tarvo
