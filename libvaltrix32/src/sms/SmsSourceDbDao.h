#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <valtrix/base/Incident.h>
#include <valtrix/base/Logger.h>
#include <valtrix/sms/LiveSmsMessage.h>
#include <valtrix/sms/SmsHandle.h>
#include <valtrix/sms/SmsMessage.h>

#include "sql/RowidLookup.h"

namespace tarvo {
namespace sqlite {
namespace isms {

// Reads the live handles and messages of sms.db through SQL. Holds no state.
//
// Both read their table in pages in rowid order (RowidPagedReader). When the table turns out
// damaged (rowids that do not rise, more rows than the file can hold, a page SQLite cannot
// read), the rows read before the damage are returned, the damage is written to `logger` when
// one is given and to `stopped` (else left empty), and the incident stays good: the recovery
// goes on, reads the rest of the table through its b-tree (see TableBtreeRows) and reports
// the table as read in part; carving still runs over the damaged table's pages.
class SmsSourceDbDao {
public:
    // Every row of the handle table, its columns as handleColumnList gives them; an empty vector
    // when the query fails (no such table, one SQLite cannot read). Where `stopped` is given, a
    // row with a value of the wrong storage class ends the read as damage does (see
    // selectLiveSmsMessages).
    static std::vector<std::shared_ptr<SmsHandle>> selectSmsHandles(void* db, tarvo::common::Incident& incident,
                                                                    tarvo::common::Logger* logger = nullptr,
                                                                    std::string* stopped = nullptr);
    // Every row of the message table as the recovery holds it, read as selectSmsMessages
    // reads it; an empty vector when the query fails. Besides the ten columns kept, the
    // guid and, for a message without text, the attributedBody are read where the table has
    // them (see SmsTranslator). Where `stopped` is given, a row with a value of the wrong
    // storage class ends the read as damage does (its text names the column and the rowid;
    // the caller reads the rest of the table by rowid, that row included); without, it fails
    // the read as the translation does.
    static std::deque<LiveSmsMessage> selectLiveSmsMessages(void* db, tarvo::common::Incident& incident,
                                                             tarvo::common::Logger* logger = nullptr,
                                                             std::string* stopped = nullptr);
    // Every row of the message table; an empty vector when the query fails.
    static std::vector<std::shared_ptr<SmsMessage>> selectSmsMessages(void* db, tarvo::common::Incident& incident,
                                                                      tarvo::common::Logger* logger = nullptr,
                                                                      std::string* stopped = nullptr);

    // The columns selectLiveSmsMessages reads of the message table: the ten kept, then "guid" and
    // "attributedBody" (the latter only for a message without text), NULL where the table has
    // no such column (older layouts lack the last two; a damaged schema may lack any but the
    // rowid). Each with the column of the table its value comes from. `lacking`, when given,
    // names those of the ten that every layout has and the definition lacks ("message.date",
    // ", " between them; empty when none): a damaged definition costs those fields.
    static std::vector<tarvo::sqlite::baseapi::RowidLookup::Column> messageColumnList(void* db,
                                                                                      std::string* lacking = nullptr);
    // The columns selectSmsHandles reads of the handle table: the rowid, "id", "country",
    // "service" and "uncanonicalized_id", NULL where the definition lacks one (a damaged schema
    // renames a column: it costs that field, never the table); the first three it lacks named
    // in `lacking` as above (the result keeps nothing of the last).
    static std::vector<tarvo::sqlite::baseapi::RowidLookup::Column> handleColumnList(void* db,
                                                                                     std::string* lacking = nullptr);

    SmsSourceDbDao() = delete;
};

} // namespace isms
} // namespace sqlite
} // namespace tarvo
