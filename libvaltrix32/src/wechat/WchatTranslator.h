#pragma once

#include <memory>
#include <vector>

#include <valtrix/base/Incident.h>
#include <valtrix/format/Record.h>
#include <valtrix/sql/ResultSet.h>
#include <valtrix/sql/StatementRow.h>
#include <valtrix/wechat/WchatChat.h>
#include <valtrix/wechat/WchatFriend.h>

#include "format/TableBtree.h"

namespace tarvo {
namespace sqlite {
namespace wchat {

// Turns live rows of a WeChat account's database (result sets, obtain way 1) and carved
// records (obtain way 2) into messages, contacts and chat-table b-trees.
class WchatTranslator {
public:
    // Rows of a chat table. A value of the wrong storage class stops the translation with
    // "'<column>' type not INTEGER!" / "... type not TEXT!" in `incident`; the rows before the
    // faulty one are returned. A missing column throws CommonException (ResultSet::getValue).
    static std::vector<std::shared_ptr<WchatChat>> translateResultSetToWchatChats(
        const tarvo::sqlite::baseapi::ResultSet& rs, tarvo::common::Incident& incident);
    // Where the fields of a live chat are in the rows of one statement, found by name (ASCII
    // letters in any case, the first column of a name) as the rows are read.
    struct LiveChatColumns {
        static const int FIELDS = 9;
        int index[FIELDS];
        bool named = false;
    };
    // One row of a chat table read in place, added to `chats`: the same fields, NULLs and
    // failures as translateResultSetToWchatChats gives for that row of a copy (false with the
    // type failure in `incident`; a missing column throws the same CommonException). With
    // `unsetWrongKinds` a value of the wrong storage class leaves its field unset (as a carved
    // record's is) and the row is added.
    static bool translateStatementRowToWchatChat(const tarvo::sqlite::baseapi::StatementRow& row,
                                                 LiveChatColumns& columns,
                                                 std::vector<std::shared_ptr<WchatChat>>& chats,
                                                 tarvo::common::Incident& incident, bool unsetWrongKinds = false);
    // Rows of Friend LEFT JOIN Friend_Ext, with the packed extras and chat-room members. A value
    // of the wrong storage class stops the translation as for chats; with `unsetWrongKinds` it
    // leaves its field unset and every row is translated.
    static std::vector<std::shared_ptr<WchatFriend>> translateResultSetToWchatFriends(
        const tarvo::sqlite::baseapi::ResultSet& rs, tarvo::common::Incident& incident, bool unsetWrongKinds = false);
    // The name (column "tbl_name", as the listing names it) and rootpage of schema rows.
    static std::vector<std::shared_ptr<tarvo::sqlite::TableBtree>> translateResultSetToTableBtrees(
        const tarvo::sqlite::baseapi::ResultSet& rs, tarvo::common::Incident& incident);
    // The name and rootpage of one schema row read in place (columns 0 and 1); null, with the
    // incident set as above, when a value has the wrong storage class.
    static std::shared_ptr<tarvo::sqlite::TableBtree> translateStatementRowToTableBtree(
        const tarvo::sqlite::baseapi::StatementRow& row, tarvo::common::Incident& incident);

    // Carved records never fail: an absent field becomes NULL, one of another kind stays unset.
    // flags bit 0: clean carved texts (message; nickname and draft) with StringFacility::washUtf8;
    // bit 1 (chats): the record is a live row of the table's b-tree (LIVE_ROW).
    static std::shared_ptr<WchatChat> translateRecordToWchatChat(const tarvo::sqlite::Record& record, int flags);
    static std::shared_ptr<WchatFriend> translateRecordToWchatFriend(const tarvo::sqlite::Record& record,
                                                                    int flags);
    // A carved schema record: its name (as SQLite names a table) and root page.
    static std::shared_ptr<tarvo::sqlite::TableBtree> translateRecordToTableBtree(
        const tarvo::sqlite::Record& record);

    // Flag of the record translations.
    static const int WASH_UTF8 = 1;
    // A row of a table's own b-tree read from its pages: a live row (obtain way 1) with no place.
    static const int LIVE_ROW = 2;

    WchatTranslator() = delete;
};

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
