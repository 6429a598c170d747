#pragma once

#include <string>
#include <vector>

namespace tarvo {
namespace sqlite {
namespace wchat {

// What a live read of a WeChat table selects in place of the columns its definition lacks. A
// flipped bit in a table's CREATE TABLE text renames a column: SQLite still reads every row, the
// column under the other name, so the field the read wants is read as NULL (a damaged
// definition costs that field, never the table), and a renamed rowid alias as the rowid it
// still is.
class WchatColumnStandIns {
public:
    struct StandIn {
        std::string expression;  // "NULL" or "rowid"
        std::string column;      // the name the row gives it (AS)
    };

    // The columns a live chat is read from, as the client's chat tables name them.
    static const std::vector<const char*>& chatColumns();
    // The rowid alias among them.
    static const char* const CHAT_ROWID_ALIAS;

    // A stand-in for each of `wanted` that `table`'s definition lacks (ASCII case ignored),
    // `rowidAlias` (one of `wanted`, or null) as the rowid, the others as NULL; each named in
    // `lacking` as "<table>.<column>", ", " between them. None when SQLite cannot say which
    // columns the table has (the read itself then says what is wrong).
    static std::vector<StandIn> of(void* db, const std::string& table, const std::vector<const char*>& wanted,
                                   const char* rowidAlias, std::string& lacking);
    // The stand-ins of a chat table's live read.
    static std::vector<StandIn> ofChatTable(void* db, const std::string& table, std::string& lacking);
    // ", NULL AS <column>, rowid AS <column>": to follow the columns of a select list.
    static std::string selectList(const std::vector<StandIn>& standIns);
    // "Table[<table>] damaged: no column <lacking> in its definition, read as NULL" (and, when
    // the rowid alias is among them, "... as the rowid").
    static std::string damage(const std::string& table, const std::vector<StandIn>& standIns,
                              const std::string& lacking);

    WchatColumnStandIns() = delete;
};

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
