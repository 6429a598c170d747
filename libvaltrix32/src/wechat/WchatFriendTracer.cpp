#include "wechat/WchatFriendTracer.h"

#include <algorithm>

#include "wechat/WchatChatTableName.h"

namespace tarvo {
namespace sqlite {
namespace wchat {

namespace {

const std::string::size_type HASHED_USR_NAME_LENGTH = WchatChatTableName::HASHED_USR_NAME_LENGTH;

bool hasText(const WchatFriend& wchatFriend, unsigned long long bit) {
    return wchatFriend.isValid(bit) && !wchatFriend.isNull(bit);
}

} // namespace

const std::set<long long> WchatFriendTracer::NO_RCFRIENDIDS;
const std::set<std::string> WchatFriendTracer::NO_HASHEDUSRNAMES;
const std::set<std::string> WchatFriendTracer::NO_GROUPS;

WchatFriendTracer::WchatFriendTracer() = default;

WchatFriendTracer::~WchatFriendTracer() = default;

void WchatFriendTracer::initialize(const std::vector<std::shared_ptr<WchatFriend>>& friends,
                                   const std::vector<std::shared_ptr<tarvo::sqlite::TableBtree>>& tableBtrees,
                                   tarvo::common::Incident& incident) {
    std::lock_guard<std::mutex> lock(mutex);
    incident.reset();
    if (!indexSavedWchatFriends(friends, incident)) return;
    indexGroups(friends);
    indexPages(tableBtrees);
}

void WchatFriendTracer::indexFriends(const std::vector<std::shared_ptr<WchatFriend>>& friends,
                                     tarvo::common::Incident& incident) {
    std::lock_guard<std::mutex> lock(mutex);
    incident.reset();
    if (!indexSavedWchatFriends(friends, incident)) return;
    indexGroups(friends);
}

void WchatFriendTracer::indexChatTables(const std::vector<std::shared_ptr<tarvo::sqlite::TableBtree>>& tableBtrees) {
    std::lock_guard<std::mutex> lock(mutex);
    indexPages(tableBtrees);
}

bool WchatFriendTracer::indexSavedWchatFriends(const std::vector<std::shared_ptr<WchatFriend>>& friends,
                                               tarvo::common::Incident& incident) {
    for (const std::shared_ptr<WchatFriend>& wchatFriend : friends) {
        if (!wchatFriend) continue;
        if (!hasText(*wchatFriend, WchatFriend::RC_FRIEND_ID)) {
            incident.set(-1, "No 'rcFriendId' or NULL!", VALTRIX_PLACE);
            return false;
        }
        const long long rcFriendId = wchatFriend->getRcFriendId();
        if (hasText(*wchatFriend, WchatFriend::USR_NAME)) {
            const std::string usrName = wchatFriend->getUsrName();
            // A contact without a name is of no use to any lookup, its hash included.
            if (usrName.empty()) continue;
            unToRcFriendIdss[usrName].insert(rcFriendId);
            if (wchatFriend->getObtainWay() == tarvo::sqlite::Entity::OBTAIN_WAY_SQL)
                unToNormalRcFriendIds.emplace(usrName, rcFriendId);
        }
        if (hasText(*wchatFriend, WchatFriend::HASHED_USR_NAME)) {
            const std::string hashedUsrName = wchatFriend->getHashedUsrName();
            if (!hashedUsrName.empty()) hunToRcFriendIds.emplace(hashedUsrName, rcFriendId);
        }
    }
    return true;
}

void WchatFriendTracer::indexGroups(const std::vector<std::shared_ptr<WchatFriend>>& friends) {
    for (const std::shared_ptr<WchatFriend>& wchatFriend : friends) {
        if (!wchatFriend || wchatFriend->getMembersRef().empty()) continue;
        if (!hasText(*wchatFriend, WchatFriend::USR_NAME)) continue;
        const std::string group = wchatFriend->getUsrName();
        if (group.empty()) continue;
        for (const std::string& member : wchatFriend->getMembersRef()) unToGroupss[member].insert(group);
    }
}

void WchatFriendTracer::indexPages(const std::vector<std::shared_ptr<tarvo::sqlite::TableBtree>>& tableBtrees) {
    for (const std::shared_ptr<tarvo::sqlite::TableBtree>& tableBtree : tableBtrees) {
        if (!tableBtree) continue;
        const std::string hashedUsrName = WchatChatTableName::hashedUsrName(tableBtree->getTblName());
        if (hashedUsrName.empty()) continue;
        const std::set<unsigned int>& leaves = tableBtree->getLeafPageNumbers();
        if (leaves.empty()) continue;
        const unsigned int table = static_cast<unsigned int>(tableRcFriendIds.size());
        tableHashedUsrNames += hashedUsrName;
        const auto id = hunToRcFriendIds.find(hashedUsrName);
        tableRcFriendIds.emplace_back(id != hunToRcFriendIds.end(), id != hunToRcFriendIds.end() ? id->second : 0);
        for (unsigned int page : leaves) pageTables.emplace_back(page, table);
    }
    std::sort(pageTables.begin(), pageTables.end());
    pageTables.shrink_to_fit();
    tableHashedUsrNames.shrink_to_fit();
    tableRcFriendIds.shrink_to_fit();
}

std::vector<std::pair<unsigned int, unsigned int>>::const_iterator WchatFriendTracer::firstPageEntry(
    unsigned pageNumber) const {
    return std::lower_bound(pageTables.begin(), pageTables.end(), std::make_pair(pageNumber, 0u));
}

void WchatFriendTracer::reset() {
    std::lock_guard<std::mutex> lock(mutex);
    unToRcFriendIdss.clear();
    unToNormalRcFriendIds.clear();
    unToGroupss.clear();
    hunToRcFriendIds.clear();
    std::vector<std::pair<unsigned int, unsigned int>>().swap(pageTables);
    std::string().swap(tableHashedUsrNames);
    std::vector<std::pair<bool, long long>>().swap(tableRcFriendIds);
    nextLostFriendNo = 1;
}

std::set<long long> WchatFriendTracer::traceRcFriendIdsByPageNumber(unsigned pageNumber) const {
    std::set<long long> ids;
    for (auto entry = firstPageEntry(pageNumber); entry != pageTables.end() && entry->first == pageNumber; ++entry) {
        const std::pair<bool, long long>& id = tableRcFriendIds[entry->second];
        if (id.first) ids.insert(id.second);
    }
    return ids;
}

std::set<std::string> WchatFriendTracer::traceHashedUsrNamesByPageNumber(unsigned pageNumber) const {
    std::set<std::string> names;
    for (auto entry = firstPageEntry(pageNumber); entry != pageTables.end() && entry->first == pageNumber; ++entry)
        names.insert(tableHashedUsrNames.substr(entry->second * HASHED_USR_NAME_LENGTH, HASHED_USR_NAME_LENGTH));
    return names;
}

const std::set<long long>& WchatFriendTracer::traceRcFriendIdsByUsrName(const std::string& usrName) const {
    const auto found = unToRcFriendIdss.find(usrName);
    return found == unToRcFriendIdss.end() ? NO_RCFRIENDIDS : found->second;
}

long long WchatFriendTracer::traceNormalRcFriendIdByUsrName(const std::string& usrName) const {
    const auto found = unToNormalRcFriendIds.find(usrName);
    return found == unToNormalRcFriendIds.end() ? 0 : found->second;
}

long long WchatFriendTracer::traceRcFriendIdByHashedUsrName(const std::string& hashedUsrName) const {
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = hunToRcFriendIds.find(hashedUsrName);
    return found == hunToRcFriendIds.end() ? 0 : found->second;
}

const std::set<std::string>& WchatFriendTracer::getGroupsOfFriend(const std::string& usrName) const {
    const auto found = unToGroupss.find(usrName);
    return found == unToGroupss.end() ? NO_GROUPS : found->second;
}

std::set<std::string> WchatFriendTracer::getGroupsOfFriends(const std::set<std::string>& usrNames) const {
    std::set<std::string> common;
    if (usrNames.empty()) return common;
    std::vector<const std::set<std::string>*> groupSets;
    groupSets.reserve(usrNames.size());
    const std::set<std::string>* smallest = nullptr;
    for (const std::string& usrName : usrNames) {
        const std::set<std::string>& groups = getGroupsOfFriend(usrName);
        if (groups.empty()) return common;
        groupSets.push_back(&groups);
        if (smallest == nullptr || groups.size() < smallest->size()) smallest = &groups;
    }
    for (const std::string& group : *smallest) {
        bool everywhere = true;
        for (const std::set<std::string>* groups : groupSets) {
            if (groups != smallest && groups->find(group) == groups->end()) {
                everywhere = false;
                break;
            }
        }
        if (everywhere) common.insert(common.end(), group);
    }
    return common;
}

void WchatFriendTracer::addHashedUsrNameToRcFriendId(const std::string& hashedUsrName, long long rcFriendId) {
    std::lock_guard<std::mutex> lock(mutex);
    addHashedUsrNameToRcFriendIdLocked(hashedUsrName, rcFriendId);
}

void WchatFriendTracer::addHashedUsrNameToRcFriendIdLocked(const std::string& hashedUsrName, long long rcFriendId) {
    hunToRcFriendIds.emplace(hashedUsrName, rcFriendId);
}

void WchatFriendTracer::addUsrNameOf(const std::string& usrName, long long rcFriendId, bool live) {
    if (usrName.empty()) return;
    std::lock_guard<std::mutex> lock(mutex);
    if (unToRcFriendIdss.emplace(usrName, std::set<long long>{rcFriendId}).second && live)
        unToNormalRcFriendIds.emplace(usrName, rcFriendId);
    addHashedUsrNameToRcFriendIdLocked(WchatFriend::hashUsrName(usrName), rcFriendId);
}

unsigned WchatFriendTracer::getNextLostFriendNo() {
    std::lock_guard<std::mutex> lock(mutex);
    return getNextLostFriendNoLocked();
}

unsigned WchatFriendTracer::getNextLostFriendNoLocked() {
    return nextLostFriendNo++;
}

long long WchatFriendTracer::traceOrMakeRcFriendIdByHashedUsrName(const std::string& hashedUsrName,
                                                                  const PlaceholderMaker& maker) {
    std::lock_guard<std::mutex> lock(mutex);
    const auto found = hunToRcFriendIds.find(hashedUsrName);
    if (found != hunToRcFriendIds.end()) return found->second;
    const unsigned lostFriendNo = getNextLostFriendNoLocked();
    const long long rcFriendId = maker ? maker(lostFriendNo) : 0;
    if (rcFriendId != 0) addHashedUsrNameToRcFriendIdLocked(hashedUsrName, rcFriendId);
    return rcFriendId;
}

void WchatFriendTracer::output(std::ofstream& out) const {
    std::lock_guard<std::mutex> lock(mutex);
    out << "---- unToRcFriendIdss ----\n";
    for (const auto& entry : unToRcFriendIdss) {
        out << entry.first << ":";
        for (long long id : entry.second) out << " " << std::to_string(id);
        out << "\n";
    }
    out << "---- unToGroupss ----\n";
    for (const auto& entry : unToGroupss) {
        out << entry.first << ":";
        for (const std::string& group : entry.second) out << " " << group;
        out << "\n";
    }
    out << "---- hunToRcFriendIds ----\n";
    for (const auto& entry : hunToRcFriendIds) out << entry.first << ": " << std::to_string(entry.second) << "\n";
    // Each page once, with what the two look-ups give for it.
    std::vector<unsigned int> pages;
    for (const auto& entry : pageTables)
        if (pages.empty() || pages.back() != entry.first) pages.push_back(entry.first);
    out << "---- lpnToHashedUsrNamess ----\n";
    for (unsigned int page : pages) {
        out << std::to_string(page) << ":";
        for (const std::string& hashedUsrName : traceHashedUsrNamesByPageNumber(page)) out << " " << hashedUsrName;
        out << "\n";
    }
    out << "---- lpnToRcFriendIdss ----\n";
    for (unsigned int page : pages) {
        out << std::to_string(page) << ":";
        for (long long id : traceRcFriendIdsByPageNumber(page)) out << " " << std::to_string(id);
        out << "\n";
    }
    out.flush();
}

} // namespace wchat
} // namespace sqlite
} // namespace tarvo
