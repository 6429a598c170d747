#pragma once

#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <valtrix/base/Incident.h>
#include <valtrix/wechat/WchatFriend.h>

#include "format/TableBtree.h"

namespace tarvo {
namespace sqlite {
namespace wchat {

// What is known of an account's contacts and of its chat tables' pages, indexed once per run
// so that the attribution of messages is a handful of map lookups. During carving only the
// hashed-user-name index (placeholder contacts join it) and the placeholder counter change;
// every other index is read without a lock.
class WchatFriendTracer {
public:
    // Makes a placeholder contact numbered `lostFriendNo` and returns its id, 0 on failure.
    using PlaceholderMaker = std::function<long long(unsigned lostFriendNo)>;

    WchatFriendTracer();
    ~WchatFriendTracer();
    WchatFriendTracer(const WchatFriendTracer&) = delete;
    WchatFriendTracer& operator=(const WchatFriendTracer&) = delete;

    // Indexes contacts already saved (each with its rcFriendId) and the chat tables' leaf
    // pages. Resets `incident`; fails on a contact without an id, keeping what came before it.
    void initialize(const std::vector<std::shared_ptr<WchatFriend>>& friends,
                    const std::vector<std::shared_ptr<tarvo::sqlite::TableBtree>>& tableBtrees,
                    tarvo::common::Incident& incident);
    // The two halves of initialize, for a caller that lets the contacts go before the chat
    // tables are known: the contacts (failing as initialize does, which leaves the groups
    // unindexed), then the tables' leaf pages.
    void indexFriends(const std::vector<std::shared_ptr<WchatFriend>>& friends, tarvo::common::Incident& incident);
    void indexChatTables(const std::vector<std::shared_ptr<tarvo::sqlite::TableBtree>>& tableBtrees);
    // Empties every index; the placeholder counter starts at 1 again.
    void reset();

    // The contacts of the chat tables a leaf page belongs to, as known at initialization.
    std::set<long long> traceRcFriendIdsByPageNumber(unsigned pageNumber) const;
    std::set<std::string> traceHashedUsrNamesByPageNumber(unsigned pageNumber) const;
    const std::set<long long>& traceRcFriendIdsByUsrName(const std::string& usrName) const;
    // Only contacts read live; 0 when there is none.
    long long traceNormalRcFriendIdByUsrName(const std::string& usrName) const;
    // 0 when no contact (placeholders included) has the hashed user name.
    long long traceRcFriendIdByHashedUsrName(const std::string& hashedUsrName) const;
    const std::set<std::string>& getGroupsOfFriend(const std::string& usrName) const;
    // The chat rooms of which every given user name is a member.
    std::set<std::string> getGroupsOfFriends(const std::set<std::string>& usrNames) const;

    // Keeps the first id registered for a hashed user name.
    void addHashedUsrNameToRcFriendId(const std::string& hashedUsrName, long long rcFriendId);
    // Makes `usrName` a name of contact `rcFriendId` too, one a second witness gives it (the
    // index of Friend's user names): its chat table and the messages it sent in chat rooms are
    // the contact's (`live`: a contact read live). A name or hashed name a contact already has
    // stays that contact's. Before indexChatTables, which looks the tables' contacts up.
    void addUsrNameOf(const std::string& usrName, long long rcFriendId, bool live);
    // The next placeholder number (1, 2, ...); numbers are never handed out twice.
    unsigned getNextLostFriendNo();

    // The id of the hashed user name, or, when it has none, a placeholder made by `maker`
    // under the next number and registered: one step, so that threads meeting the same chat
    // table at once make one placeholder. `maker` runs under the tracer's lock and may take
    // the result database's lock (never the other way round). 0 when `maker` fails.
    long long traceOrMakeRcFriendIdByHashedUsrName(const std::string& hashedUsrName, const PlaceholderMaker& maker);

    // Debug dump of the indexes.
    void output(std::ofstream& out) const;

    static const std::set<long long> NO_RCFRIENDIDS;
    static const std::set<std::string> NO_HASHEDUSRNAMES;
    static const std::set<std::string> NO_GROUPS;

private:
    bool indexSavedWchatFriends(const std::vector<std::shared_ptr<WchatFriend>>& friends,
                                tarvo::common::Incident& incident);
    void indexGroups(const std::vector<std::shared_ptr<WchatFriend>>& friends);
    void indexPages(const std::vector<std::shared_ptr<tarvo::sqlite::TableBtree>>& tableBtrees);
    // The first of the page's entries in pageTables (its end when there is none).
    std::vector<std::pair<unsigned int, unsigned int>>::const_iterator firstPageEntry(unsigned pageNumber) const;

    // Forms of the writers for callers that hold the mutex.
    void addHashedUsrNameToRcFriendIdLocked(const std::string& hashedUsrName, long long rcFriendId);
    unsigned getNextLostFriendNoLocked();

    mutable std::mutex mutex;
    std::map<std::string, std::set<long long>> unToRcFriendIdss;
    std::map<std::string, long long> unToNormalRcFriendIds;
    std::map<std::string, std::set<std::string>> unToGroupss;
    std::map<std::string, long long> hunToRcFriendIds;
    // The chat tables' leaf pages (an account has tens of thousands), ascending, each with the
    // number of a table it belongs to; per table its hashed user name (HASHED_USR_NAME_LENGTH
    // characters at number x that length) and the id of its contact found at initialization
    // (false when it had none).
    std::vector<std::pair<unsigned int, unsigned int>> pageTables;
    std::string tableHashedUsrNames;
    std::vector<std::pair<bool, long long>> tableRcFriendIds;
    unsigned int nextLostFriendNo = 1;
};

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
