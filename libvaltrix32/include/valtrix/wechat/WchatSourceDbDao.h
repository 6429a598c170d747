#pragma once

#include <valtrix/ValtrixExport.h>

#include <memory>
#include <string>
#include <vector>

#include <valtrix/base/Incident.h>
#include <valtrix/base/Logger.h>
#include <valtrix/sql/RowidPagedReader.h>
#include <valtrix/wechat/WchatChat.h>
#include <valtrix/wechat/WchatFriend.h>

namespace tarvo {
namespace sqlite {

class TableBtree;
namespace wchat {

// Live rows of a WeChat account's message database (opened read-only by the caller).
// Each function resets the incident; a failed query gives an empty result and its failure.
class VALTRIX_EXPORT WchatSourceDbDao {
public:
    // Friend LEFT JOIN Friend_Ext, read in pages of friends in rowid order; Friend alone when
    // the account has no Friend_Ext table (the extras NULL), and when the join fails on damage
    // that Friend alone reads past (a damaged page of Friend_Ext or of its key's index): that is
    // named in `refused` ("Friend_Ext: <why>"). Where damage ends the read of Friend, every row
    // past it that SQLite lists is read alone by its rowid (a column SQLite cannot read in it
    // left NULL, the extras NULL); the damage goes to `logger` when one is given and is named
    // in `refused` ("Friend: <damage>"); the incident stays good. A value of the wrong storage
    // class leaves its field unset and a field whose column the tables' definitions lack (a
    // damaged definition) is read as NULL, each named the same way; where either definition
    // lacks UsrName, the key of the join, the friends are read from Friend alone and that is
    // named ("Friend_Ext: <why>"). A view named Friend fails the read; a view named Friend_Ext is
    // not joined and is named in `refused` ("<name>: <why>") when given. A schema without Friend
    // but with chat tables gives no friend, and that is named ("Friend: <why>"); the incident
    // stays good. Without either the read fails.
    static std::vector<std::shared_ptr<WchatFriend>> selectWchatFriends(void* db, tarvo::common::Incident& incident,
                                                                        tarvo::common::Logger* logger = nullptr,
                                                                        std::vector<std::string>* refused = nullptr);
    // Name and root page of every table named like "Chat_%" (ASCII case ignored): every schema
    // row of type "table", and every one SQLite reads as a table whatever its type text says.
    static std::vector<std::shared_ptr<tarvo::sqlite::TableBtree>> selectWchatTableBtrees(
        void* db, tarvo::common::Incident& incident);
    // At most `limit` rows of one chat table after skipping `offset`, in storage order. The
    // name comes from the database itself and is written as a quoted identifier. A column the
    // table's definition lacks is read as chatReader reads it.
    static std::vector<std::shared_ptr<WchatChat>> selectWchatChats(void* db, const std::string& tableName,
                                                                    unsigned offset, unsigned limit,
                                                                    tarvo::common::Incident& incident);
    // Reads one chat table page by page in rowid order, at most `limit` rows a page and
    // `maxRows` in all (see RowidPagedReader): for a table with rowids the rows of the pages
    // above in the same order, at a cost that does not grow with the rows already read. A
    // table without rowids fails on the first page. A column of a message that the table's
    // definition lacks (a damaged one: a flipped bit renames a column) is read as NULL, the
    // rowid alias MesLocalID as the rowid; `damage` (when given) then says so, else it is empty.
    static tarvo::sqlite::baseapi::RowidPagedReader chatReader(void* db, const std::string& tableName,
                                                               unsigned limit, unsigned long long maxRows,
                                                               std::string* damage = nullptr);
    // The chats of the reader's next page: empty at the end of the table, where damage was
    // found (reader.isDamaged()) and on failure (in the incident). A row with a value of the
    // wrong storage class fails the read, the chats before it returned; where `refused` is
    // given, it ends the read as damage does instead: the chats before it are returned, the
    // incident stays good and `refused` names the column and the row's rowid.
    static std::vector<std::shared_ptr<WchatChat>> nextWchatChats(tarvo::sqlite::baseapi::RowidPagedReader& reader,
                                                                  tarvo::common::Incident& incident,
                                                                  std::string* refused = nullptr);

    // Whether the schema names a table like "Chat_%" (ASCII case ignored); false when it cannot
    // be read.
    static bool hasChatTables(void* db);

    // The name in double quotes with inner double quotes doubled.
    static std::string quoteIdentifier(const std::string& name);

    WchatSourceDbDao() = delete;
};

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
