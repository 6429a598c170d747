#pragma once

// Builds a WeChat account's message database (MM.sqlite) in the layout of the iOS client:
//
//   Friend      one row per contact, chat room ("...@chatroom") or public account ("gh_...");
//               its definition is written with " , " between the columns, as the client does
//   Friend_Ext  the contact extras: remark, chat-room members, the packed <tag> texts
//   Chat_<md5>  one table per conversation, named by the lowercase hex MD5 of the partner's
//               user name
//
// Rows can be deleted afterwards (secure_delete is OFF, so their bytes stay behind for the
// carver) and whole conversations dropped. The fixture remembers what is live and what was
// deleted, so a test compares recovered rows against it.
//
//     testkit::TempDir dir;
//     testkit::WchatAccountFixture mm(dir.file("MM.sqlite"));
//     testkit::WchatContact alice("wxid_alice01");
//     alice.nickName = "Alice";
//     mm.addContact(alice);
//     mm.addMessage("wxid_alice01", testkit::WchatMessage::text(1600000000, "hi"));
//     mm.close();
//
// testkit::buildSampleWchatAccount writes a ready-made account with every kind of contact
// and message the recovery meets.

#include "SqliteFixture.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace testkit {

// One contact: a Friend row and, when hasExt, its Friend_Ext row. Every value may be NULL
// or of an unexpected class, so tests can feed the translator odd rows.
struct WchatContact {
    explicit WchatContact(const std::string& usrName = std::string());

    Value tableVer = 1;
    Value usrName;
    Value nickName;
    Value uin = 0;
    Value email;
    Value mobile;
    Value sex = 0;
    Value fullPy;
    Value shortPy;
    Value img;
    Value type = 0;
    Value lastChatTime = 0;
    Value draft = "";

    bool hasExt = true;
    Value conIntRes1 = 0;
    Value conRemark;
    Value conStrRes2;      // "<HeadImgUrl>...</HeadImgUrl><country>...</country>..."
    Value conChatRoomMem;  // chat rooms: member user names separated by ";"

    // ConStrRes2 in the client's form, from the six extras (empty ones left out).
    static std::string packExtras(const std::string& headImgUrl, const std::string& headImgHDUrl,
                                  const std::string& country, const std::string& province,
                                  const std::string& city, const std::string& sign);
};

// One row of a chat table. MesLocalID is assigned by the table (AUTOINCREMENT).
struct WchatMessage {
    Value tableVer = 1;
    Value mesSvrId = 0;
    Value createTime = 0;
    Value message;
    Value status = 2;
    Value imgStatus = 1;
    Value type = 1;
    Value des = 0;

    // A plain text message (type 1); des 1 = received, 0 = sent.
    static WchatMessage text(long long createTime, const std::string& message, long long mesSvrId = 0,
                             int des = 1);
};

// A message as the fixture stored it.
struct WchatStoredMessage {
    long long mesLocalId = 0;
    WchatMessage row;
    bool deleted = false;
};

struct WchatStoredConversation {
    std::string usrName;
    std::string tableName;
    std::vector<WchatStoredMessage> messages;
    bool dropped = false;
};

struct WchatStoredContact {
    WchatContact row;
    bool deleted = false;
};

class WchatAccountFixture {
public:
    // Creates Friend and Friend_Ext (and nothing else) in a new file at `path`.
    explicit WchatAccountFixture(const std::string& path, unsigned pageSize = 4096);
    // The same with the file's options (a WAL-mode account whose rows stay in its log, ...).
    WchatAccountFixture(const std::string& path, const SqliteOptions& options);

    // "Chat_" followed by the lowercase hex MD5 of the user name.
    static std::string chatTableName(const std::string& usrName);
    // The statement the client creates a chat table with.
    static std::string chatTableDefinition(const std::string& tableName);
    static const char* const FRIEND_DEFINITION;
    static const char* const FRIEND_EXT_DEFINITION;

    void addContact(const WchatContact& contact);
    // Deletes the contact's Friend and Friend_Ext rows; its conversation stays.
    void deleteContact(const std::string& usrName);

    // Creates the conversation's chat table (once) and returns its name.
    std::string addConversation(const std::string& usrName);
    // Creates a chat table under any name (an odd one, for tests of names the recovery
    // must quote or refuse); it is tracked under `tableName` as its user name.
    std::string addChatTableNamed(const std::string& tableName);
    // Appends a message (creating the conversation when needed); returns its MesLocalID.
    long long addMessage(const std::string& usrName, const WchatMessage& message);
    // Deletes the messages whose MesLocalID is listed.
    void deleteMessages(const std::string& usrName, const std::vector<long long>& mesLocalIds);
    // DROP TABLE of the conversation: the schema row goes, the pages go to the free list.
    void dropConversation(const std::string& usrName);

    const std::vector<WchatStoredContact>& contacts() const { return storedContacts; }
    const std::vector<WchatStoredConversation>& conversations() const { return storedConversations; }
    const WchatStoredConversation& conversation(const std::string& usrName) const;
    // Live contacts / live conversations only.
    std::vector<WchatContact> liveContacts() const;
    std::vector<const WchatStoredConversation*> liveConversations() const;

    SqliteFixture& db() { return fixture; }
    const std::string& path() const { return fixture.path(); }
    void close() { fixture.close(); }

private:
    WchatStoredConversation& findConversation(const std::string& usrName);

    SqliteFixture fixture;
    std::vector<WchatStoredContact> storedContacts;
    std::vector<WchatStoredConversation> storedConversations;
};

struct WchatSampleOptions {
    unsigned pageSize = 4096;
    // Further text messages appended to the one-to-one conversation with wxid_alice01
    // (to fill several pages, or to page through a large table).
    unsigned extraMessages = 0;
    // Delete rows and drop a conversation afterwards, leaving material for the carver.
    bool withDeletions = true;
};

// A realistic account: one-to-one friends (one without a Friend_Ext row, one with a binary
// ShortPY), a chat room with ";"-separated members and "wxid_x:\n..." group messages, a
// public account with XML messages carrying fromusername="gh_...", Chinese texts, a
// conversation whose contact row is gone, and (withDeletions) deleted contacts and
// messages and a dropped conversation. Returns the fixture still open.
std::unique_ptr<WchatAccountFixture> buildSampleWchatAccount(const std::string& path,
                                                             const WchatSampleOptions& options =
                                                                 WchatSampleOptions());

} // namespace testkit
