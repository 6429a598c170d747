#pragma once

#include <memory>
#include <string>
#include <vector>

#include <valtrix/wechat/WchatFriend.h>

namespace tarvo {
namespace sqlite {
namespace wchat {

// The second witness of the friends' user names: the index Friend keeps on UsrName (the
// client's "UsrName TEXT PRIMARY KEY" gives a unique one) holds a copy of each row's name with
// its rowid. A damaged byte of a row (or of the index) makes the two disagree while SQLite reads
// both: the chat table of the friend is named after one of the names, so the names the index
// gives a row that reads another are that row's friend's too.
//
// An intact file costs one pass over the index (read by SQLite alone, never the table) and a
// look-up of each index name among the friends read; only an index name no friend has is looked
// up in the table, by its rowid.
class WchatFriendNameIndex {
public:
    // A row whose name the index gives otherwise.
    struct Disagreement {
        long long rowid = 0;
        std::string rowName;    // the row's UsrName, as SQLite reads it of the table
        std::string indexName;  // the index's name for the row; empty when the index has none
        bool rowLacked = false; // the index names a rowid the table does not hold (rowName empty)
    };

    struct Result {
        std::string index;                        // the index read; empty when Friend has none
        std::vector<Disagreement> disagreements;  // in the index's order, then the rows it lacks
        std::string unread;                       // why the index was not read to its end ("" when it was)
    };

    // Compares Friend's rows, as `friends` were read of them, with the index. A table without
    // such an index, or that is no table, gives nothing; an index SQLite cannot read to its end
    // gives the disagreements found up to there (its rows that the index lacks are not told
    // then), and why in `unread`.
    static Result compare(void* db, const std::vector<std::shared_ptr<WchatFriend>>& friends);

    // One line for the failure and the log ("" when there is no disagreement): how many rows,
    // and the first few of them.
    static std::string describe(const Result& result);

    WchatFriendNameIndex() = delete;
};

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
