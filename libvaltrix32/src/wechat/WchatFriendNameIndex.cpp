#include "wechat/WchatFriendNameIndex.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include <valtrix/base/Incident.h>
#include <valtrix/sql/SqliteAssistant.h>
#include <valtrix/sql/StatementRow.h>

#include "sql/RowidLookup.h"

namespace tarvo {
namespace sqlite {
namespace wchat {

using tarvo::common::Incident;
using tarvo::sqlite::baseapi::RowidLookup;
using tarvo::sqlite::baseapi::SqliteAssistant;
using tarvo::sqlite::baseapi::StatementRow;

namespace {

// An index of Friend whose first column is UsrName, compared byte for byte as the names are: a
// unique one first.
const char* const FIND_INDEX =
    "SELECT L.name FROM pragma_index_list('Friend') AS L WHERE L.partial = 0 AND (SELECT lower(X.name) FROM "
    "pragma_index_xinfo(L.name) AS X WHERE X.seqno = 0) = 'usrname' AND (SELECT X.coll FROM "
    "pragma_index_xinfo(L.name) AS X WHERE X.seqno = 0) = 'BINARY' ORDER BY L.\"unique\" DESC, L.seq LIMIT 1";

// The rows described by name in a line; the others are counted. A name is told up to so many
// bytes (it is the file's, of any length).
const std::size_t ROWS_TOLD = 5;
const std::size_t NAME_BYTES_TOLD = 64;

std::string shortened(const std::string& name) {
    return name.size() > NAME_BYTES_TOLD ? name.substr(0, NAME_BYTES_TOLD) + "..." : name;
}

std::string told(const std::string& name) {
    return "'" + shortened(name) + "'";
}

std::string textOf(const StatementRow& row, int column) {
    std::size_t bytes = 0;
    const char* text = row.text(column, bytes);
    return text == nullptr ? std::string() : std::string(text, bytes);
}

} // namespace

WchatFriendNameIndex::Result WchatFriendNameIndex::compare(void* db,
                                                           const std::vector<std::shared_ptr<WchatFriend>>& friends) {
    Result result;
    if (db == nullptr || SqliteAssistant::schemaType(db, "Friend") != "table") return result;
    Incident incident;
    const std::vector<std::string> found = SqliteAssistant::queryTextValuesFromSingleField(db, 1, FIND_INDEX, incident);
    if (!incident.succeeded() || found.empty() || found.front().empty()) return result;
    result.index = found.front();

    // The names the rows gave, each with whether the index named it.
    std::unordered_map<std::string, bool> rowNames;
    rowNames.reserve(friends.size());
    for (const std::shared_ptr<WchatFriend>& wchatFriend : friends)
        if (wchatFriend && wchatFriend->isValid(WchatFriend::USR_NAME) && !wchatFriend->isNull(WchatFriend::USR_NAME))
            rowNames.emplace(wchatFriend->getUsrName(), false);

    // The index alone (a covering scan): its names no row gave, with their rowids.
    std::vector<std::pair<std::string, long long>> unmatched;
    SqliteAssistant::queryEach(
        db, 0, "SELECT UsrName, rowid FROM Friend INDEXED BY " + SqliteAssistant::quoteIdentifier(result.index),
        [&](const StatementRow& row) {
            if (row.storeClass(0) != tarvo::sqlite::ColValue::STORE_TEXT) return true;
            std::string name = textOf(row, 0);
            const auto named = rowNames.find(name);
            if (named != rowNames.end())
                named->second = true;
            else
                unmatched.emplace_back(std::move(name), row.integer(1));
            return true;
        },
        incident);
    if (!incident.succeeded()) result.unread = incident.getMessage();

    // Each such rowid as the table holds it.
    if (!unmatched.empty()) {
        RowidLookup lookup(db, "Friend", "Friend NOT INDEXED", {{"UsrName", "UsrName", "UsrName"}});
        for (const auto& entry : unmatched) {
            Incident read;
            std::string rowName;
            bool text = false;
            const RowidLookup::Found row = lookup.read(
                entry.second, [] { return std::shared_ptr<Record>(); },
                [&](const StatementRow& values) {
                    text = values.storeClass(0) == tarvo::sqlite::ColValue::STORE_TEXT;
                    rowName = textOf(values, 0);
                },
                read);
            if (!read.succeeded()) break;  // a stop request, or no statement to read with
            if (row == RowidLookup::Found::Absent) {
                result.disagreements.push_back({entry.second, std::string(), entry.first, true});
            } else if (row != RowidLookup::Found::Unreadable && text && rowName != entry.first) {
                // A row SQLite cannot read is damage its reading tells already.
                const auto named = rowNames.find(rowName);
                if (named != rowNames.end()) named->second = true;
                result.disagreements.push_back({entry.second, rowName, entry.first, false});
            }
        }
    }
    // The rows whose name no index entry gives (told only of an index read whole).
    if (result.unread.empty()) {
        std::vector<std::string> lacked;
        for (const auto& name : rowNames)
            if (!name.second) lacked.push_back(name.first);
        std::sort(lacked.begin(), lacked.end());
        for (std::string& name : lacked) result.disagreements.push_back({0, std::move(name), std::string(), false});
    }
    return result;
}

std::string WchatFriendNameIndex::describe(const Result& result) {
    if (result.disagreements.empty()) return std::string();
    const std::size_t count = result.disagreements.size();
    std::string text = "Table[Friend] and its index " + shortened(result.index) + " disagree on " + std::to_string(count) +
                       (count == 1 ? " user name: " : " user names: ");
    bool paired = false;
    for (std::size_t i = 0; i < count; ++i) {
        const Disagreement& row = result.disagreements[i];
        paired = paired || (!row.rowLacked && !row.indexName.empty());
        if (i >= ROWS_TOLD) continue;
        text += i == 0 ? "" : "; ";
        if (row.rowLacked)
            text += "the index names " + told(row.indexName) + " for rowid " + std::to_string(row.rowid) +
                    ", which the table lacks";
        else if (row.indexName.empty())
            text += "the row of " + told(row.rowName) + " is missing from the index";
        else
            text += "the row of rowid " + std::to_string(row.rowid) + " reads " + told(row.rowName) + ", the index " +
                    told(row.indexName);
    }
    if (count > ROWS_TOLD) text += "; and " + std::to_string(count - ROWS_TOLD) + " more";
    if (paired) text += " (the chats named after either name are listed under the row's friend)";
    return text;
}

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
