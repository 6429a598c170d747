#pragma once

#include <memory>
#include <vector>

#include <valtrix/base/Incident.h>
#include <valtrix/format/Database.h>
#include <valtrix/sms/SmsHandle.h>

#include "carve/ListedTableRows.h"

namespace tarvo {
namespace sqlite {
namespace isms {

// The rest of sms.db's handle table when its read through SQLite stopped on damage: every row
// the table's b-tree lists is a live handle (see ListedTableRows), read through SQLite by its
// rowid where SQLite can, else as the library's own reader rebuilds its cell; each is held as
// the SQL read holds a handle (obtain way 1), a value of the wrong storage class left unset.
class BtreeHandles {
public:
    // Appends every handle of the table whose handle id none of `handles` has, in rowid order.
    // `db` is the connection the read went through, `image` the file it reads (null when its
    // pages cannot be read). The counts say how each was read (ListedTableRows::describe words
    // them). The incident is set only when the reading cannot run or was stopped.
    static ListedTableRows::Counts readInto(void* db, Database* image, std::vector<std::shared_ptr<SmsHandle>>& handles,
                                            tarvo::common::Incident& incident);

    // `read` (its handle id valid) as a live handle the result database takes: the result keeps
    // no handle without an identifier, so one that could not be read (NULL or of another kind,
    // as only damage leaves it) is empty.
    static std::shared_ptr<SmsHandle> storable(const SmsHandle& read);

    BtreeHandles() = delete;
};

} // namespace isms
} // namespace sqlite
} // namespace tarvo
