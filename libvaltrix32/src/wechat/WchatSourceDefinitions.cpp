#include "wechat/WchatSourceDefinitions.h"

#include <cstddef>
#include <exception>
#include <utility>

#include <valtrix/format/Table.h>
#include <valtrix/sql/SqliteAssistant.h>

#include "wechat/WchatLiveChatDump.h"

namespace tarvo {
namespace sqlite {
namespace wchat {

using tarvo::common::Incident;
using tarvo::sqlite::baseapi::SqliteAssistant;

namespace {

// Tables are named by their rows' names, compared as SQLite compares them (ASCII case ignored).
const char* const FRIEND_DDL_SQL = "SELECT sql FROM sqlite_master WHERE (type='table') AND (lower(name)='friend');";
const char* const CHAT_DDL_SQL =
    "SELECT name, sql FROM sqlite_master WHERE (type='table') AND (name LIKE 'Chat\\_%' ESCAPE '\\');";

// The columns a message is read from, live and carved.
const char* const CHAT_COLUMNS[] = {"TableVer", "MesLocalID", "MesSvrID", "CreateTime", "Message",
                                    "Status",   "ImgStatus",  "Type",     "Des"};

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// SQLite compares column names without regard to ASCII letter case.
bool sameName(const std::string& a, const char* b) {
    std::size_t i = 0;
    for (; i < a.size() && b[i] != '\0'; ++i) {
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    }
    return i == a.size() && b[i] == '\0';
}

// Whether a chat table's definition parses and holds every column a message is read from.
bool usableChatDefinition(const std::string& ddl) {
    try {
        const tarvo::sqlite::schema::Table table = tarvo::sqlite::schema::Table::parse(ddl);
        if (!table.check()) return false;
        for (const char* column : CHAT_COLUMNS) {
            bool present = false;
            for (unsigned i = 0; i < table.getFieldNum() && !present; ++i)
                present = sameName(table.getFieldByFieldIndex(i).getFieldName(), column);
            if (!present) return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

WchatSourceDefinitions::WchatSourceDefinitions(Connect source) : source(std::move(source)) {}

void WchatSourceDefinitions::reset() {
    keptFriendDdls.clear();
    friendDdlsKept = false;
    keptChatDdl.clear();
    chatDdlKept = false;
    chatDdlFound = false;
}

void WchatSourceDefinitions::keep() {
    Incident ignored;
    std::vector<std::string> friendDdls;
    if (friendDefinitions(friendDdls, ignored)) {
        keptFriendDdls = friendDdls;
        friendDdlsKept = true;
    }
    std::string chatDdl;
    bool found = false;
    ignored.reset();
    if (chatDefinition(chatDdl, found, ignored)) {
        keptChatDdl = chatDdl;
        chatDdlFound = found;
        chatDdlKept = true;
    }
}

bool WchatSourceDefinitions::friendDefinitions(std::vector<std::string>& ddls, Incident& incident) {
    if (friendDdlsKept) {
        ddls = keptFriendDdls;
        return true;
    }
    void* db = source(incident);
    if (db == nullptr) return false;
    ddls = SqliteAssistant::queryTextValuesFromSingleField(db, 1, FRIEND_DDL_SQL, incident);
    return incident.succeeded();
}

bool WchatSourceDefinitions::chatDefinition(std::string& ddl, bool& found, Incident& incident) {
    if (chatDdlKept) {
        ddl = keptChatDdl;
        found = chatDdlFound;
        return true;
    }
    void* db = source(incident);
    if (db == nullptr) return false;
    // All conversations share one layout: take the definition of a conversation table that
    // holds every message column (one damaged byte in one table's text must not cost the
    // carving of all), and only when there is none the first table the listing matched.
    found = false;
    auto take = [&](const tarvo::sqlite::baseapi::StatementRow& row) {
        if (row.storeClass(1) != tarvo::sqlite::ColValue::STORE_TEXT) return true;
        std::size_t bytes = 0;
        const char* text = row.text(1, bytes);
        const std::string sql(text, bytes);
        const char* name = row.storeClass(0) == tarvo::sqlite::ColValue::STORE_TEXT ? row.text(0, bytes) : nullptr;
        const bool conversation =
            name != nullptr && WchatLiveChatDump::isChatTableName(name) && usableChatDefinition(sql);
        if (!found || conversation) ddl = sql;
        found = true;
        return !conversation;
    };
    SqliteAssistant::queryEach(db, 0, CHAT_DDL_SQL, take, incident);
    return incident.succeeded();
}

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
